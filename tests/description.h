#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The window's stored description with the database path of a test or a
// benchmark in place of the one fixed at build time.
inline QByteArray descriptionFor(const QString &databasePath)
{
    QFile file(QStringLiteral(GROUPS_DESCRIPTION_TEMPLATE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the description template %s", GROUPS_DESCRIPTION_TEMPLATE);
    return file.readAll().replace("@GROUPS_DATA_SOURCE@", databasePath.toUtf8());
}
