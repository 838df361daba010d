#!/usr/bin/python3
"""The product's files as a reader meets them: no circle of units anywhere,
each folder using only the folders below it, and no file over 500 lines.

A unit is a header and its source (cfg/Report.h with cfg/Report.cpp). One
unit uses another when one of its files includes the other's header, or when
its code calls a function (or reads data) that the other defines: as the
linker sees it in the objects the build made, and, for the code a header
holds (inline functions, members defined in the class), as the compiler
sees it in the product's headers compiled once more, every inline function
kept out of line. Every include must name a file; every function or datum
a header declares must be defined in that header's folder, if the product
defines it at all; a symbol that several objects define belongs to the one
header whose code it is, or is a fault.

Usage: layers_test.py --source DIR --build DIR --nm NM
  (DIR/compile_commands.json says how the build compiled each source)
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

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


def unit_of(path):
    return os.path.splitext(path)[0]


def product_files(source):
    for folder in ALLOWED:
        path = os.path.join(source, folder)
        for name in sorted(os.listdir(path)):
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(folder, name)


def expanded(arguments, directory):
    """The compiler's arguments with each @file replaced by the arguments it holds."""
    result = []
    for argument in arguments:
        if argument.startswith('@'):
            with open(os.path.join(directory, argument[1:]), encoding='utf-8') as f:
                result += expanded(shlex.split(f.read()), directory)
        else:
            result.append(argument)
    return result


def compile_commands(source, build):
    """{source path: (arguments, directory, object)} of the product's sources, as the build compiled them."""
    path = os.path.join(build, 'compile_commands.json')
    if not os.path.exists(path):
        return {}
    with open(path, encoding='utf-8') as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        path = os.path.relpath(os.path.join(entry['directory'], entry['file']), source)
        if folder_of(path) not in ALLOWED:
            continue
        arguments = expanded(entry.get('arguments') or shlex.split(entry['command']), entry['directory'])
        obj = arguments[arguments.index('-o') + 1]
        commands[path] = (arguments, entry['directory'], os.path.join(entry['directory'], obj))
    return commands


def include_dirs(commands):
    dirs = []
    for arguments, directory, _ in commands.values():
        for i, argument in enumerate(arguments):
            path = arguments[i + 1] if argument == '-I' else argument[2:] if argument.startswith('-I') else None
            if path and os.path.join(directory, path) not in dirs:
                dirs.append(os.path.join(directory, path))
    return dirs


def include_arrows(source, files, dirs, faults):
    arrows = set()
    for path in files:
        with open(os.path.join(source, path), encoding='utf-8') as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = os.path.normpath(os.path.join(os.path.dirname(path), included))
            if os.path.exists(os.path.join(source, target)):
                arrows.add((unit_of(path), unit_of(target), path + ' includes ' + included))
            # Generated headers (the events' IDs, the version) stand apart.
            elif not any(os.path.exists(os.path.join(d, included)) for d in dirs):
                faults.append('%s includes "%s", which is no file of the product nor of the build' % (path, included))
    return arrows


def object_symbols(nm, objects):
    """{object: (defined, used)}, from one run of nm over all of them."""
    output = subprocess.run([nm, '-A'] + objects, check=True, capture_output=True, text=True).stdout
    found = {obj: (set(), set()) for obj in objects}
    for line in output.splitlines():
        obj, _, rest = line.partition(':')
        parts = rest.split()
        # MinGW's .refptr.X is a pointer to X in the object that uses X, which nm lists as used too.
        if len(parts) == 2 and parts[0] == 'U':
            found[obj][1].add(parts[1])
        elif len(parts) == 3 and parts[1] in 'TDRB' and not parts[2].startswith('.refptr.'):
            found[obj][0].add(parts[2])
    return found


def demangled(nm, names):
    """{symbol: its C++ name}, by the c++filt of nm's binutils."""
    names = sorted(names)
    output = subprocess.run([nm[:-len('nm')] + 'c++filt'], input='\n'.join(names), check=True, capture_output=True,
                            text=True).stdout.splitlines()
    return dict(zip(names, output))


def without_groups(text, opening, closing):
    result, depth = '', 0
    for c in text:
        if c == opening:
            depth += 1
        elif c == closing and depth:
            depth -= 1
        elif not depth:
            result += c
    return result


