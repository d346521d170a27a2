#pragma once

#include "datasetmodel.h"

#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

class TDBGrid;
class QLineEdit;

// The title row and the indicator column: flat cells in the grid's fixed
// colour (the window's face), with the grid's lines between them.
class TFixedHeader : public QHeaderView
{
    Q_OBJECT
public:
    TFixedHeader(Qt::Orientation orientation, QWidget *parent);
    QColor fixedColor() const { return palette().color(QPalette::Button); }
    QColor lineColor() const;
    // Paints one fixed cell: what the corner above the indicator shows too.
    void paintCell(QPainter *painter, const QRect &rect) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// The narrow first column: marks the current row and its state.
class TIndicatorHeader : public TFixedHeader
{
    Q_OBJECT
public:
    explicit TIndicatorHeader(TDBGrid *grid);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    TDBGrid *m_grid;
};

// A data-aware grid: a view of its DataSetModel whose current row is the
// data set's cursor. Keys and clicks become the data set's own operations;
// text typed into a cell goes into the current row's field.
class TDBGrid : public QTableView, private DataSetModel::Listener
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
    // The default width rule for a column without a stored width.
    int defaultColumnWidth(const TColumn &column) const;
    bool isEditorOpen() const { return m_editor != nullptr; }
    QLineEdit *cellEditor() const { return m_editor; }
    // Told by the item delegate which editor it made, and for which column.
    void editorCreated(QLineEdit *editor, int column);

    Q_INVOKABLE void loaded();

protected:
    // The one place that moves the cursor for keys: the data set's own
    // moves for rows, the visible columns in their shown order for cells.
    // Called from our own key handling, never by Qt.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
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
    void moveToRow(int target);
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

    DataSetModel *m_model;
    QVariantMap m_titleFontSetting;
    QPointer<QLineEdit> m_editor;
    int m_editorColumn = -1;
    QPointer<QWidget> m_corner;
    bool m_sizingColumns = false;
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
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    TDBGrid *m_grid;
};
