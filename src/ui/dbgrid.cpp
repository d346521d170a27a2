#include "dbgrid.h"
#include "controls.h"
#include "gridaccessible.h"
#include "guard.h"

#include <QAccessible>
#include <QApplication>
#include <QBitArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <limits>

// ---- fixed cells ----

TFixedHeader::TFixedHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

QColor TFixedHeader::lineColorOf(const QWidget *widget)
{
    // The colour the grid draws its own lines in.
    QStyleOptionViewItem option;
    option.initFrom(widget);
    return QColor::fromRgba(QRgb(widget->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)));
}

void TFixedHeader::paintFixedCell(QPainter *painter, const QRect &rect, const QWidget *widget)
{
    painter->fillRect(rect, widget->palette().color(QPalette::Button));
    painter->setPen(lineColorOf(widget));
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

namespace {

// The corner above the indicator: one fixed cell.
class TFixedCorner : public QWidget
{
public:
    explicit TFixedCorner(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        TFixedHeader::paintFixedCell(&painter, rect(), this);
    }
};

} // namespace

// ---- indicator ----

TIndicatorColumn::TIndicatorColumn(TDBGrid *grid) : QWidget(grid), m_grid(grid)
{
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

QRect TIndicatorColumn::cellRect(int row) const
{
    return QRect(0, m_grid->rowViewportPosition(row), width(), m_grid->rowHeight());
}

void TIndicatorColumn::paintEvent(QPaintEvent *event)
{
    const int rows = m_grid->model()->rowCount();
    if (rows == 0)
        return;
    const int first = m_grid->rowAt(event->rect().top());
    if (first < 0)
        return; // below the last row: the face colour only
    QPainter painter(this);
    int last = m_grid->rowAt(event->rect().bottom());
    if (last < 0)
        last = rows - 1;
    for (int row = first; row <= last; ++row)
        TFixedHeader::paintFixedCell(&painter, cellRect(row), this);

    const TDataSet *ds = m_grid->dataSet();
    if (!m_grid->active() || ds->recNo() < first || ds->recNo() > last)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPoint c = cellRect(ds->recNo()).center();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(palette().color(QPalette::WindowText));
    switch (ds->state()) {
    case dsEdit: // an I-beam: the row is being changed
        painter.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter.drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        painter.drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
        break;
    case dsInsert: { // an asterisk: a new row
        painter.drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
        painter.drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
        painter.drawLine(c.x() - 2, c.y() - 2, c.x() + 2, c.y() + 2);
        painter.drawLine(c.x() - 2, c.y() + 2, c.x() + 2, c.y() - 2);
        break;
    }
    default: { // a triangle: the current row
        QPainterPath p;
        p.moveTo(c.x() - 2, c.y() - 4);
        p.lineTo(c.x() + 2, c.y());
        p.lineTo(c.x() - 2, c.y() + 4);
        p.closeSubpath();
        painter.drawPath(p);
        break;
    }
    }
}

void TIndicatorColumn::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept(); // the press did all
}

// A click on the indicator column moves to that row, as one on a cell does.
void TIndicatorColumn::mousePressEvent(QMouseEvent *event)
{
    const int row = m_grid->rowAt(event->position().toPoint().y());
    if (event->button() != Qt::LeftButton || row < 0 || !m_grid->active())
        return;
    m_grid->setFocus(Qt::MouseFocusReason);
    Guard::guarded([this, row] {
        m_grid->moveToRow(row);
        m_grid->setCurrentColumn(m_grid->currentColumn());
    });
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

void TGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line || !line->isModified())
        return; // nothing typed: the field keeps its value
    model->setData(index, line->text(), Qt::EditRole);
    line->setModified(false);
}

// ---- grid ----

