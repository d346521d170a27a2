/*
 * Paints the grid's fixed cells through one shared routine and turns presses on the indicator
 * column into a signal. The title row lets that routine lay the ground of a section and then puts
 * the style's label over it; the indicator repeats it for the rows a repaint touches and draws its
 * mark on top. Row positions and heights are asked of the row view at paint time, so a scrolled
 * view needs nothing more than a repaint here.
 */
#include "fixedcells.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

TFixedHeader::TFixedHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

void FixedCell::paint(QPainter *painter, const QRect &rect, const QWidget *widget)
{
    // The fill comes first because the lines lie inside the rect, on its last pixels: a cell 12
    // wide and 20 high at 0,0 gets them at x = 11 and y = 19.
    painter->fillRect(rect, widget->palette().color(QPalette::Button));
    painter->setPen(TRowView::gridLineColor(widget));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
}

void TFixedHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    FixedCell::paint(painter, rect, this);
    // A vertical header or a negative section gets the ground without a label.
    if (orientation() != Qt::Horizontal || logicalIndex < 0)
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    // Keeps the label off the lines: a section 100 wide starting at 0 leaves it x = 2 to 96, and
    // one pixel less in height.
    option.rect = rect.adjusted(2, 0, -3, -1);
    painter->save();
    // A label too long for its section is cut here instead of running into the neighbour;
    // restore() lifts the clip again.
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
    painter->restore();
}

// The corner above the indicator: one fixed cell.
void TFixedCorner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    FixedCell::paint(&painter, rect(), this);
}

TIndicatorColumn::TIndicatorColumn(TRowView *view) : QWidget(view), m_view(view)
{
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

// Takes the view's vertical positions as they are, so this column must be lined up with the top of
// the view's viewport.
QRect TIndicatorColumn::cellRect(int row) const
{
    return QRect(0, m_view->rowViewportPosition(row), width(), m_view->rowHeight());
}

void TIndicatorColumn::paintEvent(QPaintEvent *event)
{
    const int rows = m_view->model() ? m_view->model()->rowCount(m_view->rootIndex()) : 0;
    if (rows == 0)
        return;
    // Going by the exposed area keeps the work in step with the height repainted, not with the
    // number of rows.
    const int first = m_view->rowAt(event->rect().top());
    if (first < 0)
        return; // below the last row: the face colour only
    QPainter painter(this);
    int last = m_view->rowAt(event->rect().bottom());
    // The area reaches past the last row, so painting ends there: with 5 rows, at row 4.
    if (last < 0)
        last = rows - 1;
    for (int row = first; row <= last; ++row)
        FixedCell::paint(&painter, cellRect(row), this);

    if (m_mark == NoMark || m_markRow < first || m_markRow > last)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The marks are drawn around this point: a cell 12 wide and 20 high at y = 40 has its centre
    // at 5,49, and the I-beam runs from y = 45 to 53.
    const QPoint c = cellRect(m_markRow).center();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(palette().color(QPalette::WindowText));
    switch (m_mark) {
    case Editing: // an I-beam: the row is being changed
        painter.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter.drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        painter.drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
        break;
    case Inserting: { // an asterisk: a new row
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

void TIndicatorColumn::mousePressEvent(QMouseEvent *event)
{
    const int row = m_view->rowAt(event->position().toPoint().y());
    if (event->button() == Qt::LeftButton && row >= 0)
        Q_EMIT rowPressed(row);
}

void TIndicatorColumn::setMark(int row, Mark mark)
{
    if (row == m_markRow && mark == m_mark)
        return;
    m_markRow = row;
    m_mark = mark;
    // The whole column is repainted, since both the old and the new row's cell may change.
    update();
}
