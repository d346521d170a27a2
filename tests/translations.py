#!/usr/bin/python3
# Every text the code marks for translation has a translation in every
# translation source, and the sources hold nothing else: lupdate, run on
# the code into a copy of each source, must leave it as it is. Each
# translation keeps its source's place markers (%1, %L1, ...) and line count.
#
#   translations.py LUPDATE SOURCE_DIR TS_FILE...
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

lupdate, root, *ts_files = sys.argv[1:]
problems = []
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
