#!/usr/bin/env python3
"""Turns the locale files under i18n/ into the C++ text trees.

    gen_texts.py --manifest i18n/locales.json --out <dir> [--locales-dir <dir>]

Reads the manifest and every locale file it names that exists next to it, or in --locales-dir (the base
locale is always read next to the manifest and must exist);
checks them and writes <dir>/gen/text_keys.h, translations.h, translations.cpp and text_tables.cpp.

The manifest may mark a locale "required" (its file must exist: a missing file would silently mean English),
and give it a "script" and the list of keys it leaves "untranslated". A text is untranslated when it equals the
base locale's text of its key, or, for a locale with a script, when its literal pieces and link labels hold no
letter of that script; the untranslated keys must be exactly the listed ones.

Text forms in the files: "${name}" is a parameter, "@{section.key}" embeds another key's text, and an array
of strings and {"link": name, "label": text} objects is a rich text whose links are built by the caller. A link's
label is plain text, one reference, or plain text followed by one reference (" @{about.termsAndConditions}").
Anything else, "{days}" included, is literal.

An invisible character (a no-break or zero-width space, a joiner or non-joiner, a direction mark, a byte order
mark) must be written as a "\\u" escape: typed raw, no reviewer can see it, so the file refuses it.

Any problem stops the build with "<file>: <key path>: <what is wrong>" on stderr and exit status 1.
"""

import argparse
import json
import os
import re
import sys
import unicodedata
from collections import OrderedDict

TOKEN = re.compile(r'([$@])\{([^}]*)\}')
PARAM_NAME = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
KEY_PATH = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*$')
CPP_RESERVED = {
    'alignas', 'alignof', 'and', 'and_eq', 'asm', 'auto', 'bitand', 'bitor', 'bool', 'break', 'case', 'catch',
    'char', 'class', 'compl', 'concept', 'const', 'consteval', 'constexpr', 'constinit', 'const_cast', 'continue',
    'co_await', 'co_return', 'co_yield', 'decltype', 'default', 'delete', 'do', 'double', 'dynamic_cast', 'else',
    'enum', 'explicit', 'export', 'extern', 'false', 'float', 'for', 'friend', 'goto', 'if', 'inline', 'int',
    'long', 'mutable', 'namespace', 'new', 'noexcept', 'not', 'not_eq', 'nullptr', 'operator', 'or', 'or_eq',
    'private', 'protected', 'public', 'register', 'reinterpret_cast', 'requires', 'return', 'short', 'signed',
    'sizeof', 'static', 'static_assert', 'static_cast', 'struct', 'switch', 'template', 'this', 'thread_local',
    'throw', 'true', 'try', 'typedef', 'typeid', 'typename', 'union', 'unsigned', 'using', 'virtual', 'void',
    'volatile', 'wchar_t', 'while', 'xor', 'xor_eq',
    # macros of the toolchain and of Qt
    'linux', 'unix', 'emit', 'signals', 'slots', 'foreach', 'forever',
}

# Letters of the scripts a locale can be written in, as code point ranges.
SCRIPTS = {
    'Han': ((0x2E80, 0x2FDF), (0x3005, 0x3007), (0x3021, 0x3029), (0x3038, 0x303B), (0x3400, 0x4DBF),
            (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x3134F)),
    'Arabic': ((0x0600, 0x06FF), (0x0750, 0x077F), (0x08A0, 0x08FF), (0xFB50, 0xFDFF), (0xFE70, 0xFEFF)),
    'Cyrillic': ((0x0400, 0x052F), (0x1C80, 0x1C8F), (0x2DE0, 0x2DFF), (0xA640, 0xA69F)),
}


# Characters a reader cannot see in the file; a locale file holds them only as "\u" escapes.
INVISIBLE = {0x00A0, 0x202F, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2060, 0xFEFF}


class GenError(Exception):
    pass


def fail(file, path, message):
    where = f'{file}: {path}: ' if path else f'{file}: '
    raise GenError(where + message)


def upper_first(name):
    return name[0].upper() + name[1:]


def member_name(name):
    return name + '_' if name in CPP_RESERVED else name


