/*
 * Presents the grid to assistive tools as a table whose cells and titles are made when first asked
 * for. The table keeps the ids of the parts it has made, while Qt's accessibility registry owns
 * the objects behind them. After install(), accessibility events pass through routeEvent(), which
 * drops or merges some of the grid's model changes and hands the rest to deliver(). A cell stands
 * for a row and column and not for a record, so its text follows whatever the model shows there.
 * The static functions tell of moves and row changes, and do nothing while accessibility is
 * inactive.
 */
#include "gridaccessible.h"
#include "dbgrid.h"
#include <QCoreApplication>

#include <QAccessible>
#if GROUPS_ATSPI_BUS
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#endif
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <limits>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// A part of the grid with no widget of its own (a cell, a column's title):
// a leaf whose parent is the grid.
class TGridPartAccessible : public QAccessibleInterface
{
public:
    explicit TGridPartAccessible(TDBGrid *grid) : m_grid(grid) {}

    // With no QObject behind it, a part cannot be found through one; it is known by the id it gets
    // when registered.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    // Qt keeps one interface for the grid and returns the same one each time, which is what lets
    // the table compare pointers to know its own children.
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

protected:
    // The registry may hold a part longer than the grid lives. This pointer then turns null, so
    // isValid() tests it before anything else.
    QPointer<TDBGrid> m_grid;
};

// One cell, known by its row and column alone. Text, place and state are read from the model and
// the view at each question, so nothing here needs updating when the data changes.
class TGridCellAccessible : public TGridPartAccessible,
                            public QAccessibleTableCellInterface,
                            public QAccessibleTextInterface
{
public:
    TGridCellAccessible(TDBGrid *grid, int row, int column) : TGridPartAccessible(grid), m_row(row), m_column(column) {}

    bool isValid() const override
    {
        // The place is fixed at creation, but the table may shrink: when 10 rows become 8, the
        // cells of rows 8 and 9 turn invalid and trimCells() drops them.
        return m_grid && m_row < m_grid->model()->rowCount() && m_column < m_grid->model()->columnCount();
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value:
            return shown();
        case QAccessible::Description: {
            // The indicator's word on the current row.
            const TDataSet *ds = m_grid->active() ? m_grid->dataSet() : nullptr;
            // The record number is compared with the zero-based row as it stands. Cells of other
            // rows, and of an inactive grid, have no description.
            if (!ds || ds->recNo() != m_row)
                return QString();
            if (ds->state() == dsEdit)
                return QCoreApplication::translate("TDBGrid", "current row, being changed");
            if (ds->state() == dsInsert)
                return QCoreApplication::translate("TDBGrid", "current row, new");
            return QCoreApplication::translate("TDBGrid", "current row");
        }
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // visualRect() counts from the viewport's corner, while assistive tools expect screen
        // coordinates.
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
        // The current cell has the focus only while the grid itself has it.
        s.focused = m_grid->hasFocus() && m_grid->currentIndex() == index();
        s.readOnly = !(index().flags() & Qt::ItemIsEditable);
        // A cell scrolled out of the viewport, or one with a null rect, meets no part of it and is
        // told as both invisible and offscreen.
        s.invisible = !m_grid->viewport()->rect().intersects(m_grid->visualRect(index()));
        s.offscreen = s.invisible;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The bases lie at different addresses within the object, so each has to be cast by its
        // own type before it becomes a void pointer; a plain "this" would lead the caller to the
        // wrong base.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return nullptr;
    }

    // The cell's text, read only.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = shown();
        // The start is clamped first because the end is clamped against it. In "Smith", 1 to 3
        // gives "mi", 2 to -1 gives "ith" as a negative end means the end of the text, and a start
        // of 9 becomes 5 and gives nothing.
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return QString();
    }

    bool isSelected() const override
    {
        return isValid() && m_grid->selectionModel() && m_grid->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        // The cast holds because gridFactory() makes this very class for a grid. The parent is
        // null once the grid is gone, hence the test that follows.
        auto *table = static_cast<TGridAccessible *>(parent());
        QAccessibleInterface *header = table && isValid() ? table->columnHeader(m_column) : nullptr;
        return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    int row() const { return m_row; }

private:
    // Uses the grid without a test, so callers check isValid() first, as shown() does.
    QModelIndex index() const { return m_grid->model()->index(m_row, m_column); }
    QString shown() const { return isValid() ? index().data(Qt::DisplayRole).toString() : QString(); }

    int m_row;
    int m_column;
};

