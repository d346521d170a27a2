#pragma once

#include "store/datasource.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

class TDBGrid;
class QLineEdit;

// One stored column of the grid, bound to a field by name.
struct TColumn
{
    QString fieldName;
    QString caption;          // stored title, empty for the default
    int width = -1;           // stored width, -1 for the default rule
    Qt::Alignment alignment;  // stored cell alignment, none for the field's own
    Qt::Alignment titleAlignment = Qt::AlignLeft;
    bool visible = true;
    bool expanded = false;
    TField *field = nullptr;

    QString title() const;
};

// Shows the data set's rows to the view; the data set itself is the model's
// storage, read by position without moving its cursor.
class TDBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TDBGridModel(TDBGrid *grid);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    friend class TDBGrid;
    TDBGrid *m_grid;
};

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

// A data-aware grid: its current row is the data set's cursor, keys and
// clicks move the data set with its own operations, and cell edits go into
// the current row's fields.
class TDBGrid : public QTableView, public TDataLink
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ dataSource WRITE setSource)
    Q_PROPERTY(QVariantMap TitleFont READ titleFontSetting WRITE setTitleFontSetting)
    Q_PROPERTY(QVariantList Columns READ columnSettings WRITE setColumnSettings)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
public:
    Q_INVOKABLE explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    void setSource(TDataSource *source) { setDataSource(source); }
    QVariantMap titleFontSetting() const { return m_titleFontSetting; }
    void setTitleFontSetting(const QVariantMap &setting);
    QVariantList columnSettings() const;
    void setColumnSettings(const QVariantList &columns);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool value) { m_readOnly = value; }

    const QList<TColumn> &columns() const { return m_columns; }
    // The default width rule for a column without a stored width.
    int defaultColumnWidth(const TColumn &column) const;
    bool isEditorOpen() const { return m_editor != nullptr; }
    QLineEdit *cellEditor() const { return m_editor; }

    Q_INVOKABLE void loaded();
    void dataEvent(TDataEvent event, int info) override;

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TDBGridModel;
    friend class TGridDelegate;
    void bindColumns();
    void syncCurrent();
    void handleKey(QKeyEvent *event);
    void writeEditor();
    void closeCellEditor();
    bool openEditor(EditTrigger trigger, QEvent *event);
    void moveToRow(int target);
    void moveDown();
    void moveUp();
    void moveColumn(bool forward, bool wrapRows);
    void confirmDelete();
    void focusLeft();
    int currentColumn() const;
    void setCurrentColumn(int logical);
    bool writeField(int column, const QString &text);

    TDBGridModel *m_model;
    QList<TColumn> m_columns;
    QVariantMap m_titleFontSetting;
    QPointer<QLineEdit> m_editor;
    QPointer<QWidget> m_corner;
    bool m_readOnly = false;
    bool m_sizingColumns = false;
};

// Cell editor: a plain line edit; the grid learns which one is open.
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
