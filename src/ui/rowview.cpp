/*
 * Shows a table model as equal-height rows under a header, working every row position out from the
 * row number, the row height and a pixel offset. The scroll bars hold counts, and those counts are
 * turned into pixel offsets that placing, hit-testing and painting then share: m_rowOffset for
 * rows, the header's own offset for columns. Changes of rows, columns or row height go through
 * updateGeometries(), which lays out the child widgets, sets the bars' ranges and then takes the
 * row offset again. A moved bar arrives in scrollContentsBy(), which takes the new offsets and
 * shifts the painted pixels by the difference. Logical column numbers address the model and visual
 * ones the shown order, so code that walks columns converts between the two.
 */
#include "rowview.h"

#include <QBitArray>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

TRowView::TRowView(QWidget *parent, QHeaderView *titles)
    : QAbstractItemView(parent),
      m_titles(titles ? titles : new QHeaderView(Qt::Horizontal, this)),
      m_rowHeight(QFontMetrics(font()).height() + 4)
{
    // A header passed in becomes a child here, so it is destroyed with the view.
    m_titles->setParent(this);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerItem);
    connect(m_titles, &QHeaderView::sectionMoved, this, [this] { columnsChanged(); });
    connect(m_titles, &QHeaderView::sectionCountChanged, this, [this] { columnsChanged(); });
    connect(m_titles, &QHeaderView::sectionResized, this, [this] { columnsChanged(); });
    // The header's height may have changed, and the viewport's top margin depends on it.
    connect(m_titles, &QHeaderView::geometriesChanged, this, &TRowView::updateGeometries);
    connect(m_titles, &QHeaderView::sectionHandleDoubleClicked, this, &TRowView::resizeColumnToContents);
}

// The title row and the model may still signal while the widget is taken
// apart (its children go in QWidget's destructor, after this one): nothing
// of theirs reaches this view then.
TRowView::~TRowView()
{
    disconnect(m_titles, nullptr, this, nullptr);
    if (QAbstractItemModel *m = model())
        disconnect(m, &QAbstractItemModel::rowsRemoved, this, &TRowView::rowCountChanged);
}

void TRowView::setModel(QAbstractItemModel *model)
{
    // Without this, setting the same model again would connect it twice. Removal needs a
    // connection of its own because the base class has a virtual for rows about to be removed but
    // none for after, when the new count can be read.
    if (QAbstractItemModel *old = this->model())
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &TRowView::rowCountChanged);
    // The header gets the model first: the base call makes a new selection model and hands it to
    // setSelectionModel(), which passes it to the header, and a view refuses a selection model
    // that works on a different model from its own. The base call also resets the view, which
    // measures the header's columns.
    m_titles->setModel(model);
    QAbstractItemView::setModel(model);
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TRowView::rowCountChanged);
}

QColor TRowView::gridLineColor(const QWidget *widget)
{
    QStyleOptionViewItem option;
    option.initFrom(widget);
    // The style returns the colour as an integer holding ARGB bits, hence the cast.
    return QColor::fromRgba(QRgb(widget->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)));
}

void TRowView::setLeadingColumn(QWidget *column, QWidget *corner)
{
    m_leading = column;
    m_corner = corner;
    if (column)
        column->setParent(this);
    if (corner)
        corner->setParent(this);
    updateGeometries();
}

void TRowView::setRowHeight(int height)
{
    // At least one pixel, as row positions are found by dividing by this height.
    m_rowHeight = std::max(1, height);
    updateGeometries();
    // Repainted in any case: at the top of the list the offset stays 0 whatever the height, so
    // followVerticalBar() would see no change.
    viewport()->update();
    if (m_leading)
        m_leading->update();
}

