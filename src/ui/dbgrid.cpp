#include "dbgrid.h"
#include "boxes.h"
#include "controls.h"
#include "gridaccessible.h"
#include "guard.h"
#include "inputorder.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <limits>

// ---- delegate ----

QWidget *TGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                     const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setMaxLength(std::numeric_limits<int>::max()); // a cell holds what its field holds
    editor->setFrame(false);
    editor->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask);
    m_grid->editorCreated(editor, index.column());
    return editor;
}

// The cell's value shown in its editor; never over what was typed, which a
// change of the row's state (the first change puts it into editing) would
// otherwise replace.
void TGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (line && line->isModified())
        return;
    QStyledItemDelegate::setEditorData(editor, index);
}

// ---- grid ----

TDBGrid::TDBGrid(QWidget *parent)
    : TRowView(parent, new TFixedHeader(Qt::Horizontal, nullptr)),
      m_model(new DataSetModel(this, this)),
      m_indicator(new TIndicatorColumn(this))
{
    TGridAccessible::install();
    setLeadingColumn(m_indicator, new TFixedCorner(this));
    setRowHeight(defaultRowHeight());
    setModel(m_model);
    setItemDelegate(new TGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // QAbstractItemView::edit() opens an editor only for the triggers set
    // here: the two that our own key and mouse handling passes it
    // (openEditor). Qt's double-click, selection and current-changed
    // triggers stay off, so nothing of Qt's own opens an editor.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setFocusPolicy(Qt::StrongFocus);
    QHeaderView *titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    titles->setMinimumSectionSize(8);
    connect(m_indicator, &TIndicatorColumn::rowPressed, this, &TDBGrid::indicatorPressed);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TDBGrid::verticalBarAction);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_barDragRefused = false; });
    // Assistive tools hear of rows that come and go, and of the current cell
    // once the change is complete.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { ++m_quiet; });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        --m_quiet;
        TGridAccessible::rowsInserted(this, first, last);
        TGridAccessible::announceSelection(this);
        TGridAccessible::announceCurrent(this);
    });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        ++m_quiet;
        TGridAccessible::rowsAboutToBeRemoved(this, first, last);
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        --m_quiet;
        TGridAccessible::announceSelection(this);
        TGridAccessible::announceCurrent(this);
    });
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { ++m_quiet; });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        --m_quiet;
        TGridAccessible::rowsReset(this);
    });
    // Rows come and go: the mark follows the data set's row.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TDBGrid::updateIndicator);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TDBGrid::updateIndicator);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::updateIndicator);
    // A width the user gives a column stays with it, across re-reads.
    connect(titles, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (!m_sizingColumns && size > 0 && logical < m_model->columnCount() && !isColumnHidden(logical))
            m_model->setColumnWidth(logical, size);
    });
    // The current cell shows only while the grid has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    setPalette(p);
}

TDBGrid::~TDBGrid()
{
    // The model is our child, but its link must not call back into a grid
    // that is half gone.
    m_model->setDataSource(nullptr);
}

void TDBGrid::setTitleFontSetting(const QVariantMap &setting)
{
    m_titleFontSetting = setting;
    const QFont font = TForm::fontFromSetting(setting);
    horizontalHeader()->setFont(font);
    m_model->setTitleFont(font);
}

void TDBGrid::loaded()
{
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 4);
    sizeColumns();
    setRowHeight(defaultRowHeight());
}

int TDBGrid::defaultRowHeight() const
{
    // A line of the grid's font with a header's margins above and below it,
    // as the indicator's cells need, and never less than three pixels more
    // than the line.
    const int line = QFontMetrics(font()).height();
    return std::max(line + 3, line + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this));
}

int TDBGrid::defaultColumnWidth(const TColumn &column) const
{
    if (!column.field)
        return 64;
    const QFontMetrics fm(font());
    const int width = fm.horizontalAdvance(QLatin1Char('0')) * column.field->displayWidth() + 4;
    const int title = QFontMetrics(horizontalHeader()->font()).horizontalAdvance(column.title()) + 4;
    return std::max(width, title);
}

