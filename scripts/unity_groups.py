#!/usr/bin/env python3
"""Writes cmake/unity_groups.cmake: for each target, groups of its sources that compile
together as one translation unit in the CI tree (HV_UNITY, cmake/HvTargets.cmake).

    python3 scripts/unity_groups.py BUILD_DIR [TARGET...]

BUILD_DIR is a tree configured like the CI tree but without HV_UNITY and built once (its
compile commands, generated headers and precompiled headers are used). Sources are placed
greedily, at most --size to a group, never beside a source they are known to clash with;
each group is then compiled (syntax only) and every clash the compiler reports (a name
defined twice, an ambiguous reference) is noted and the group formed again, until every
group compiles. A source that clashes with every group compiles alone. With TARGET names,
only those targets are formed again and the other targets' groups are kept."""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'cmake', 'unity_groups.cmake')
OBJ = re.compile(r'^(?P<dir>.*?)/?CMakeFiles/(?P<target>[^/]+)\.dir/')
LOC = re.compile(r'^(/[^:\s]+):\d+:\d+: (error|warning|note): (.*)$')
INC = re.compile(r'^In file included from (/[^:\s]+):\d+[:,]')


def load_targets(build):
    """Returns {target: {'cmd': [...], 'lang': ..., 'files': [...]}} per target and language."""
    entries = json.load(open(os.path.join(build, 'compile_commands.json')))
    per = {}
    for e in entries:
        args = shlex.split(e['command'])
        if '-o' not in args or '-c' not in args:
            continue
        out = args[args.index('-o') + 1]
        src = e['file']
        m = OBJ.match(out)
        if not m or 'cmake_pch' in src:
            continue
        lang = 'c' if src.endswith('.c') else 'cxx'
        rest = list(args)
        i = rest.index('-o')
        del rest[i:i + 2]
        i = rest.index('-c')
        del rest[i:i + 2]
        key = (m.group('target'), lang)
        per.setdefault(key, {}).setdefault(tuple(rest), []).append(src)
    targets = {}
    for key, variants in per.items():
        # Sources with flags of their own (source properties) never join a unity file.
        cmd, files = max(variants.items(), key=lambda kv: len(kv[1]))
        if len(files) > 1:
            targets[key] = {'cmd': list(cmd), 'files': files}
    return targets


TOP = re.compile(r'^(?:static\s+|inline\s+|constexpr\s+|const\s+)*[A-Za-z_][\w:<>,\s*&]*?[\s*&]'
                 r'(?P<name>[A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:[{=;(]|$)')
TYPE = re.compile(r'^(?:(?:struct|class|enum(?:\s+class)?|union)\s+(?P<name>[A-Za-z_]\w*)\s*[{:;]'
                  r'|using\s+(?P<alias>[A-Za-z_]\w*)\s*=)')


def local_names(path):
    """Names a source defines at file scope outside any named namespace, unindented:
    a first guess at what clashes, which the compiler then confirms or adds to."""
    names = set()
    depth = 0           # named namespaces open
    try:
        lines = open(path, errors='replace').read().splitlines()
    except OSError:
        return names
    for line in lines:
        if re.match(r'^namespace\s+\w', line) and line.rstrip().endswith('{'):
            depth += 1
            continue
        if re.match(r'^}\s*//\s*namespace\s+\w', line):
            depth -= 1
            continue
        if depth > 0 or line.startswith((' ', '\t', '#', '/', '}', 'namespace', 'extern', 'TEST',
                                         'template', 'return')):
            continue
        m = TYPE.match(line)
        if m:
            names.add(m.group('name') or m.group('alias'))
            continue
        m = TOP.match(line)
        if m and m.group('name') not in ('main', 'operator'):
            names.add(m.group('name'))
    return names


def seed(files):
    names = {f: local_names(f) for f in files}
    clashes = set()
    for i, a in enumerate(files):
        for b in files[i + 1:]:
            if names[a] & names[b]:
                clashes.add((a, b))
                clashes.add((b, a))
    return clashes


def place(files, clashes, size, groups=None, closed=frozenset()):
    """Adds each file to the first group with room and nothing it clashes with, or to a new
    group of its own; returns the groups. Groups in closed (as tuples) take nothing more."""
    groups = [] if groups is None else groups
    for f in files:
        for g in groups:
            if len(g) < size and tuple(g) not in closed and not any((f, o) in clashes for o in g):
                g.append(f)
                break
        else:
            groups.append([f])
    return groups


def replace(groups, clashes, size, closed=frozenset()):
    """Takes out of each group the sources that clash with one before them in it and places
    them again, never into a group that has compiled (closed); the rest of each group stays."""
    moved = []
    kept = []
    for g in groups:
        stay = []
        for f in g:
            if any((f, o) in clashes for o in stay):
                moved.append(f)
            else:
                stay.append(f)
        kept.append(stay)
    return [g for g in place(moved, clashes, size, kept, closed) if g]