// A column's title as assistive tools see it: a column header, named by
// the title, where the title row shows it.
class TGridHeaderAccessible : public TGridPartAccessible
{
public:
    TGridHeaderAccessible(TDBGrid *grid, int column) : TGridPartAccessible(grid), m_column(column) {}

    bool isValid() const override { return m_grid && m_column < m_grid->model()->columnCount(); }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return QString();
        return m_grid->model()->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid() || m_grid->isColumnHidden(m_column))
            return QRect();
        // The title row is asked by logical column, so a title the user has moved or sized is
        // reported where it stands now. The result is in screen coordinates.
        const QHeaderView *titles = m_grid->horizontalHeader();
        const QRect r(titles->sectionViewportPosition(m_column), 0, titles->sectionSize(m_column), titles->height());
        return r.translated(titles->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invalid = !isValid();
        s.readOnly = true;
        // The validity test stands first so that the grid is not touched after it has gone.
        s.invisible = s.offscreen = !isValid() || m_grid->isColumnHidden(m_column);
        return s;
    }

private:
    int m_column;
};

// Qt offers an object's class name and then those of its base classes, so a class derived from the
// grid gets this table too. Null leaves the object to other factories.
QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TDBGrid") && object && object->isWidgetType())
        return new TGridAccessible(static_cast<TDBGrid *>(object));
    return nullptr;
}

#if GROUPS_ATSPI_BUS && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
void sendTableEvent(TDBGrid *grid, const char *name, int detail1, int detail2);
#endif

// The handler that was in place before routeEvent(), or null if there was none. Set once by
// install().
QAccessible::UpdateHandler previousHandler = nullptr;

// The event on to the platform's bridge, and before 6.8, where the bridge
// did not pass table model changes on to the bus, the grid's sent by hand.
void deliver(QAccessibleEvent *event)
{
    if (previousHandler) {
        previousHandler(event);
    } else if (QAccessible::isActive()) {
        // With a handler installed, Qt no longer calls the platform's bridge itself, so without an
        // earlier handler the event has to be passed on from here.
        if (QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration())
            if (QPlatformAccessibility *bridge = platform->accessibility())
                bridge->notifyAccessibilityUpdate(event);
    }
#if GROUPS_ATSPI_BUS && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    auto *grid = event->type() == QAccessible::TableModelChanged ? qobject_cast<TDBGrid *>(event->object()) : nullptr;
    if (!grid || !QAccessible::isActive())
        return;
    const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
    // Both ends are included: rows 3 to 5 are sent as first row 3 and count 3.
    const int rows = change->lastRow() - change->firstRow() + 1;
    switch (change->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::RowsInserted:
        sendTableEvent(grid, "RowInserted", change->firstRow(), rows);
        break;
    case QAccessibleTableModelChangeEvent::RowsRemoved:
        sendTableEvent(grid, "RowDeleted", change->firstRow(), rows);
        break;
    case QAccessibleTableModelChangeEvent::ModelReset:
        sendTableEvent(grid, "ModelChanged", 0, 0);
        break;
    default:
        break;
    }
#endif
}

// Name of a dynamic property on the grid, so that each grid has its own mark for a reset that is
// waiting to be told.
const char resetPending[] = "groupsAccessibleResetPending";
// True just while the merged reset is sent, which happens within one call. It lets that event
// through routeEvent(), which would otherwise put it off again.
bool deliveringReset = false;

