#!/usr/bin/python3
"""The layer rule (layers_test.py) fails on what it is there to find: each
case plants one fault in a scratch copy of the product's sources and of the
build's objects, compiles again the sources it changed as the build compiled
them, and runs the rule on the copy, which must fail and say so. The copy as
it is must pass, or the copy itself would be what fails.

Usage: layers_planted_test.py --source DIR --build DIR --nm NM
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import layers_test

RULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'layers_test.py')

# Each case: its name, what is appended to which file, the sources compiled
# again, and what the rule must say (nothing: it must pass).
CASES = [
    ('the copy as it is', {}, [], []),
    ('an inline function of registry/Results.h that calls what cfg/Report.cpp defines, called from cfg/Show.cpp',
     {'cfg/Report.cpp': 'LPCSTR ReportPrefix() { return "kestrovecfg: "; }\n',
      'registry/Results.h': 'LPCSTR ReportPrefix();\ninline LPCSTR ReadPrefix() { return ReportPrefix(); }\n',
      'cfg/Show.cpp': '#include "../registry/Results.h"\nint ShowPrefixLength() { return lstrlenA(ReadPrefix()); }\n'},
     ['cfg/Report.cpp', 'cfg/Show.cpp'],
     ['registry may not use cfg: registry/Results.h: ReadPrefix() uses ReportPrefix()',
      'registry/Results.h declares ReportPrefix, which cfg/Report defines']),
    ('an include in a source that names no file',
     {'registry/Names.cpp': '#include "Gone.h"\n'}, [],
     ['registry/Names.cpp includes "Gone.h", which is no file of the product nor of the build']),
    ('an include in a header that names no file',
     {'registry/Problems.h': '#include "../framework/base/Gone.h"\n'}, [],
     ['registry/Problems.h includes "../framework/base/Gone.h", which is no file of the product nor of the build',
      'the headers do not compile']),
    ('one inline function written in sources of two folders',
     {'registry/Names.cpp': '__attribute__((noinline)) inline int Twice(int n) { return 2 * n; }\n'
                            'int NamesTwice(int n) { return Twice(n); }\n',
      'cfg/Show.cpp': '__attribute__((noinline)) inline int Twice(int n) { return 2 * n; }\n'
                      'int ShowTwice(int n) { return Twice(n); }\n'},
     ['registry/Names.cpp', 'cfg/Show.cpp'],
     ['Twice(int) is defined by cfg/Show and registry/Names and is the code of no one header']),
]


def copy(source, build, work):
    """A copy of the product's folders and of the build's objects, compile_commands.json naming the copy."""
    copied_source, copied_build = os.path.join(work, 'source'), os.path.join(work, 'build')
    for folder in layers_test.ALLOWED:
        shutil.copytree(os.path.join(source, folder), os.path.join(copied_source, folder))
    for folder in ('CMakeFiles', 'generated'):
        shutil.copytree(os.path.join(build, folder), os.path.join(copied_build, folder))
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        text = f.read()
    # The build folder lies in the source folder: its name goes first.
    text = text.replace(json.dumps(build)[1:-1], json.dumps(copied_build)[1:-1])
    text = text.replace(json.dumps(source)[1:-1], json.dumps(copied_source)[1:-1])
    with open(os.path.join(copied_build, 'compile_commands.json'), 'w', encoding='utf-8') as f:
        f.write(text)
    return copied_source, copied_build


def plant(source, build, appended, recompiled):
    for path, text in appended.items():
        with open(os.path.join(source, path), 'a', encoding='utf-8') as f:
            f.write('\n' + text)
    commands = layers_test.compile_commands(source, build)
    for path in recompiled:
        arguments, directory, _ = commands[path]
        subprocess.run(arguments, cwd=directory, check=True)


def main():
    args = layers_test.arguments()
    source, build = args.source, args.build

    failed = 0
    for name, appended, recompiled, says in CASES:
        with tempfile.TemporaryDirectory() as work:
            copied_source, copied_build = copy(source, build, work)
            plant(copied_source, copied_build, appended, recompiled)
            rule = subprocess.run([sys.executable, RULE, '--source', copied_source, '--build', copied_build,
                                   '--nm', args.nm], capture_output=True, text=True)
        missing = [text for text in says if text not in rule.stdout]
        if (rule.returncode != 0) != bool(says) or missing:
            failed += 1
            print('FAIL %s: the rule %s' % (name, 'failed' if rule.returncode else 'passed'))
            for text in missing:
                print('     without saying: ' + text)
            print('     ' + rule.stdout.strip().replace('\n', '\n     '))
        else:
            print('ok   %s' % name)
    print('%d cases, %d of them wrong' % (len(CASES), failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