OPERATOR = re.compile(r'\s*(new\s*\[\]|delete\s*\[\]|new\b|delete\b|\(\)|\[\]|[^\w\s(]+)')


def operator_name(rest):
    """'operator==' for what follows the word in 'operator==(CString const&, ...)'; 'operator cast' for a
    conversion."""
    symbol = OPERATOR.match(rest)
    return 'operator' + symbol.group(1).replace(' ', '') if symbol else 'operator cast'


def parameters(name):
    """The number of parameters a demangled function's name shows ('...' counts as one); None for data."""
    depth, group, end = 0, None, None
    for i, c in enumerate(name):
        if c in '(<':
            if depth == 0 and c == '(':
                group = i
            depth += 1
        elif c in ')>' and depth:
            depth -= 1
            if depth == 0 and c == ')':
                end = i
    if group is None or re.sub(r'\s*(const|volatile|&&|&)', '', name[end + 1:]):
        return None
    inside = name[group + 1:end].strip()
    return len(re.findall(',', without_groups(without_groups(inside, '(', ')'), '<', '>'))) + 1 if inside else 0


COMPANION = re.compile(r'^(vtable|typeinfo name|typeinfo|VTT|guard variable) for ')


def normalized(name):
    """A demangled name as a declaration names it, (name, number of parameters): no template arguments
    or return type; a class's vtable as the class."""
    name = COMPANION.sub('', name)
    count = parameters(name)
    operator = re.search(r'\boperator\b', name)
    if operator:
        head = name[:operator.start()]
        scope = '' if not head or head.endswith(' ') else without_groups(head, '<', '>').split()[-1]
        return scope + operator_name(name[operator.end():]), count
    name = without_groups(without_groups(name, '(', ')'), '<', '>').replace(' const', '')
    return (name.split()[-1] if name.split() else name), count


class Dump:
    """The compiler's own record of the headers' declarations (-fdump-lang-raw)."""

    def __init__(self, path, headers, source):
        self.nodes = {}
        with open(path, encoding='utf-8', errors='replace') as f:
            node = None
            for line in f:
                if line.startswith('@'):
                    number, kind, rest = (line.split(None, 2) + [''])[:3]
                    node = self.nodes[number] = [kind, rest]
                elif node is not None:
                    node[1] += line
        self.headers, self.source, self.lines = headers, source, {}
        self.declared = list(self.declarations())

    def field(self, number, name):
        match = re.search(r'\b' + name + r'\s*: (\S+)', self.nodes[number][1])
        return match.group(1) if match else None

    def identifier(self, number):
        match = re.search(r'strg: (.*?)\s+lngt:', self.nodes[number][1]) if number else None
        return match.group(1) if match else None

    def scope(self, number):
        """The qualified name of a scope; None when it is a function's."""
        parts = []
        while number and self.nodes[number][0] != 'translation_unit_decl':
            kind = self.nodes[number][0]
            if kind == 'namespace_decl':
                parts.append(self.identifier(self.field(number, 'name')))
                number = self.field(number, 'scpe')
            elif kind in ('record_type', 'union_type'):
                declaration = self.field(number, 'name')
                parts.append(self.identifier(self.field(declaration, 'name')))
                number = self.field(declaration, 'scpe')
            else:
                return None
        return '::'.join(reversed(parts))

    def declarations(self):
        """(header, (name, parameters), defined there) of every function, datum and class declared in a
        product header."""
        for number, (kind, text) in self.nodes.items():
            if kind not in ('function_decl', 'var_decl', 'type_decl'):
                continue
            where = re.search(r'\bsrcp: ([^:\s]+):(\d+)', text)
            if not where or where.group(1) not in self.headers or ' orig: ' in text:
                continue
            if kind == 'type_decl':
                record = self.field(number, 'type')
                if self.nodes[record][0] in ('record_type', 'union_type') and self.field(record, 'name') == number:
                    yield self.headers[where.group(1)], (self.scope(record), None), True
                continue
            if kind == 'var_decl' and 'link: extern' not in text:
                continue
            scope = self.scope(self.field(number, 'scpe'))
            if scope is None:
                continue
            header = self.headers[where.group(1)]
            name = self.identifier(self.field(number, 'name'))
            if name is None:
                name = ('operator cast' if 'note: conversion' in text else
                        self.operator_at(header, int(where.group(2))))
            elif name.startswith('__ct'):
                name = scope.rsplit('::', 1)[-1]
            elif name.startswith('__dt'):
                name = '~' + scope.rsplit('::', 1)[-1]
            defined = 'body: @' in text or 'note: artificial' in text or 'pseudo tmpl' in text
            count = self.parameters(number) if kind == 'function_decl' else None
            yield header, ((scope + '::' if scope else '') + name, count), defined

    def parameters(self, number):
        """A function's parameters as its demangled name counts them: none the compiler adds ('this'), and
        '...' as one."""
        count, parameter = 0, self.field(number, 'args')
        while parameter:
            count += 'note: artificial' not in self.nodes[parameter][1]
            parameter = self.field(parameter, 'chain')
        item = self.field(self.field(number, 'type'), 'prms')
        while item and self.nodes[self.field(item, 'valu')][0] != 'void_type':
            item = self.field(item, 'chan')
        return count + (item is None)

    def operator_at(self, header, line):
        if header not in self.lines:
            with open(os.path.join(self.source, header), encoding='utf-8') as f:
                self.lines[header] = f.read().splitlines()
        text = self.lines[header][line - 1]
        return operator_name(text[text.index('operator') + len('operator'):]) if 'operator' in text else 'operator?'


