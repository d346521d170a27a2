/*
 * Shows rows from a snapshot filled by openCursor() and keeps the one row being edited or inserted
 * apart in a buffer until the database accepts it. Controls write into the buffer through
 * setFieldValue(); post() hands it to the subclass's applyInsert() or applyUpdate() and only then
 * copies the result into the snapshot. m_state decides whether a list position is read from the
 * buffer or from the snapshot. Moving, closing and starting an insert go through checkBrowseMode()
 * first, so a row the database refuses raises and stops them.
 */
#include "dataset.h"
#include "datasource.h"
#include "errors.h"
#include <QCoreApplication>

TDataSet::TDataSet(QObject *owner) : TComponent(owner) {}

TDataSet::~TDataSet()
{
    // close() could post a changed row through the subclass's apply methods, and the subclass part
    // is already destroyed here, so the change is dropped instead.
    closeDiscarding();
    for (const auto &source : std::as_const(m_sources))
        if (source)
            source->dataSetDestroyed(this);
}

void TDataSet::raise(const QString &text, const void *raisedAt) const
{
    throw EDatabaseError(name() + QStringLiteral(": ") + text, raisedAt);
}

void TDataSet::checkActive() const
{
    if (!active())
        raise(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::checkCanModify() const
{
    const QString reason = readOnlyReason();
    if (!reason.isEmpty())
        raise(QCoreApplication::translate("TDataSet", "Cannot modify a read-only dataset: %1").arg(reason));
}

void TDataSet::attachSource(TDataSource *source)
{
    if (!m_sources.contains(source))
        m_sources.append(source);
}

void TDataSet::detachSource(TDataSource *source)
{
    m_sources.removeAll(source);
}

void TDataSet::dataEvent(TDataEvent event, int info)
{
    // Iterates over a copy, because a source may attach or detach while it handles the event. The
    // null check skips sources destroyed meanwhile.
    const auto sources = m_sources;
    for (const auto &source : sources)
        if (source)
            source->dataEvent(event, info);
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    // Set before the event goes out, so that listeners asking for state() see the new one.
    m_state = state;
    dataEvent(TDataEvent::StateChanged);
}

// ---- opening and closing ----

void TDataSet::setActive(bool value)
{
    setOpenSetting(value);
}

void TDataSet::openComponent()
{
    open();
}

void TDataSet::closeComponent()
{
    close();
}

void TDataSet::open()
{
    if (active())
        return;
    QList<TFieldDef> defs;
    Snapshot rows;
    // Runs before any event or member changes: if it throws, the set is still closed and no
    // listener is left waiting for ActiveChanged.
    openCursor(&defs, &rows);

    dataEvent(TDataEvent::AboutToChangeActive);
    m_fields.clear();
    for (int i = 0; i < defs.size(); ++i)
        m_fields.push_back(std::make_unique<TField>(this, defs[i], i));
    m_rows = std::move(rows);
    m_cur = m_rows.rowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rows.rowCount() == 0;
    m_state = dsBrowse;
    dataEvent(TDataEvent::ActiveChanged);
}

void TDataSet::close()
{
    if (!active())
        return;
    // A changed row is stored before the rows go; if that fails the error
    // travels on and the set stays open with the row still in editing.
    checkBrowseMode();
    closeDiscarding();
}

void TDataSet::closeDiscarding()
{
    if (!active())
        return;
    dataEvent(TDataEvent::AboutToChangeActive);
    clearBuffer();
    m_rows.clear();
    m_fields.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    m_state = dsInactive;
    dataEvent(TDataEvent::ActiveChanged);
}

// ---- navigation ----

int TDataSet::recordCount() const
{
    if (!active())
        return 0;
    return m_rows.rowCount() + (m_state == dsInsert ? 1 : 0);
}

void TDataSet::first()
{
    checkActive();
    checkBrowseMode();
    m_cur = m_rows.rowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_cur < 0;
    dataEvent(TDataEvent::Scrolled, m_cur);
}

void TDataSet::last()
{
    checkActive();
    checkBrowseMode();
    m_cur = m_rows.rowCount() - 1;
    m_bof = m_cur < 0;
    m_eof = true;
    dataEvent(TDataEvent::Scrolled, m_cur);
}

// Returns the rows actually moved, which may be fewer than asked. With 10 rows and the cursor at
// 7, moveBy(5) aims at 12, stops at 9, sets the end flag and returns 2. Landing exactly on the
// last row leaves m_eof false; only a step beyond it sets the flag, so a loop running until eof()
// still visits that row.
int TDataSet::moveBy(int distance)
{
    checkActive();
    checkBrowseMode();
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    m_bof = m_eof = false;
    const int count = m_rows.rowCount();
    // Read after checkBrowseMode(), since posting or cancelling there can move the cursor.
    const int from = m_cur;
    // 64 bits wide, so a very large distance cannot overflow the sum.
    qint64 target = qint64(m_cur) + distance;
    if (target > count - 1) {
        target = count - 1;
        m_eof = true;
    } else if (target < 0) {
        target = count > 0 ? 0 : -1;
        m_bof = true;
    }
    m_cur = int(target);
    if (count == 0)
        m_bof = m_eof = true;
    if (m_cur != from)
        dataEvent(TDataEvent::Scrolled, m_cur);
    return m_cur - from;
}

// Make the row at `pos` current, or the one before it, or none; both flags
// follow whether a row was found.
void TDataSet::resync(int pos)
{
    // After an append to 3 rows is cancelled, pos is 3 and the count 3, so row 2 becomes current.
    // Scrolled is sent even when the number stays the same, because another row may now stand
    // there.
    const int count = recordCount();
    if (pos >= count)
        pos = count - 1;
    m_cur = pos < 0 ? (count > 0 ? 0 : -1) : pos;
    m_bof = m_eof = m_cur < 0;
    dataEvent(TDataEvent::Scrolled, m_cur);
}

// ---- values ----

RowValues TDataSet::storedRow(int pos) const
{
    RowValues row(fieldCount());
    const std::uint32_t slot = m_rows.slotAt(pos);
    for (int i = 0; i < fieldCount(); ++i)
        row[i] = m_rows.value(slot, i);
    return row;
}

QVariant TDataSet::rowValue(int pos, int fieldNo) const
{
    if (!active() || pos < 0 || pos >= recordCount() || fieldNo < 0 || fieldNo >= fieldCount())
        return QVariant();
    if ((m_state == dsEdit || m_state == dsInsert) && pos == m_cur)
        return m_buffer[fieldNo];
    // Stored rows after a row being inserted stand one place further down.
    const int stored = (m_state == dsInsert && pos > m_cur) ? pos - 1 : pos;
    return m_rows.value(m_rows.slotAt(stored), fieldNo);
}

QVariant TDataSet::fieldValue(int fieldNo) const
{
    return rowValue(m_cur, fieldNo);
}

void TDataSet::setFieldValue(int fieldNo, const QVariant &value)
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        raise(QCoreApplication::translate("TDataSet", "Dataset not in edit or insert mode"));
    m_buffer[fieldNo] = value;
    // Marks the field even when the new value equals the old one; modified() and the apply methods
    // go by these marks, not by comparing values.
    m_changed[fieldNo] = true;
    dataEvent(TDataEvent::RecordChanged, m_cur);
}

TField *TDataSet::findField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TDataSet::fieldByName(const QString &name) const
{
    TField *f = findField(name);
    if (!f)
        raise(QCoreApplication::translate("TDataSet", "Field '%1' not found").arg(name));
    return f;
}

bool TDataSet::modified() const
{
    return m_changed.contains(true);
}

// ---- editing ----

void TDataSet::fillBuffer(const RowValues &original)
{
    m_original = original;
    m_buffer = original;
    m_changed = QVector<bool>(fieldCount(), false);
}

void TDataSet::clearBuffer()
{
    m_buffer.clear();
    m_original.clear();
    m_changed.clear();
}

void TDataSet::edit()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    // An empty set has no row to edit, so editing starts a new one.
    if (m_rows.rowCount() == 0) {
        insert();
        return;
    }
    checkCanModify();
    fillBuffer(storedRow(m_cur));
    setState(dsEdit);
    dataEvent(TDataEvent::RecordChanged, m_cur);
}