def enum_name(path):
    return path.replace('.', '_')


class Text:
    """One key's value: a list of pieces, each ('lit', text), ('param', name), ('ref', path) or
    ('link', name, label pieces)."""

    def __init__(self, pieces, rich):
        self.pieces = pieces
        self.rich = rich

    def params(self):
        return [p[1] for p in self.pieces if p[0] == 'param']

    def links(self):
        return [p[1] for p in self.pieces if p[0] == 'link']

    def refs(self):
        out = [p[1] for p in self.pieces if p[0] == 'ref']
        for p in self.pieces:
            if p[0] == 'link':
                out += [q[1] for q in p[2] if q[0] == 'ref']
        return out


def parse_string(file, path, s, allow_params=True):
    pieces = []
    pos = 0
    for m in TOKEN.finditer(s):
        if m.start() > pos:
            pieces.append(('lit', s[pos:m.start()]))
        kind, name = m.groups()
        if kind == '$':
            if not allow_params:
                fail(file, path, f'parameter "${{{name}}}" is not allowed in a link label')
            if not PARAM_NAME.match(name):
                fail(file, path, f'bad parameter name "${{{name}}}"')
            pieces.append(('param', name))
        else:
            if not KEY_PATH.match(name):
                fail(file, path, f'bad reference "@{{{name}}}"')
            pieces.append(('ref', name))
        pos = m.end()
    if pos < len(s):
        pieces.append(('lit', s[pos:]))
    for p in pieces:
        if p[0] == 'lit' and ('${' in p[1] or '@{' in p[1]):
            fail(file, path, 'unterminated "${" or "@{"')
    return pieces


def parse_value(file, path, v):
    if isinstance(v, str):
        return Text(parse_string(file, path, v), rich=False)
    if isinstance(v, list):
        pieces = []
        for item in v:
            if isinstance(item, str):
                pieces += parse_string(file, path, item, allow_params=False)
            elif isinstance(item, dict) and set(item.keys()) == {'link', 'label'} \
                    and isinstance(item['link'], str) and isinstance(item['label'], str):
                if not PARAM_NAME.match(item['link']):
                    fail(file, path, f'bad link name "{item["link"]}"')
                label = parse_string(file, path, item['label'], allow_params=False)
                refs = [i for i, q in enumerate(label) if q[0] == 'ref']
                if len(refs) > 1 or (refs and refs[0] != len(label) - 1):
                    fail(file, path, 'a link label is plain text, one reference, or plain text followed by one '
                                     'reference')
                pieces.append(('link', item['link'], label))
            else:
                fail(file, path, 'a rich text holds only strings and {"link": name, "label": text} pieces')
        if not any(p[0] == 'link' for p in pieces):
            fail(file, path, 'a rich text needs at least one link')
        return Text(pieces, rich=True)
    fail(file, path, 'a text must be a string or a rich-text array')


def flatten(file, node, prefix, out, sections):
    if not isinstance(node, dict):
        fail(file, prefix or '(root)', 'expected an object of sections')
    for name, v in node.items():
        if not PARAM_NAME.match(name):
            fail(file, prefix + name, 'bad name')
        path = prefix + name
        if isinstance(v, dict):
            if not v:
                fail(file, path, 'empty section')
            sections.append(path)
            flatten(file, v, path + '.', out, sections)
        else:
            out[path] = parse_value(file, path, v)


def parse_json(file, raw):
    def no_duplicates(pairs):
        d = OrderedDict()
        for k, v in pairs:
            if k in d:
                raise GenError(f'{file}: {k}: duplicate name')
            d[k] = v
        return d
    try:
        return json.loads(raw, object_pairs_hook=no_duplicates)
    except json.JSONDecodeError as e:
        raise GenError(f'{file}: not valid JSON: {e}')


def load_json(file):
    with open(file, encoding='utf-8') as f:
        return parse_json(file, f.read())