// Works out a target that may lie outside the table and clamps the row at the end, so the cases
// need no bounds checks of their own. With no current cell the move starts from row 0 and the
// first visible column.
QModelIndex TRowView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int rows = modelRowCount();
    const QModelIndex current = currentIndex();
    if (rows == 0 || !model())
        return QModelIndex();
    int row = current.isValid() ? current.row() : 0;
    int column = current.isValid() ? current.column() : visibleColumnFrom(0, 1);
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (action) {
    case MoveUp:
        --row;
        break;
    case MoveDown:
        ++row;
        break;
    case MovePageUp:
        row -= pageRows();
        break;
    case MovePageDown:
        row += pageRows();
        break;
    case MoveHome:
        if (ctrl)
            row = 0;
        else
            column = visibleColumnFrom(0, 1);
        break;
    case MoveEnd:
        if (ctrl)
            row = rows - 1;
        else
            column = visibleColumnFrom(m_titles->count() - 1, -1);
        break;
    case MoveLeft:
    case MoveRight:
    case MoveNext:
    case MovePrevious: {
        const int step = action == MoveRight || action == MoveNext ? 1 : -1;
        // Steps in visual order from the current column's place, so moved columns are followed as
        // shown and hidden ones skipped. A result of -1 means the row's end was reached: left and
        // right then stay put, while next and previous go on to the neighbouring row.
        const int next = visibleColumnFrom(m_titles->visualIndex(column) + step, step);
        if (next >= 0) {
            column = next;
        } else if (action == MoveNext || action == MovePrevious) {
            row += step;
            column = visibleColumnFrom(step > 0 ? 0 : m_titles->count() - 1, step);
        }
        break;
    }
    }
    row = std::clamp(row, 0, rows - 1);
    // The column is -1 when each column is hidden; there is no cell to go to then.
    return column >= 0 ? model()->index(row, column, rootIndex()) : QModelIndex();
}

// Takes a visual position and returns a logical column. A start outside the header gives -1 at
// once, which lets moveCursor() step past an end without checking first.
int TRowView::visibleColumnFrom(int visual, int step) const
{
    const QHeaderView *h = horizontalHeader();
    for (; visual >= 0 && visual < h->count(); visual += step)
        if (!isColumnHidden(h->logicalIndex(visual)))
            return h->logicalIndex(visual);
    return -1;
}

int TRowView::pageRows() const
{
    return std::max(1, viewport()->height() / std::max(1, m_rowHeight));
}

int TRowView::rowAt(int y) const
{
    // Added in 64 bits, as a long list's height in pixels can exceed an int. With rows 20 high and
    // an offset of 50, y = 15 is content pixel 65, so row 3.
    const qint64 content = y + m_rowOffset;
    // Division rounds toward zero, so without this a point just above the content would count as
    // row 0.
    if (content < 0 || m_rowHeight <= 0)
        return -1;
    const qint64 row = content / m_rowHeight;
    return row < modelRowCount() ? int(row) : -1;
}

int TRowView::firstRowInView() const
{
    // An empty model gives 0 here and -1 from lastRowInView(), so loops from one to the other run
    // no times.
    return std::max(0, rowAt(0));
}

int TRowView::lastRowInView() const
{
    const int row = rowAt(viewport()->height() - 1);
    // When the rows end above the viewport's bottom edge, the last row of the model is the last in
    // view.
    return row >= 0 ? row : modelRowCount() - 1;
}

QRect TRowView::visualRect(const QModelIndex &index) const
{
    // A row scrolled out of view still gets a rectangle, with coordinates outside the viewport; an
    // index of another model or in a hidden column gets an empty one.
    if (!index.isValid() || index.model() != model() || isIndexHidden(index))
        return QRect();
    // The grid's lines lie on a cell's last column and row of pixels.
    return QRect(columnViewportPosition(index.column()), rowViewportPosition(index.row()),
                 columnWidth(index.column()) - 1, m_rowHeight - 1);
}

QModelIndex TRowView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    return row >= 0 && column >= 0 ? model()->index(row, column) : QModelIndex();
}

