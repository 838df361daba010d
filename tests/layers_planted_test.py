#!/usr/bin/python3
"""The layer rule (layers_test.py) fails on what it is there to find: each
case plants one fault in a scratch copy of the product's sources and of the
build's objects, compiles again the sources it changed or added as the build
compiled them (a new source as the build compiles one beside it), and runs
the rule on the copy, which must fail and say so. The copy as it is must
pass, or the copy itself would be what fails.

Usage: layers_planted_test.py --source DIR --build DIR --nm NM
"""

import concurrent.futures
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True      # nothing of the run left in the sources
import layers_test  # noqa: E402

RULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'layers_test.py')
LANES = 2

# A header far over the limit, in a subfolder of registry/ that uses cfg/.
EXTRA_HEADER = ('#pragma once\n#include "../../cfg/Report.h"\n' + '//\n' * layers_test.LONGEST_FILE +
                'int ExtraExitCode();\n')
EXTRA_SOURCE = '#include "Extra.h"\nint ExtraExitCode() { CReport report; report.Ended(0, ""); return 0; }\n'

# Each case: its name, what is appended to which file (a file that is not
# there is made with it), the sources compiled again, and what the rule must
# say (nothing: it must pass). The copy's build folder lies two folders down
# in its sources, as build/x86_64 does: "../../../" leads from its generated
# headers to the sources.
CASES = [
    ('the copy as it is', {}, [], []),
    ('an inline function of registry/Results.h that calls what cfg/Report.cpp defines, called from cfg/Show.cpp',
     {'cfg/Report.cpp': 'LPCSTR ReportPrefix() { return "kestrovecfg: "; }\n',
      'registry/Results.h': 'LPCSTR ReportPrefix();\ninline LPCSTR ReadPrefix() { return ReportPrefix(); }\n',
      'cfg/Show.cpp': '#include "../registry/Results.h"\nint ShowPrefixLength() { return lstrlenA(ReadPrefix()); }\n'},
     ['cfg/Report.cpp', 'cfg/Show.cpp'],
     ['registry may not use cfg: registry/Results.h: ReadPrefix() uses ReportPrefix()',
      'registry/Results.h declares ReportPrefix, which cfg/Report defines']),
    ('extern "C" declarations in registry/Results.h of what cfg/Report.cpp defines',
     {'cfg/Report.cpp': 'extern "C" LPCSTR ReportPrefixC() { return "kestrovecfg: "; }\n'
                        'extern "C" { int g_nReportsC = 0; }\n',
      'registry/Results.h': 'namespace Planted { extern "C" LPCSTR ReportPrefixC(); }\n'
                            'extern "C" int g_nReportsC;\n'},
     ['cfg/Report.cpp'],
     ['registry/Results.h declares ReportPrefixC, which cfg/Report defines',
      'registry/Results.h declares g_nReportsC, which cfg/Report defines']),
    ('a static data member declared in registry/Results.h and defined in cfg/Report.cpp',
     {'cfg/Report.cpp': 'int CReadTally::s_nReads = 0;\n',
      'registry/Results.h': 'struct CReadTally { static int s_nReads; };\n'},
     ['cfg/Report.cpp'],
     ['registry/Results.h declares CReadTally::s_nReads, which cfg/Report defines']),
    ('an include in a source that names no file',
     {'registry/Names.cpp': '#include "Gone.h"\n'}, [],
     ['registry/Names.cpp includes "Gone.h", which is no file of the product nor of the build']),
    ('an include in a header that names no file',
     {'registry/Problems.h': '#include "../framework/base/Gone.h"\n'}, [],
     ['registry/Problems.h includes "../framework/base/Gone.h", which is no file of the product nor of the build',
      'the headers do not compile']),
    ('"../../../cfg/Report.h" included in account/, found through the generated headers\' folder',
     {'account/LastStart.cpp': '#include "../../../cfg/Report.h"\n'}, [],
     ['account may not use cfg: account/LastStart.cpp includes "../../../cfg/Report.h"']),
    ('<../../../cfg/Report.h> included in eventlog/, found through the generated headers\' folder',
     {'eventlog/EventLog.cpp': '#include <../../../cfg/Report.h>\n'}, [],
     ['eventlog may not use cfg: eventlog/EventLog.cpp includes <../../../cfg/Report.h>']),
    ('an include in registry/ by a macro that names cfg/Report.h',
     {'registry/Names.cpp': '#define PLANTED_REPORT "../cfg/Report.h"\n#include PLANTED_REPORT\n'}, [],
     ['registry/Names.cpp includes PLANTED_REPORT, a name the rule cannot follow']),
    ('one inline function written in sources of two folders',
     {'registry/Names.cpp': '__attribute__((noinline)) inline int Twice(int n) { return 2 * n; }\n'
                            'int NamesTwice(int n) { return Twice(n); }\n',
      'cfg/Show.cpp': '__attribute__((noinline)) inline int Twice(int n) { return 2 * n; }\n'
                      'int ShowTwice(int n) { return Twice(n); }\n'},
     ['registry/Names.cpp', 'cfg/Show.cpp'],
     ['Twice(int) is defined by cfg/Show and registry/Names and is the code of no one header']),
    ('a new subfolder registry/extra/ that uses cfg/, with a header over the limit',
     {'registry/extra/Extra.h': EXTRA_HEADER, 'registry/extra/Extra.cpp': EXTRA_SOURCE},
     ['registry/extra/Extra.cpp'],
     ['registry/extra/Extra.h has %d lines, more than %d' % (EXTRA_HEADER.count('\n'), layers_test.LONGEST_FILE),
      'registry may not use cfg: registry/extra/Extra.h includes "../../cfg/Report.h"',
      'registry may not use cfg: registry/extra/Extra uses CReport::Ended(int, char const*)']),
    ('a new folder in framework/ that the table does not name',
     {'framework/extra/Extra.h': '#pragma once\nint ExtraTwice(int n);\n',
      'framework/extra/Extra.cpp': '#include "Extra.h"\nint ExtraTwice(int n) { return 2 * n; }\n'},
     ['framework/extra/Extra.cpp'],
     ['framework/extra/Extra.h lies in no folder of the layer table',
      'framework/extra/Extra.cpp lies in no folder of the layer table',
      'framework/extra/Extra.cpp is built, and lies in no folder of the layer table']),
]


