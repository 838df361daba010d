#!/usr/bin/python3
"""The product's files as a reader meets them: no circle of units anywhere,
each folder using only the folders below it, and no file over 500 lines.

A unit is a header and its source (cfg/Report.h with cfg/Report.cpp). A
folder of the table holds its subfolders too (registry/extra/ is registry's);
a file of the product, or a source the build compiles, in no folder of the
table is a fault. One unit uses another when one of its files includes the
other's header, found where the compiler finds it (for "..." the including
file's own folder first, then the build's include folders; for <...> those
alone), or when its code calls a function (or reads data) that the other
defines: as the linker sees it in the objects the build made, and, for the
code a header holds (inline functions, members defined in the class), as the
compiler sees it in the product's headers compiled once more, every inline
function kept out of line. Every include must name a file of the product or
of the build (the generated headers), or, with <...>, a system header found
nowhere the build names; every function or datum a header declares (static
data members and extern "C" declarations among them) must be defined in that
header's folder, if the product defines it at all; a symbol that several
objects define belongs to the one header whose code it is, or is a fault.

Usage: layers_test.py --source DIR --build DIR --nm NM [--cache DIR]
  (DIR/compile_commands.json says how the build compiled each source; the
  cache keeps the headers' compiled record for a next run on the same files)
"""

import argparse
import hashlib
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
# The folders that hold the product, each with all its subfolders.
TOP = sorted({folder.split('/')[0] for folder in ALLOWED})
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:"([^"\n]*)"|<([^>\n]*)>|(.*))', re.M)


def folder_of(path):
    """The folder of the table that holds a file or unit, through any subfolders; None for none."""
    held = [folder for folder in ALLOWED if path.startswith(folder + '/')]
    return max(held, key=len) if held else None


def unit_of(path):
    return os.path.splitext(path)[0]


def product_files(source):
    for top in TOP:
        for directory, subdirectories, names in os.walk(os.path.join(source, top)):
            subdirectories.sort()
            for name in sorted(names):
                if name.endswith(('.h', '.cpp')):
                    yield os.path.relpath(os.path.join(directory, name), source)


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


def compile_commands(source, build, faults=None):
    """{source path: (arguments, directory, object)} of the product's sources, as the build compiled them;
    a source the build compiles from outside the tests and the table's folders is a fault."""
    path = os.path.join(build, 'compile_commands.json')
    if not os.path.exists(path):
        return {}
    with open(path, encoding='utf-8') as f:
        entries = json.load(f)
    commands = {}
    outside = ('..', 'tests', os.path.relpath(build, source))
    for entry in entries:
        path = os.path.relpath(os.path.join(entry['directory'], entry['file']), source)
        if folder_of(path) is None:
            if faults is not None and not any(path == o or path.startswith(o + '/') for o in outside):
                faults.append('%s is built, and lies in no folder of the layer table' % path)
            continue
        commands[path] = command_of(entry)
    return commands


def command_of(entry):
    """(arguments, directory, object) of an entry of compile_commands.json."""
    arguments = expanded(entry.get('arguments') or shlex.split(entry['command']), entry['directory'])
    return arguments, entry['directory'], os.path.join(entry['directory'], arguments[arguments.index('-o') + 1])


SEARCHED = {'-iquote': 'quote', '-I': 'all', '-isystem': 'all', '-idirafter': 'all'}


def include_dirs(commands):
    """{'quote': [...], 'all': [...]}: the folders the build searches for "..." alone, and for both forms."""
    dirs = {'quote': [], 'all': []}
    for arguments, directory, _ in commands.values():
        for i, argument in enumerate(arguments):
            for option, kind in SEARCHED.items():
                if argument.startswith(option):
                    path = argument[len(option):] or (arguments[i + 1] if i + 1 < len(arguments) else '')
                    path = os.path.normpath(os.path.join(directory, path))
                    if path not in dirs[kind]:
                        dirs[kind].append(path)
    return dirs