def path_holding(node, marker, prefix=''):
    """The key path of the first name or text under node that holds marker."""
    if isinstance(node, dict):
        for name, v in node.items():
            path = prefix + name
            if marker in name:
                return path
            found = path_holding(v, marker, path + '.')
            if found:
                return found
    elif isinstance(node, list):
        for v in node:
            found = path_holding(v, marker, prefix)
            if found:
                return found
    elif isinstance(node, str) and marker in node:
        return prefix[:-1] if prefix.endswith('.') else prefix
    return None


def check_invisible(file, raw):
    at = next((i for i, ch in enumerate(raw) if ord(ch) in INVISIBLE), None)
    if at is None:
        return
    ch = raw[at]
    what = f'raw U+{ord(ch):04X} ({unicodedata.name(ch, "invisible")})'
    # Finds the key by parsing with a visible stand-in for that one character.
    marker = next(chr(c) for c in range(0xE000, 0xF8FF) if chr(c) not in raw)
    try:
        path = path_holding(parse_json(file, raw[:at] + marker + raw[at + 1:]), marker)
    except GenError:
        path = None
    if path is None:
        fail(file, f'line {raw.count(chr(10), 0, at) + 1}', what + ' outside any text; remove it')
    fail(file, path, f'{what}; write it as the escape \\u{ord(ch):04x}')


def load_locale(file):
    texts = OrderedDict()
    sections = []
    with open(file, encoding='utf-8') as f:
        raw = f.read()
    check_invisible(file, raw)
    flatten(file, parse_json(file, raw), '', texts, sections)
    return texts, sections


def check_refs(file, texts, base):
    for path, t in texts.items():
        for ref in t.refs():
            target = base.get(ref)
            if target is None:
                fail(file, path, f'reference "@{{{ref}}}" names no key')
            if target.rich or target.params() or target.refs():
                fail(file, path, f'reference "@{{{ref}}}" must name a plain text')


def check_against_base(file, texts, base):
    for path, t in texts.items():
        b = base.get(path)
        if b is None:
            fail(file, path, 'unknown key (not in the base locale)')
        if b.rich != t.rich:
            fail(file, path, 'must be a rich text' if b.rich else 'must be a plain text, not a rich text')
        for want, have, what in ((b.params(), t.params(), 'parameter'), (b.links(), t.links(), 'link')):
            for name in want:
                if name not in have:
                    fail(file, path, f'missing {what} "{name}"')
            for name in have:
                if name not in want:
                    fail(file, path, f'extra {what} "{name}"')
            if len(set(have)) != len(have):
                fail(file, path, f'a {what} is used twice')


def written_text(t):
    """The text a locale wrote itself: literal pieces and literal link labels, without parameters or
    references to other keys."""
    out = []
    for p in t.pieces:
        if p[0] == 'lit':
            out.append(p[1])
        elif p[0] == 'link':
            out += [q[1] for q in p[2] if q[0] == 'lit']
    return ''.join(out)


def in_script(text, ranges):
    """Whether text holds a letter of the script: its blocks also hold punctuation, digits and format
    characters ("؟", Persian digits, U+FEFF), which alone translate nothing."""
    return any(unicodedata.category(ch).startswith('L') and any(lo <= ord(ch) <= hi for lo, hi in ranges)
               for ch in text)


def check_translated(file, manifest_file, loc, texts, base):
    script = loc.get('script')
    listed = loc.get('untranslated')
    if script is None and listed is None:
        return
    ranges = None
    if script is not None:
        ranges = SCRIPTS.get(script)
        if ranges is None:
            fail(manifest_file, loc['file'], f'unknown script "{script}"')
    listed = listed or []
    for k in listed:
        if k not in texts:
            fail(file, k, 'listed as untranslated in the manifest, but the locale does not carry it')
    for k, t in texts.items():
        if t.pieces == base[k].pieces:
            why = 'left in English (the same text as the base locale)'
        elif ranges is not None and not in_script(written_text(t), ranges):
            why = f'holds no {script} character'
        else:
            why = None
        if why and k not in listed:
            fail(file, k, f'untranslated: {why}; translate it or list it as untranslated in the manifest')
        if not why and k in listed:
            fail(file, k, 'listed as untranslated in the manifest, but it is translated')


