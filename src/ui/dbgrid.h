#pragma once

#include "datasetmodel.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

class TDBGrid;

// The title row: flat cells in the grid's fixed colour (the window's
// face), with the grid's lines between them.
class TFixedHeader : public QHeaderView
{
    Q_OBJECT
public:
    TFixedHeader(Qt::Orientation orientation, QWidget *parent);
    QColor lineColor() const { return lineColorOf(this); }
    // Paints one fixed cell: what the corner and the indicator show too.
    void paintCell(QPainter *painter, const QRect &rect) const { paintFixedCell(painter, rect, this); }

    static QColor lineColorOf(const QWidget *widget);
    static void paintFixedCell(QPainter *painter, const QRect &rect, const QWidget *widget);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// The narrow first column: a fixed cell beside every row in view, marking
// the current row and its state. It keeps nothing per row.
class TIndicatorColumn : public QWidget
{
    Q_OBJECT
public:
    explicit TIndicatorColumn(TDBGrid *grid);
    QSize sizeHint() const override { return QSize(12, 0); }
    // The cell of a row, in this column's coordinates.
    QRect cellRect(int row) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TDBGrid *m_grid;
};

// A data-aware grid: a view of its DataSetModel whose current row is the
// data set's cursor. Keys and clicks become the data set's own operations;
// text typed into a cell goes into the current row's field.
// Every row has the same height, so a row's place is worked out, never
// stored: inserting or removing a row costs the same at any length of list.
// Columns are the sections of the title row, which the user may size and
// move.
class TDBGrid : public QAbstractItemView, private DataSetModel::Listener
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QVariantMap TitleFont READ titleFontSetting WRITE setTitleFontSetting)
    Q_PROPERTY(QVariantList Columns READ columnSettings WRITE setColumnSettings)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
public:
    Q_INVOKABLE explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    TDataSource *dataSource() const { return m_model->dataSource(); }
    void setDataSource(TDataSource *source) { m_model->setDataSource(source); }
    TDataSet *dataSet() const { return m_model->dataSet(); }
    bool active() const { return m_model->active(); }
    QVariantMap titleFontSetting() const { return m_titleFontSetting; }
    void setTitleFontSetting(const QVariantMap &setting);
    QVariantList columnSettings() const { return TColumn::toSettings(m_model->columns()); }
    void setColumnSettings(const QVariantList &columns) { m_model->setColumns(TColumn::fromSettings(columns)); }
    bool isReadOnly() const { return m_model->isReadOnly(); }
    void setReadOnly(bool value) { m_model->setReadOnly(value); }

    const QList<TColumn> &columns() const { return m_model->columns(); }
    // The height of every row.
    int defaultRowHeight() const;
    // The default width rule for a column without a stored width.
    int defaultColumnWidth(const TColumn &column) const;
    bool isEditorOpen() const { return m_editor != nullptr; }
    QLineEdit *cellEditor() const { return m_editor; }
    // Told by the item delegate which editor it made, and for which column.
    void editorCreated(QLineEdit *editor, int column);

    Q_INVOKABLE void loaded();

    // Geometry, in the viewport's coordinates.
    QHeaderView *horizontalHeader() const { return m_titles; }
    TIndicatorColumn *indicator() const { return m_indicator; }
    int rowHeight() const { return m_rowHeight; }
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
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

    // The one place that moves the cursor for keys: the data set's own
    // moves for rows, the visible columns in their shown order for cells.
    // Called from our own key handling, never by Qt.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TIndicatorColumn;

    // DataSetModel::Listener
    void rowsAboutToChange() override;
    void rowsReset() override;
    void currentRowChanged() override;
    void stateChanged() override;
    void writePendingInput() override;

    void handleKey(QKeyEvent *event);
    void moveAndShow(CursorAction action, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void sizeColumns();
    void discardEditor();
    void closeCellEditor();
    bool openEditor(EditTrigger trigger, QEvent *event);
    void editorEdited();
    void moveToRow(int target);
    // Moves the current row by `rows` without appending, as the wheel does.
    void stepRows(int rows);
    void verticalBarAction(int action);
    void moveDown();
    void moveUp();
    int pageRows() const;
    // From the column shown at `visual`, walking by `step`: the first
    // visible column (logical), or -1.
    int visibleColumnFrom(int visual, int step) const;
    int currentColumn() const;
    void setCurrentColumn(int logical);
    void confirmDelete();
    void focusMaybeLeft();

    void rowCountChanged();
    void columnsChanged();
    // Takes the rows' and the columns' offsets from the scroll bars: a bar
    // counts rows and shown columns, and at its end the last row or column
    // lies flush with the far edge.
    void followVerticalBar();
    void followHorizontalBar();
    qint64 rowOffsetForBar() const;
    int rowCount() const { return m_model->rowCount(); }
    // The rows with a part in view.
    int firstRowInView() const;
    int lastRowInView() const;
    void paintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);

    DataSetModel *m_model;
    TFixedHeader *m_titles;
    TIndicatorColumn *m_indicator;
    QWidget *m_corner;
    int m_rowHeight;
    qint64 m_rowOffset = 0;
    bool m_inGeometry = false;
    QVariantMap m_titleFontSetting;
    QPointer<QLineEdit> m_editor;
    int m_editorColumn = -1;
    bool m_sizingColumns = false;
    bool m_barDragRefused = false;
};

// Cell editor: a plain line edit of any length; the grid learns which one
// is open.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TGridDelegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    TDBGrid *m_grid;
};
