#pragma once

#include "datasetmodel.h"
#include "fixedcells.h"
#include "rowview.h"

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

// A data-aware grid: a row view of its DataSetModel whose current row is
// the data set's cursor. Keys, clicks, the wheel and the scroll bar become
// the data set's own operations; text typed into a cell goes into the
// current row's field by one route, writeEditor(), before any move. It owns
// the cell editor's life, drops an untouched new row when the row or the
// focus leaves it, and asks before deleting. Columns are the sections of
// the title row, which the user may size and move.
class TDBGrid : public TRowView, private DataSetModel::Listener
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

    TIndicatorColumn *indicator() const { return m_indicator; }

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

    // The one place that moves the cursor for keys: the data set's own
    // moves for rows, the visible columns in their shown order for cells.
    // Called from our own key handling, never by Qt.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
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
    // The one route from the cell editor to the field: writes what was
    // typed into the current row's field; errors go to the caller.
    void writeEditor();
    bool openEditor(EditTrigger trigger, QEvent *event);
    void editorEdited();
    void moveToRow(int target);
    void indicatorPressed(int row);
    // The indicator's mark: the current row, and whether it is being
    // changed or is new.
    void updateIndicator();
    // Moves the current row by `rows` without appending, as the wheel does.
    void stepRows(int rows);
    void verticalBarAction(int action);
    void moveDown();
    void moveUp();
    int currentColumn() const;
    void setCurrentColumn(int logical);
    void confirmDelete();
    void focusMaybeLeft();

    int rowCount() const { return m_model->rowCount(); }

    DataSetModel *m_model;
    TIndicatorColumn *m_indicator;
    QVariantMap m_titleFontSetting;
    QPointer<QLineEdit> m_editor;
    int m_editorColumn = -1;
    bool m_sizingColumns = false;
    bool m_barDragRefused = false;
    bool m_commitFailed = false;
    bool m_committing = false;
    // While above zero, moves of the current cell are not told to assistive
    // tools: a move or a change of the rows is under way.
    int m_quiet = 0;
};

// Cell editor: a plain line edit of any length; the grid learns which one
// is open, and writes it into the field itself (writeEditor), so the
// delegate writes nothing into the model.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TGridDelegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

private:
    TDBGrid *m_grid;
};
