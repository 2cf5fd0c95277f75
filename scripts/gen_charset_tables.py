#!/usr/bin/env python3
"""Writes foundation/charset_tables.cpp, the byte <-> Unicode tables of the 8-bit character sets.

The published code pages come from Python's own codecs; the Atari ST set, the bytes that the
Windows code pages leave undefined, the two display variants of Windows-1252 and the fall-backs
for characters a set cannot hold are this system's own and are written out below.

Run it from anywhere; with no argument it rewrites the file in the source tree, with one
argument it writes there instead (use "-" for standard output).
"""

import codecs
import os
import sys

UNMAPPED = 0xFF

# Atari ST: the control bytes that are not plain controls show symbols.
ATARI_CONTROLS = {
    0x01: 0x2191, 0x02: 0x2193, 0x03: 0x2192, 0x04: 0x2190, 0x05: 0x2610, 0x06: 0x2611,
    0x07: 0x2612, 0x08: 0x2713, 0x0A: 0x237E, 0x0B: 0x266A, 0x0C: 0x240C, 0x0D: 0x240D,
    0x0E: 0x240E, 0x0F: 0x240F, 0x10: 0x24EA, 0x1A: 0x018F, 0x1B: 0x241B, 0x1C: 0x241C,
    0x1D: 0x241D, 0x1E: 0x241E, 0x1F: 0x241F, 0x7F: 0x2206,
}
ATARI_CONTROLS.update({0x11 + i: 0x2460 + i for i in range(9)})

ATARI_HIGH = [
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x00DF, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x00E3, 0x00F5, 0x00D8, 0x00F8, 0x0153, 0x0152, 0x00C0, 0x00C3,
    0x00D5, 0x00A8, 0x00B4, 0x2020, 0x00B6, 0x00A9, 0x00AE, 0x2122,
    0x0133, 0x0132, 0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5,
    0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0,
    0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA,
    0x05DF, 0x05DA, 0x05DD, 0x05E3, 0x05E5, 0x00A7, 0x2227, 0x221E,
    0x03B1, 0x03B2, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x222E, 0x03C6, 0x2208, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x00B3, 0x00AF,
]

# Bytes that the published Windows code pages leave undefined, given a character each so that
# every byte of a file survives a conversion.
CP1252_UNDEFINED = {0x81: 0x0081, 0x8D: 0x0164, 0x8F: 0x0179, 0x90: 0x0090, 0x9D: 0x0165}
CP1250_UNDEFINED = {0x81: 0x0081, 0x83: 0x0083, 0x88: 0x0088, 0x90: 0x0090, 0x98: 0x0098}

# Fall-backs: (first code point, last code point, byte of the first). They apply only to code
# points that the set's own table does not produce.
SYMBOL_FALLBACKS = [
    (0x2317, 0x2317, 0xF2), (0x231A, 0x231A, 0x09), (0x237A, 0x237A, 0x0A),
    (0x240C, 0x240C, 0x0C), (0x240D, 0x240D, 0x0D), (0x241B, 0x241B, 0x1B),
    (0x2460, 0x2468, 0x11), (0x24EA, 0x24EA, 0x10),
]

