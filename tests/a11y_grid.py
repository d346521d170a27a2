#!/usr/bin/python3
# The main window as a screen reader reads it: an AT-SPI client (pyatspi)
# that starts the real program, drives it with xdotool and checks what the
# accessibility bus tells. Run by tests/a11y_grid.sh inside a private D-Bus
# session with the AT-SPI bus launcher; not meant to be started alone.
#
#   a11y_grid.py PROGRAM DATABASE
#
# The database holds the five sample rows groups-initdb makes. Every check
# prints a line; the exit code is the number of failed checks (at most 1).
import subprocess
import sys

import pyatspi
from gi.repository import Atspi

from atspi_client import Lock, check, failed, find, finish, pump, role, role_name, start_program, stop_program

program, database = sys.argv[1:3]
events = []
TITLES = ['ID', '组名', 'UserID', 'CreateTime', 'Remark', 'State']


def keys(*names):
    subprocess.run(['xdotool', 'key', '--clearmodifiers', '--delay', '60', *names], check=True, timeout=20)
    pump(0.6)


def sql(query):
    return subprocess.run(['sqlite3', '-batch', database, query], capture_output=True, text=True,
                          timeout=10).stdout.strip()


def defunct(accessible):
    try:
        return accessible is None or accessible.getState().contains(pyatspi.STATE_DEFUNCT) \
            or accessible.getRoleName() == ''
    except Exception:
        return True


def on_event(event):
    events.append((event.type, event.source, event.detail1, event.any_data))


def focus_events():
    """The objects that got the focus since the events were cleared."""
    got = []
    for kind, source, detail1, _ in events:
        if kind.startswith('focus') or (kind == 'object:state-changed:focused' and detail1 == 1):
            if not got or got[-1] is not source:
                got.append(source)
    return got


