#!/usr/bin/python3
# An assistive tool presses the window's buttons while a grid post waits for
# a lock another process holds: the press waits its turn behind the post,
# as a click typed by the user would. Started by tests/e2e_typeahead.sh
# (assistive) inside a private D-Bus session with the AT-SPI bus launcher;
# not meant to be started alone.
#
#   e2e_atspi_hold.py PROGRAM DATABASE
#
# The database holds five sample rows and the table WriteLog, which triggers
# fill with every write to Groups in the order the database ran them.
# Every check prints a line; the exit code is 1 when one failed.
import sqlite3
import subprocess
import sys
import time

import pyatspi

from atspi_client import Lock, alerts, check, close_main, find, finish, pump, start_program, stop_program

program, database = sys.argv[1:3]


def keys(*names):
    subprocess.run(['xdotool', 'key', '--delay', '10', *names], check=True, timeout=20)


def letters(text):
    return ['space' if c == ' ' else c for c in text]


def query(sql):
    con = sqlite3.connect(database, timeout=2)
    try:
        return con.execute(sql).fetchall()
    finally:
        con.close()


def writes():
    try:
        return [row[0] for row in query('SELECT what FROM WriteLog ORDER BY seq')]
    except sqlite3.OperationalError as e:
        return [f'({e})']


def wait_writes(expected, seconds):
    end = time.time() + seconds
    got = writes()
    while got != expected and time.time() < end:
        pump(0.1)
        got = writes()
    return got


def wait_box_shown(pid, seconds):
    """Whether a window captioned "groups" (the box that says the program
    waits) shows within `seconds`."""
    end = time.time() + seconds
    while time.time() < end:
        shown = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid), '--name', '^groups$'],
                               capture_output=True, text=True, timeout=10).stdout.strip()
        if shown:
            return True
        pump(0.1)
    return False


def press_while_waiting(app, button, what):
    """Presses `button` through the accessibility bus once the post has
    waited long enough to show its box; the call must come back at once."""
    check(wait_box_shown(proc.pid, 3), f'{what}: the post waits for the lock (its box shows)')
    started = time.time()
    button.queryAction().doAction(0)
    took = time.time() - started
    check(took < 1.0, f'{what}: doAction is answered while the post waits ({took:.2f} s)')


proc, app, table = start_program(program)
lock = None
try:
    add = find(app, pyatspi.ROLE_PUSH_BUTTON, '新增(A)')
    delete = find(app, pyatspi.ROLE_PUSH_BUTTON, '删除(D)')
    if not check(add is not None and delete is not None, 'the buttons 新增(A) and 删除(D)'):
        sys.exit(1)
    subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', '^数据库示例$', 'windowactivate', '--sync'],
                   check=False, timeout=20, capture_output=True)
    pump(0.5)

    # 新增 pressed while the post of row 1 waits: the post first, then the
    # Add of the name in the edit box, and the list read anew.
    keys('alt+g', *letters('held add'))
    keys('shift+Tab', 'Home', 'Right', 'F2', 'ctrl+a', *letters('held post'))
    lock = Lock(database, 3500)
    keys('Down')
    press_while_waiting(app, add, '新增')
    lock.end(10)
    lock = None
    expected = ['edit 1 GroupName=held post', 'add 6 held add']
    got = wait_writes(expected, 5)
    check(got == expected, f'the post, then the Add ({got})')
    pump(0.5)
    shown = alerts(app)
    check(not shown, f'no message box after the Add ({shown})')
    check(table.queryTable().nRows == 6, f'the grid shows the 6 rows read after the Add ({table.queryTable().nRows})')

    # 删除 pressed while the post of row 3 waits: the post, the move Down
    # to row 4, then row 4 deleted (the button asks nothing), never a row
    # "changed by another user".
    keys('Home', 'Down', 'Down', 'Right', 'Right', 'Right', 'Right', 'F2', 'ctrl+a', *letters('held remark'))
    lock = Lock(database, 3500)
    keys('Down')
    press_while_waiting(app, delete, '删除')
    lock.end(10)
    lock = None
    expected += ['edit 3 Remark=held remark', 'delete 4']
    got = wait_writes(expected, 5)
    check(got == expected, f'the post, then the Delete of the row Down went to ({got})')
    pump(0.5)
    shown = alerts(app)
    check(not shown, f'no message box after the Delete ({shown})')
    check(query('SELECT ID, ifnull(Remark, \'\') FROM Groups WHERE ID IN (3, 4)') == [(3, 'held remark')],
          'row 3 holds its Remark, row 4 is gone')
    check(table.queryTable().nRows == 5, f'the grid shows 5 rows after the Delete ({table.queryTable().nRows})')

    close_main(proc, app)
    check(writes() == expected, 'closing wrote nothing more')
except RuntimeError as e:
    check(False, str(e))
finally:
    if lock is not None:
        lock.proc.kill()
        lock.proc.wait()
    stop_program(proc)

finish()