void TDBGrid::sizeColumns()
{
    const QScopedValueRollback sizing(m_sizingColumns, true);
    const QList<TColumn> &cols = m_model->columns();
    for (int i = 0; i < cols.size(); ++i) {
        horizontalHeader()->resizeSection(i, cols[i].width >= 0 ? cols[i].width : defaultColumnWidth(cols[i]));
        setColumnHidden(i, !cols[i].visible);
    }
}

int TDBGrid::currentColumn() const
{
    const QModelIndex cur = currentIndex();
    if (cur.isValid())
        return cur.column();
    return std::max(0, visibleColumnFrom(0, 1));
}

void TDBGrid::setCurrentColumn(int logical)
{
    if (!active() || dataSet()->recNo() < 0 || logical < 0 || logical >= m_model->columnCount())
        return;
    const QModelIndex idx = m_model->index(dataSet()->recNo(), logical);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    scrollTo(idx);
}

// Assistive tools follow the current cell: told once a move or a change of
// the rows is complete, never of a cell on the way or about to go.
void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    TRowView::currentChanged(current, previous);
    if (m_quiet == 0) {
        TGridAccessible::announceSelection(this);
        TGridAccessible::announceCurrent(this);
    }
}

void TDBGrid::focusInEvent(QFocusEvent *event)
{
    TRowView::focusInEvent(event);
    // The focus arriving names the current cell, not just the table: told
    // after the widget's own focus event, which names the table. The focus
    // may come back while a command works (the window manager activates the
    // window again once the deletion's question has closed): the cell is
    // told once the command has ended, never one the command is removing.
    QTimer::singleShot(0, this, [grid = QPointer<TDBGrid>(this)] {
        InputOrder::act([grid] {
            if (grid)
                TGridAccessible::announceCurrent(grid);
        }, InputOrder::Asker::Program);
    });
}

// ---- what the data set tells ----

void TDBGrid::rowsAboutToChange()
{
    discardEditor();
}

void TDBGrid::rowsReset()
{
    sizeColumns();
    currentRowChanged();
}

void TDBGrid::currentRowChanged()
{
    if (!active() || dataSet()->recNo() < 0 || m_model->columnCount() == 0)
        selectionModel()->clear();
    else
        setCurrentColumn(currentColumn());
    updateIndicator();
}

void TDBGrid::stateChanged()
{
    updateIndicator();
    // The current cell's description tells the row's state.
    const QModelIndex current = currentIndex();
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        event.setChild(TGridAccessible::childIndex(current.row(), current.column(), m_model->columnCount()));
        QAccessible::updateAccessibility(&event);
    }
}

void TDBGrid::updateIndicator()
{
    const TDataSet *ds = active() ? dataSet() : nullptr;
    if (!ds || ds->recNo() < 0) {
        m_indicator->setMark(-1, TIndicatorColumn::NoMark);
        return;
    }
    const TIndicatorColumn::Mark mark = ds->state() == dsEdit ? TIndicatorColumn::Editing
                                        : ds->state() == dsInsert ? TIndicatorColumn::Inserting
                                                                  : TIndicatorColumn::Current;
    m_indicator->setMark(ds->recNo(), mark);
}

// The data set asks for what was typed (before it posts the row).
void TDBGrid::writePendingInput()
{
    writeEditor();
}

// Writes what the cell editor holds into the field; the editor stays open.
void TDBGrid::writeEditor()
{
    if (m_editor && m_editor->isModified()) {
        m_model->writeText(m_editorColumn, m_editor->text());
        m_editor->setModified(false);
    }
}

// ---- the cell editor ----

