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
    QString text = Pg::cleanErrorText(error.databaseText());
    if (text.isEmpty())
        text = Pg::cleanErrorText(error.driverText());
    // The error code a driver appends is not the database's words.
    const QString code = QLatin1Char('(') + error.nativeErrorCode() + QLatin1Char(')');
    if (code.size() > 2 && text.endsWith(code))
        text = text.chopped(code.size()).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return EProviderError(context.isEmpty() ? text : context + QStringLiteral(": ") + text);
}
