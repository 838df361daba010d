#!/usr/bin/python3
"""Every text the README quotes as the programs' own is one of the
programs' own: the messages of its troubleshooting table, the lines of
its examples of kestrovecfg (check's findings and sums, its sentences on
standard error), and the sentences it quotes in its prose. Each must be a
text of the texts' homes (registry/Texts.cpp, check's cfg/Findings.cpp,
the events' res/messages.mc), where %s, %d and the like stand for
anything.

Usage: readme_texts_test.py --source DIR
"""

import argparse
import os
import re
import sys

HOMES = ['registry/Texts.cpp', 'cfg/Findings.cpp']
# Quoted in the README, and not Kestrove's: Windows Installer's own message.
NOT_OURS = {'A newer version of Kestrove is already installed.'}
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
ESCAPES = {'n': '\n', 'r': '\r', 't': '\t', '\\': '\\', '"': '"', "'": "'"}


def unescape(text):
    return re.sub(r'\\(.)', lambda m: ESCAPES.get(m.group(1), m.group(1)), text)


def home_texts(source):
    """The string literals of the homes, adjacent ones joined as C joins them."""
    texts = []
    for home in HOMES:
        with open(os.path.join(source, home), encoding='utf-8') as f:
            code = f.read()
        code = re.sub(r'//[^\n]*', '', code)
        code = re.sub(r'#\s*(include|define)[^\n]*', '', code)
        # Literals separated only by blanks and line ends are one.
        for run in re.finditer(r'(?:"(?:[^"\\]|\\.)*"\s*)+', code):
            texts.append(unescape(''.join(LITERAL.findall(run.group(0)))))
    with open(os.path.join(source, 'res/messages.mc'), encoding='utf-8') as f:
        for block in re.findall(r'Language=English\n(.*?)\n\.\n', f.read(), re.S):
            texts.append(re.sub(r'%\d', '%s', block))
    return texts


def pattern(text):
    """A text of a home as a pattern: its formats stand for anything."""
    parts = re.split(r'(%l?[sdu]|%ls|SETTINGS_KEY_PATH)', text)
    out = ''
    for part in parts:
        if re.fullmatch(r'%l?[sdu]|%ls', part):
            out += '.+?'
        else:
            out += re.escape(part)
    return re.compile(out, re.S)


def quoted(readme):
    """What the README quotes as the programs' own, each with its line."""
    found = []
    lines = readme.split('\n')
    in_table = False
    paragraph, start = [], 0

    def end_paragraph():
        text = ' '.join(paragraph)
        for sentence in re.findall(r'"([A-Z][^"]*[.])"', text):
            if sentence not in NOT_OURS:
                found.append((start, sentence, 'whole'))
        paragraph.clear()

    for n, line in enumerate(lines, 1):
        if line.startswith('| Message | Shown by |'):
            in_table = True
            continue
        if in_table:
            if not line.startswith('|'):
                in_table = False
            elif not line.startswith('|---'):
                found.append((n, line.split('|')[1].strip().replace('<br>', '\n'), 'whole'))
        code = line.startswith('    ')
        text = line.strip()
        if code and re.match(r'(ok|warn|fail) [^:]+: ', text):
            found.append((n, text.split(': ', 1)[1], 'whole'))
        elif code and re.match(r'\d+ failed, \d+ warnings: ', text):
            found.append((n, text, 'whole'))
        elif code and text.startswith('kestrovecfg: '):
            found.append((n, text[len('kestrovecfg: '):], 'start'))
        # Prose: a paragraph's lines, a quotation may run over several.
        if code or not text or line.startswith('|') or line.startswith('#'):
            end_paragraph()
        else:
            if not paragraph:
                start = n
            paragraph.append(re.sub(r'^(- |\d+\. )', '', text))
    end_paragraph()
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    args = parser.parse_args()
    patterns = [pattern(text) for text in home_texts(args.source)]
    with open(os.path.join(args.source, 'README.md'), encoding='utf-8') as f:
        readme = f.read()
    # The key path of a text built from it.
    readme = readme.replace('Key = Software\\Halvenmark\\Kestrove', 'Key = SETTINGS_KEY_PATH')
    patterns.append(pattern('Error setting registry values.\nKey = SETTINGS_KEY_PATH'))

    faults = []
    texts = quoted(readme)
    raw = home_texts(args.source)
    for n, text, how in texts:
        if how == 'start':
            ok = any(home.match(text) for home in patterns)
        elif ' ... ' in text:
            # Words left out: the rest in its order, in one text.
            pieces = text.split(' ... ')
            ok = any(re.search('.*'.join(re.escape(piece) for piece in pieces), home, re.S) for home in raw)
        else:
            ok = any(home.fullmatch(text) for home in patterns)
        if not ok:
            faults.append('README.md:%d quotes "%s", which is no text of %s or the events' % (n, text, ', '.join(HOMES)))
    for fault in faults:
        print(fault)
    print('%d texts quoted in the README: %s' % (len(texts), "all the programs' own" if not faults
                                                 else '%d not' % len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
