#pragma once

#include <QAbstractItemView>
#include <QHeaderView>

// An item view of a table model whose rows all have one height: a row's
// place is its number times that height, worked out and never stored, so
// inserting or removing a row costs the same at any length of list. It
// paints and scrolls the rows, with a title row (a header view the user may
// size and move the columns in) above them and, if given, a leading column
// of row headers beside them that scrolls with the rows. It shows any
// QAbstractItemModel and knows nothing of where the rows come from.
// The vertical bar counts rows, the horizontal bar shown columns; at a
// bar's end the last row or column lies flush with the far edge.
class TRowView : public QAbstractItemView
{
    Q_OBJECT
public:
    // `titles` becomes the view's title row; a plain header view without one.
    explicit TRowView(QWidget *parent = nullptr, QHeaderView *titles = nullptr);
    ~TRowView() override;

    void setModel(QAbstractItemModel *model) override;

    // The colour the view draws its lines between cells in.
    static QColor gridLineColor(const QWidget *widget);

    // A widget beside the rows (left, right to left on the right) as wide as
    // its size hint, and one in the corner above it, both children of the
    // view. The column is scrolled with the rows and repainted when they
    // change; it paints its cells at rowViewportPosition().
    void setLeadingColumn(QWidget *column, QWidget *corner);
    QWidget *leadingColumn() const { return m_leading; }

    QHeaderView *horizontalHeader() const { return m_titles; }
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    // Geometry, in the viewport's coordinates.
    int rowViewportPosition(int row) const { return int(qint64(row) * m_rowHeight - m_rowOffset); }
    int rowAt(int y) const;
    int columnWidth(int column) const { return m_titles->sectionSize(column); }
    int columnViewportPosition(int column) const { return m_titles->sectionViewportPosition(column); }
    int columnAt(int x) const { return m_titles->logicalIndexAt(x); }
    bool isColumnHidden(int column) const { return m_titles->isSectionHidden(column); }
    void setColumnHidden(int column, bool hide) { m_titles->setSectionHidden(column, hide); }
    void resizeColumnToContents(int column);
    // From the rows in view only, as a list may be long.
    int sizeHintForColumn(int column) const override;
    // The rows with a part in view.
    int firstRowInView() const;
    int lastRowInView() const;
    // Whole rows the viewport holds, at least one.
    int pageRows() const;
    // From the column shown at `visual`, walking by `step`: the first
    // visible column (logical), or -1.
    int visibleColumnFrom(int visual, int step) const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    void reset() override;

protected:
    int horizontalOffset() const override { return m_titles->offset(); }
    int verticalOffset() const override { return int(m_rowOffset); }
    bool isIndexHidden(const QModelIndex &index) const override { return isColumnHidden(index.column()); }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    // Plain moves over the model's cells: rows up and down, the visible
    // columns in their shown order.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    // The columns were moved, shown, hidden or sized.
    virtual void columnsChanged();

private:
    void rowCountChanged();
    // Takes the rows' and the columns' offsets from the scroll bars.
    void followVerticalBar();
    void followHorizontalBar();
    qint64 rowOffsetForBar() const;
    int modelRowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }
    void paintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);

    QHeaderView *m_titles;
    QWidget *m_leading = nullptr;
    QWidget *m_corner = nullptr;
    int m_rowHeight;
    qint64 m_rowOffset = 0;
    bool m_inGeometry = false;
};