def compile_headers(source, commands, headers, dirs, work):
    """The headers' code as the compiler sees it: {symbol: (header, used)} of every function they
    define, kept out of line and unoptimised, and the dump of their declarations."""
    arguments, directory, _ = next(iter(commands.values()))
    flags, skip = [], False
    for argument in arguments[1:]:
        if skip or argument in ('-c', '-o') or argument.startswith(('-O', '-I')) or argument.endswith('.cpp'):
            skip = argument == '-o'
            continue
        flags.append(argument)
    unit = os.path.join(work, 'headers.cpp')
    with open(unit, 'w', encoding='utf-8') as f:
        f.writelines('#include "%s"\n' % os.path.join(source, header) for header in headers)
    command = ([arguments[0]] + flags + ['-I' + d for d in dirs] +
               ['-O0', '-g1', '-fkeep-inline-functions', '-fdump-lang-raw', '-dumpdir', work + '/',
                '-MD', '-MF', os.path.join(work, 'headers.d'), '-S', '-o', os.path.join(work, 'headers.s'), unit])
    compiled = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    if compiled.returncode != 0:
        return None, None, 'the headers do not compile:\n' + compiled.stderr
    with open(os.path.join(work, 'headers.d'), encoding='utf-8') as f:
        included = shlex.split(f.read().replace('\\\n', ' '))[1:]
    by_name = {os.path.basename(h): h for h in headers}
    for path in included:
        relative = os.path.relpath(os.path.realpath(path), os.path.realpath(source))
        if os.path.basename(path) in by_name and relative not in headers:
            return None, None, ('%s and %s share a name, which the dump of declarations cannot tell apart'
                                % (by_name[os.path.basename(path)], path))
    code = assembly_functions(os.path.join(work, 'headers.s'), source)
    dumps = [name for name in os.listdir(work) if name.endswith('.raw')]
    return code, Dump(os.path.join(work, dumps[0]), by_name, source), None


def assembly_functions(path, source):
    files, functions, code = {}, set(), {}
    current = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            file = re.match(r'\t\.file\s+(\d+)\s+"([^"]*)"(?:\s+"([^"]*)")?', line)
            if file:
                files[file.group(1)] = os.path.normpath(os.path.join(file.group(2), file.group(3) or ''))
            kind = re.match(r'\t\.def\s+([^;]+);.*\.type\s+32;', line)
            if kind:
                functions.add(kind.group(1))
            label = re.match(r'^([^\s:]+):$', line)
            if label and label.group(1) in functions:
                current = code[label.group(1)] = [None, set()]
            elif current is None:
                continue
            elif re.match(r'\t\.(section|text|data)\b', line):
                current = None
            elif line.startswith('\t.loc') and current[0] is None:
                current[0] = files.get(line.split()[1])
            elif line.startswith('\t') and not line.startswith('\t.'):
                operands = line.split(None, 1)[1:] or ['']
                for symbol in re.findall(r'(?<![%\w.$])([A-Za-z_.$][\w.$]*)', operands[0]):
                    current[1].add(symbol[len('.refptr.'):] if symbol.startswith('.refptr.') else symbol)
    root = os.path.realpath(source)
    result = {}
    for symbol, (file, used) in code.items():
        relative = os.path.relpath(os.path.realpath(file), root) if file else '..'
        if not relative.startswith('..'):
            result[symbol] = (relative, used - {symbol})
    return result


