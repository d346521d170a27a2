#include "dbgrid.h"
#include "controls.h"
#include "guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <limits>

// ---- fixed cells ----

TFixedHeader::TFixedHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

QColor TFixedHeader::lineColor() const
{
    // The colour the view draws its own grid lines in.
    QStyleOptionViewItem option;
    option.initFrom(this);
    return QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
}

void TFixedHeader::paintCell(QPainter *painter, const QRect &rect) const
{
    painter->fillRect(rect, fixedColor());
    painter->setPen(lineColor());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
}

void TFixedHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    paintCell(painter, rect);
    if (orientation() != Qt::Horizontal || logicalIndex < 0)
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect.adjusted(2, 0, -3, -1);
    painter->save();
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
    painter->restore();
}

// ---- indicator ----

TIndicatorHeader::TIndicatorHeader(TDBGrid *grid) : TFixedHeader(Qt::Vertical, grid), m_grid(grid)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
}

QSize TIndicatorHeader::sizeHint() const
{
    return QSize(12, QHeaderView::sizeHint().height());
}

void TIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    paintCell(painter, rect);
    const TDataSet *ds = m_grid->dataSet();
    if (!m_grid->active() || logicalIndex != ds->recNo())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPoint c = rect.center();
    painter->setPen(palette().color(QPalette::WindowText));
    painter->setBrush(palette().color(QPalette::WindowText));
    switch (ds->state()) {
    case dsEdit: // an I-beam: the row is being changed
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        painter->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
        break;
    case dsInsert: { // an asterisk: a new row
        painter->drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
        painter->drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
        painter->drawLine(c.x() - 2, c.y() - 2, c.x() + 2, c.y() + 2);
        painter->drawLine(c.x() - 2, c.y() + 2, c.x() + 2, c.y() - 2);
        break;
    }
    default: { // a triangle: the current row
        QPainterPath p;
        p.moveTo(c.x() - 2, c.y() - 4);
        p.lineTo(c.x() + 2, c.y());
        p.lineTo(c.x() - 2, c.y() + 4);
        p.closeSubpath();
        painter->drawPath(p);
        break;
    }
    }
    painter->restore();
}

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

void TGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line || !line->isModified())
        return; // nothing typed: the field keeps its value
    model->setData(index, line->text(), Qt::EditRole);
    line->setModified(false);
}

// ---- grid ----

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent), m_model(new DataSetModel(this, this))
{
    setHorizontalHeader(new TFixedHeader(Qt::Horizontal, this));
    setVerticalHeader(new TIndicatorHeader(this));
    setModel(m_model);
    setItemDelegate(new TGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Editors open only from our own key and mouse handling.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(8);
    // The corner above the indicator is a fixed cell like the others.
    m_corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (m_corner)
        m_corner->installEventFilter(this);
    // The current cell shows only while the grid has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    setPalette(p);
    // A click on the indicator column moves to that row, as one on a cell does.
    connect(verticalHeader(), &QHeaderView::sectionPressed, this, [this](int row) {
        if (!active())
            return;
        setFocus(Qt::MouseFocusReason);
        Guard::guarded([this, row] {
            moveToRow(row);
            setCurrentColumn(currentColumn());
        });
    });
    // A width the user gives a column stays with it, across re-reads.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (!m_sizingColumns && size > 0 && logical < m_model->columnCount() && !isColumnHidden(logical))
            m_model->setColumnWidth(logical, size);
    });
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
    const int rowHeight = QFontMetrics(font()).height() + 3;
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 4);
    sizeColumns();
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

int TDBGrid::visibleColumnFrom(int visual, int step) const
{
    const QHeaderView *h = horizontalHeader();
    for (; visual >= 0 && visual < h->count(); visual += step)
        if (!isColumnHidden(h->logicalIndex(visual)))
            return h->logicalIndex(visual);
    return -1;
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

int TDBGrid::pageRows() const
{
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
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
    verticalHeader()->viewport()->update();
}

void TDBGrid::stateChanged()
{
    verticalHeader()->viewport()->update();
}

// Writes what the cell editor holds into the field; the editor stays open.
void TDBGrid::writePendingInput()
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
    // Installed before the delegate's own filter, so it runs after it.
    editor->installEventFilter(this);
}

// Closes the editor without writing what it holds.
void TDBGrid::discardEditor()
{
    if (QWidget *editor = m_editor) {
        m_editor = nullptr;
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TDBGrid::closeCellEditor()
{
    writePendingInput();
    discardEditor();
}

bool TDBGrid::openEditor(EditTrigger trigger, QEvent *event)
{
    if (!active() || isReadOnly())
        return false;
    const int column = currentColumn();
    if (!m_model->field(column) || !dataSource()->edit())
        return false;
    setCurrentColumn(column);
    return QTableView::edit(m_model->index(dataSet()->recNo(), column), trigger, event);
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    const bool typed = line && line->isModified();
    m_editor = nullptr;
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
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
    if (box.exec() == QMessageBox::Ok)
        ds->deleteRecord();
}

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (!idx.isValid() || event->button() != Qt::LeftButton || !active()) {
        QTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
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
        QTableView::wheelEvent(event);
        return;
    }
    Guard::guarded([&] {
        closeCellEditor();
        for (int i = 0; i < std::abs(notches); ++i) {
            if (notches > 0)
                moveUp();
            else
                dataSet()->next();
        }
    });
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
    QTableView::focusOutEvent(event);
    focusMaybeLeft();
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        static_cast<TFixedHeader *>(horizontalHeader())->paintCell(&painter, m_corner->rect());
        return true;
    }
    if (watched == m_editor && event->type() == QEvent::FocusOut)
        focusMaybeLeft();
    return QTableView::eventFilter(watched, event);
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
