#!/usr/bin/python3
# Every text the code marks for translation has a translation in every
# translation source, and the sources hold nothing else: lupdate, run on
# the code into a copy of each source, must leave it as it is. Each
# translation keeps its source's place markers (%1, %L1, ...) and line count.
#
# And every text of the program's own words in the code is marked: a
# string literal of two words or more in src/ or tools/ is either marked
# for translation, or one that reads the same in every language (below:
# the texts the window's description and the data layer give as they
# are, SQL, formats), or a developer's diagnostic (qWarning and kin).
#
#   translations.py LUPDATE SOURCE_DIR TS_FILE...
import difflib
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

lupdate, root, *ts_files = sys.argv[1:]
problems = []

# Texts that are the same in every language, as they are given: the
# deletion question and its caption, the data layer's complaints about its
# own state, the last-chance report.
SAME_IN_EVERY_LANGUAGE = {
    'Delete record?',
    'Confirm',
    'Cannot perform this operation on a closed dataset',
    'Cannot perform this operation on an empty dataset',
    'Application Error',
    'Exception %1 in module %2 at %3.\\r\\n%4%5\\r\\n',
}
# Calls whose text is marked, and calls whose text is a diagnostic.
MARKING = {'translate', 'tr', 'QT_TRANSLATE_NOOP', 'QT_TR_NOOP', 'QT_TRANSLATE_NOOP3'}
DIAGNOSTIC = {'qWarning', 'qFatal', 'qInfo', 'qDebug', 'qCritical'}
SQL = re.compile(r'^\s*(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|BEGIN|COMMIT|ROLLBACK|WITH|PRAGMA|'
                 r'LOCK|SET|SHOW|RESET)\b|\b(FROM|WHERE|RETURNING|VALUES|IS NOT DISTINCT)\b')
WORDS = re.compile(r'[^\W\d_]{2,}[,;:]? +[^\W\d_]{2,}')
# Names that are no words: keys of a connection string, font families,
# a file's signature, a server's words looked for in its messages.
NAMES = {'Data Source', 'Persist Security Info', 'WenQuanYi Micro Hei', 'Noto Sans CJK SC', 'DejaVu Sans',
         'Sans Serif', 'Standard Jet DB', 'Standard ACE DB', 'multiple commands'}
DATE_FORMAT = re.compile(r'^[yMdHhmsz:. -]+$')
TOKEN = re.compile(r'^[ \t]*#[^\n]*|//[^\n]*|/\*.*?\*/|(?:u8?|u|U|L)?R"([^(]*)\((?:.|\n)*?\)\1"|(?:u8?|u|U|L)?"(?:[^"\\\n]|\\.)*"|'
                   r"'(?:[^'\\\n]|\\.)'|[A-Za-z_]\w*|[()]|[^\s]", re.S | re.M)


def literals(path):
    """The code's string literals, adjacent ones joined, each with the
    name of the call it stands in (or None) and its line."""
    with open(path, encoding='utf-8') as f:
        code = f.read()
    calls = []   # the name before each open parenthesis
    last_name = None
    pending = None  # [text, line, call]
    found = []
    for m in TOKEN.finditer(code):
        tok = m.group(0)
        if tok.startswith('//') or tok.startswith('/*') or tok.lstrip().startswith('#'):
            continue
        is_literal = tok.endswith('"') and ('"' in tok[:3])
        if is_literal:
            body = tok[tok.index('"') + 1:-1]
            if pending:
                pending[0] += body
            else:
                pending = [body, code.count('\n', 0, m.start()) + 1, [c for c in calls if c]]
            continue
        if pending:
            found.append(pending)
            pending = None
        if tok == '(':
            calls.append(last_name)
        elif tok == ')':
            if calls:
                calls.pop()
        last_name = tok if re.match(r'[A-Za-z_]', tok) else None
    if pending:
        found.append(pending)
    return found


sources = [p for d in ('src', 'tools') for p in glob.glob(os.path.join(root, d, '**', '*.[ch]*'), recursive=True)
           if p.endswith(('.cpp', '.h')) and not p.endswith('testbackend.h')]
unmarked = 0
for path in sorted(sources):
    for text, line, calls in literals(path):
        if not WORDS.search(text) or SQL.search(text) or text in SAME_IN_EVERY_LANGUAGE or text in NAMES \
                or DATE_FORMAT.match(text):
            continue
        if MARKING & set(calls) or DIAGNOSTIC & set(calls):
            continue
        unmarked += 1
        problems.append(f'{os.path.relpath(path, root)}:{line}: "{text}" is the program\'s own words and is not '
                        'marked for translation (QCoreApplication::translate)')
print(f'{len(sources)} source files read for texts not marked')
for ts in ts_files:
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(ts))
        shutil.copy(ts, copy)
        run = subprocess.run([lupdate, '-locations', 'none', '-no-obsolete', 'src', 'tools', '-ts', copy],
                             cwd=root, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            problems.append(f'{ts}: lupdate failed: {run.stderr.strip()}')
            continue
        with open(ts, encoding='utf-8') as f:
            before = f.read().splitlines()
        with open(copy, encoding='utf-8') as f:
            after = f.read().splitlines()
        if before != after:
            problems.append(f'{ts} is not what the code marks (cmake --build --preset default --target '
                            'update_translations, then translate):\n' +
                            '\n'.join(difflib.unified_diff(before, after, 'in the tree', 'from the code', lineterm='')))
    count = 0
    for context in ET.parse(ts).getroot().iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            count += 1
            source = message.findtext('source')
            translation = message.find('translation')
            where = f'{ts}: {name}: "{source}"'
            if translation is None or not (translation.text or '').strip() or translation.get('type'):
                problems.append(f'{where} has no finished translation')
                continue
            marks = sorted(re.findall(r'%L?\d', source))
            if sorted(re.findall(r'%L?\d', translation.text)) != marks:
                problems.append(f'{where}: the translation does not keep the markers {marks}')
            if source.count('\n') != translation.text.count('\n'):
                problems.append(f'{where}: the translation has another number of lines')
    print(f'{ts}: {count} texts')
    if count == 0:
        problems.append(f'{ts} holds no text')

for p in problems:
    print('FAIL:', p)
sys.exit(1 if problems else 0)