def copy(source, build, work):
    """A copy of the product's folders and of the build's objects, two folders down in the copied sources;
    compile_commands.json and the compiler's response files name the copy."""
    copied_source = os.path.join(work, 'source')
    copied_build = os.path.join(copied_source, 'build', os.path.basename(build))
    for folder in layers_test.TOP:
        shutil.copytree(os.path.join(source, folder), os.path.join(copied_source, folder))
    for folder in ('CMakeFiles', 'generated'):
        shutil.copytree(os.path.join(build, folder), os.path.join(copied_build, folder))

    def rename(path):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        # The build folder may lie in the source folder: its name goes first.
        for real, copied in ((build, copied_build), (source, copied_source)):
            text = text.replace(json.dumps(real)[1:-1], json.dumps(copied)[1:-1])
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)

    shutil.copyfile(os.path.join(build, 'compile_commands.json'), os.path.join(copied_build, 'compile_commands.json'))
    rename(os.path.join(copied_build, 'compile_commands.json'))
    for directory, _, names in os.walk(os.path.join(copied_build, 'CMakeFiles')):
        for name in names:
            if name.endswith('.rsp'):
                rename(os.path.join(directory, name))
    return copied_source, copied_build


def built(source, build):
    """{source path: entry} of compile_commands.json."""
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        return {os.path.relpath(entry['file'], source): entry for entry in json.load(f)}


def add_command(source, build, path):
    """A source the build never compiled gets the command of the product's source nearest it, as CMake
    would give it."""
    entries = list(built(source, build).items())

    def nearness(item):
        other, _ = item
        return -1 if other.startswith(('..', 'tests/')) else len(
            os.path.commonpath([os.path.dirname(other), os.path.dirname(path)]))

    other, nearest = max(entries, key=nearness)
    entry = dict(nearest, file=os.path.join(source, path), command=nearest['command'].replace(other, path))
    with open(os.path.join(build, 'compile_commands.json'), 'w', encoding='utf-8') as f:
        json.dump([e for _, e in entries] + [entry], f, indent=2)


def plant(source, build, appended, recompiled):
    for path, text in appended.items():
        target = os.path.join(source, path)
        if os.path.exists(target):
            text = '\n' + text
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'a', encoding='utf-8') as f:
            f.write(text)
    for path in recompiled:
        if path not in built(source, build):
            add_command(source, build, path)
    commands = built(source, build)
    compilers = []
    for path in recompiled:
        arguments, directory, obj = layers_test.command_of(commands[path])
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        compilers.append(subprocess.Popen(arguments, cwd=directory))
    if any(compiler.wait() for compiler in compilers):
        raise RuntimeError('a planted source does not compile')


def run(case, source, build, nm, places, cache):
    """What the rule says of one case: (wrong, its lines of the report)."""
    name, appended, recompiled, says = case
    scratch = places.get()
    try:
        shutil.rmtree(scratch, ignore_errors=True)
        copied_source, copied_build = copy(source, build, scratch)
        plant(copied_source, copied_build, appended, recompiled)
        rule = subprocess.run([sys.executable, RULE, '--source', copied_source, '--build', copied_build,
                               '--nm', nm, '--cache', cache], capture_output=True, text=True)
    finally:
        places.put(scratch)
    missing = [text for text in says if text not in rule.stdout]
    if (rule.returncode != 0) == bool(says) and not missing:
        return False, ['ok   %s' % name]
    return True, (['FAIL %s: the rule %s' % (name, 'failed' if rule.returncode else 'passed')] +
                  ['     without saying: ' + text for text in missing] +
                  ['     ' + (rule.stdout + rule.stderr).strip().replace('\n', '\n     ')])


def main():
    args = layers_test.arguments()
    with tempfile.TemporaryDirectory() as work:
        # Two cases at a time, each copy at one of two places, so that the headers' compiled record of
        # one case serves the next at that place whose headers are the same.
        places = queue.Queue()
        for lane in range(LANES):
            places.put(os.path.join(work, 'copy%d' % lane))
        with concurrent.futures.ThreadPoolExecutor(LANES) as pool:
            results = list(pool.map(lambda case: run(case, args.source, args.build, args.nm, places,
                                                     os.path.join(work, 'cache')), CASES))
    for _, lines in results:
        print('\n'.join(lines))
    failed = sum(wrong for wrong, _ in results)
    print('%d cases, %d of them wrong' % (len(CASES), failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
