/*
 * Defers a component's opening until loading ends, and surrounds changes to a line list with its
 * callbacks.
 */
#include "component.h"

TComponent::TComponent(QObject *owner) : QObject(owner) {}

void TComponent::loaded()
{
    m_loading = false;
    if (m_openWhenLoaded) {
        // Cleared first, so a second call does not open again.
        m_openWhenLoaded = false;
        openComponent();
    }
}

void TComponent::setOpenSetting(bool value)
{
    // The last value noted wins: true, then false, opens nothing.
    if (m_loading)
        m_openWhenLoaded = value;
    else if (value)
        openComponent();
    else
        closeComponent();
}

void TStrings::clear()
{
    if (m_lines.isEmpty())
        return;
    changing();
    m_lines.clear();
    changed();
}

void TStrings::add(const QString &line)
{
    changing();
    m_lines.append(line);
    changed();
}

void TStrings::setLines(const QStringList &lines)
{
    changing();
    m_lines = lines;
    changed();
}

QString TStrings::text() const
{
    QString result;
    for (const QString &line : m_lines) {
        result += line;
        result += QLatin1String("\r\n");
    }
    return result;
}