def check(build, cmd, group, tmp):
    """Compiles the group as one unity file; returns the clashing pairs the compiler names."""
    path = os.path.join(tmp, 'u%d.%s' % (abs(hash(tuple(group))), 'c' if cmd[0].endswith('clang') else 'cxx'))
    with open(path, 'w') as out:
        for f in group:
            out.write('#include "%s"\n' % f)
    p = subprocess.run(cmd + ['-fsyntax-only', '-ferror-limit=0', '-Wno-unused-command-line-argument', path],
                       cwd=build, capture_output=True, text=True)
    members = set(group)
    clashes = set()
    current = None          # the member an error or warning was reported in
    named = set()
    chain = []

    def finish():
        if current is None:
            return
        others = named - {current}
        if not others:
            others = members - {current}
        for o in others:
            clashes.add((current, o))
            clashes.add((o, current))

    for line in p.stderr.splitlines():
        m = INC.match(line)
        if m:
            chain.append(m.group(1))
            continue
        m = LOC.match(line)
        if not m:
            continue
        files = chain + [m.group(1)]
        chain = []
        # The member is the first file of the chain after the unity file.
        member = next((x for x in files if x in members), None)
        kind, text = m.group(2), m.group(3)
        if kind == 'note':
            if member:
                named.add(member)
            continue
        if kind == 'warning' and 'macro redefined' not in text:
            continue
        finish()
        current, named = member, set()
        if current is None:
            current = group[-1]
    finish()
    if p.returncode != 0 and not clashes:
        # An error the parser could not place: every member compiles alone.
        for a in group:
            for b in group:
                if a != b:
                    clashes.add((a, b))
    return clashes


def cmake_path(f, build):
    if f.startswith(build + '/'):
        return '${PROJECT_BINARY_DIR}/' + os.path.relpath(f, build)
    return '${PROJECT_SOURCE_DIR}/' + os.path.relpath(f, ROOT)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('build')
    ap.add_argument('only', nargs='*')
    ap.add_argument('--size', type=int, default=16)
    ap.add_argument('--jobs', type=int, default=3)
    ap.add_argument('--rounds', type=int, default=12,
                    help='compile rounds before what has not compiled yet is left alone')
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    targets = load_targets(build)
    if args.only:
        targets = {k: v for k, v in targets.items() if k[0] in args.only}
    clashes = {k: seed(v['files']) for k, v in targets.items()}
    groups = {k: place(v['files'], clashes[k], args.size) for k, v in targets.items()}
    checked = set()
    compiled = {k: set() for k in targets}      # groups that compiled: they stay as they are
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for round_ in range(args.rounds):
            work = [(k, tuple(g)) for k, gs in groups.items() for g in gs
                    if len(g) > 1 and (k, tuple(g)) not in checked]
            if not work:
                break
            print('round %d: %d groups to compile' % (round_, len(work)), file=sys.stderr)
            futures = {pool.submit(check, build, targets[k]['cmd'], list(g), tmp): (k, g) for k, g in work}
            changed = set()
            for fut in concurrent.futures.as_completed(futures):
                k, g = futures[fut]
                found = fut.result()
                checked.add((k, g))
                if found:
                    clashes[k] |= found
                    changed.add(k)
                else:
                    compiled[k].add(g)
            for k in changed:
                groups[k] = replace(groups[k], clashes[k], args.size, compiled[k])
        else:
            # What has not compiled yet compiles alone.
            for k, gs in groups.items():
                split = []
                for g in gs:
                    if len(g) > 1 and (k, tuple(g)) not in checked:
                        split.extend([f] for f in g)
                    else:
                        split.append(g)
                groups[k] = split
    kept = []
    if args.only and os.path.exists(OUT):
        # Keep the other targets' entries.
        block = []
        for line in open(OUT):
            if line.startswith('hv_unity_group('):
                block = [line]
            elif block:
                block.append(line)
            if block and line.rstrip().endswith(')'):
                name = block[0].split('(')[1].split()[0]
                if name not in args.only:
                    kept.append(''.join(block))
                block = []
    with open(OUT, 'w') as out:
        out.write('# Written by scripts/unity_groups.py: the sources of each target that compile as one\n'
                  '# translation unit with HV_UNITY (hv_unity_group, cmake/HvTargets.cmake). A source\n'
                  '# listed nowhere compiles on its own.\n')
        out.writelines(kept)
        for (name, lang), gs in sorted(groups.items()):
            for g in gs:
                if len(g) < 2:
                    continue
                out.write('hv_unity_group(%s\n' % name)
                for f in g:
                    out.write('  %s\n' % cmake_path(f, build))
                out.write('  )\n')
    alone = sum(1 for gs in groups.values() for g in gs if len(g) == 1)
    units = sum(len(gs) for gs in groups.values())
    files = sum(len(v['files']) for v in targets.values())
    print('%d sources in %d translation units (%d alone)' % (files, units, alone), file=sys.stderr)


if __name__ == '__main__':
    main()
