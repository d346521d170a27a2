#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

class QSqlError;

// Base of every error the program raises. The message is what the user sees;
// the class name and the raise address feed the last-chance report.
class Exception : public std::exception
{
public:
    explicit Exception(const QString &message);
    ~Exception() override;

    QString message() const { return m_message; }
    virtual const char *className() const { return "Exception"; }
    // Code address of the place that raised the error.
    const void *address() const { return m_address; }

    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    const void *m_address;
};

// An error of the data layer: a component's complaint about its own state
// ("ListQR: Cannot perform this operation on a closed dataset") or a
// database's refusal carried on without a component name.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
    const char *className() const override { return "EDatabaseError"; }

    // "%s: %s" with the component's name.
    static EDatabaseError forComponent(const QString &name, const QString &text);
};

// An error reported by the database itself; the message keeps its own text.
class EProviderError : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
    const char *className() const override { return "EProviderError"; }

    // Builds the user-facing message from a driver error: the database's own
    // text, prefixed with what we were doing when the context helps.
    static EProviderError fromSql(const QSqlError &error, const QString &context = QString());
};