def expected_keys(manifest, coverage, base_order, file):
    key_sets = manifest.get('keySets', {})
    include = coverage.get('include')
    rule = key_sets.get(include)
    if rule is None:
        fail(file, '', f'the manifest documents no key set "{include}"')
    sections = rule['sections']
    keys = [k for k in base_order if sections == '*' or k.split('.')[0] in sections]
    for extra in (rule, coverage):
        minus = extra.get('minus', [])
        for k in minus:
            if k not in base_order:
                fail(file, k, 'documented key set names a key the base locale lacks')
        keys = [k for k in keys if k not in minus]
    for k in coverage.get("plus", []):
        if k not in base_order:
            fail(file, k, 'documented key set names a key the base locale lacks')
        if k not in keys:
            keys.append(k)
    return set(keys)


# ---- C++ output ----

def cpp_string(s):
    out = ['u"']
    for ch in s:
        c = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == '\\':
            out.append('\\\\')
        elif ch == '?':
            out.append('\\?')  # no trigraphs
        elif c < 0x20 or c == 0x7f:
            out.append('\\%03o' % c)
        elif c < 0x7f:
            out.append(ch)
        elif c <= 0xffff:
            out.append('\\u%04X' % c)
        else:
            out.append('\\U%08X' % c)
    out.append('"')
    return ''.join(out)


class Section:
    def __init__(self, path):
        self.path = path
        self.children = []  # sub-section paths
        self.keys = []      # key paths

    @property
    def name(self):
        return self.path.split('.')[-1]

    @property
    def class_name(self):
        return 'Translations' + ''.join(upper_first(p) for p in self.path.split('.')) + 'En'


def build_sections(base_order, base_sections, untyped):
    sections = OrderedDict()
    for s in base_sections:
        sections[s] = Section(s)
    roots = []
    for s in base_sections:
        if '.' in s:
            sections[s.rsplit('.', 1)[0]].children.append(s)
        else:
            roots.append(s)
    for k in base_order:
        sections[k.rsplit('.', 1)[0]].keys.append(k)

    def is_typed(path):
        parts = path.split('.')
        return not any('.'.join(parts[:i]) in untyped for i in range(1, len(parts) + 1))
    return sections, roots, is_typed


def header_keys(base_order, base):
    lines = ['// Generated from the locale files; do not edit.', '#pragma once', '', '#include <QtGlobal>', '',
             'namespace zindle {', '', '// Every text key of the tree, in the order of the base locale.',
             'enum class TextKey : quint16 {']
    for k in base_order:
        lines.append(f'    {enum_name(k)},')
    lines += ['};', '', f'inline constexpr int textKeyCount = {len(base_order)};', '', '} // namespace zindle', '']
    return '\n'.join(lines)


def args_struct(key, t):
    return upper_first(key.split('.')[-1]) + 'Args'