def call_arrows(source, commands, nm, code, dump, faults):
    objects = {}
    for path, (_, _, obj) in sorted(commands.items()):
        if not os.path.exists(obj):
            faults.append('%s has no object %s: build it first' % (path, obj))
        else:
            objects[obj] = unit_of(path)
    symbols = object_symbols(nm, sorted(objects)) if objects else {}
    definers = {}
    for obj, (defined, _) in symbols.items():
        for symbol in defined:
            definers.setdefault(symbol, set()).add(objects[obj])
    names = demangled(nm, set(definers) | set(code))

    # A header's own code: what it keeps inline, what the compiler makes of its classes, its templates,
    # and the static data of its functions.
    in_header = {}
    for header, name, defined in dump.declared:
        if defined:
            in_header.setdefault(name, set()).add(unit_of(header))
    owners = {symbol: unit_of(header) for symbol, (header, _) in code.items()}
    for symbol, units in definers.items():
        if symbol in owners:
            continue
        headers = in_header.get(normalized(names[symbol]), set())
        function = re.match(r'(.*\)(?: const)?)::[\w]+$', COMPANION.sub('', names[symbol]))
        if not headers and function:
            headers = in_header.get(normalized(function.group(1)), set())
        if len(headers) == 1:
            owners[symbol] = next(iter(headers))
        elif len(units) == 1:
            owners[symbol] = next(iter(units))
        else:
            faults.append('%s is defined by %s and is the code of no one header' % (names[symbol],
                                                                                  ' and '.join(sorted(units))))

    arrows = set()
    for obj, (defined, used) in symbols.items():
        unit = objects[obj]
        for symbol in used | defined:
            owner = owners.get(symbol)
            if owner and owner != unit:
                arrows.add((unit, owner, '%s uses %s' % (unit, names.get(symbol, symbol))))
    for symbol, (header, used) in code.items():
        for callee in used:
            owner = owners.get(callee)
            if owner and owner != unit_of(header):
                arrows.add((unit_of(header), owner, '%s: %s uses %s' % (header, names[symbol],
                                                                       names.get(callee, callee))))

    # A header declares only what its folder defines.
    by_name = {}
    for symbol, owner in owners.items():
        by_name.setdefault(normalized(names[symbol]), set()).add(owner)
    declared = 0
    for header, name, defined in dump.declared:
        declared += 1
        for owner in sorted(by_name.get(name, set()) if not defined else ()):
            if folder_of(owner) != folder_of(header):
                faults.append('%s declares %s, which %s defines: a header declares only what its folder defines'
                              % (header, name[0], owner))
    if not declared or not code:
        faults.append('the compiler\'s output holds no %s of the headers: its form has changed'
                      % ('declaration' if not declared else 'code'))
    return arrows, len(objects)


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


def arguments():
    """--source, --build (both as real paths) and --nm."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--nm', required=True)
    args = parser.parse_args()
    args.source, args.build = os.path.realpath(args.source), os.path.realpath(args.build)
    return args


def main():
    args = arguments()

    files = list(product_files(args.source))
    faults = []
    for path in files:
        with open(os.path.join(args.source, path), encoding='utf-8') as f:
            lines = sum(1 for _ in f)
        if lines > LONGEST_FILE:
            faults.append('%s has %d lines, more than %d' % (path, lines, LONGEST_FILE))

    commands = compile_commands(args.source, args.build)
    dirs = include_dirs(commands)
    arrows = include_arrows(args.source, files, dirs, faults)
    compiled = 0
    if not commands:
        faults.append('no sources of the product in %s/compile_commands.json: configure and build first' % args.build)
    else:
        with tempfile.TemporaryDirectory() as work:
            code, dump, fault = compile_headers(args.source, commands, [f for f in files if f.endswith('.h')],
                                                dirs, work)
            if fault:
                faults.append(fault)
            else:
                calls, compiled = call_arrows(args.source, commands, args.nm, code, dump, faults)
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
    print('%d files, %d units, %d objects, %d arrows: %s' % (
        len(files), len({unit_of(f) for f in files}), compiled, len(arrows),
        'as they should be' if not faults else '%d faults' % len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
