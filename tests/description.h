#pragma once

#include "store/connectionstring.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The window's stored description with a test's or a benchmark's
// connection string in place of the connection fixed at build time.
inline QByteArray descriptionWith(const QString &connectionString)
{
    QFile file(QStringLiteral(GROUPS_DESCRIPTION_TEMPLATE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the description template %s", GROUPS_DESCRIPTION_TEMPLATE);
    // The connection string, escaped for the JSON text.
    QByteArray connection = connectionString.toUtf8();
    connection.replace("\\", "\\\\").replace("\"", "\\\"");
    return file.readAll().replace("@GROUPS_CONNECTION_STRING@", connection);
}

// The same with the SQLite file at `databasePath`.
inline QByteArray descriptionFor(const QString &databasePath)
{
    return descriptionWith(QStringLiteral("Provider=SQLite;Data Source=") + ConnectionString::quoted(databasePath)
                           + QStringLiteral(";Persist Security Info=False"));
}