// Every accessibility event of the program passes here on its way to the
// platform's bridge. The grid's view tells each change of its rows once,
// as a table model change; so does its title row, a header view of the
// same model, whose row changes are no news of its own: those are dropped.
// A re-read resets the grid twice (closed, then open again): the table
// tells one model change once the events of the moment are handled.
void routeEvent(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::TableModelChanged) {
        if (auto *titles = qobject_cast<QHeaderView *>(event->object()))
            if (qobject_cast<TDBGrid *>(titles->parentWidget()))
                return;
        auto *grid = qobject_cast<TDBGrid *>(event->object());
        const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
        if (grid && change->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset && !deliveringReset) {
            // The first reset starts the timer; further ones find the mark and are absorbed, so
            // closing and opening again end in one event. With the grid as its context, the
            // timer's call is dropped if the grid is destroyed first.
            if (!grid->property(resetPending).toBool()) {
                grid->setProperty(resetPending, true);
                QTimer::singleShot(0, grid, [grid] {
                    // Cleared before the event goes out, so that a reset caused by a listener's
                    // answer is scheduled anew and not lost.
                    grid->setProperty(resetPending, false);
                    QAccessibleTableModelChangeEvent reset(grid, QAccessibleTableModelChangeEvent::ModelReset);
                    deliveringReset = true;
                    QAccessible::updateAccessibility(&reset);
                    deliveringReset = false;
                });
            }
            return;
        }
    }
    deliver(event);
}

} // namespace

TGridAccessible::TGridAccessible(TDBGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}

TGridAccessible::~TGridAccessible()
{
    // The registry owns the parts and does not know that they belong to this table, so they have
    // to be removed by hand.
    forgetCells();
}

void TGridAccessible::install()
{
    // The static makes this run once, however often install() is called. A second run would store
    // routeEvent() as its own previous handler, and deliver() would then call it without end.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        previousHandler = QAccessible::installUpdateHandler(routeEvent);
        return true;
    }();
    Q_UNUSED(installed);
}

TDBGrid *TGridAccessible::grid() const
{
    return static_cast<TDBGrid *>(widget());
}

// The table's name: the grid's accessible name, which the window gives it.
QString TGridAccessible::text(QAccessible::Text t) const
{
    const QString own = QAccessibleWidget::text(t);
    // The fallback is for the name alone; other texts may stay empty.
    if (t == QAccessible::Name && own.isEmpty())
        return QCoreApplication::translate("TDBGrid", "Table");
    return own;
}

int TGridAccessible::rowCount() const
{
    return grid()->model()->rowCount();
}

int TGridAccessible::columnCount() const
{
    return grid()->model()->columnCount();
}

// Numbers the cells row by row: row 2, column 3 of 5 columns is 13. The product is taken in 64
// bits, and a number too large for an int gives -1, which in an accessibility event means the
// table itself.
int TGridAccessible::childIndex(int row, int column, int columnCount)
{
    const qint64 index = qint64(row) * columnCount + column;
    return index <= std::numeric_limits<int>::max() ? int(index) : -1;
}

int TGridAccessible::childCount() const
{
    const qint64 count = qint64(rowCount()) * columnCount();
    // Qt counts children in an int, so a larger table reports the highest int; cells beyond it
    // have no child number.
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

QAccessibleInterface *TGridAccessible::child(int index) const
{
    const int columns = columnCount();
    // Without columns the division below would be by zero.
    if (index < 0 || columns == 0)
        return nullptr;
    // Undoes childIndex(): with 5 columns, 13 is row 2, column 3. A row past the end is refused by
    // cellAt().
    return cellAt(index / columns, index % columns);
}

int TGridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || child->parent() != this)
        return -1;
    // A column title also has the table as its parent but no cell interface, so it gets -1. The
    // const_cast is needed because the query is not a const method, though it changes nothing
    // here.
    auto *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface();
    return cell ? childIndex(cell->rowIndex(), cell->columnIndex(), columnCount()) : -1;
}

