/*
 * Finds the address an error is raised at, stores it with the message, and supplies the translated
 * texts errors are raised with. The inlined constructors in the header call caller() and hand its
 * result down to the Exception constructor here. The text functions only build strings; raising is
 * left to their callers.
 */
#include "errors.h"

#include <QCoreApplication>

namespace ErrorSite {

// Needs a frame of its own: inlined, it would report its caller's return address. A 5-byte call at
// 0x1000 returns to 0x1005, so the result is 0x1004.
const void *caller()
{
    // The return address follows the call; one byte back lies within it.
    return static_cast<const char *>(__builtin_extract_return_addr(__builtin_return_address(0))) - 1;
}

} // namespace ErrorSite

// The UTF-8 copy is made here so that what() can return a pointer that lives as long as the
// exception.
Exception::Exception(const QString &message, const void *raisedAt)
    : m_message(message), m_utf8(message.toUtf8()), m_address(raisedAt)
{
}

Exception::~Exception() = default;

// "disk full" with context "Cannot open" gives "Cannot open: disk full".
QString EDatabaseError::composed(const QString &text, const QString &context)
{
    const QString shown = text.isEmpty() ? unknownText() : text;
    return context.isEmpty() ? shown : context + QStringLiteral(": ") + shown;
}

QString EDatabaseError::emptySqlText()
{
    return QCoreApplication::translate("EDatabaseError", "The SQL text is empty");
}

QString EDatabaseError::noRowsText()
{
    return QCoreApplication::translate("EDatabaseError", "The statement returns no rows to show");
}

QString EDatabaseError::oneStatementText()
{
    return QCoreApplication::translate("EDatabaseError", "Only one SQL statement can be opened at a time");
}

QString EDatabaseError::notOpenText()
{
    return QCoreApplication::translate("EDatabaseError", "The connection is not open");
}

QString EDatabaseError::unknownText()
{
    return QCoreApplication::translate("EDatabaseError", "unknown database error");
}

QString EDatabaseError::openingText(const QString &shownSource)
{
    return QCoreApplication::translate("EDatabaseError", "Cannot open database \"%1\"").arg(shownSource);
}

QString EDatabaseError::noProviderText(const QString &provider)
{
    return QCoreApplication::translate("EDatabaseError", "Provider cannot be found: \"%1\"").arg(provider);
}

QString EDatabaseError::stoppedText()
{
    return QCoreApplication::translate("EDatabaseError",
                                       "Stopped waiting for the database; nothing more was sent to it");
}

QString EConflictError::text()
{
    return QCoreApplication::translate("EDatabaseError", "The row was changed or deleted by another user since it "
                                                         "was read; nothing was overwritten");
}