void TDataSet::insert()
{
    checkActive();
    checkBrowseMode();
    checkCanModify();
    // Before the current row; the flags stay as they are.
    beginInsert(std::max(m_cur, 0));
}

void TDataSet::append()
{
    checkActive();
    checkBrowseMode();
    checkCanModify();
    m_bof = false;
    m_eof = true;
    beginInsert(m_rows.rowCount());
}

// A new, empty row stands at `pos` and becomes current.
void TDataSet::beginInsert(int pos)
{
    // Sent while recordCount() is still the old count. m_state is then set directly, not by
    // setState(), so that RowInserted reaches listeners before StateChanged.
    dataEvent(TDataEvent::AboutToInsertRow, pos);
    m_cur = pos;
    fillBuffer(RowValues(fieldCount()));
    m_state = dsInsert;
    dataEvent(TDataEvent::RowInserted, m_cur);
    dataEvent(TDataEvent::StateChanged);
    dataEvent(TDataEvent::Scrolled, m_cur);
}

void TDataSet::updateRecord()
{
    if (m_state == dsEdit || m_state == dsInsert)
        dataEvent(TDataEvent::UpdateRecord);
}

void TDataSet::post()
{
    checkActive();
    // Controls hand over text still in their editors first, or it would be missing from what is
    // stored.
    updateRecord();
    if (m_state == dsEdit) {
        if (modified()) {
            RowValues stored(fieldCount());
            // If this throws, the buffer, the marks and dsEdit are all kept, so the user can
            // correct the row and post again. An edit without marked fields skips the database and
            // just ends.
            applyUpdate(m_original, m_buffer, m_changed, &stored);
            const std::uint32_t slot = m_rows.slotAt(m_cur);
            for (int i = 0; i < fieldCount(); ++i)
                m_rows.putValue(slot, i, stored[i].isValid() ? stored[i] : m_buffer[i]);
        }
    } else if (m_state == dsInsert) {
        RowValues stored(fieldCount());
        applyInsert(m_buffer, m_changed, &stored);
        const std::uint32_t slot = m_rows.newSlot();
        for (int i = 0; i < fieldCount(); ++i)
            m_rows.putValue(slot, i, stored[i].isValid() ? stored[i] : m_buffer[i]);
        // The list does not grow here: the new row was already counted while inserting, and now
        // the snapshot holds it at the same position.
        m_rows.insertRow(m_cur, slot);
    } else {
        return;
    }
    clearBuffer();
    setState(dsBrowse);
    dataEvent(TDataEvent::RecordChanged, m_cur);
    resync(m_cur);
}

