#include "errors.h"

#include "pgsql.h"

#include <QSqlError>

Exception::Exception(const QString &message)
    : m_message(message), m_utf8(message.toUtf8()),
      m_address(__builtin_extract_return_addr(__builtin_return_address(0)))
{
}

Exception::~Exception() = default;

EDatabaseError EDatabaseError::forComponent(const QString &name, const QString &text)
{
    return EDatabaseError(QStringLiteral("%1: %2").arg(name, text));
}

EProviderError EProviderError::fromSql(const QSqlError &error, const QString &context)
{
    // The database's own text is what matters; the driver's text ("Unable to
    // fetch row", "Error opening database") only says which call failed.
    // A file's database gives its message as it stands, spaces and line
    // breaks included. A server's comes in libpq's wrapping (severity label,
    // a line break at the end, the error code Qt's driver appends), which
    // goes; the message inside stays as the server wrote it.
    const bool server = error.driverText().startsWith(QLatin1String("QPSQL: "));
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.driverText();
    if (server) {
        const QString code = QLatin1Char('(') + error.nativeErrorCode() + QLatin1Char(')');
        if (code.size() > 2 && text.endsWith(code))
            text.chop(code.size());
        text = Pg::cleanErrorText(text);
    }
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return EProviderError(context.isEmpty() ? text : context + QStringLiteral(": ") + text);
}
