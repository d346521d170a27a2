#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The code address of the call to the function that holds this call: the
// place that raises an error. The error classes' constructors and
// factories are always inlined, so that their call to this stands in the
// raising function itself, in optimised and debug builds alike.
namespace ErrorSite {
[[gnu::noinline]] const void *caller();
}

// Base of every error the program raises. The message is what the user sees;
// the class name and the address of the raise site feed the last-chance
// report.
class Exception : public std::exception
{
public:
    [[gnu::always_inline]] explicit Exception(const QString &message) : Exception(message, ErrorSite::caller()) {}
    Exception(const QString &message, const void *raisedAt);
    ~Exception() override;

    QString message() const { return m_message; }
    virtual const char *className() const { return "Exception"; }
    // Code address within the function that raised the error.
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
    [[gnu::always_inline]] explicit EDatabaseError(const QString &message)
        : Exception(message, ErrorSite::caller()) {}
    EDatabaseError(const QString &message, const void *raisedAt) : Exception(message, raisedAt) {}
    const char *className() const override { return "EDatabaseError"; }

    // `text` after what was being done (`context`; empty: `text` alone);
    // "unknown database error" when `text` is empty.
    static QString composed(const QString &text, const QString &context);

    // "%s: %s" with the component's name.
    [[gnu::always_inline]] static EDatabaseError forComponent(const QString &name, const QString &text)
    {
        return EDatabaseError(name + QStringLiteral(": ") + text, ErrorSite::caller());
    }

    // The store's own words, each written once.
    // The program's own words, in the user's language, as all below.
    static QString emptySqlText();
    static QString noRowsText();
    static QString oneStatementText();
    static QString notOpenText();
    // A database that failed without saying why.
    static QString unknownText();
    // The user stopped the work before anything more was sent to the
    // database.
    static QString stoppedText();
    // What was being done when a database refused to open: its data source
    // as shown (never with a password).
    static QString openingText(const QString &shownSource);
    static QString noProviderText(const QString &provider);
};

// A change refused because the row is no longer as it was read: someone
// else changed one of the columns it names, or its key, or deleted it.
// Nothing was overwritten. Reported as the data layer's error it is.
class EConflictError : public EDatabaseError
{
public:
    [[gnu::always_inline]] EConflictError() : EDatabaseError(text(), ErrorSite::caller()) {}
    static QString text();
};

// The work was asked to stop (CommandJob::stop) before its next command
// was sent: raised on the connection's thread, and told to the user by the
// connection as what the stop left (TADOConnection::run).
class EStoppedError : public EDatabaseError
{
public:
    [[gnu::always_inline]] EStoppedError() : EDatabaseError(stoppedText(), ErrorSite::caller()) {}
    [[gnu::always_inline]] explicit EStoppedError(const QString &message)
        : EDatabaseError(message, ErrorSite::caller()) {}
};

// An error reported by the database itself; the message keeps its own text.
class EProviderError : public EDatabaseError
{
public:
    [[gnu::always_inline]] explicit EProviderError(const QString &message)
        : EDatabaseError(message, ErrorSite::caller()) {}
    EProviderError(const QString &message, const void *raisedAt) : EDatabaseError(message, raisedAt) {}
    const char *className() const override { return "EProviderError"; }

    // The database's words (`databaseText`), after what we were doing
    // (`context`) when that helps; "unknown database error" when the
    // database said nothing.
    [[gnu::always_inline]] static EProviderError inContext(const QString &databaseText, const QString &context)
    {
        return EProviderError(composed(databaseText, context), ErrorSite::caller());
    }
};