def header_translations(sections, roots, is_typed, base, locales):
    out = ['// Generated from the locale files; do not edit.', '#pragma once', '',
           '#include "core/localization/text_tree.h"', '', '#include <memory>', '', 'namespace zindle {', '',
           'class Translations;', '']

    emitted = []

    def emit_class(path):
        sec = sections[path]
        for c in sec.children:
            if is_typed(c):
                emit_class(c)
        cls = sec.class_name
        body = [f'// The texts of "{path}".', f'class {cls}', '{', 'public:',
                f'    explicit {cls}(const Translations& root);', f'    ~{cls}();',
                f'    {cls}(const {cls}&) = delete;', f'    {cls}& operator=(const {cls}&) = delete;', '']
        for c in sec.children:
            if is_typed(c):
                sub = sections[c]
                body.append(f'    [[nodiscard]] const {sub.class_name}& {member_name(sub.name)}() const;')
        for k in sec.keys:
            t = base[k]
            name = member_name(k.split('.')[-1])
            if t.rich:
                s = args_struct(k, t)
                members = ' '.join(f'LinkBuilder {member_name(n)};' for n in t.links())
                body.append(f'    struct {s} {{ {members} }};')
                body.append(f'    [[nodiscard]] RichText {name}(const {s}& args) const;')
            elif t.params():
                s = args_struct(k, t)
                members = ' '.join(f'TextArg {member_name(n)};' for n in t.params())
                body.append(f'    struct {s} {{ {members} }};')
                body.append(f'    [[nodiscard]] QString {name}(const {s}& args) const;')
            else:
                body.append(f'    [[nodiscard]] QString {name}() const;')
        body += ['', 'private:', '    const Translations& m_root;']
        for c in sec.children:
            if is_typed(c):
                sub = sections[c]
                body.append(f'    mutable std::unique_ptr<{sub.class_name}> m_{sub.name};')
        body += ['};', '']
        out.extend(body)
        emitted.append(path)

    for r in roots:
        if is_typed(r):
            emit_class(r)

    out += ['// The English tree, and the base of every other locale\'s tree: a key that a locale does not carry',
            '// answers in English. Sections are created on first read and kept for the life of the tree.',
            'class Translations : public TextTree', '{', 'public:',
            '    // A new English tree.', '    static std::shared_ptr<const Translations> build();',
            '    ~Translations() override;', '']
    for r in roots:
        if is_typed(r):
            out.append(f'    [[nodiscard]] const {sections[r].class_name}& {member_name(r)}() const;')
    out += ['', 'protected:', '    Translations(AppLocale locale, const TextEntry* ownTable);', '', 'private:']
    for r in roots:
        if is_typed(r):
            out.append(f'    mutable std::unique_ptr<{sections[r].class_name}> m_{r};')
    out += ['};', '']
    for loc in locales:
        if loc['appLocale'] == 'en':
            continue
        cls = 'Translations' + loc['suffix']
        out += [f'class {cls} final : public Translations', '{', 'public:',
                f'    static std::shared_ptr<const {cls}> build();', '', 'private:', f'    {cls}();', '};', '']
    out += ['// The tree of a locale, built anew.',
            'std::shared_ptr<const Translations> buildTranslations(AppLocale locale);', '',
            '} // namespace zindle', '']
    return '\n'.join(out), emitted


def source_translations(sections, roots, emitted, is_typed, base, locales):
    out = ['// Generated from the locale files; do not edit.', '#include "gen/translations.h"', '',
           'namespace zindle {', '',
           'namespace detail {']
    for loc in locales:
        out.append(f'extern const TextEntry* const textTable{loc["suffix"]};')
    out += ['} // namespace detail', '']
    for path in emitted:
        sec = sections[path]
        cls = sec.class_name
        out += [f'{cls}::{cls}(const Translations& root) : m_root(root) {{}}', f'{cls}::~{cls}() = default;']
        for c in sec.children:
            if is_typed(c):
                sub = sections[c]
                n = member_name(sub.name)
                out += [f'const {sub.class_name}& {cls}::{n}() const', '{', f'    if (!m_{sub.name})',
                        f'        m_{sub.name} = std::make_unique<{sub.class_name}>(m_root);',
                        f'    return *m_{sub.name};', '}']
        for k in sec.keys:
            t = base[k]
            name = member_name(k.split('.')[-1])
            e = f'TextKey::{enum_name(k)}'
            if t.rich:
                s = args_struct(k, t)
                vals = ', '.join(f'args.{member_name(n)}' for n in t.links())
                out += [f'RichText {cls}::{name}(const {s}& args) const', '{',
                        f'    const LinkBuilder builders[] = {{{vals}}};',
                        f'    return m_root.rich({e}, builders);', '}']
            elif t.params():
                s = args_struct(k, t)
                vals = ', '.join(f'args.{member_name(n)}' for n in t.params())
                out += [f'QString {cls}::{name}(const {s}& args) const', '{',
                        f'    const TextArg values[] = {{{vals}}};',
                        f'    return m_root.format({e}, values);', '}']
            else:
                out += [f'QString {cls}::{name}() const', '{', f'    return m_root.text({e});', '}']
        out.append('')
    out += ['Translations::Translations(AppLocale locale, const TextEntry* ownTable) : TextTree(locale, ownTable) {}',
            'Translations::~Translations() = default;', '',
            'std::shared_ptr<const Translations> Translations::build()', '{',
            '    return std::shared_ptr<const Translations>(new Translations(AppLocale::en, nullptr));', '}', '']
    for r in roots:
        if is_typed(r):
            c = sections[r].class_name
            out += [f'const {c}& Translations::{member_name(r)}() const', '{', f'    if (!m_{r})',
                    f'        m_{r} = std::make_unique<{c}>(*this);', f'    return *m_{r};', '}']
    out.append('')
    for loc in locales:
        if loc['appLocale'] == 'en':
            continue
        cls = 'Translations' + loc['suffix']
        out += [f'{cls}::{cls}() : Translations(AppLocale::{loc["appLocale"]}, detail::textTable{loc["suffix"]}) {{}}',
                f'std::shared_ptr<const {cls}> {cls}::build()', '{',
                f'    return std::shared_ptr<const {cls}>(new {cls}());', '}', '']
    out += ['std::shared_ptr<const Translations> buildTranslations(AppLocale locale)', '{', '    switch (locale) {']
    for loc in locales:
        cls = 'Translations' + (loc['suffix'] if loc['appLocale'] != 'en' else '')
        out += [f'    case AppLocale::{loc["appLocale"]}:', f'        return {cls}::build();']
    out += ['    }', '    return Translations::build();', '}', '', '} // namespace zindle', '']
    return '\n'.join(out)