FALLBACKS = {
    'atarist': [
        (0x0001, 0x0008, 0x01), (0x000A, 0x001F, 0x0A), (0x007F, 0x007F, 0x7F),
        (0x00A4, 0x00A4, 0xDE), (0x00C1, 0x00C1, 0xA0), (0x00C2, 0x00C2, 0x83),
        (0x00C8, 0x00C8, 0x8A), (0x00CA, 0x00CA, 0x88), (0x00CB, 0x00CB, 0x89),
        (0x00CC, 0x00CC, 0x8D), (0x00CD, 0x00CD, 0xA1), (0x00CE, 0x00CE, 0x8C),
        (0x00CF, 0x00CF, 0x8B), (0x00D2, 0x00D2, 0xF2), (0x00D3, 0x00D3, 0xA2),
        (0x00D4, 0x00D4, 0xF4), (0x00D9, 0x00D9, 0xF9), (0x00DA, 0x00DA, 0xA3),
        (0x00DB, 0x00DB, 0xFB), (0x0178, 0x0178, 0x98), (0x0191, 0x0191, 0x9F),
        (0x019F, 0x019F, 0x1A), (0x0259, 0x0259, 0x1A), (0x0391, 0x0391, 0xE0),
        (0x0392, 0x0392, 0xE1), (0x0394, 0x0394, 0xEB), (0x039C, 0x039C, 0xE6),
        (0x03A0, 0x03A0, 0xE3), (0x03A4, 0x03A4, 0xE7), (0x03B3, 0x03B3, 0xE2),
        (0x03B8, 0x03B8, 0xE9), (0x03C9, 0x03C9, 0xEA), (0x20AC, 0x20AC, 0xDE),
        (0x21E6, 0x21E6, 0x04), (0x21E7, 0x21E7, 0x01), (0x21E8, 0x21E8, 0x03),
        (0x21E9, 0x21E9, 0x02), (0x231A, 0x231A, 0x09), (0x2400, 0x240B, 0x00),
        (0x2410, 0x241A, 0x10), (0x24F5, 0x24FD, 0x31), (0x24FF, 0x24FF, 0x30),
        (0x26F0, 0x26F0, 0x0E), (0x26F1, 0x26F1, 0x0F), (0x26F2, 0x26F5, 0x1C),
    ],
    'cp850': [
        (0x0178, 0x0178, 0x98), (0x0191, 0x0191, 0x9F), (0x039C, 0x039C, 0xE6),
        (0x03BC, 0x03BC, 0xE6), (0x20AC, 0x20AC, 0xDE),
    ] + SYMBOL_FALLBACKS,
    'macroman': [
        (0x00A4, 0x00A4, 0xDE), (0x0191, 0x0191, 0xC4), (0x039C, 0x039C, 0xB5),
        (0x03BC, 0x03BC, 0xB5), (0x03A0, 0x03A0, 0xB9), (0x03C9, 0x03C9, 0xBD),
    ] + SYMBOL_FALLBACKS,
    'cp1252': [
        (0x017A, 0x017A, 0x8F), (0x0191, 0x0191, 0x83), (0x0313, 0x0313, 0x96),
        (0x0314, 0x0314, 0x97), (0x0318, 0x0318, 0x91), (0x0319, 0x0319, 0x92),
        (0x031A, 0x031A, 0x82), (0x031C, 0x031C, 0x93), (0x031D, 0x031D, 0x94),
        (0x031E, 0x031E, 0x84), (0x0320, 0x0320, 0x86), (0x0321, 0x0321, 0x87),
        (0x0322, 0x0322, 0x95), (0x0326, 0x0326, 0x85), (0x0330, 0x0330, 0x89),
        (0x0339, 0x0339, 0x8B), (0x033A, 0x033A, 0x9B), (0x039C, 0x039C, 0xB5),
        (0x03BC, 0x03BC, 0xB5), (0x2317, 0x2317, 0xF2), (0x231A, 0x231A, 0x09),
        (0x237A, 0x237A, 0x0A), (0x2400, 0x241F, 0x00), (0x2460, 0x2468, 0x11),
        (0x24EA, 0x24EA, 0x10),
    ],
    'cp1250': [],
    'latin1': [],
    'binary': [
        (0x0000, 0x001F, 0x00), (0x007F, 0x007F, 0x7F), (0x017A, 0x017A, 0x8F),
        (0x0191, 0x0191, 0x83), (0x039C, 0x039C, 0xB5), (0x03BC, 0x03BC, 0xB5),
        (0x2317, 0x2317, 0xF2), (0x231A, 0x231A, 0x09), (0x237A, 0x237A, 0x0A),
        (0x2420, 0x2420, 0x20), (0x2460, 0x2468, 0x11), (0x247F, 0x247F, 0x7F),
        (0x24EA, 0x24EA, 0x10),
    ],
}
FALLBACKS['rawtext'] = FALLBACKS['binary']


def codec_table(name, undefined=None):
    """The 256 code points of a published code page, with the given bytes filled in."""
    table = []
    for byte in range(256):
        if undefined and byte in undefined:
            table.append(undefined[byte])
            continue
        text = codecs.decode(bytes([byte]), name)
        assert len(text) == 1, (name, byte)
        table.append(ord(text))
    return table


def atari_table():
    table = []
    for byte in range(128):
        if byte == 0x00 or byte == 0x09 or 0x20 <= byte <= 0x7E:
            table.append(byte)
        else:
            table.append(ATARI_CONTROLS[byte])
    return table + ATARI_HIGH


def binary_table(cp1252):
    """Windows-1252 with the control bytes shown as control pictures (binary file display)."""
    table = list(cp1252)
    for byte in range(0x20):
        table[byte] = 0x2400 + byte
    table[0x7F] = 0x2421
    return table


def rawtext_table(cp1252):
    """As the binary display, but a TAB stays a TAB (text that is not valid UTF-8)."""
    table = binary_table(cp1252)
    table[0x09] = 0x0009
    return table


