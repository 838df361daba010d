#!/usr/bin/python3
"""The product's files as a reader meets them: no circle of units anywhere,
each folder using only the folders below it, and no file over 500 lines.

A unit is a header and its source (cfg/Report.h with cfg/Report.cpp). One
unit uses another when one of its files includes the other's header, or when
its object calls a function (or reads data) that the other's object defines,
as the linker sees it in the objects the build made.

Usage: layers_test.py --source DIR --build DIR --nm NM
"""

import argparse
import os
import re
import subprocess
import sys

# What each folder may use besides itself; tests and tools may use anything.
ALLOWED = {
    'framework/base': set(),
    'framework/window': {'framework/base'},
    'registry': {'framework/base'},
    'account': {'registry', 'framework/base'},
    'eventlog': {'account', 'registry', 'framework/base'},
    'road': {'eventlog', 'account', 'registry', 'framework/base'},
    'cfg': {'road', 'eventlog', 'account', 'registry', 'framework/base'},
    'setup': {'road', 'eventlog', 'account', 'registry', 'framework/window', 'framework/base', 'res'},
    'app': {'setup', 'road', 'eventlog', 'account', 'registry', 'framework/window', 'framework/base', 'res'},
    'res': set(),
}
LONGEST_FILE = 500
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(unit):
    return unit.rsplit('/', 1)[0]


def product_files(source):
    for folder in ALLOWED:
        path = os.path.join(source, folder)
        for name in sorted(os.listdir(path)):
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(folder, name)


def unit_of(path):
    return os.path.splitext(path)[0]


def include_arrows(source, files):
    arrows = set()
    for path in files:
        with open(os.path.join(source, path), encoding='utf-8') as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = os.path.normpath(os.path.join(os.path.dirname(path), included))
            # Generated headers (the events' IDs, the version) stand apart.
            if os.path.exists(os.path.join(source, target)):
                arrows.add((unit_of(path), unit_of(target), path + ' includes ' + included))
    return arrows


def symbols(nm, obj):
    output = subprocess.run([nm, obj], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == 'U':
            undefined.add(parts[1])
        elif len(parts) == 3 and parts[1] in 'TDRB':
            defined.add(parts[2])
    return defined, undefined


def call_arrows(source, build, nm):
    objects = {}
    for root, _, names in os.walk(os.path.join(build, 'CMakeFiles')):
        for name in names:
            if not name.endswith('.cpp.obj'):
                continue
            obj = os.path.join(root, name)
            # .../kestrove_cfg.dir/cfg/Check.cpp.obj: the source cfg/Check.cpp
            relative = os.path.relpath(obj, root[:root.index('.dir') + 4])
            unit = unit_of(relative[:-len('.obj')])
            # An object left by a source that is gone is no part of the product.
            if folder_of(unit) in ALLOWED and os.path.exists(os.path.join(source, relative[:-len('.obj')])):
                objects[unit] = symbols(nm, obj)
    definers = {}
    for unit, (defined, _) in objects.items():
        for symbol in defined:
            definers.setdefault(symbol, set()).add(unit)
    arrows = set()
    for unit, (_, undefined) in objects.items():
        for symbol in undefined:
            owners = definers.get(symbol, set())
            if len(owners) == 1:
                owner = next(iter(owners))
                if owner != unit:
                    arrows.add((unit, owner, unit + ' uses ' + symbol))
    return arrows, set(objects)


def circles(arrows):
    """Every strongly connected set of more than one unit (Tarjan)."""
    graph = {}
    for a, b, _ in arrows:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--nm', required=True)
    args = parser.parse_args()

    files = list(product_files(args.source))
    faults = []
    for path in files:
        with open(os.path.join(args.source, path), encoding='utf-8') as f:
            lines = sum(1 for _ in f)
        if lines > LONGEST_FILE:
            faults.append('%s has %d lines, more than %d' % (path, lines, LONGEST_FILE))

    arrows = include_arrows(args.source, files)
    calls, compiled = call_arrows(args.source, args.build, args.nm)
    if not compiled:
        faults.append('no objects of the product under %s: build it first' % args.build)
    arrows |= calls
    arrows = {(a, b, why) for a, b, why in arrows if a != b}

    for a, b, why in sorted(arrows):
        if folder_of(b) != folder_of(a) and folder_of(b) not in ALLOWED[folder_of(a)]:
            faults.append('%s may not use %s: %s' % (folder_of(a), folder_of(b), why))
    for group in circles(arrows):
        members = set(group)
        reasons = sorted(why for a, b, why in arrows if a in members and b in members)
        faults.append('a circle: %s\n    %s' % (' <-> '.join(group), '\n    '.join(reasons)))

    for fault in faults:
        print(fault)
    print('%d files, %d units, %d arrows: %s' % (len(files), len({unit_of(f) for f in files}), len(arrows),
                                              'as they should be' if not faults else '%d faults' % len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
