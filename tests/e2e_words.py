#!/usr/bin/python3
# The program's words in two languages, read through the accessibility bus.
# Started by tests/e2e_words.sh inside a private D-Bus session with the
# AT-SPI bus launcher; not meant to be started alone.
#
#   e2e_words.py PROGRAM OUTDIR
#
# The libpq service "groups-e2e" names a server whose commits wait for a
# standby that never confirms. For each locale the program is started, a
# group is added, and the checks read: the box that says the commit waits
# (its text and its Stop button), then, once Stop was pressed, the note
# that the change was stored but not confirmed, with the server's own
# warning; a change someone else made first (the program's words for the
# conflict); an Add stopped while another session locks the table (what
# became of it, then the server's words); the deletion question and the
# window's captions, which never change with the language. Every check
# prints a line; the exit code is 1 when one failed.
import subprocess
import sys
import time

import pyatspi

from atspi_client import alerts, check, close_main, find, finish, pump, start_program, stop_program

program, outdir = sys.argv[1:3]

# What each locale must show: the environment, then words of the wait box,
# its Stop button, the note of an unconfirmed change, the conflict, and a
# change stopped before it was carried out.
LOCALES = [
    ('zh_CN', {'LANG': 'zh_CN.UTF-8'}, '正在等待数据库响应', '停止 (Ctrl+Break)', '尚无备用服务器确认',
     '读取该行之后，其他用户更改或删除了它；没有覆盖任何内容', '已停止：数据库没有执行这项更改，没有保存任何内容。'),
    ('C', {'LC_ALL': 'C'}, 'Waiting for the database to answer', 'Stop (Ctrl+Break)', 'no standby has confirmed it',
     'The row was changed or deleted by another user since it was read; nothing was overwritten',
     'Stopped: the database did not carry out the change; nothing was stored.'),
]
# The server's own words, the same in every locale.
SERVER_WARNING = 'canceling wait for synchronous replication'
SERVER_STOPPED = 'canceling statement due to user request'


def keys(*names):
    subprocess.run(['xdotool', 'key', '--delay', '20', *names], check=True, timeout=20)


def letters(text):
    return ['space' if c == ' ' else c for c in text]


def psql(*sql):
    """Runs SQL in a session of its own that does not wait for a standby."""
    args = ['psql', 'service=groups-e2e', '-XqAt', '-c', 'SET synchronous_commit = local']
    for statement in sql:
        args += ['-c', statement]
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout.strip()


def hold_lock(seconds):
    """Another session holds the table locked for `seconds`; returns it once
    the lock is held."""
    holder = subprocess.Popen(['psql', 'service=groups-e2e application_name=groups-e2e-lock', '-XqAt',
                               '-c', 'BEGIN', '-c', 'LOCK TABLE "Groups" IN ACCESS EXCLUSIVE MODE',
                               '-c', f'SELECT pg_sleep({seconds})'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 10
    while time.time() < end:
        if psql("SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND granted "
                "AND relation = '\"Groups\"'::regclass") == '1':
            return holder
        time.sleep(0.1)
    end_lock(holder)
    return None


def end_lock(holder):
    """The session holding the lock ends (its transaction rolls back)."""
    psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'groups-e2e-lock'")
    holder.wait(timeout=20)


def stored(name):
    out = subprocess.run(['psql', 'service=groups-e2e', '-XqAt', '-c', 'SET synchronous_commit = local',
                          '-c', f'SELECT count(*) FROM "Groups" WHERE "GroupName" = \'{name}\''],
                         capture_output=True, text=True, timeout=20)
    return out.stdout.strip()


def wait_alert(app, contains, seconds):
    """The text of the first box shown whose text holds `contains`, or None;
    and what was shown."""
    end = time.time() + seconds
    shown = []
    while time.time() < end:
        shown = alerts(app)
        for text in shown:
            if contains in text:
                return text, shown
        pump(0.1)
    return None, shown


def screenshot(name):
    subprocess.run(['import', '-window', 'root', f'{outdir}/e2e-words-{name}.png'], check=False, timeout=20)


for tag, env, waiting, stop, unconfirmed, conflict, stopped_change in LOCALES:
    unset = ['LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG']
    proc, app, table = start_program(program, env=env, unset=unset)
    try:
        # The captions the window's description gives, in every locale.
        for name in ('显示数据(L)', '新增(A)', '删除(D)'):
            check(find(app, pyatspi.ROLE_PUSH_BUTTON, name) is not None, f'{tag}: the button {name}')
        subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', '^数据库示例$', 'windowactivate',
                        '--sync'], check=False, timeout=20, capture_output=True)
        pump(0.5)
        # The deletion question, in the grid's own words.
        table.queryComponent().grabFocus()
        pump(0.3)
        keys('ctrl+Delete')
        question, shown = wait_alert(app, 'Delete record?', 10)
        check(question == 'Delete record?', f'{tag}: Ctrl+Delete asks "Delete record?" ({shown})')
        keys('Escape')
        pump(0.5)

        # A change someone else made first: refused, in the program's words.
        table.queryComponent().grabFocus()
        pump(0.3)
        keys('ctrl+Home', 'Home', 'Right', 'F2', 'ctrl+a', *letters('mine'))
        psql('UPDATE "Groups" SET "GroupName" = "GroupName" || \'+\'')
        keys('Down')
        text, shown = wait_alert(app, conflict, 10)
        check(text is not None, f'{tag}: the conflict says "{conflict}" ({shown})')
        screenshot(f'{tag}-conflict')
        keys('Return')
        pump(0.5)
        keys('Escape')
        pump(0.5)

        # An Add stopped while another session locks the table: what became
        # of it, then the server's words.
        name = f'{tag.lower()[:2]} stopped'
        holder = hold_lock(30)
        check(holder is not None, f'{tag}: another session locks the table')
        keys('alt+g', 'ctrl+a', *letters(name), 'alt+a')
        text, shown = wait_alert(app, waiting, 8)
        check(text is not None, f'{tag}: the box of the Add waiting for the lock ({shown})')
        keys('ctrl+Pause')
        text, shown = wait_alert(app, stopped_change, 10)
        check(text is not None and text.startswith(stopped_change) and SERVER_STOPPED in text,
              f'{tag}: the stopped Add says "{stopped_change}", then the server\'s words ({shown})')
        screenshot(f'{tag}-stopped')
        if holder is not None:
            end_lock(holder)
        check(stored(name) == '0', f'{tag}: the stopped Add stored nothing ({stored(name)})')
        keys('Return')
        pump(0.5)

        # A commit that waits: the box that says so, in the user's language.
        name = f'{tag.lower()[:2]} words'
        keys('alt+g', 'ctrl+a', *letters(name), 'alt+a')
        text, shown = wait_alert(app, waiting, 8)
        check(text is not None and text.startswith(waiting),
              f'{tag}: the box of the waiting commit says "{waiting}…" ({shown})')
        check(find(app, pyatspi.ROLE_PUSH_BUTTON, stop) is not None, f'{tag}: its button "{stop}"')
        screenshot(f'{tag}-waiting')
        keys('ctrl+Pause')
        # Stopped: the commit stood, unconfirmed, as the note says.
        note, shown = wait_alert(app, unconfirmed, 15)
        check(note is not None and SERVER_WARNING in note,
              f'{tag}: the note of the unconfirmed change, with the server\'s warning ({shown})')
        screenshot(f'{tag}-unconfirmed')
        check(stored(name) == '1', f'{tag}: the row is stored once ({stored(name)})')
        keys('Return')
        pump(0.5)
        close_main(proc, app, f'{tag}: ')
    finally:
        stop_program(proc)

finish()