TDBGrid::TDBGrid(QWidget *parent)
    : QAbstractItemView(parent),
      m_model(new DataSetModel(this, this)),
      m_titles(new TFixedHeader(Qt::Horizontal, this)),
      m_indicator(new TIndicatorColumn(this)),
      m_corner(new TFixedCorner(this)),
      m_rowHeight(defaultRowHeight())
{
    TGridAccessible::install();
    m_titles->setModel(m_model);
    setModel(m_model);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TDBGrid::rowCountChanged);
    setItemDelegate(new TGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Editors open only from our own key and mouse handling.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerItem);
    m_titles->setSectionsMovable(true);
    m_titles->setSectionsClickable(true);
    m_titles->setSectionResizeMode(QHeaderView::Interactive);
    m_titles->setHighlightSections(false);
    m_titles->setMinimumSectionSize(8);
    connect(m_titles, &QHeaderView::sectionMoved, this, &TDBGrid::columnsChanged);
    connect(m_titles, &QHeaderView::sectionCountChanged, this, &TDBGrid::columnsChanged);
    connect(m_titles, &QHeaderView::geometriesChanged, this, &TDBGrid::updateGeometries);
    connect(m_titles, &QHeaderView::sectionHandleDoubleClicked, this, &TDBGrid::resizeColumnToContents);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TDBGrid::verticalBarAction);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_barDragRefused = false; });
    // A width the user gives a column stays with it, across re-reads.
    connect(m_titles, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        columnsChanged();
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
    m_rowHeight = defaultRowHeight();
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 4);
    sizeColumns();
    updateGeometries();
    viewport()->update();
    m_indicator->update();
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
    return std::max(1, viewport()->height() / std::max(1, m_rowHeight));
}

// ---- geometry ----

int TDBGrid::rowAt(int y) const
{
    const qint64 content = y + m_rowOffset;
    if (content < 0 || m_rowHeight <= 0)
        return -1;
    const qint64 row = content / m_rowHeight;
    return row < rowCount() ? int(row) : -1;
}

int TDBGrid::firstRowInView() const
{
    return std::max(0, rowAt(0));
}

int TDBGrid::lastRowInView() const
{
    const int row = rowAt(viewport()->height() - 1);
    return row >= 0 ? row : rowCount() - 1;
}

QRect TDBGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model || isIndexHidden(index))
        return QRect();
    // The grid's lines lie on a cell's last column and row of pixels.
    return QRect(columnViewportPosition(index.column()), rowViewportPosition(index.row()),
                 columnWidth(index.column()) - 1, m_rowHeight - 1);
}

QModelIndex TDBGrid::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    return row >= 0 && column >= 0 ? m_model->index(row, column) : QModelIndex();
}

void TDBGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model || isColumnHidden(index.column()))
        return;

    // Columns: the bar counts shown columns.
    const int viewportWidth = viewport()->width();
    const int position = m_titles->sectionPosition(index.column());
    const int cellWidth = columnWidth(index.column());
    int visual = m_titles->visualIndex(index.column());
    const bool atLeft = position - m_titles->offset() < 0;
    const bool atRight = position - m_titles->offset() + cellWidth > viewportWidth;
    if (hint == PositionAtCenter || atRight) {
        const int room = hint == PositionAtCenter ? viewportWidth / 2 : viewportWidth;
        for (int x = cellWidth; visual > 0; --visual) {
            x += columnWidth(m_titles->logicalIndex(visual - 1));
            if (x > room)
                break;
        }
    }
    if (atLeft || atRight || hint == PositionAtCenter) {
        int hiddenBefore = 0;
        for (int v = visual - 1; v >= 0; --v)
            hiddenBefore += isColumnHidden(m_titles->logicalIndex(v)) ? 1 : 0;
        horizontalScrollBar()->setValue(visual - hiddenBefore);
    }

    // Rows: the bar counts rows.
    const int viewportHeight = viewport()->height();
    const qint64 top = qint64(index.row()) * m_rowHeight - m_rowOffset;
    if (top < 0 || m_rowHeight > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtTop;
    } else if (top + m_rowHeight > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtBottom;
    }
    if (hint != EnsureVisible) {
        int first = index.row();
        if (hint == PositionAtBottom || hint == PositionAtCenter) {
            // As many rows above it as fit whole.
            const int room = hint == PositionAtCenter ? viewportHeight / 2 : viewportHeight;
            first -= std::max(0, (room - m_rowHeight) / std::max(1, m_rowHeight));
        }
        verticalScrollBar()->setValue(std::max(0, first));
    }
    update(index);
}

void TDBGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    const QModelIndex from = indexAt(r.topLeft());
    const QModelIndex to = indexAt(r.bottomRight());
    if (selectionModel() && from.isValid() && to.isValid())
        selectionModel()->select(QItemSelection(from, to), command);
}