QAccessibleInterface *TGridAccessible::childAt(int x, int y) const
{
    // Tools give screen coordinates, and indexAt() wants those of the viewport. A point beside the
    // cells gives null.
    const QModelIndex index = grid()->indexAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *TGridAccessible::focusChild() const
{
    // Answers with the current cell whether or not the grid has the focus; the cell's own state
    // tells the difference.
    const QModelIndex current = grid()->currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

void *TGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (type == QAccessible::SelectionInterface)
        return static_cast<QAccessibleSelectionInterface *>(this);
#endif
    return QAccessibleWidget::interface_cast(type);
}

// Returns the cell at a place, making it on first use. Places outside the table, or too far down
// to be numbered, give null.
QAccessibleInterface *TGridAccessible::cellAt(int row, int column) const
{
    const int columns = columnCount();
    if (row < 0 || column < 0 || row >= rowCount() || column >= columns)
        return nullptr;
    const int index = childIndex(row, column, columns);
    if (index < 0)
        return nullptr;
    // The registry may have let go of an id that is still in the map. The lookup then gives null,
    // and a new cell takes over the entry.
    if (const auto found = m_cells.constFind(index); found != m_cells.constEnd())
        if (QAccessibleInterface *cell = QAccessible::accessibleInterface(found.value()))
            return cell;
    auto *cell = new TGridCellAccessible(grid(), row, column);
    // Registering hands the cell to Qt, which deletes it later; the map holds no more than its id.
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

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
bool TGridAccessible::isSelected(QAccessibleInterface *child) const
{
    // An object of another parent, or a title without a cell interface, counts as not selected.
    QAccessibleTableCellInterface *cell = child && child->parent() == this ? child->tableCellInterface() : nullptr;
    return cell && cell->isSelected();
}
#endif

// Rows or columns came or went: a cell stands for its place, which stays
// while the table has it; places beyond the end go.
void TGridAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    trimCells();
}

// Works as cellAt() does, with the titles kept in a map of their own under the logical column.
QAccessibleInterface *TGridAccessible::columnHeader(int column) const
{
    if (column < 0 || column >= columnCount())
        return nullptr;
    if (const auto found = m_headers.constFind(column); found != m_headers.constEnd())
        if (QAccessibleInterface *header = QAccessible::accessibleInterface(found.value()))
            return header;
    auto *header = new TGridHeaderAccessible(grid(), column);
    m_headers.insert(column, QAccessible::registerAccessibleInterface(header));
    return header;
}

// Drops cells whose place is gone, and keeps the map from growing as a tool walks through a long
// table. Above 256 entries all but the current cell go; they are made again when asked for. With
// 300 entries and the current cell at row 2, column 3 of 5, entry 13 stays; with 200, all valid
// ones do.
void TGridAccessible::trimCells()
{
    const QModelIndex current = grid()->currentIndex();
    // -1 matches no entry, so without a current cell a large map is emptied.
    const int keep = current.isValid() ? childIndex(current.row(), current.column(), columnCount()) : -1;
    // Decided before the loop, so the rule does not change as entries are erased.
    const bool many = m_cells.size() > 256;
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        QAccessibleInterface *cell = QAccessible::accessibleInterface(it.value());
        if (cell && (cell->isValid() && (!many || it.key() == keep))) {
            ++it;
            continue;
        }
        // A cell the registry no longer knows needs no deleting, just its entry removed.
        if (cell)
            QAccessible::deleteAccessibleInterface(it.value());
        it = m_cells.erase(it);
    }
}

// Deletes all parts and empties both maps. Pointers to cells or titles obtained earlier are dead
// after this, so none may be kept across the call.
void TGridAccessible::forgetCells()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
    for (const QAccessible::Id id : std::as_const(m_headers))
        QAccessible::deleteAccessibleInterface(id);
    m_headers.clear();
}

void TGridAccessible::announceCurrent(TDBGrid *grid)
{
    const QModelIndex current = grid->currentIndex();
    // Without the focus in the grid the move is not told, as a focus event would draw the tool
    // away from the control that has it.
    if (!QAccessible::isActive() || !current.isValid() || !grid->hasFocus())
        return;
    QAccessibleEvent event(grid, QAccessible::Focus);
    // The event carries the grid and a child number; the receiver gets the cell from it through
    // child().
    event.setChild(childIndex(current.row(), current.column(), grid->model()->columnCount()));
    QAccessible::updateAccessibility(&event);
}