def source_tables(base_order, base, is_typed, locales, loaded):
    index = {k: i for i, k in enumerate(base_order)}
    out = ['// Generated from the locale files; do not edit.', '#include "core/localization/text_tree.h"', '',
           '#include <array>', '', 'namespace zindle {', '', 'namespace {', '']

    def pieces_cpp(t):
        items = []
        for p in t.pieces:
            if p[0] == 'lit':
                items.append(f'{{TextPieceKind::Literal, 0, -1, {cpp_string(p[1])}}}')
            elif p[0] == 'param':
                items.append(f'{{TextPieceKind::Parameter, {base[cur].params().index(p[1])}, -1, {{}}}}')
            elif p[0] == 'ref':
                items.append(f'{{TextPieceKind::Reference, {index[p[1]]}, -1, {{}}}}')
            else:
                label = p[2]
                link = base[cur].links().index(p[1])
                # A label's reference, if any, is its last piece: the literal text before it is its prefix.
                ref = index[label[-1][1]] if label and label[-1][0] == 'ref' else -1
                text = ''.join(q[1] for q in label if q[0] == 'lit')
                items.append(f'{{TextPieceKind::Link, {link}, {ref}, {cpp_string(text) if text else "{}"}}}')
        return items

    # key metadata
    for k in base_order:
        t = base[k]
        names = t.links() if t.rich else t.params()
        if names:
            out.append(f'constexpr QStringView names_{enum_name(k)}[] = {{{", ".join(cpp_string(n) for n in names)}}};')
    out.append('')
    out.append(f'constexpr std::array<TextKeyInfo, {len(base_order)}> keyInfos{{{{')
    for k in base_order:
        t = base[k]
        kind = 'Rich' if t.rich else ('Parameterised' if t.params() else 'Plain')
        names = f'names_{enum_name(k)}' if (t.links() if t.rich else t.params()) else '{}'
        typed = 'true' if is_typed(k.rsplit('.', 1)[0]) else 'false'
        out.append(f'    {{{cpp_string(k)}, TextKind::{kind}, {typed}, {names}}},')
    out += ['}};', '']
    by_path = sorted(range(len(base_order)), key=lambda i: base_order[i])
    out.append(f'constexpr std::array<quint16, {len(base_order)}> keysByPath{{{{')
    for i in range(0, len(by_path), 16):
        out.append('    ' + ', '.join(str(x) for x in by_path[i:i + 16]) + ',')
    out += ['}};', '']

    for loc in locales:
        texts = loaded.get(loc['file'])
        suffix = loc['suffix']
        if texts is None:
            continue
        entries = []
        for k in base_order:
            t = texts.get(k)
            if t is None:
                entries.append('{nullptr, 0}')
                continue
            cur = k
            name = f'p{suffix}_{enum_name(k)}'
            items = pieces_cpp(t)
            out.append(f'constexpr TextPiece {name}[] = {{{", ".join(items)}}};')
            entries.append(f'{{{name}, {len(items)}}}')
        out.append(f'constexpr std::array<TextEntry, {len(base_order)}> table{suffix}{{{{')
        for e in entries:
            out.append(f'    {e},')
        out += ['}};', '']
    out += ['} // namespace', '', 'namespace detail {']
    for loc in locales:
        ptr = f'table{loc["suffix"]}.data()' if loc['file'] in loaded else 'nullptr'
        out.append(f'extern const TextEntry* const textTable{loc["suffix"]} = {ptr};')
    base_suffix = next(l['suffix'] for l in locales if l['file'] in loaded and loaded[l['file']] is base)
    out += [f'extern const TextEntry* const baseTextTable = table{base_suffix}.data();',
            'extern const TextKeyInfo* const textKeyInfos = keyInfos.data();',
            'extern const quint16* const textKeysByPath = keysByPath.data();', '} // namespace detail', '',
            '} // namespace zindle', '']
    return '\n'.join(out)


