/*
 * Relays data set events to the links of bound controls, keeping each link's m_source in step with
 * the source's m_links. A change of source, data set or enabled state sends AboutToChangeActive
 * while the old state holds, then ActiveChanged under the new one. Setting the same value again
 * sends nothing.
 */
#include "datasource.h"

TDataLink::~TDataLink()
{
    if (m_source)
        m_source->removeLink(this);
}

void TDataLink::setDataSource(TDataSource *source)
{
    if (m_source == source)
        return;
    dataEvent(TDataEvent::AboutToChangeActive, 0);
    if (m_source)
        m_source->removeLink(this);
    m_source = source;
    if (m_source)
        m_source->addLink(this);
    dataEvent(TDataEvent::ActiveChanged, 0);
}

TDataSet *TDataLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

bool TDataLink::active() const
{
    return m_source && m_source->enabled() && m_source->dataSet() && m_source->dataSet()->active();
}

TDataSource::TDataSource(QObject *owner) : TComponent(owner) {}

TDataSource::~TDataSource()
{
    // Comes first, while the links are still listed to hear it.
    setDataSet(nullptr);
    const auto links = m_links;
    for (TDataLink *link : links)
        link->m_source = nullptr;
}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    dataEvent(TDataEvent::AboutToChangeActive, 0);
    if (m_dataSet)
        m_dataSet->detachSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachSource(this);
    dataEvent(TDataEvent::ActiveChanged, 0);
}

void TDataSource::setEnabled(bool value)
{
    if (m_enabled == value)
        return;
    dataEvent(TDataEvent::AboutToChangeActive, 0);
    m_enabled = value;
    dataEvent(TDataEvent::ActiveChanged, 0);
}

bool TDataSource::edit()
{
    if (!m_dataSet || !m_dataSet->active())
        return false;
    // With AutoEdit off, dsBrowse stays and gives false; dsInsert gives true either way.
    if (m_dataSet->state() == dsBrowse && m_autoEdit)
        m_dataSet->edit();
    return m_dataSet->state() == dsEdit || m_dataSet->state() == dsInsert;
}

void TDataSource::dataEvent(TDataEvent event, int info)
{
    // active() depends on m_enabled, so links of a disabled source still need these two.
    if (!m_enabled && event != TDataEvent::AboutToChangeActive && event != TDataEvent::ActiveChanged)
        return;
    // A handler may add or remove links: walk a copy, skipping those removed meanwhile.
    const auto links = m_links;
    for (TDataLink *link : links)
        if (m_links.contains(link))
            link->dataEvent(event, info);
}

void TDataSource::dataSetDestroyed(TDataSet *dataSet)
{
    if (m_dataSet != dataSet)
        return;
    dataEvent(TDataEvent::AboutToChangeActive, 0);
    // Unlike setDataSet(), makes no call on the data set.
    m_dataSet = nullptr;
    dataEvent(TDataEvent::ActiveChanged, 0);
}

void TDataSource::addLink(TDataLink *link)
{
    // A link listed twice would hear each event twice.
    if (!m_links.contains(link))
        m_links.append(link);
}

void TDataSource::removeLink(TDataLink *link)
{
    m_links.removeAll(link);
}