void TRowView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || isColumnHidden(index.column()))
        return;

    // Columns: the bar counts shown columns.
    const int viewportWidth = viewport()->width();
    const int position = m_titles->sectionPosition(index.column());
    const int cellWidth = columnWidth(index.column());
    int visual = m_titles->visualIndex(index.column());
    const bool atLeft = position - m_titles->offset() < 0;
    const bool atRight = position - m_titles->offset() + cellWidth > viewportWidth;
    // Walks left from the target while the columns before it still fit, to find the column to put
    // first. With columns 100 wide, room for 300 and the target at visual 5, the sum reaches 300
    // at visual 3 and would pass it with the next, so 3 comes first and 5 lies at the right edge.
    if (hint == PositionAtCenter || atRight) {
        const int room = hint == PositionAtCenter ? viewportWidth / 2 : viewportWidth;
        for (int x = cellWidth; visual > 0; --visual) {
            x += columnWidth(m_titles->logicalIndex(visual - 1));
            if (x > room)
                break;
        }
    }
    if (atLeft || atRight || hint == PositionAtCenter) {
        // Hidden columns before the first one are taken off, because the bar's value counts shown
        // columns.
        int hiddenBefore = 0;
        for (int v = visual - 1; v >= 0; --v)
            hiddenBefore += isColumnHidden(m_titles->logicalIndex(v)) ? 1 : 0;
        horizontalScrollBar()->setValue(visual - hiddenBefore);
    }

    // Rows: the bar counts rows.
    const int viewportHeight = viewport()->height();
    const qint64 top = qint64(index.row()) * m_rowHeight - m_rowOffset;
    // A row taller than the viewport cannot be shown whole, so it is placed by its top.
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
            // In a viewport 110 high with rows of 20, (110 - 20) / 20 = 4 rows fit above the
            // target, so row 10 is shown with row 6 first. For centring, half the height leaves
            // room for one.
            first -= std::max(0, (room - m_rowHeight) / std::max(1, m_rowHeight));
        }
        verticalScrollBar()->setValue(std::max(0, first));
    }
    update(index);
}

void TRowView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // A drag up or to the left can give a rectangle of negative size, whose corners would be the
    // wrong way round.
    const QRect r = rect.normalized();
    const QModelIndex from = indexAt(r.topLeft());
    const QModelIndex to = indexAt(r.bottomRight());
    if (selectionModel() && from.isValid() && to.isValid())
        selectionModel()->select(QItemSelection(from, to), command);
}

QRegion TRowView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int first = firstRowInView();
    const int last = lastRowInView();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != model())
            continue;
        // Limited to the rows in view, so selecting a whole long list costs no more than a
        // screenful.
        for (int row = std::max(range.top(), first); row <= std::min(range.bottom(), last); ++row)
            for (int column = range.left(); column <= range.right(); ++column)
                region += visualRect(model()->index(row, column));
    }
    return region & viewport()->rect();
}

void TRowView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QAbstractItemView::setSelectionModel(selectionModel);
    // The header shares the selection, so its sections can show which columns are selected.
    m_titles->setSelectionModel(selectionModel);
}

void TRowView::reset()
{
    QAbstractItemView::reset();
    // A model reset changes the row count without any signal of inserted or removed rows.
    rowCountChanged();
}

void TRowView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    rowCountChanged();
}

void TRowView::rowCountChanged()
{
    updateGeometries();
    // Rows may have changed places while the offset stayed the same, and followVerticalBar()
    // repaints only for a new offset.
    viewport()->update();
    if (m_leading)
        m_leading->update();
}

void TRowView::columnsChanged()
{
    updateGeometries();
    // The bar's value may be unchanged and yet mean another pixel offset: at value 2 with columns
    // 100 wide it is 200, and 250 once the first is widened to 150. The ranges are set before this
    // because the bar's end is treated differently.
    followHorizontalBar();
    viewport()->update();
}

int TRowView::sizeHintForColumn(int column) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int width = 0;
    // One pixel is added for the grid line, which visualRect() and painting take off again. With
    // no rows the result is 0, and resizeColumnToContents() falls back on the title's size.
    for (int row = firstRowInView(), last = lastRowInView(); row <= last; ++row)
        width = std::max(width, itemDelegate()->sizeHint(option, model()->index(row, column)).width() + 1);
    return width;
}

