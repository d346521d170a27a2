#pragma once

#include <QAccessibleWidget>
#include <QHash>

class TDBGrid;

// What assistive tools see of the grid: a table named as the grid is, of
// its rows and columns; each cell with its shown text (also as a text),
// its place and its column's header object, the current row's state
// (being changed, new) in its description. A cell stands for a place in
// the table: made when asked for, it stays valid while the table has that
// place, so an event never names an object that is gone. The current cell
// is the one selected; where the toolkit carries it (6.5 on), the table
// says so through the selection interface too.
class TGridAccessible : public QAccessibleWidget,
                        public QAccessibleTableInterface
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    ,
                        public QAccessibleSelectionInterface
#endif
{
public:
    explicit TGridAccessible(TDBGrid *grid);
    ~TGridAccessible() override;

    // Makes the grid known to Qt's accessibility; once is enough.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QString text(QAccessible::Text t) const override;
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // The grid's selection is its current cell, which only moves with the
    // data set's cursor.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    int selectedItemCount() const override { return selectedCellCount(); }
    QList<QAccessibleInterface *> selectedItems() const override { return selectedCells(); }
    bool isSelected(QAccessibleInterface *child) const override;
    // As with rows and columns: only the data set's cursor moves it.
    bool select(QAccessibleInterface *) override { return false; }
    bool unselect(QAccessibleInterface *) override { return false; }
    bool selectAll() override { return false; }
    bool clear() override { return false; }
#endif

    // The child number of a cell.
    static int childIndex(int row, int column, int columnCount);
    // The header object of a column.
    QAccessibleInterface *columnHeader(int column) const;

    // What the grid tells assistive tools: its current cell has the focus;
    // the current cell, the one selected, moved; rows came (after) or are
    // about to go (before), or all were read anew. The table's own model
    // change for each (rows inserted, removed, reset) is the view's: see
    // install().
    static void announceCurrent(TDBGrid *grid);
    static void announceSelection(TDBGrid *grid);
    static void rowsInserted(TDBGrid *grid, int first, int last);
    static void rowsAboutToBeRemoved(TDBGrid *grid, int first, int last);
    static void rowsReset(TDBGrid *grid);

private:
    TDBGrid *grid() const;
    void forgetCells();
    // Drops cells whose place the table no longer has, and all but the
    // current one when many were made.
    void trimCells();

    mutable QHash<int, QAccessible::Id> m_cells;
    mutable QHash<int, QAccessible::Id> m_headers;
};
