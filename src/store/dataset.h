#pragma once

#include "component.h"
#include "errors.h"
#include "field.h"
#include "snapshot.h"
#include "values.h"

#include <QList>
#include <QPointer>
#include <QVector>
#include <memory>
#include <vector>

class TDataSource;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What a data set tells the controls bound to it (through its data sources).
// A change of the rows is told before it happens and after: between the two
// the data set is not read.
enum class TDataEvent {
    AboutToChangeActive, // about to open or close, or to change data set
    ActiveChanged,       // opened or closed: everything is new
    AboutToInsertRow,    // info: position a new row is about to take
    RowInserted,         // info: position of the new row
    AboutToRemoveRow,    // info: position of a row about to go
    RowRemoved,          // info: position the removed row had
    RecordChanged,       // info: position of a row whose values changed
    Scrolled,            // info: new current position
    StateChanged,        // browse / edit / insert changed
    UpdateRecord,        // controls write pending editor text into the fields now
};

// A data set: an open/closed cursor over a client-side snapshot of rows,
// with the beginning- and end-of-data flags, a current row and one row in
// editing or inserting at a time. Subclasses supply the rows and write the
// changes to the database.
class TDataSet : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ active WRITE setActive)
public:
    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    bool active() const { return m_state != dsInactive; }
    void setActive(bool value);
    void open();
    void close();
    TDataSetState state() const { return m_state; }

    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return recordCount() == 0; }
    // Rows in the list, a row being inserted included.
    int recordCount() const;
    // Position of the current row, -1 when there is none.
    int recNo() const { return m_cur; }

    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    int moveBy(int distance);

    void edit();
    void insert();
    void append();
    void post();
    void cancel();
    void deleteRecord();
    // Ask the bound controls to hand over pending input.
    void updateRecord();
    // Leave editing: post a changed row, drop an untouched one.
    void checkBrowseMode();
    bool modified() const;
    // Why rows cannot be changed; empty when they can.
    virtual QString readOnlyReason() const { return QString(); }
    bool canModify() const { return readOnlyReason().isEmpty(); }

    int fieldCount() const { return int(m_fields.size()); }
    TField *field(int fieldNo) const { return m_fields[std::size_t(fieldNo)].get(); }
    TField *findField(const QString &name) const;
    TField *fieldByName(const QString &name) const;

    QVariant fieldValue(int fieldNo) const;
    void setFieldValue(int fieldNo, const QVariant &value);

    // Random access for bound controls; never moves the cursor or the flags.
    QVariant rowValue(int pos, int fieldNo) const;
    bool isInsertRow(int pos) const { return m_state == dsInsert && pos == m_cur; }

    std::size_t memoryUse() const { return m_rows.memoryUse(); }

    // Close and drop any change, without asking anyone: for destructors.
    void closeDiscarding();

    // Used by TDataSource.
    void attachSource(TDataSource *source);
    void detachSource(TDataSource *source);

protected:
    // Runs the statement and fills the fields and rows. Throws on failure.
    virtual void openCursor(QList<TFieldDef> *defs, Snapshot *rows) = 0;
    // Writes a row to the database. `stored` receives the row as the
    // database now holds it (generated keys and defaults included); entries
    // left invalid keep the edited value.
    virtual void applyInsert(const RowValues &values, const QVector<bool> &changed, RowValues *stored) = 0;
    virtual void applyUpdate(const RowValues &original, const RowValues &values,
                             const QVector<bool> &changed, RowValues *stored) = 0;
    virtual void applyDelete(const RowValues &original) = 0;

    // Raises the data set's complaint about its own state, "%s: %s" with
    // its name, as raised by the caller.
    [[noreturn, gnu::always_inline]] void raise(const QString &text) const { raise(text, ErrorSite::caller()); }
    [[noreturn]] void raise(const QString &text, const void *raisedAt) const;
    void checkActive() const;
    void checkCanModify() const;

    void openComponent() override;
    void closeComponent() override;

private:
    void dataEvent(TDataEvent event, int info = 0);
    void setState(TDataSetState state);
    void resync(int pos);
    void beginInsert(int pos);
    RowValues storedRow(int pos) const;
    void fillBuffer(const RowValues &original);
    void clearBuffer();
    void dropChange();

    std::vector<std::unique_ptr<TField>> m_fields;
    Snapshot m_rows;
    TDataSetState m_state = dsInactive;
    int m_cur = -1;
    bool m_bof = true;
    bool m_eof = true;

    // The row being edited or inserted. While inserting, the new row stands
    // at m_cur in the list and the stored rows from there on follow it.
    RowValues m_buffer;
    RowValues m_original;
    QVector<bool> m_changed;

    QList<QPointer<TDataSource>> m_sources;
};