void TRowView::resizeColumnToContents(int column)
{
    m_titles->resizeSection(column, std::max(sizeHintForColumn(column), m_titles->sectionSizeHint(column)));
}

void TRowView::updateGeometries()
{
    // Setting margins, child geometry and bar ranges can resize the viewport or make the header
    // signal, and either leads back here; the nested call is dropped.
    if (m_inGeometry)
        return;
    const QScopedValueRollback once(m_inGeometry, true);

    const int indicatorWidth = m_leading ? m_leading->sizeHint().width() : 0;
    const int titleHeight = std::min(std::max(m_titles->minimumHeight(), m_titles->sizeHint().height()),
                                     m_titles->maximumHeight());
    const bool reverse = isRightToLeft();
    // The margins come first, because the viewport geometry read next, from which the children are
    // placed, depends on them.
    setViewportMargins(reverse ? 0 : indicatorWidth, titleHeight, reverse ? indicatorWidth : 0, 0);
    const QRect vg = viewport()->geometry();
    const int indicatorLeft = reverse ? vg.right() + 1 : vg.left() - indicatorWidth;
    if (m_leading)
        m_leading->setGeometry(indicatorLeft, vg.top(), indicatorWidth, vg.height());
    m_titles->setGeometry(vg.left(), vg.top() - titleHeight, vg.width(), titleHeight);
    if (m_corner)
        m_corner->setGeometry(indicatorLeft, vg.top() - titleHeight, indicatorWidth, titleHeight);

    // Without scroll bars, if everything fits without them.
    QSize room = viewport()->size();
    const QSize most = maximumViewportSize();
    const int rows = modelRowCount();
    // Measured without the bars, since a visible bar takes up room and could otherwise be the only
    // reason the content does not fit, and so keep itself shown.
    if (most.width() >= m_titles->length() && most.height() >= qint64(rows) * m_rowHeight)
        room = most;

    int shownColumns = 0;
    int columnsInView = 0;
    // Counts from the last column back how many fit together; that is how many are in view at the
    // bar's end. Four columns of 100 in a room of 250 give 2, so the bar runs from 0 to 2. The
    // comparison with shownColumns stops the count at the first column that does not fit.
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

    // Whole rows only: 10 rows of 20 in a height of 110 give 5 in view and a bar from 0 to 5. An
    // empty model gives a maximum of -1, which the bar raises to its minimum of 0.
    const int rowsInView = std::max(1, std::min(rows, room.height() / std::max(1, m_rowHeight)));
    verticalScrollBar()->setRange(0, rows - rowsInView);
    verticalScrollBar()->setPageStep(rowsInView);
    verticalScrollBar()->setSingleStep(1);
    // Needed even if the bar's value did not change, as the offset at the bar's end also depends
    // on the viewport's height. It follows setRange() because it reads the maximum.
    followVerticalBar();

    // Comes last, since the base class places open cell editors by the offsets just settled.
    QAbstractItemView::updateGeometries();
}

qint64 TRowView::rowOffsetForBar() const
{
    const QScrollBar *bar = verticalScrollBar();
    // At the end the content's bottom meets the viewport's bottom, leaving the first row partly
    // cut off. With 10 rows of 20 in a height of 110, value 4 gives 80 but value 5 gives 200 - 110
    // = 90, not 100.
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return qint64(modelRowCount()) * m_rowHeight - viewport()->height();
    return qint64(bar->value()) * m_rowHeight;
}

void TRowView::followVerticalBar()
{
    const qint64 offset = rowOffsetForBar();
    if (offset == m_rowOffset)
        return;
    m_rowOffset = offset;
    viewport()->update();
    if (m_leading)
        m_leading->update();
}

void TRowView::followHorizontalBar()
{
    const QScrollBar *bar = horizontalScrollBar();
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        m_titles->setOffsetToLastSection();
    else
        m_titles->setOffsetToSectionPosition(bar->value());
}