// The selection is the current cell alone: one event names it, which the
// bridge passes on as the table's selection-changed (measured on 6.8).
void TGridAccessible::announceSelection(TDBGrid *grid)
{
    const QModelIndex current = grid->currentIndex();
    // Unlike announceCurrent() this does not ask for the focus, since a selection can change
    // without it.
    if (!QAccessible::isActive() || !current.isValid())
        return;
    QAccessibleEvent event(grid, QAccessible::Selection);
    event.setChild(childIndex(current.row(), current.column(), grid->model()->columnCount()));
    QAccessible::updateAccessibility(&event);
}

#if GROUPS_ATSPI_BUS && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
namespace {

// An object as the accessibility bus names it: a bus name and a path.
struct TBusReference
{
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const TBusReference &reference)
{
    // The structure makes the two values travel as one argument of the message and not as two.
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

// Reads in the order of writing. Registering the type with QtDBus takes both operators, even where
// values are just sent.
const QDBusArgument &operator>>(const QDBusArgument &argument, TBusReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro has to stand outside any namespace, which is why the unnamed one is closed before it
// and opened again after.
Q_DECLARE_METATYPE(TBusReference)

namespace {

// The table events the bridge before 6.8 does not pass on (rows inserted,
// deleted, the whole table read anew), sent as it sends its own: on its connection
// to the accessibility bus, from the table's object path. Nothing happens
// when no assistive tool listens or there is no such connection.
void sendTableEvent(TDBGrid *grid, const char *name, int detail1, int detail2)
{
    // Looks up a connection by its name and opens none; if no connection has that name,
    // isConnected() is false.
    QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    if (!bus.isConnected() || !table)
        return;
    // QtDBus must know the type before a value of it is put into a message; the static registers
    // it at the first event.
    static const QMetaType registered = qDBusRegisterMetaType<TBusReference>();
    Q_UNUSED(registered);
    // The id is the one Qt gave the table's interface, so the signal comes from the object path
    // that stands for this table.
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(table));
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QString::fromLatin1(name));
    // The order of arguments is fixed by the receiver: a detail text, two numbers, a value and a
    // reference to the application's root object. Inserted rows 3 to 5 go out with the numbers 3
    // and 3.
    signal << QString() << detail1 << detail2 << QVariant::fromValue(QDBusVariant(QVariant(0)))
           << QVariant::fromValue(TBusReference{bus.baseService(), QDBusObjectPath("/org/a11y/atspi/accessible/root")});
    bus.send(signal);
}

} // namespace
#endif

namespace {

// Each cell of the rows as created or destroyed (children added to the
// table or removed from it).
void announceRows(TDBGrid *grid, QAccessible::Event type, int first, int last)
{
    const int columns = grid->model()->columnCount();
    // Rows 4 and 5 of a table with 3 columns make six events, for the children 12 to 17.
    for (int row = first; row <= last; ++row)
        for (int column = 0; column < columns; ++column) {
            QAccessibleEvent event(grid, type);
            event.setChild(TGridAccessible::childIndex(row, column, columns));
            QAccessible::updateAccessibility(&event);
        }
}

} // namespace

// To be called when the rows are already in the model, since child() finds a cell only at a place
// the table has.
void TGridAccessible::rowsInserted(TDBGrid *grid, int first, int last)
{
    // Spares the loop over all cells when nobody listens.
    if (!QAccessible::isActive())
        return;
    announceRows(grid, QAccessible::ObjectCreated, first, last);
}

// To be called while the rows are still there, so that a listener can look up the cells that are
// about to go.
void TGridAccessible::rowsAboutToBeRemoved(TDBGrid *grid, int first, int last)
{
    if (!QAccessible::isActive())
        return;
    announceRows(grid, QAccessible::ObjectDestroyed, first, last);
}

void TGridAccessible::rowsReset(TDBGrid *grid)
{
    if (!QAccessible::isActive())
        return;
    // The old parts go before the news is told, so a tool that asks for cells in answer gets new
    // ones.
    static_cast<TGridAccessible *>(QAccessible::queryAccessibleInterface(grid))->forgetCells();
    // The table's children are all new: the table tells it as its own
    // re-creation in its window.
    QAccessibleEvent created(grid, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&created);
}
