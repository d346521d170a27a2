# What the AT-SPI clients of the tests share (a11y_grid.py, e2e_atspi_hold.py,
# e2e_words.py): checks that print a line each, the client's main loop, the
# search of the accessible tree, another process's lock on the database
# file, and the program started with its accessibility on and found on the
# bus by its table. Each runs inside a private D-Bus session
# with its own accessibility bus (e2e_lib.sh: run_atspi_client).
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

failed = []


def check(condition, what):
    print(('ok: ' if condition else 'FAIL: ') + what, flush=True)
    if not condition:
        failed.append(what)
    return condition


def pump(seconds):
    """Runs the client's main loop for a while: events arrive here."""
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def role(accessible):
    """The object's role, a value such as pyatspi.ROLE_TABLE (the names of
    roles differ between releases of the AT-SPI library); None when gone."""
    try:
        return accessible.getRole()
    except Exception:
        return None


def role_name(accessible):
    """The role's name, for messages."""
    try:
        return accessible.getRoleName()
    except Exception:
        return '(gone)'


def find(accessible, wanted_role, name=None, depth=0):
    """The first object of the role (and name) below `accessible`; a table's
    cells are looked into only when cells are wanted."""
    if accessible is None or depth > 8:
        return None
    if role(accessible) == wanted_role and (name is None or accessible.name == name):
        return accessible
    if wanted_role != pyatspi.ROLE_TABLE_CELL and role(accessible) == pyatspi.ROLE_TABLE:
        return None
    for k in range(accessible.childCount):
        found = find(accessible.getChildAtIndex(k), wanted_role, name, depth + 1)
        if found:
            return found
    return None


class Lock:
    """Another process (a sqlite3 shell) holds an exclusive lock on the
    database file for `ms` milliseconds; made once it holds it and a writer
    is refused."""

    def __init__(self, database, ms):
        self.flag = os.path.join(tempfile.mkdtemp(), 'held')
        self.proc = subprocess.Popen(
            ['sqlite3', '-bail', '-cmd', '.timeout 4000', database, 'BEGIN EXCLUSIVE;', f'.system touch {self.flag}',
             f'.system sleep {ms / 1000:.3f}', 'ROLLBACK;'],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        end = time.time() + 5
        while not os.path.exists(self.flag) and self.proc.poll() is None and time.time() < end:
            time.sleep(0.02)
        if not os.path.exists(self.flag):
            raise RuntimeError('the lock holder did not take its lock')
        probe = sqlite3.connect(database, timeout=0, isolation_level=None)
        try:
            probe.execute('BEGIN IMMEDIATE')
            probe.execute('ROLLBACK')
            raise RuntimeError('another process can write although the lock holder holds its lock')
        except sqlite3.OperationalError:
            pass
        finally:
            probe.close()

    def end(self, seconds):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError(f'the lock holder still ran after {seconds} s')
        os.unlink(self.flag)
        os.rmdir(os.path.dirname(self.flag))


def start_program(program, env=None, unset=()):
    """Starts the program with its accessibility on, the variables `unset`
    removed from the environment and those of `env` added; returns the
    process, its application object and the table "Groups", or exits when
    the table does not show on the bus within 20 s."""
    env = dict({k: v for k, v in os.environ.items() if k not in unset}, **(env or {}),
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_QPA_PLATFORM='xcb')
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop = pyatspi.Registry.getDesktop(0)
    app = table = None
    for _ in range(100):
        pump(0.2)
        for k in range(desktop.childCount):
            child = desktop.getChildAtIndex(k)
            if child is not None and child.name == 'groups':
                app = child
        table = find(app, pyatspi.ROLE_TABLE, 'Groups') if app else None
        if table is not None:
            break
    if not check(table is not None, 'the program shows a table named "Groups" on the accessibility bus'):
        proc.kill()
        sys.exit(1)
    return proc, app, table


def alerts(app):
    """The boxes shown (message boxes, the box of a wait), by their text:
    their labels' texts joined with " / "."""
    found = []
    for k in range(app.childCount):
        window = app.getChildAtIndex(k)
        alert = window if role(window) == pyatspi.ROLE_ALERT else find(window, pyatspi.ROLE_ALERT)
        if alert is not None:
            texts = []
            stack = [alert]
            while stack:
                item = stack.pop()
                if role(item) == pyatspi.ROLE_LABEL and item.name:
                    texts.append(item.name)
                stack.extend(item.getChildAtIndex(i) for i in range(item.childCount))
            found.append(' / '.join(texts) or alert.name)
    return found


def close_main(proc, app, what=''):
    """Alt+F4 on the main window, which must end the program with exit
    code 0 within 20 s."""
    subprocess.run(['xdotool', 'key', 'alt+F4'], check=True, timeout=20)
    try:
        code = proc.wait(timeout=20)
        check(code == 0, f'{what}Alt+F4 ends the program with exit code 0 ({code})')
    except subprocess.TimeoutExpired:
        check(False, f'{what}the program ends within 20 s of Alt+F4 (boxes shown: {alerts(app)})')


def stop_program(proc):
    """Ends the program if it still runs."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()


def finish():
    """Says how the checks went; the exit code is 1 when one failed."""
    print(f'{len(failed)} failed' if failed else 'all passed', flush=True)
    sys.exit(1 if failed else 0)