void TRowView::scrollContentsBy(int dx, int dy)
{
    // The distances arrive in the bars' units, columns and rows, and are replaced by the pixels
    // the offsets really moved. In the example at rowOffsetForBar(), the step from 4 to 5 moves
    // the rows by -10, not by a row's 20. Right to left, the columns move the other way.
    if (dx) {
        const int before = m_titles->offset();
        followHorizontalBar();
        dx = isRightToLeft() ? m_titles->offset() - before : before - m_titles->offset();
    }
    if (dy) {
        const qint64 before = m_rowOffset;
        m_rowOffset = rowOffsetForBar();
        dy = int(before - m_rowOffset);
        if (m_leading)
            m_leading->scroll(0, dy);
    }
    // Moves what is painted and the open cell editor with it.
    viewport()->scroll(dx, dy);
}

void TRowView::initViewItemOption(QStyleOptionViewItem *option) const
{
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;
}

void TRowView::paintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A copy, so one cell's selection and focus state does not carry over to the next.
    QStyleOptionViewItem cell = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
    // Keeps the active colours for an enabled view when its window is not the active one.
    if (option.state & QStyle::State_Enabled)
        cell.palette.setCurrentColorGroup(QPalette::Normal);
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        cell.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, painter, this);
    itemDelegate()->paint(painter, cell, index);
}

void TRowView::paintEvent(QPaintEvent *event)
{
    const int rows = modelRowCount();
    if (rows == 0 || m_titles->count() == 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QPen gridPen(gridLineColor(this), 1, Qt::SolidLine);
    QPainter painter(viewport());

    // Where the cells end; right to left, the columns run from the right
    // edge and a cell's line is on its left.
    const bool reverse = isRightToLeft();
    // The last pixel column the cells cover: 299 for a length of 300 with no offset. Right to left
    // it stays a width, taken from the viewport's right edge below.
    const int extent = m_titles->length() - m_titles->offset() - (reverse ? 0 : 1);
    const int bottom = int(std::min<qint64>(qint64(rows) * m_rowHeight - m_rowOffset - 1, viewport()->height()));
    const int firstRow = firstRowInView();
    const int columns = m_titles->count();
    // A cell is painted once, however many of the region's rectangles it spans.
    QBitArray painted((lastRowInView() - firstRow + 1) * columns);

    for (QRect dirty : event->region()) {
        // Clipped to the cells; a rectangle wholly beside or below them becomes invalid and is
        // skipped.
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
        // The header gives -1 for a place without a section; the range then runs to the outermost
        // column on that side.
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
                // Numbered by shown position, from the first row in view. With that row 4 and 3
                // columns, row 6 at visual 1 has bit 2 * 3 + 1 = 7.
                const int bit = (row - firstRow) * columns + visual;
                const int column = m_titles->logicalIndex(visual);
                if (bit < 0 || bit >= painted.size() || painted.testBit(bit) || isColumnHidden(column))
                    continue;
                painted.setBit(bit);
                option.rect = QRect(columnViewportPosition(column) + (reverse ? 1 : 0), y, columnWidth(column) - 1,
                                    m_rowHeight - 1);
                paintCell(&painter, option, model()->index(row, column));
            }
        }

        // The lines on each cell's last row and column of pixels.
        const QPen old = painter.pen();
        painter.setPen(gridPen);
        for (int row = top; row <= last; ++row) {
            const int y = rowViewportPosition(row) + m_rowHeight - 1;
            // Moved by half a pixel to run through pixel centres, so that a pen one wide covers
            // exactly one line of pixels.
            painter.drawLine(QLineF(dirty.left(), y, dirty.right(), y).translated(0.5, 0.5));
        }
        for (int visual = leftVisual; visual <= rightVisual; ++visual) {
            const int column = m_titles->logicalIndex(visual);
            if (isColumnHidden(column))
                continue;
            const int x = columnViewportPosition(column) + (reverse ? 0 : columnWidth(column) - 1);
            painter.drawLine(QLineF(x, dirty.top(), x, dirty.bottom()).translated(0.5, 0.5));
        }
        // Cells of the next rectangle are painted with the same painter and should not start with
        // the grid's pen.
        painter.setPen(old);
    }
}
