#!/usr/bin/env python3
"""The lines of a text that hold a pattern, found by brute force: the reference of zendra's tests.

    reference.py TEXT PATTERN CASE WORD ONLY

CASE 1 compares bytes; 0 compares by Unicode simple case folding, code point by code point.
WORD 1 accepts only matches with no word character directly before or after (the letters,
digits and underscore of ASCII, and every character beyond ASCII). ONLY "nonascii" looks at the
lines that hold a byte beyond ASCII, "all" at every line. Prints each matching line.
"""
import sys

WORD_CHARS = set(b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_')


def simple_fold(c):
    # The full folding is the simple one where it is one character (status C); where it is
    # several (status F) the simple folding is the lower-case mapping when that is one character
    # (status S), else none.
    full = c.casefold()
    if len(full) == 1:
        return full
    lower = c.lower()
    return lower if len(lower) == 1 else c


def is_word_char(c):
    return ord(c) >= 0x80 or (ord(c) < 0x80 and ord(c) in WORD_CHARS)


def matches_bytes(line, pattern, word):
    start = line.find(pattern)
    while start >= 0:
        end = start + len(pattern)
        before_ok = start == 0 or not (line[start - 1] >= 0x80 or line[start - 1] in WORD_CHARS)
        after_ok = end >= len(line) or not (line[end] >= 0x80 or line[end] in WORD_CHARS)
        if not word or (before_ok and after_ok):
            return True
        start = line.find(pattern, start + 1)
    return False


def matches_folded(text, folded, want, word):
    # The simple folding maps one code point to one, so positions in folded are those of text.
    m = len(want)
    i = folded.find(want)
    while i >= 0:
        before_ok = i == 0 or not is_word_char(text[i - 1])
        after_ok = i + m >= len(text) or not is_word_char(text[i + m])
        if not word or (before_ok and after_ok):
            return True
        i = folded.find(want, i + 1)
    return False


def main():
    path, pattern, case, word, only = sys.argv[1:6]
    pattern = pattern.encode('utf-8', 'surrogateescape')
    case, word = case == '1', word == '1'
    out = sys.stdout.buffer
    with open(path, 'rb') as f:
        lines = f.read().split(b'\n')
    if only == 'nonascii':
        lines = [line for line in lines if not line.isascii()]
    want = pattern.decode('utf-8', 'surrogateescape')
    characters = set(want)
    texts = [line.decode('utf-8', 'surrogateescape') for line in lines]
    for text in texts:
        characters.update(text)
    table = {ord(c): simple_fold(c) for c in characters if simple_fold(c) != c}
    want = want.translate(table)
    for line, text in zip(lines, texts):
        if case:
            found = matches_bytes(line, pattern, word)
        else:
            found = matches_folded(text, text.translate(table), want, word)
        if found:
            out.write(line + b'\n')


if __name__ == '__main__':
    main()
