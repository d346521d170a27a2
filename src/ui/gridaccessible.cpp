#include "gridaccessible.h"
#include "dbgrid.h"

#include <QAccessible>
#include <QPointer>
#include <limits>

namespace {

class TGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    TGridCellAccessible(TDBGrid *grid, int row, int column) : m_grid(grid), m_row(row), m_column(column) {}

    bool isValid() const override
    {
        return m_grid && m_row < m_grid->model()->rowCount() && m_column < m_grid->model()->columnCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return QString();
        return index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect r = m_grid->visualRect(index());
        return r.isValid() ? r.translated(m_grid->viewport()->mapToGlobal(QPoint(0, 0))) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.selected = isSelected();
        s.focused = m_grid->hasFocus() && m_grid->currentIndex() == index();
        s.readOnly = !(index().flags() & Qt::ItemIsEditable);
        s.invisible = !m_grid->viewport()->rect().intersects(m_grid->visualRect(index()));
        s.offscreen = s.invisible;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && m_grid->selectionModel() && m_grid->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QModelIndex index() const { return m_grid->model()->index(m_row, m_column); }

    QPointer<TDBGrid> m_grid;
    int m_row;
    int m_column;
};

QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TDBGrid") && object && object->isWidgetType())
        return new TGridAccessible(static_cast<TDBGrid *>(object));
    return nullptr;
}

} // namespace

TGridAccessible::TGridAccessible(TDBGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}

TGridAccessible::~TGridAccessible()
{
    forgetCells();
}

void TGridAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TDBGrid *TGridAccessible::grid() const
{
    return static_cast<TDBGrid *>(widget());
}

int TGridAccessible::rowCount() const
{
    return grid()->model()->rowCount();
}

int TGridAccessible::columnCount() const
{
    return grid()->model()->columnCount();
}

int TGridAccessible::childIndex(int row, int column, int columnCount)
{
    const qint64 index = qint64(row) * columnCount + column;
    return index <= std::numeric_limits<int>::max() ? int(index) : -1;
}

int TGridAccessible::childCount() const
{
    const qint64 count = qint64(rowCount()) * columnCount();
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

QAccessibleInterface *TGridAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    return cellAt(index / columns, index % columns);
}

int TGridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || child->parent() != this)
        return -1;
    auto *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface();
    return cell ? childIndex(cell->rowIndex(), cell->columnIndex(), columnCount()) : -1;
}

QAccessibleInterface *TGridAccessible::childAt(int x, int y) const
{
    const QModelIndex index = grid()->indexAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *TGridAccessible::focusChild() const
{
    const QModelIndex current = grid()->currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

void *TGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface *TGridAccessible::cellAt(int row, int column) const
{
    const int columns = columnCount();
    if (row < 0 || column < 0 || row >= rowCount() || column >= columns)
        return nullptr;
    const int index = childIndex(row, column, columns);
    if (index < 0)
        return nullptr;
    if (const auto found = m_cells.constFind(index); found != m_cells.constEnd())
        if (QAccessibleInterface *cell = QAccessible::accessibleInterface(found.value()))
            return cell;
    auto *cell = new TGridCellAccessible(grid(), row, column);
    m_cells.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int TGridAccessible::selectedCellCount() const
{
    return grid()->selectionModel() ? int(grid()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface *> TGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    if (grid()->selectionModel())
        for (const QModelIndex &index : grid()->selectionModel()->selectedIndexes())
            if (QAccessibleInterface *cell = cellAt(index.row(), index.column()))
                cells.append(cell);
    return cells;
}

QString TGridAccessible::columnDescription(int column) const
{
    return grid()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Rows or columns came or went: a cell made before may now name another.
void TGridAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    forgetCells();
}

void TGridAccessible::forgetCells()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}