void TDBGrid::editorCreated(QLineEdit *editor, int column)
{
    m_editor = editor;
    m_editorColumn = column;
    // Named after its column, as a labelled edit is after its label.
    editor->setAccessibleName(m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    editor->setAccessibleDescription(tr("row %1").arg(dataSet()->recNo() + 1));
    // Installed before the delegate's own filter, so it runs after it.
    editor->installEventFilter(this);
    connect(editor, &QLineEdit::textEdited, this, &TDBGrid::editorEdited);
}

// Closes the editor without writing what it holds.
void TDBGrid::discardEditor()
{
    if (QWidget *editor = m_editor) {
        m_editor = nullptr;
        QAbstractItemView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TDBGrid::closeCellEditor()
{
    writeEditor();
    discardEditor();
}

// The editor's own keys (Enter, Tab, focus leaving) hand over its text
// here, just before it closes.
void TDBGrid::commitData(QWidget *editor)
{
    // The box that says why the text could not be written takes the focus
    // from the editor, which then asks to commit again: the error is told
    // once, and the editor stays open.
    if (m_committing) {
        m_commitFailed = editor == m_editor;
        return;
    }
    const QScopedValueRollback committing(m_committing, true);
    m_commitFailed = editor == m_editor && !Guard::guarded([this] { writeEditor(); });
}

// Opens the cell editor on the current cell. The row goes into editing at
// the first change typed (editorEdited), not here: opening the editor
// changes nothing. An empty list has no row to open it on, so a new row
// comes first.
bool TDBGrid::openEditor(EditTrigger trigger, QEvent *event)
{
    if (!active() || isReadOnly())
        return false;
    const int column = currentColumn();
    TDataSet *ds = dataSet();
    if (!m_model->field(column) || !ds->canModify())
        return false;
    if (ds->state() == dsBrowse && (!dataSource()->autoEdit() || (ds->recNo() < 0 && !dataSource()->edit())))
        return false;
    setCurrentColumn(column);
    return QAbstractItemView::edit(m_model->index(ds->recNo(), column), trigger, event);
}

// The first change in the cell editor puts the row into editing; if the row
// cannot be changed, the editor goes.
void TDBGrid::editorEdited()
{
    if (!m_editor || !active() || dataSet()->state() != dsBrowse)
        return;
    bool editing = false;
    Guard::guarded([&] { editing = dataSource()->edit(); });
    if (!editing)
        discardEditor();
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    const bool typed = line && line->isModified();
    if (std::exchange(m_commitFailed, false) && editor == m_editor && hint != QAbstractItemDelegate::RevertModelCache)
        return; // the text could not be written: it stays in the open editor
    m_editor = nullptr;
    QAbstractItemView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    Guard::guarded([&] {
        switch (hint) {
        case QAbstractItemDelegate::RevertModelCache:
            // Esc: typed text goes first; with nothing typed, the row's change.
            if (!typed && active())
                dataSet()->cancel();
            break;
        case QAbstractItemDelegate::EditNextItem:
            moveAndShow(MoveNext);
            break;
        case QAbstractItemDelegate::EditPreviousItem:
            moveAndShow(MovePrevious);
            break;
        default:
            break;
        }
    });
}

// ---- moving ----

void TDBGrid::moveDown()
{
    TDataSet *ds = dataSet();
    if (ds->state() == dsInsert && !ds->modified() && ds->eof())
        return; // an untouched new last row stays as it is
    ds->next();
    if (ds->eof() && !isReadOnly() && ds->canModify())
        ds->append();
}

void TDBGrid::moveUp()
{
    TDataSet *ds = dataSet();
    if (ds->state() == dsInsert && !ds->modified()) {
        // The untouched new row goes, then the move: to the row that stood
        // above it.
        const int above = ds->recNo() - 1;
        ds->cancel();
        ds->moveBy(above - ds->recNo());
        return;
    }
    ds->prior();
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (!active())
        return QModelIndex();
    closeCellEditor();
    TDataSet *ds = dataSet();
    const QHeaderView *h = horizontalHeader();
    const bool ctrl = modifiers & Qt::ControlModifier;
    int column = currentColumn();
    switch (action) {
    case MoveUp:
        moveUp();
        break;
    case MoveDown:
        moveDown();
        break;
    case MovePageUp:
        ds->moveBy(-pageRows());
        break;
    case MovePageDown:
        ds->moveBy(pageRows());
        break;
    case MoveHome:
        if (ctrl)
            ds->first();
        else
            column = visibleColumnFrom(0, 1);
        break;
    case MoveEnd:
        if (ctrl)
            ds->last();
        else
            column = visibleColumnFrom(h->count() - 1, -1);
        break;
    case MoveLeft:
    case MoveRight: {
        const int step = action == MoveRight ? 1 : -1;
        const int next = visibleColumnFrom(h->visualIndex(column) + step, step);
        if (next >= 0)
            column = next;
        break;
    }
    case MoveNext:
    case MovePrevious: {
        // Past the last cell of a row: the next row, appending one below
        // the last; before the first: the row above.
        const int step = action == MoveNext ? 1 : -1;
        column = visibleColumnFrom(h->visualIndex(column) + step, step);
        if (column < 0) {
            if (step > 0)
                moveDown();
            else
                moveUp();
            column = visibleColumnFrom(step > 0 ? 0 : h->count() - 1, step);
        }
        break;
    }
    }
    return ds->recNo() >= 0 && column >= 0 ? m_model->index(ds->recNo(), column) : QModelIndex();
}

void TDBGrid::moveAndShow(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A move to another row and column is one move for assistive tools.
    const QModelIndex before = currentIndex();
    ++m_quiet;
    const auto told = qScopeGuard([&] {
        --m_quiet;
        if (currentIndex() != before) {
            TGridAccessible::announceSelection(this);
            TGridAccessible::announceCurrent(this);
        }
    });
    const QModelIndex target = moveCursor(action, modifiers);
    if (target.isValid())
        setCurrentColumn(target.column());
}

// A click on a row: leave the current one as a move does, then go there.
void TDBGrid::moveToRow(int target)
{
    TDataSet *ds = dataSet();
    if (target == ds->recNo())
        return;
    closeCellEditor();
    // Leaving the row may drop an untouched new row above the target.
    const int insertedAt = ds->state() == dsInsert ? ds->recNo() : -1;
    const int before = ds->recordCount();
    ds->checkBrowseMode();
    if (insertedAt >= 0 && ds->recordCount() < before && target > insertedAt)
        --target;
    ds->moveBy(target - ds->recNo());
}

// A click on the indicator column moves to that row, as one on a cell does.
void TDBGrid::indicatorPressed(int row)
{
    if (!active())
        return;
    setFocus(Qt::MouseFocusReason);
    Guard::guarded([this, row] {
        moveToRow(row);
        setCurrentColumn(currentColumn());
    });
}

// ---- keys and the mouse ----

bool TDBGrid::focusNextPrevChild(bool next)
{
    // Tab moves between cells and never leaves the grid; on a closed list
    // it does nothing.
    if (active())
        Guard::guarded([&] { moveAndShow(next ? MoveNext : MovePrevious); });
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    Guard::guarded([&] { handleKey(event); });
}

void TDBGrid::handleKey(QKeyEvent *event)
{
    if (!active()) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        return moveAndShow(MoveUp, mods);
    case Qt::Key_Down:
        return moveAndShow(MoveDown, mods);
    case Qt::Key_PageUp:
        return moveAndShow(MovePageUp, mods);
    case Qt::Key_PageDown:
        return moveAndShow(MovePageDown, mods);
    case Qt::Key_Home:
        return moveAndShow(MoveHome, mods);
    case Qt::Key_End:
        return moveAndShow(MoveEnd, mods);
    case Qt::Key_Left:
        return moveAndShow(MoveLeft, mods);
    case Qt::Key_Right:
        return moveAndShow(MoveRight, mods);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (mods & Qt::ControlModifier)
            break;
        return moveAndShow(event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier) ? MoveNext : MovePrevious);
    case Qt::Key_Insert:
        if (mods != Qt::NoModifier || isReadOnly() || !dataSet()->canModify())
            break;
        closeCellEditor();
        dataSet()->insert();
        return;
    case Qt::Key_Delete:
        if (!(mods & Qt::ControlModifier))
            break;
        confirmDelete();
        return;
    case Qt::Key_F2:
        openEditor(EditKeyPressed, nullptr);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods != Qt::NoModifier)
            break;
        openEditor(EditKeyPressed, nullptr);
        return;
    case Qt::Key_Escape:
        dataSet()->cancel();
        return;
    default:
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            && (event->key() == Qt::Key_Backspace || (!event->text().isEmpty() && event->text()[0].isPrint()))) {
            if (m_editor) // typing goes on in the open editor
                QCoreApplication::sendEvent(m_editor, event);
            else
                openEditor(AnyKeyPressed, event);
            return;
        }
        break;
    }
    event->ignore();
}

