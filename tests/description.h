#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The window's stored description with the database path of a test or a
// benchmark in place of the connection fixed at build time.
inline QByteArray descriptionFor(const QString &databasePath)
{
    QFile file(QStringLiteral(GROUPS_DESCRIPTION_TEMPLATE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the description template %s", GROUPS_DESCRIPTION_TEMPLATE);
    QByteArray path = databasePath.toUtf8();
    path.replace("\\", "\\\\").replace("\"", "\\\"");
    return file.readAll().replace("@GROUPS_CONNECTION_STRING@",
                                  "Provider=SQLite;Data Source=" + path + ";Persist Security Info=False");
}
