#include "errors.h"

#include <QCoreApplication>

namespace ErrorSite {

const void *caller()
{
    // The return address follows the call; one byte back lies within it.
    return static_cast<const char *>(__builtin_extract_return_addr(__builtin_return_address(0))) - 1;
}

} // namespace ErrorSite

Exception::Exception(const QString &message, const void *raisedAt)
    : m_message(message), m_utf8(message.toUtf8()), m_address(raisedAt)
{
}

Exception::~Exception() = default;

QString EDatabaseError::composed(const QString &text, const QString &context)
{
    const QString shown = text.isEmpty() ? QStringLiteral("unknown database error") : text;
    return context.isEmpty() ? shown : context + QStringLiteral(": ") + shown;
}

QString EDatabaseError::stoppedText()
{
    return QCoreApplication::translate("EDatabaseError", "Stopped waiting for the database; nothing more was sent to it");
}