void TDBGrid::confirmDelete()
{
    TDataSet *ds = dataSet();
    if (isReadOnly() || !active() || ds->isEmpty() || !ds->canModify())
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    if (Boxes::ask(box) == QMessageBox::Ok)
        ds->deleteRecord();
}

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (!idx.isValid() || event->button() != Qt::LeftButton || !active()) {
        QAbstractItemView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    Guard::guarded([&] {
        moveToRow(idx.row());
        setCurrentColumn(idx.column());
    });
}

// Dragging with the button held moves the current cell along, row and all,
// as clicks would: the highlight never leaves the data set's row.
void TDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !active()) {
        QAbstractItemView::mouseMoveEvent(event);
        return;
    }
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (!idx.isValid() || idx == currentIndex())
        return;
    Guard::guarded([&] {
        moveToRow(idx.row());
        setCurrentColumn(idx.column());
    });
}

// The wheel moves the current row, one row a notch; it never appends.
void TDBGrid::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 120;
    if (!active() || notches == 0) {
        QAbstractItemView::wheelEvent(event);
        return;
    }
    Guard::guarded([&] { stepRows(-notches); });
}

void TDBGrid::stepRows(int rows)
{
    closeCellEditor();
    for (int i = 0; i < std::abs(rows); ++i) {
        if (rows < 0)
            moveUp();
        else
            dataSet()->next();
    }
}

