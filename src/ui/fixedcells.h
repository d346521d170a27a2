#pragma once

#include "rowview.h"

#include <QHeaderView>

// The grid's fixed cells: flat cells in the window's face colour with the
// grid's lines (TRowView::gridLineColor) right of and below them. The title
// row, the corner above the indicator and the indicator column are all
// made of them.
namespace FixedCell {
// Paints one fixed cell of `widget` at `rect`.
void paint(QPainter *painter, const QRect &rect, const QWidget *widget);
} // namespace FixedCell

// The title row.
class TFixedHeader : public QHeaderView
{
    Q_OBJECT
public:
    TFixedHeader(Qt::Orientation orientation, QWidget *parent);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// The corner above the indicator: one fixed cell.
class TFixedCorner : public QWidget
{
    Q_OBJECT
public:
    explicit TFixedCorner(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The narrow first column of a row view: a fixed cell beside every row in
// view, and a mark on one row telling its state. It keeps nothing per row.
class TIndicatorColumn : public QWidget
{
    Q_OBJECT
public:
    enum Mark { NoMark, Current, Editing, Inserting };

    explicit TIndicatorColumn(TRowView *view);
    QSize sizeHint() const override { return QSize(12, 0); }
    // The cell of a row, in this column's coordinates.
    QRect cellRect(int row) const;
    // The row that carries the mark (-1: none) and what it shows.
    void setMark(int row, Mark mark);
    int markRow() const { return m_markRow; }
    Mark mark() const { return m_mark; }

Q_SIGNALS:
    // The left button went down on a row's cell.
    void rowPressed(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TRowView *m_view;
    int m_markRow = -1;
    Mark m_mark = NoMark;
};