QRegion TDBGrid::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int first = firstRowInView();
    const int last = lastRowInView();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != m_model)
            continue;
        for (int row = std::max(range.top(), first); row <= std::min(range.bottom(), last); ++row)
            for (int column = range.left(); column <= range.right(); ++column)
                region += visualRect(m_model->index(row, column));
    }
    return region & viewport()->rect();
}

void TDBGrid::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QAbstractItemView::setSelectionModel(selectionModel);
    m_titles->setSelectionModel(selectionModel);
}

void TDBGrid::reset()
{
    QAbstractItemView::reset();
    rowCountChanged();
}

void TDBGrid::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    rowCountChanged();
}

// Assistive tools follow the current cell.
void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(TGridAccessible::childIndex(current.row(), current.column(), m_model->columnCount()));
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void TDBGrid::rowCountChanged()
{
    updateGeometries();
    viewport()->update();
    m_indicator->update();
}

void TDBGrid::columnsChanged()
{
    updateGeometries();
    followHorizontalBar();
    viewport()->update();
}

int TDBGrid::sizeHintForColumn(int column) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int width = 0;
    for (int row = firstRowInView(), last = lastRowInView(); row <= last; ++row)
        width = std::max(width, itemDelegate()->sizeHint(option, m_model->index(row, column)).width() + 1);
    return width;
}

void TDBGrid::resizeColumnToContents(int column)
{
    m_titles->resizeSection(column, std::max(sizeHintForColumn(column), m_titles->sectionSizeHint(column)));
}

void TDBGrid::updateGeometries()
{
    if (m_inGeometry)
        return;
    const QScopedValueRollback once(m_inGeometry, true);

    const int indicatorWidth = m_indicator->sizeHint().width();
    const int titleHeight = std::min(std::max(m_titles->minimumHeight(), m_titles->sizeHint().height()),
                                     m_titles->maximumHeight());
    const bool reverse = isRightToLeft();
    setViewportMargins(reverse ? 0 : indicatorWidth, titleHeight, reverse ? indicatorWidth : 0, 0);
    const QRect vg = viewport()->geometry();
    const int indicatorLeft = reverse ? vg.right() + 1 : vg.left() - indicatorWidth;
    m_indicator->setGeometry(indicatorLeft, vg.top(), indicatorWidth, vg.height());
    m_titles->setGeometry(vg.left(), vg.top() - titleHeight, vg.width(), titleHeight);
    m_corner->setGeometry(indicatorLeft, vg.top() - titleHeight, indicatorWidth, titleHeight);

    // Without scroll bars, if everything fits without them.
    QSize room = viewport()->size();
    const QSize most = maximumViewportSize();
    const int rows = rowCount();
    if (most.width() >= m_titles->length() && most.height() >= qint64(rows) * m_rowHeight)
        room = most;

    int shownColumns = 0;
    int columnsInView = 0;
    for (int visual = m_titles->count() - 1, width = 0; visual >= 0; --visual) {
        const int logical = m_titles->logicalIndex(visual);
        if (isColumnHidden(logical))
            continue;
        ++shownColumns;
        width += columnWidth(logical);
        if (width <= room.width() && columnsInView == shownColumns - 1)
            ++columnsInView;
    }
    columnsInView = std::max(columnsInView, 1);
    horizontalScrollBar()->setRange(0, shownColumns - columnsInView);
    horizontalScrollBar()->setPageStep(columnsInView);
    horizontalScrollBar()->setSingleStep(1);
    if (columnsInView >= shownColumns)
        m_titles->setOffset(0);

    const int rowsInView = std::max(1, std::min(rows, room.height() / std::max(1, m_rowHeight)));
    verticalScrollBar()->setRange(0, rows - rowsInView);
    verticalScrollBar()->setPageStep(rowsInView);
    verticalScrollBar()->setSingleStep(1);
    followVerticalBar();

    QAbstractItemView::updateGeometries();
}

qint64 TDBGrid::rowOffsetForBar() const
{
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return qint64(rowCount()) * m_rowHeight - viewport()->height();
    return qint64(bar->value()) * m_rowHeight;
}

void TDBGrid::followVerticalBar()
{
    const qint64 offset = rowOffsetForBar();
    if (offset == m_rowOffset)
        return;
    m_rowOffset = offset;
    viewport()->update();
    m_indicator->update();
}