def found(path, included, quoted, source, dirs):
    """Where the compiler finds an include, or None (a system header, for <...>)."""
    searched = ([os.path.dirname(os.path.join(source, path))] + dirs['quote'] if quoted else []) + dirs['all']
    for directory in searched:
        candidate = os.path.join(directory, included)
        if os.path.isfile(candidate):
            return os.path.realpath(candidate)
    return None


def include_arrows(source, build, files, dirs, faults):
    arrows, product = set(), set(files)
    for path in files:
        with open(os.path.join(source, path), encoding='utf-8') as f:
            text = f.read()
        for quoted, bracketed, other in INCLUDE.findall(text):
            if not quoted and not bracketed:
                faults.append('%s includes %s, a name the rule cannot follow' % (path, other.strip()))
                continue
            included = quoted or bracketed
            shown = '"%s"' % quoted if quoted else '<%s>' % bracketed
            target = found(path, included, bool(quoted), source, dirs)
            relative = os.path.relpath(target, source) if target else None
            if relative in product:
                arrows.add((unit_of(path), unit_of(relative), '%s includes %s' % (path, shown)))
            # A system header is found nowhere the build names; the build's own headers (the events' IDs,
            # the version) stand apart.
            elif target is None and not quoted:
                continue
            elif target is None or os.path.relpath(target, build).startswith('..'):
                faults.append('%s includes %s, which is no file of the product nor of the build' % (path, shown))
    return arrows


def object_symbols(nm, objects):
    """{object: (defined, used)}, from one run of nm over all of them."""
    # The objects' own code, never the symbols of the link-time optimiser's
    # copy in the same objects, which nm would otherwise read through its plugin.
    target = 'pe-i386' if os.path.basename(nm).startswith('i686') else 'pe-x86-64'
    output = subprocess.run([nm, '-A', '--target=' + target] + objects, check=True, capture_output=True,
                            text=True).stdout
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
            # Data of internal linkage is the header's own in each source that includes it.
            if kind == 'var_decl' and 'link: static' in text:
                continue
            scope = self.scope(self.field(number, 'scpe'))
            if scope is None:
                continue
            header = self.headers[where.group(1)]
            name = self.identifier(self.field(number, 'name'))
            # extern "C": a plain symbol, without its namespace or parameters.
            if re.search(r'\blang: C\s', text):
                yield header, (name, None), 'body: @' in text or 'init: @' in text
                continue
            if name is None:
                name = ('operator cast' if 'note: conversion' in text else
                        self.operator_at(header, int(where.group(2))))
            elif name.startswith('__ct'):
                name = scope.rsplit('::', 1)[-1]
            elif name.startswith('__dt'):
                name = '~' + scope.rsplit('::', 1)[-1]
            if kind == 'var_decl':
                yield header, ((scope + '::' if scope else '') + name, None), 'init: @' in text
                continue
            defined = 'body: @' in text or 'note: artificial' in text or 'pseudo tmpl' in text
            count = self.parameters(number)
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


