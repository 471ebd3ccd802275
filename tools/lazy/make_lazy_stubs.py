#!/usr/bin/env python3
"""Writes the stubs through which a program calls shared libraries it loads on first call.

usage: make_lazy_stubs.py OUT.cpp --archives A.a [B.a ...] --libraries L.so [M.so ...]

Every function that the archives call and one of the libraries exports gets a stub of the same
name (hidden, so that no library loaded later binds to it); the program links the stubs' object
in place of the libraries, which then leave its list of needed libraries (the link asks for
--as-needed). A call reaching a stub before its library is open goes to the resolver of
platform/kernel/lazy_library.h. Data of such a library cannot be reached that way: a reference to
it is refused with its name.
"""
import subprocess
import sys


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def plain(name):
    return name.split('@')[0]


def soname(path):
    for line in run('readelf', '-d', '--wide', path).splitlines():
        if '(SONAME)' in line:
            return line.split('[', 1)[1].rsplit(']', 1)[0]
    raise SystemExit(f'{path}: no SONAME')


def exports(path):
    functions, data = set(), set()
    for line in run('nm', '-D', '--defined-only', '--format=posix', path).splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = plain(fields[0]), fields[1]
        if kind in 'TtWi':
            functions.add(name)
        elif kind in 'DdBbRrVvGgSsu':
            data.add(name)
    return functions, data


def main(argv):
    if len(argv) < 5 or '--archives' not in argv or '--libraries' not in argv:
        raise SystemExit(__doc__)
    out = argv[1]
    a, l = argv.index('--archives'), argv.index('--libraries')
    archives = argv[a + 1:l] if a < l else argv[a + 1:]
    libraries = argv[l + 1:] if l > a else argv[l + 1:a]
    wanted, ours = set(), set()
    for archive in archives:
        for line in run('nm', '--format=posix', archive).splitlines():
            fields = line.split()
            if len(fields) < 2 or fields[0].endswith(':'):
                continue
            (wanted if fields[1] == 'U' else ours).add(plain(fields[0]))
    wanted -= ours
    tables, taken = [], set()
    for path in libraries:
        functions, data = exports(path)
        reached = sorted(data & wanted)
        if reached:
            raise SystemExit(f'{path}: data cannot be reached through a stub: {" ".join(reached)}')
        names = sorted((functions & wanted) - taken)
        taken |= set(names)
        if names:
            tables.append((soname(path), names))

    text = ['// Written by tools/lazy/make_lazy_stubs.py: stubs of the libraries loaded on first call.',
            '#include "platform/kernel/lazy_library.h"', '']
    for i, (name, names) in enumerate(tables):
        text.append(f'static const char* const lazy_names_{i}[] = {{')
        text += [f'    "{n}",' for n in names]
        text.append('};')
        text.append(f'extern "C" void* lazy_slots_{i}[{len(names)}];')
        text.append(f'void* lazy_slots_{i}[{len(names)}];')
        text.append(f'extern "C" platform::lazy_library lazy_library_{i};')
        text.append(f'platform::lazy_library lazy_library_{i} = {{"{name}", lazy_names_{i}, lazy_slots_{i}, {len(names)}, nullptr}};')
        text.append('')
    text.append('asm(R"(')
    text.append('  .text')
    for i, (name, names) in enumerate(tables):
        for k, n in enumerate(names):
            text += [f'  .globl {n}', f'  .hidden {n}', f'  .type {n}, @function', f'{n}:',
                     f'  movq lazy_slots_{i}+{8 * k}(%rip), %r11', '  testq %r11, %r11', '  jz 1f', '  jmpq *%r11',
                     f'1:', f'  leaq lazy_library_{i}(%rip), %r10', f'  leaq lazy_slots_{i}+{8 * k}(%rip), %r11',
                     '  jmp skiplets_lazy_enter', f'  .size {n}, .-{n}']
    text.append(')");')
    content = '\n'.join(text) + '\n'
    try:
        with open(out, encoding='utf-8') as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(out, 'w', encoding='utf-8') as f:
        f.write(content)


if __name__ == '__main__':
    main(sys.argv)