void TDataSet::dropChange()
{
    const TDataSetState was = m_state;
    // An inserted row leaves the list as soon as m_state changes, so its removal is announced
    // before that.
    if (was == dsInsert)
        dataEvent(TDataEvent::AboutToRemoveRow, m_cur);
    clearBuffer();
    m_state = dsBrowse;
    if (was == dsInsert)
        dataEvent(TDataEvent::RowRemoved, m_cur);
    else
        dataEvent(TDataEvent::RecordChanged, m_cur);
    dataEvent(TDataEvent::StateChanged);
}

void TDataSet::cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    dropChange();
    resync(m_cur);
}

void TDataSet::checkBrowseMode()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Must come before modified(), or a row whose only change is still in an editor would count as
    // untouched and be dropped.
    updateRecord();
    if (modified())
        post();
    else
        cancel();
}

void TDataSet::deleteRecord()
{
    checkActive();
    // A row being inserted is not in the database yet, so dropping it is enough.
    if (m_state == dsInsert) {
        cancel();
        return;
    }
    if (m_cur < 0 || m_rows.rowCount() == 0)
        raise(QStringLiteral("Cannot perform this operation on an empty dataset"));
    checkCanModify();
    // While editing, the buffer may hold values the database has never seen; the row is passed to
    // applyDelete() as it was before the edit.
    const RowValues original = m_state == dsEdit ? m_original : storedRow(m_cur);
    try {
        applyDelete(original);
    } catch (const Exception &e) {
        // A refused delete also ends the edit and loses its changes; the row itself stays in the
        // list.
        if (m_state == dsEdit)
            dropChange();
        // A row someone else changed or deleted is refused as it was; any
        // other refusal is the database's words, as a database error of
        // the place that raised it.
        if (dynamic_cast<const EConflictError *>(&e))
            throw;
        throw EDatabaseError(e.message(), e.address());
    }
    dataEvent(TDataEvent::AboutToRemoveRow, m_cur);
    clearBuffer();
    m_rows.removeRow(m_cur);
    dataEvent(TDataEvent::RowRemoved, m_cur);
    setState(dsBrowse);
    resync(m_cur);
}