def place(cell):
    """(row, column) of a cell of the table."""
    index = cell.getIndexInParent()
    return (index // len(TITLES), index % len(TITLES)) if index >= 0 else None


def last_focus():
    got = focus_events()
    return got[-1] if got else None


pyatspi.Registry.registerEventListener(on_event, 'focus:', 'object:state-changed:focused',
                                       'object:children-changed', 'object:row-inserted', 'object:row-deleted',
                                       'object:model-changed', 'object:selection-changed',
                                       'object:property-change:accessible-description')
proc, app, table = start_program(program)
try:
    subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', '^数据库示例$', 'windowactivate', '--sync'],
                   check=False, timeout=20, capture_output=True)
    pump(1.0)

    # What the toolkit carries to the bus grew with its releases: the
    # selection interface from 6.5, table cells and table model changes
    # from 6.8. Where it does, those are checked too.
    qt = tuple(int(part) for part in (app.get_toolkit_version() or '0.0').split('.')[:2])
    print(f'the program runs on Qt {".".join(map(str, qt))}', flush=True)

    def changes(kind):
        """The events of a kind since the last clear, as (on the table?, detail1)."""
        return [(e[1] == table, e[2]) for e in events if e[0] == 'object:' + kind]

    # What worked before and must still: buttons, the labelled edit.
    for caption in ('新增(A)', '删除(D)', '显示数据(L)'):
        check(find(app, pyatspi.ROLE_PUSH_BUTTON, caption) is not None, f'a push button "{caption}"')
    check(find(app, pyatspi.ROLE_TEXT, '组名(G)') is not None, 'the edit is named by its label "组名(G)"')

    # 3. A named table; 2. a header object for each column.
    info = table.queryTable()
    check(info.nRows == 5 and info.nColumns == 6, f'the table has 5 rows and 6 columns ({info.nRows}x{info.nColumns})')
    headers = [info.getColumnHeader(c) for c in range(6)]
    check(all(h is not None for h in headers), 'getColumnHeader gives an object for every column')
    check([h.name if h else None for h in headers] == TITLES,
          f'the column headers are named by the titles ({[h.name if h else None for h in headers]})')
    check(all(role(h) in (pyatspi.ROLE_COLUMN_HEADER, pyatspi.ROLE_TABLE_COLUMN_HEADER) for h in headers), 'the header objects are column headers')

    # 3. Cells: table cells with text; their header is the column's.
    cell = info.getAccessibleAt(1, 1)
    expected = sql('select GroupName from Groups where ID = 2')
    check(role(cell) == pyatspi.ROLE_TABLE_CELL and cell.name == expected, f'cell (1, 1) is a table cell named "{expected}"')
    text = cell.queryText()
    check(text.getText(0, -1) == expected and text.characterCount == len(expected),
          'the cell has the text interface with its text')
    if qt >= (6, 8) or 'TableCell' in cell.get_interfaces():
        try:
            position = tuple(Atspi.TableCell.get_position(cell))[-2:]
            span = tuple(Atspi.TableCell.get_row_column_span(cell))
            headers = [h.name for h in Atspi.TableCell.get_column_header_cells(cell)]
            own_table = Atspi.TableCell.get_table(cell)
        except Exception as error:  # the interface missing: the checks below say so
            print(f'the table cell interface: {error!r}', flush=True)
            position = span = headers = own_table = None
        check(position == (1, 1), f'cell (1, 1) answers the table cell interface with its position ({position})')
        check(span == (1, 1, 1, 1), f'cell (1, 1) spans one row and one column ({span})')
        check(headers == ['组名'], f'cell (1, 1) names its column header "组名" ({headers})')
        check(own_table == table, 'cell (1, 1) names its table')
    else:
        print(f'Qt {".".join(map(str, qt))} serves no table cell interface on the bus', flush=True)

    # 4. The focus at start-up lands on the current cell.
    focused = last_focus()
    check(role(focused) == pyatspi.ROLE_TABLE_CELL and place(focused) == (0, 0),
          f'at start-up the focus is on cell (0, 0) ({role_name(focused)} {place(focused) if role(focused) == pyatspi.ROLE_TABLE_CELL else ""})')

    # Focus follows Down.
    events.clear()
    keys('Down', 'Down')
    focused = last_focus()
    check(role(focused) == pyatspi.ROLE_TABLE_CELL and place(focused) == (2, 0), 'the focus follows Down to cell (2, 0)')

    # 8. The current cell is the table's selection; where the toolkit
    # carries the selection interface, the table serves it and tells each
    # move of it once.
    check(info.isSelected(2, 0) and not info.isSelected(1, 0), 'the table reports the current cell as selected')
    if qt >= (6, 5):
        try:
            selection = table.querySelection()
            selected = [place(selection.getSelectedChild(k)) for k in range(selection.nSelectedChildren)]
        except NotImplementedError:
            selection, selected = None, None
        check(selected == [(2, 0)], f'the selection interface gives the current cell (2, 0) alone ({selected})')
        moves = changes('selection-changed')
        check(moves == [(True, 0), (True, 0)], f'each of the two moves raises selection-changed on the table once ({moves})')

    # 6. Tab at the end of a row: the next row's first cell, and no other on the way.
    keys('End')
    events.clear()
    keys('Tab')
    places = [place(f) for f in focus_events() if role(f) == pyatspi.ROLE_TABLE_CELL]
    check(places and places[-1] == (3, 0) and (3, 5) not in places,
          f'Tab at the end of row 2 announces (3, 0) only ({places})')

    # 7. The cell editor is named after its column; 4. Enter closing it
    # gives the focus back to the current cell.
    keys('Right')
    events.clear()
    keys('F2')
    focused = last_focus()
    check(role(focused) == pyatspi.ROLE_TEXT and focused.name == '组名', f'the cell editor is named "组名" ({role_name(focused)} "{getattr(focused, "name", "")}")')
    events.clear()
    keys('Return')
    focused = last_focus()
    check(role(focused) == pyatspi.ROLE_TABLE_CELL and place(focused) == (3, 1), 'Enter closing the editor puts the focus on cell (3, 1)')

    # 9. The indicator's state in the current cell's description.
    check(info.getAccessibleAt(3, 1).description == 'current row', 'the current cell is described as the current row')
    keys('x')
    check(info.getAccessibleAt(3, 1).description == 'current row, being changed',
          f'after typing, the current cell is described as being changed ("{info.getAccessibleAt(3, 1).description}")')
    keys('Escape', 'Escape')

    # 4. Focus coming back to the grid from the edit (Shift+Tab).
    keys('alt+g')
    events.clear()
    keys('shift+Tab')
    focused = last_focus()
    check(role(focused) == pyatspi.ROLE_TABLE_CELL and place(focused) == (3, 1), 'Shift+Tab from the edit puts the focus on cell (3, 1)')

    def table_children_changed(kind):
        return [e for e in events if e[0].startswith('object:children-changed:' + kind)
                and (e[1] == table or e[3] == table)]

    def focus_sound(what):
        got = focus_events()
        check(got and not any(defunct(f) for f in got), f'{what}: every focus event names an object that exists')
        focused = got[-1] if got else None
        return focused

    # 5. Insert: a row added, described as new; Esc: the row goes; 1. the
    # focus lands on an object that exists.
    events.clear()
    keys('Insert')
    check(table_children_changed('add'), 'Insert tells the table has a new row')
    check(changes('row-inserted') == [(True, 3)], f'Insert raises row-inserted for row 3 once, on the table ({changes("row-inserted")})')
    check(info.getAccessibleAt(3, 1).description == 'current row, new', 'the inserted row is described as new')
    events.clear()
    keys('Escape')
    check(table_children_changed('remove'), 'Esc on the inserted row tells the row went')
    check(changes('row-deleted') == [(True, 3)],
          f'Esc on the inserted row raises row-deleted for row 3 once, on the table ({changes("row-deleted")})')
    focused = focus_sound('Esc on the inserted row')
    check(role(focused) == pyatspi.ROLE_TABLE_CELL and place(focused) == (3, 1), 'after Esc the focus is on cell (3, 1)')

    # Alt+D deletes the current row (ID 4).
    events.clear()
    keys('alt+d')
    pump(0.5)
    check(sql('select count(*) from Groups where ID = 4') == '0', 'Alt+D deleted ID 4')
    check(table_children_changed('remove'), 'Alt+D tells the row went')
    check(changes('row-deleted') == [(True, 3)], f'Alt+D raises row-deleted for row 3 once, on the table ({changes("row-deleted")})')
    check(table.queryTable().nRows == 4, 'the table has 4 rows after Alt+D')

    # Ctrl+Delete asks in an alert; OK deletes; the focus comes back to a cell.
    keys('shift+Tab') if role(last_focus()) != pyatspi.ROLE_TABLE_CELL else None
    events.clear()
    keys('ctrl+Delete')
    pump(0.5)
    alert = find(app, pyatspi.ROLE_ALERT)
    check(alert is not None, 'Ctrl+Delete asks in an alert')
    # The deletion waits for another process's lock: the window manager
    # gives the window the focus back meanwhile, and the grid must not name
    # the cell of the row being deleted.
    lock = Lock(database, 1500)
    events.clear()
    keys('Return')
    lock.end(10)
    pump(0.5)
    check(sql('select count(*) from Groups') == '3', 'OK in the alert deleted the row, once the lock was gone')
    focused = focus_sound('Ctrl+Delete, OK')
    check(role(focused) == pyatspi.ROLE_TABLE_CELL, f'after the alert the focus is on a cell ({role_name(focused)})')

    # 5. Add: the list read anew is told.
    keys('alt+g')
    subprocess.run(['xdotool', 'type', '--delay', '40', 'NewGroup'], check=True, timeout=20)
    events.clear()
    keys('alt+a')
    pump(1.0)
    check(sql("select count(*) from Groups where GroupName = 'NewGroup'") == '1', 'Add stored the new group')
    print('Add: model-changed', changes('model-changed'), flush=True)
    check(changes('model-changed') == [(True, 0)], f'Add raises model-changed once, on the table ({changes("model-changed")})')
    check(table.queryTable().nRows == 4, 'the table has 4 rows after Add')
finally:
    stop_program(proc)

finish()
