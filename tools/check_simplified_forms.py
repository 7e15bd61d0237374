#!/usr/bin/env python3
"""Checks that a traditional-Chinese locale file holds no simplified character form.

A character is a simplified form when the Unicode Han database lists traditional variants for it and
itself is not among them (设 has only 設). The database also counts many simplified forms among their own
traditional variants (这 beside 這, 时 beside 時); of those, a character outside Big5, the traditional
character set, is a simplified form too. Some characters that are in Big5 are still the simplified
spelling in traditional UI text (点 for 點, 后 for 後, 体 for 體); they are listed below. Every text is
checked, the labels of rich texts included. Each offending character is reported once per key as
"<file>: <key path>: simplified form <char> (U+XXXX)", and the exit status is 1.
"""

import argparse
import bz2
import json
import sys

DEFAULT_UNIHAN = '/usr/share/unicode'

# Simplified spellings that the Big5 rule lets through (点 and 着 it catches anyway).
ALSO_SIMPLIFIED = '点网着么后里云' '价优体据机构确荐适'


def unihan_fields(path, field):
    """Yields (character, value) for every line of a Unihan file with the given field."""
    opener = bz2.open if path.endswith('.bz2') else open
    with opener(path, 'rt', encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            if len(fields) >= 3 and fields[1] == field:
                yield chr(int(fields[0][2:], 16)), fields[2]


def load_simplified(unihan_dir):
    big5 = {char for char, _ in unihan_fields(f'{unihan_dir}/Unihan_OtherMappings.txt.bz2', 'kBigFive')}
    simplified = set(ALSO_SIMPLIFIED)
    for char, value in unihan_fields(f'{unihan_dir}/Unihan_Variants.txt.bz2', 'kTraditionalVariant'):
        variants = {chr(int(v.split('<')[0][2:], 16)) for v in value.split()}
        if char not in variants or char not in big5:
            simplified.add(char)
    return simplified


def texts(node, prefix=''):
    """Yields (key path, text) for every text of a locale tree; a rich text yields its pieces and labels."""
    if isinstance(node, dict):
        for key, value in node.items():
            yield from texts(value, f'{prefix}.{key}' if prefix else key)
    elif isinstance(node, list):
        for piece in node:
            yield prefix, piece if isinstance(piece, str) else piece.get('label', '')
    elif isinstance(node, str):
        yield prefix, node


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--unihan', default=DEFAULT_UNIHAN, help='folder of the Unihan_*.txt.bz2 files')
    ap.add_argument('files', nargs='+', help='locale files to check')
    args = ap.parse_args()
    try:
        simplified = load_simplified(args.unihan)
    except OSError as e:
        print(f'{e.filename}: cannot read the Unicode Han database ({e.strerror}); '
              'it comes with the Debian package unicode-data', file=sys.stderr)
        return 2
    found = 0
    for file in args.files:
        with open(file, encoding='utf-8') as f:
            tree = json.load(f)
        reported = set()
        for path, text in texts(tree):
            for char in text:
                if char in simplified and (path, char) not in reported:
                    reported.add((path, char))
                    print(f'{file}: {path}: simplified form {char} (U+{ord(char):04X})', file=sys.stderr)
        found += len(reported)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
