#pragma once

#include "store/connectionstring.h"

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
    // The connection string, escaped for the JSON text.
    QByteArray connection = (QStringLiteral("Provider=SQLite;Data Source=") + ConnectionString::quoted(databasePath)
                             + QStringLiteral(";Persist Security Info=False"))
                                .toUtf8();
    connection.replace("\\", "\\\\").replace("\"", "\\\"");
    return file.readAll().replace("@GROUPS_CONNECTION_STRING@", connection);
}