def generate(manifest_path, out_dir, locales_dir=None):
    manifest = load_json(manifest_path)
    i18n = os.path.dirname(os.path.abspath(manifest_path))
    locales = manifest['locales']
    base_entry = next((l for l in locales if l['appLocale'] == manifest['base']), None)
    if base_entry is None:
        fail(manifest_path, '', 'no entry for the base locale')
    base_file = os.path.join(i18n, base_entry['file'])
    if not os.path.exists(base_file):
        fail(base_file, '', 'the base locale file is missing')
    base, base_sections = load_locale(base_file)
    base_order = list(base.keys())
    check_refs(base_file, base, base)
    untyped = set(manifest.get('untyped', []))
    for u in untyped:
        if u not in base_sections:
            fail(manifest_path, u, 'untyped path is no section of the base locale')
    sections, roots, is_typed = build_sections(base_order, base_sections, untyped)
    seen = {}
    for k in base_order:
        n = enum_name(k)
        if n in seen:
            fail(base_file, k, f'clashes with "{seen[n]}" in C++')
        seen[n] = k

    loaded = {base_entry['file']: base}
    for loc in locales:
        if loc is base_entry:
            continue
        file = os.path.join(locales_dir or i18n, loc['file'])
        if not os.path.exists(file):
            if loc.get('required'):
                fail(file, '', 'the file of a required locale is missing (its texts would all be English)')
            continue
        texts, _ = load_locale(file)
        check_against_base(file, texts, base)
        check_refs(file, texts, base)
        if 'keys' not in loc:
            fail(file, '', 'the manifest documents no key set for this locale')
        want = expected_keys(manifest, loc['keys'], base_order, file)
        for k in base_order:
            if k in want and k not in texts:
                fail(file, k, 'missing key (the documented key set holds it)')
            if k in texts and k not in want:
                fail(file, k, 'key outside the documented key set')
        if texts.get('general.appTitle') is not None and ''.join(
                p[1] for p in texts['general.appTitle'].pieces) != ''.join(p[1] for p in base['general.appTitle'].pieces):
            fail(file, 'general.appTitle', 'the product name is the same in every locale')
        check_translated(file, manifest_path, loc, texts, base)
        loaded[loc['file']] = texts

    header_t, emitted = header_translations(sections, roots, is_typed, base, locales)
    files = {
        'text_keys.h': header_keys(base_order, base),
        'translations.h': header_t,
        'translations.cpp': source_translations(sections, roots, emitted, is_typed, base, locales),
        'text_tables.cpp': source_tables(base_order, base, is_typed, locales, loaded),
    }
    gen = os.path.join(out_dir, 'gen')
    os.makedirs(gen, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(gen, name)
        old = None
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                old = f.read()
        if old != text:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)


def main():
    ap = argparse.ArgumentParser(description='Generates the C++ text trees from the locale files.')
    ap.add_argument('--manifest', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--locales-dir', help='where the locale files other than the base one are read from')
    args = ap.parse_args()
    try:
        generate(args.manifest, args.out, args.locales_dir)
    except GenError as e:
        print(f'error: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