def compile_headers(source, commands, headers, dirs, work, cache=None):
    """The headers' code as the compiler sees it: {symbol: (header, used)} of every function they
    define, kept out of line and unoptimised, and what they declare, from the dump of their declarations;
    or a fault. With a cache, a record made from the same files is used again."""
    by_name = {}
    for header in headers:
        if os.path.basename(header) in by_name:
            return None, None, ('%s and %s share a name, which the dump of declarations cannot tell apart'
                                % (by_name[os.path.basename(header)], header))
        by_name[os.path.basename(header)] = header
    arguments, directory, _ = next(iter(commands.values()))
    flags, skip = [], False
    for argument in arguments[1:]:
        if skip or argument in ('-c', '-o') or argument.startswith(('-O',) + tuple(SEARCHED)) or \
                argument.endswith('.cpp'):
            skip = argument in ('-o',) + tuple(SEARCHED)
            continue
        flags.append(argument)
    unit = os.path.join(work, 'headers.cpp')
    text = ''.join('#include "%s"\n' % os.path.join(source, header) for header in headers)
    with open(unit, 'w', encoding='utf-8') as f:
        f.write(text)
    command = ([arguments[0]] + flags + ['-iquote' + d for d in dirs['quote']] + ['-I' + d for d in dirs['all']] +
               ['-O0', '-g1', '-fkeep-inline-functions', '-fdump-lang-raw', '-dumpdir', work + '/',
                '-MD', '-MF', os.path.join(work, 'headers.d'), '-S', '-o', os.path.join(work, 'headers.s'), unit])

    kept = None
    if cache:
        key = hashlib.sha256(('\0'.join(command).replace(work, '') + '\0' + text).encode())
        for header in headers:
            key.update(digest(os.path.join(source, header)).encode())
        kept = os.path.join(cache, key.hexdigest() + '.json')
        record = kept_record(kept)
        if record:
            return {symbol: (header, set(used)) for symbol, (header, used) in record['code'].items()}, \
                [(header, tuple(name), defined) for header, name, defined in record['declared']], None

    compiled = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    if compiled.returncode != 0:
        return None, None, 'the headers do not compile:\n' + compiled.stderr
    with open(os.path.join(work, 'headers.d'), encoding='utf-8') as f:
        included = [os.path.join(directory, path) for path in shlex.split(f.read().replace('\\\n', ' '))[1:]
                    if path != unit]
    for path in included:
        relative = os.path.relpath(os.path.realpath(path), os.path.realpath(source))
        if os.path.basename(path) in by_name and relative not in headers:
            return None, None, ('%s and %s share a name, which the dump of declarations cannot tell apart'
                                % (by_name[os.path.basename(path)], path))
    code = assembly_functions(os.path.join(work, 'headers.s'), source)
    dumps = [name for name in os.listdir(work) if name.endswith('.raw')]
    declared = Dump(os.path.join(work, dumps[0]), by_name, source).declared
    if kept:
        os.makedirs(cache, exist_ok=True)
        with open(kept, 'w', encoding='utf-8') as f:
            json.dump({'made from': {path: digest(path) for path in included},
                       'code': {symbol: (header, sorted(used)) for symbol, (header, used) in code.items()},
                       'declared': declared}, f)
    return code, declared, None


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def kept_record(kept):
    """A kept record of the headers, when every file it was made from is as it was."""
    try:
        with open(kept, encoding='utf-8') as f:
            record = json.load(f)
        return record if all(digest(path) == sha for path, sha in record['made from'].items()) else None
    except OSError:
        return None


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


def call_arrows(source, commands, nm, code, declared, faults):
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
    for header, name, defined in declared:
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
    for header, name, defined in declared:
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
    """--source, --build (both as real paths), --nm and --cache."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--nm', required=True)
    parser.add_argument('--cache')
    args = parser.parse_args()
    args.source, args.build = os.path.realpath(args.source), os.path.realpath(args.build)
    return args


def main():
    args = arguments()

    files, faults = [], []
    for path in product_files(args.source):
        with open(os.path.join(args.source, path), encoding='utf-8') as f:
            lines = sum(1 for _ in f)
        if lines > LONGEST_FILE:
            faults.append('%s has %d lines, more than %d' % (path, lines, LONGEST_FILE))
        if folder_of(path) is None:
            faults.append('%s lies in no folder of the layer table' % path)
        else:
            files.append(path)

    commands = compile_commands(args.source, args.build, faults)
    dirs = include_dirs(commands)
    arrows = include_arrows(args.source, args.build, files, dirs, faults)
    compiled = 0
    if not commands:
        faults.append('no sources of the product in %s/compile_commands.json: configure and build first' % args.build)
    else:
        with tempfile.TemporaryDirectory() as work:
            code, declared, fault = compile_headers(args.source, commands, [f for f in files if f.endswith('.h')],
                                                dirs, work, args.cache)
            if fault:
                faults.append(fault)
            else:
                calls, compiled = call_arrows(args.source, commands, args.nm, code, declared, faults)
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