def from_unicode(name, to_unicode):
    """Code point -> byte: the lowest byte that produces it, then the fall-backs."""
    inverse = {}
    for byte, code in enumerate(to_unicode):
        inverse.setdefault(code, byte)
    for first, last, byte in FALLBACKS[name]:
        for code in range(first, last + 1):
            target = byte + code - first
            assert target != UNMAPPED, (name, hex(code))
            inverse.setdefault(code, target)
    return inverse


def hex_rows(values, width, per_row, label):
    lines = []
    for start in range(0, len(values), per_row):
        row = ', '.join('0x%0*X' % (width, v) for v in values[start:start + per_row])
        lines.append('    /* %s */ %s,' % (label(start), row))
    return '\n'.join(lines)


def emit_set(out, name, title, to_unicode):
    assert len(to_unicode) == 256 and all(code < 0x10000 for code in to_unicode)
    inverse = from_unicode(name, to_unicode)
    out.append('// %s' % title)
    out.append('const uint16_t %s_to_unicode[256] = {' % name)
    out.append(hex_rows(to_unicode, 4, 16, lambda i: '0x%02X' % i))
    out.append('};\n')
    page_names = []
    for page in range(256):
        cells = [inverse.get(page * 256 + low, UNMAPPED) for low in range(256)]
        if all(cell == UNMAPPED for cell in cells):
            page_names.append('unmapped_page')
            continue
        page_name = '%s_page_%02X' % (name, page)
        page_names.append(page_name)
        out.append('const uint8_t %s[256] = {' % page_name)
        out.append(hex_rows(cells, 2, 16, lambda i, p=page: 'U+%04X' % (p * 256 + i)))
        out.append('};\n')
    out.append('const uint8_t *const %s_from_unicode[256] = {' % name)
    for start in range(0, 256, 4):
        row = ', '.join(page_names[start:start + 4])
        out.append('    /* U+%02Xxx */ %s,' % (start, row))
    out.append('};\n')


def main():
    cp1252 = codec_table('cp1252', CP1252_UNDEFINED)
    sets = [
        (2, 'atarist', 'Atari ST', atari_table()),
        (3, 'cp850', 'IBM code page 850', codec_table('cp850')),
        (4, 'macroman', 'Mac OS Roman, with the euro sign at 0xDB', codec_table('mac_roman')),
        (5, 'cp1252', 'Windows-1252', cp1252),
        (6, 'cp1250', 'Windows-1250', codec_table('cp1250', CP1250_UNDEFINED)),
        (7, 'latin1', 'ISO-8859-1', codec_table('latin_1')),
        (8, 'binary', 'Binary file display: Windows-1252 with control pictures', binary_table(cp1252)),
        (9, 'rawtext', 'Display of text that is not UTF-8: as binary, but TAB stays', rawtext_table(cp1252)),
    ]
    # Code-page lists disagree on these two bytes; the published mapping is the one wanted.
    assert sets[2][3][0xDB] == 0x20AC and sets[2][3][0xF0] == 0xF8FF

    out = [
        '// Byte <-> Unicode tables of the 8-bit character sets.',
        '// Generated by scripts/gen_charset_tables.py; edit the script, not this file.',
        '#include "foundation/charset_tables.h"',
        '',
        'namespace {',
        '',
        '// Every page of code points that a set cannot represent at all points here.',
        'const uint8_t unmapped_page[256] = {',
        hex_rows([UNMAPPED] * 256, 2, 16, lambda i: 'U+xx%02X' % i),
        '};\n',
    ]
    for _, name, title, table in sets:
        emit_set(out, name, title, table)
    out.append('const CharsetTable tables[] = {')
    for set_id, name, _, table in sets:
        out.append('    {%d, %s_to_unicode, %s_from_unicode, 0x%04X},' % (set_id, name, name, table[0xFF]))
    out.append('};')
    out.append('')
    out.append('}  // namespace')
    out.append('')
    out.append('const CharsetTable *charset_table(int id)')
    out.append('{')
    out.append('    for (const CharsetTable &table : tables)')
    out.append('        if (table.id == id)')
    out.append('            return &table;')
    out.append('    return nullptr;')
    out.append('}')
    text = '\n'.join(out) + '\n'

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'foundation', 'charset_tables.cpp')
    if target == '-':
        sys.stdout.write(text)
    else:
        with open(target, 'w', encoding='ascii', newline='\n') as stream:
            stream.write(text)


if __name__ == '__main__':
    main()