// The vertical bar moves the current row as the keys and the wheel do, and
// the rows follow it: an arrow moves one row, the track a page, the thumb
// to the row at its place (the thumb's range spread over all the rows, so
// that row is in view wherever the thumb stops). Leaving a row posts it as
// any other move does; if that fails, the row stays and stays in view.
void TDBGrid::verticalBarAction(int action)
{
    QScrollBar *bar = verticalScrollBar();
    const int from = bar->value();
    const int to = bar->sliderPosition();
    if (!active() || dataSet()->recNo() < 0 || action == QAbstractSlider::SliderNoAction)
        return;
    // The bar applies its position after this: it stays where it was until
    // the row has moved.
    bar->setSliderPosition(from);
    const bool drag = action == QAbstractSlider::SliderMove && bar->isSliderDown();
    if (drag && m_barDragRefused)
        return; // the row could not be left: the rest of this drag does nothing
    bool dragged = false;
    const bool moved = Guard::guarded([&] {
        TDataSet *ds = dataSet();
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return stepRows(1);
        case QAbstractSlider::SliderSingleStepSub:
            return stepRows(-1);
        case QAbstractSlider::SliderPageStepAdd:
        case QAbstractSlider::SliderPageStepSub:
            closeCellEditor();
            ds->moveBy(action == QAbstractSlider::SliderPageStepAdd ? pageRows() : -pageRows());
            return;
        case QAbstractSlider::SliderToMinimum:
            return moveToRow(0);
        case QAbstractSlider::SliderToMaximum:
            return moveToRow(rowCount() - 1);
        case QAbstractSlider::SliderMove:
            if (!drag) // the wheel over the bar: rows, as over the grid
                return stepRows(to - from);
            moveToRow(bar->maximum() > 0 ? int(qint64(to) * (rowCount() - 1) / bar->maximum()) : to);
            dragged = true;
            return;
        }
    });
    m_barDragRefused = drag && !moved;
    if (dragged && moved) {
        // The thumb stays under the pointer when the row it names is in view there.
        const int row = dataSet()->recNo();
        const int first = std::min(to, bar->maximum());
        if (row >= first && row < first + bar->pageStep()) {
            bar->setSliderPosition(first);
            return;
        }
    }
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (idx.isValid() && idx.row() == (active() ? dataSet()->recNo() : -1))
        Guard::guarded([&] { openEditor(EditKeyPressed, nullptr); });
}

// ---- the focus leaving ----

void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractItemView::focusOutEvent(event);
    focusMaybeLeft();
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::FocusOut)
        focusMaybeLeft();
    return QAbstractItemView::eventFilter(watched, event);
}

// The focus went from the grid (or its cell editor) to another control of
// the window: the editor's text goes into the field, and an untouched new
// row is dropped.
void TDBGrid::focusMaybeLeft()
{
    QWidget *now = QApplication::focusWidget();
    if (!now || now == this || isAncestorOf(now) || now->window() != window() || !active())
        return;
    Guard::guarded([this] {
        closeCellEditor();
        TDataSet *ds = dataSet();
        if (ds->state() == dsInsert && !ds->modified())
            ds->cancel();
    });
}
