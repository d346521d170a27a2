#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A connection string taken apart once: "Key=Value" parts separated by ";".
// A value that holds ";" or a double quote is written in double quotes,
// with its quotes doubled. Keys match ignoring case, parts keep their order
// and may stand in any order; a part without "=" is passed over.
//
//   Provider=SQLite;Data Source="/srv/a;b/Member.mdb";Persist Security Info=False
//   Provider=PostgreSQL;Data Source=host=db.example dbname=groups user=alice
//
// The second's data source is a libpq connection string: what a data
// source means is the engine's business (engine.h), not this class's.
class ConnectionString
{
public:
    ConnectionString() = default;
    explicit ConnectionString(const QString &text);

    // The value of the first part named `key`, or empty.
    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    // Replaces the value of the part named `key`, or appends a part.
    void setValue(const QString &key, const QString &value);
    void remove(const QString &key);

    QString provider() const { return value(QStringLiteral("Provider")); }
    QString dataSource() const { return value(QStringLiteral("Data Source")); }
    // A password given as a part of its own (engines may find another in
    // their data source).
    QString password() const { return value(QStringLiteral("Password")); }
    // "Persist Security Info=True": a password stays in the text once
    // connected. Anything else takes it out.
    bool persistSecurityInfo() const;

    // The parts joined again, values quoted where they must be.
    QString toString() const;
    // `value` as it stands in a connection string.
    static QString quoted(const QString &value);

private:
    int indexOf(const QString &key) const;

    QList<QPair<QString, QString>> m_parts;
};
