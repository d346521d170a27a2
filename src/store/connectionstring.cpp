/*
 * Splits a connection string into an ordered list of key and value pairs in one pass, and joins
 * the list into text again. The constructor fills the list; reading, replacing and removing share
 * one search that takes the first match, so a repeated key stays in the list with its later values
 * hidden. Quoting on output mirrors the unquoting in the constructor.
 */
#include "connectionstring.h"

#include <QStringList>

ConnectionString::ConnectionString(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const int eq = int(text.indexOf(QLatin1Char('='), i));
        const int semi = int(text.indexOf(QLatin1Char(';'), i));
        // In "abc;Key=1" the semicolon at 3 comes before the equals sign at 7, so the scan
        // restarts at 4. Without this test the key would be read as "abc;Key".
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            i = semi < 0 ? n : semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        // The first equals sign ends the key; later ones belong to the value, so a data source
        // such as host=db user=a stays whole.
        i = eq + 1;
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // Inside quotes a doubled quote stands for one: "a""b" gives a"b. A quote that
                    // is never closed runs to the end of the text.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Whatever stands between the closing quote and the next semicolon is dropped.
            const int next = int(text.indexOf(QLatin1Char(';'), i));
            i = next < 0 ? n : next + 1;
        } else {
            const int next = int(text.indexOf(QLatin1Char(';'), i));
            value = text.mid(i, next < 0 ? -1 : next - i).trimmed();
            i = next < 0 ? n : next + 1;
        }
        if (!key.isEmpty())
            m_parts.append({key, value});
    }
}

int ConnectionString::indexOf(const QString &key) const
{
    for (int i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString ConnectionString::value(const QString &key) const
{
    const int i = indexOf(key);
    return i < 0 ? QString() : m_parts[i].second;
}

bool ConnectionString::contains(const QString &key) const
{
    return indexOf(key) >= 0;
}

void ConnectionString::setValue(const QString &key, const QString &value)
{
    const int i = indexOf(key);
    if (i < 0)
        m_parts.append({key, value});
    else
        m_parts[i].second = value;
}

void ConnectionString::remove(const QString &key)
{
    // Removes repeated keys too. The search starts afresh each time because a removal shifts the
    // parts behind it.
    for (int i = indexOf(key); i >= 0; i = indexOf(key))
        m_parts.removeAt(i);
}

bool ConnectionString::persistSecurityInfo() const
{
    return value(QStringLiteral("Persist Security Info")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

QString ConnectionString::quoted(const QString &value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')))
        return value;
    QString inner = value;
    return QLatin1Char('"') + inner.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString ConnectionString::toString() const
{
    QStringList out;
    for (const auto &part : m_parts)
        out.append(part.first + QLatin1Char('=') + quoted(part.second));
    return out.join(QLatin1Char(';'));
}