void TDBGrid::followHorizontalBar()
{
    const QScrollBar *bar = horizontalScrollBar();
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        m_titles->setOffsetToLastSection();
    else
        m_titles->setOffsetToSectionPosition(bar->value());
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    if (dx) {
        const int before = m_titles->offset();
        followHorizontalBar();
        dx = isRightToLeft() ? m_titles->offset() - before : before - m_titles->offset();
    }
    if (dy) {
        const qint64 before = m_rowOffset;
        m_rowOffset = rowOffsetForBar();
        dy = int(before - m_rowOffset);
        m_indicator->scroll(0, dy);
    }
    // Moves what is painted and the open cell editor with it.
    viewport()->scroll(dx, dy);
}

void TDBGrid::initViewItemOption(QStyleOptionViewItem *option) const
{
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;
}

void TDBGrid::paintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QStyleOptionViewItem cell = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
    if (option.state & QStyle::State_Enabled)
        cell.palette.setCurrentColorGroup(QPalette::Normal);
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        cell.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, painter, this);
    itemDelegate()->paint(painter, cell, index);
}

void TDBGrid::paintEvent(QPaintEvent *event)
{
    const int rows = rowCount();
    if (rows == 0 || m_titles->count() == 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QPen gridPen(TFixedHeader::lineColorOf(this), 1, Qt::SolidLine);
    QPainter painter(viewport());

    // Where the cells end; right to left, the columns run from the right
    // edge and a cell's line is on its left.
    const bool reverse = isRightToLeft();
    const int extent = m_titles->length() - m_titles->offset() - (reverse ? 0 : 1);
    const int bottom = int(std::min<qint64>(qint64(rows) * m_rowHeight - m_rowOffset - 1, viewport()->height()));
    const int firstRow = firstRowInView();
    const int columns = m_titles->count();
    // A cell is painted once, however many of the region's rectangles it spans.
    QBitArray painted((lastRowInView() - firstRow + 1) * columns);

    for (QRect dirty : event->region()) {
        dirty.setBottom(std::min(dirty.bottom(), bottom));
        if (reverse)
            dirty.setLeft(std::max(dirty.left(), viewport()->width() - extent));
        else
            dirty.setRight(std::min(dirty.right(), extent));
        if (!dirty.isValid())
            continue;
        int leftVisual = m_titles->visualIndexAt(dirty.left());
        int rightVisual = m_titles->visualIndexAt(dirty.right());
        if (reverse)
            std::swap(leftVisual, rightVisual);
        if (leftVisual < 0)
            leftVisual = 0;
        if (rightVisual < 0)
            rightVisual = columns - 1;
        const int top = rowAt(dirty.top());
        int last = rowAt(dirty.bottom());
        if (last < 0)
            last = rows - 1;
        if (top < 0 || top > last)
            continue;

        for (int row = top; row <= last; ++row) {
            const int y = rowViewportPosition(row);
            for (int visual = leftVisual; visual <= rightVisual; ++visual) {
                const int bit = (row - firstRow) * columns + visual;
                const int column = m_titles->logicalIndex(visual);
                if (bit < 0 || bit >= painted.size() || painted.testBit(bit) || isColumnHidden(column))
                    continue;
                painted.setBit(bit);
                option.rect = QRect(columnViewportPosition(column) + (reverse ? 1 : 0), y, columnWidth(column) - 1,
                                    m_rowHeight - 1);
                paintCell(&painter, option, m_model->index(row, column));
            }
        }

        // The lines on each cell's last row and column of pixels.
        const QPen old = painter.pen();
        painter.setPen(gridPen);
        for (int row = top; row <= last; ++row) {
            const int y = rowViewportPosition(row) + m_rowHeight - 1;
            painter.drawLine(QLineF(dirty.left(), y, dirty.right(), y).translated(0.5, 0.5));
        }
        for (int visual = leftVisual; visual <= rightVisual; ++visual) {
            const int column = m_titles->logicalIndex(visual);
            if (isColumnHidden(column))
                continue;
            const int x = columnViewportPosition(column) + (reverse ? 0 : columnWidth(column) - 1);
            painter.drawLine(QLineF(x, dirty.top(), x, dirty.bottom()).translated(0.5, 0.5));
        }
        painter.setPen(old);
    }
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
    m_indicator->update();
}

void TDBGrid::stateChanged()
{
    m_indicator->update();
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
    writePendingInput();
    discardEditor();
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
