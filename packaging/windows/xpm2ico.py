#!/usr/bin/env python3
"""The program's icon as a Windows icon file: the XPM the window uses
(src/app/MAINICON.xpm), 32x32 in the 16 colours of the standard palette,
its transparent pixels in the icon's mask.

usage: xpm2ico.py MAINICON.xpm MAINICON.ico
"""
import re
import struct
import sys

# The 16 colours of the standard palette, in its order.
PALETTE = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
           0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]


def read_xpm(path):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(path, encoding='ascii').read())
    width, height, colours, per = (int(x) for x in strings[0].split()[:4])
    table = {}
    for line in strings[1:1 + colours]:
        key, rest = line[:per], line[per:].split()
        value = rest[rest.index('c') + 1]
        table[key] = None if value.lower() == 'none' else int(value.lstrip('#'), 16)
    rows = strings[1 + colours:1 + colours + height]
    return width, height, [[table[row[x * per:(x + 1) * per]] for x in range(width)] for row in rows]


def main(source, target):
    width, height, pixels = read_xpm(source)
    if (width, height) != (32, 32):
        sys.exit('xpm2ico.py: the icon must be 32x32')
    xor, mask = b'', b''
    for row in reversed(pixels):  # bottom-up
        indices = []
        bits = 0
        for x, rgb in enumerate(row):
            if rgb is None:
                indices.append(0)
                bits |= 0x80000000 >> x
            elif rgb in PALETTE:
                indices.append(PALETTE.index(rgb))
            else:
                sys.exit('xpm2ico.py: #%06X is none of the 16 colours' % rgb)
        xor += bytes((indices[i] << 4) | indices[i + 1] for i in range(0, width, 2))
        mask += struct.pack('>I', bits)
    palette = b''.join(struct.pack('<BBBB', c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in PALETTE)
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + xor + mask
    icon = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', width, height, 16, 0, 1, 4, len(image), 22)
    open(target, 'wb').write(icon + image)


if __name__ == '__main__':
    main(*sys.argv[1:3])
