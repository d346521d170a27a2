#pragma once

#include "component.h"
#include "dataset.h"

#include <QList>
#include <QPointer>

class TDataSource;

// A control's end of a data source: it hears what the data set does.
class TDataLink
{
public:
    virtual ~TDataLink();

    void setDataSource(TDataSource *source);
    TDataSource *dataSource() const { return m_source; }
    TDataSet *dataSet() const;
    bool active() const;

    // Called for every event of the data set. TDataEvent::UpdateRecord asks
    // the control to write what the user typed into the current row.
    virtual void dataEvent(TDataEvent event, int info) = 0;

private:
    friend class TDataSource;
    QPointer<TDataSource> m_source;
};

// Passes the list's state and changes on to the controls bound to it.
class TDataSource : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TDataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(bool AutoEdit READ autoEdit WRITE setAutoEdit)
public:
    Q_INVOKABLE explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool value) { m_autoEdit = value; }

    // Puts the data set into editing when AutoEdit allows it; returns
    // whether the current row can now be changed.
    bool edit();

    // Used by TDataSet and TDataLink.
    void dataEvent(TDataEvent event, int info);
    void dataSetDestroyed(TDataSet *dataSet);
    void addLink(TDataLink *link);
    void removeLink(TDataLink *link);

private:
    QPointer<TDataSet> m_dataSet;
    QList<TDataLink *> m_links;
    bool m_enabled = true;
    bool m_autoEdit = true;
};
