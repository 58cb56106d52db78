#!/usr/bin/env python3
"""Compares the settings guide with the settings the programs' readers accept.

    check_guide.py <guide.md> <keys.tsv | ->

keys.tsv ("-": standard input, as tests/docs/list_settings prints it from the readers' own tables)
holds one line per setting, "program<TAB>key<TAB>word|word|...", with nothing after the
second tab for a setting that takes numbers or names rather than words. program is vexmoor,
quenrath or QuenrathP; for QuenrathP's positional lines the key is the name its reader gives the
position. Blank lines and lines starting with '#' are skipped.

The guide's side is read from its tables: a program's section starts at "<!-- program: NAME -->";
every table whose header row starts with "| key | words |" lists one setting per row, the key in
backticks in the first cell and each word it takes in backticks in the second.

Exits 1 listing every key or word that one side has and the other lacks (and every row of the guide
that is not in that form), 0 when the two agree.
"""
import re
import sys

PROGRAMS = ("vexmoor", "quenrath", "QuenrathP")
# vexmoor reads its keys in any letter case, so the guide may write them as the example files do;
# the analysis programs' words are written in the guide as their readers list them.
ANY_CASE = {"vexmoor"}

PROGRAM_MARK = re.compile(r"^<!--\s*program:\s*(\S+)\s*-->\s*$")
HEADER = re.compile(r"^\|\s*key\s*\|\s*words\s*\|")
SEPARATOR = re.compile(r"^\|[\s:|-]+\|\s*$")
TICKED = re.compile(r"`([^`]*)`")


def cells(line):
    # A row "| a | b | c |": the cells between its bars. A bar inside backticks stays in its cell.
    body = line.strip()
    if body.startswith("|"):
        body = body[1:]
    if body.endswith("|"):
        body = body[:-1]
    out, cur, ticked = [], "", False
    for c in body:
        if c == "`":
            ticked = not ticked
        if c == "|" and not ticked:
            out.append(cur.strip())
            cur = ""
            continue
        cur += c
    out.append(cur.strip())
    return out


def norm(program, word):
    return word.lower() if program in ANY_CASE else word


def read_guide(path):
    """{program: {key: set of words}} and a list of faults of form, each naming the line."""
    table = {p: {} for p in PROGRAMS}
    faults = []
    program = None
    in_table = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for no, line in enumerate(lines, 1):
        where = f"{path}, line {no}"
        m = PROGRAM_MARK.match(line.strip())
        if m:
            program = m.group(1)
            if program not in PROGRAMS:
                faults.append(f"{where}: unknown program '{program}' (the programs are {', '.join(PROGRAMS)})")
                program = None
            in_table = False
            continue
        if HEADER.match(line.strip()):
            if program is None:
                faults.append(f"{where}: a settings table before any program's section")
            in_table = True
            continue
        if not in_table:
            continue
        if not line.strip().startswith("|"):
            in_table = False
            continue
        if SEPARATOR.match(line.strip()) or program is None:
            continue
        row = cells(line)
        keys = TICKED.findall(row[0])
        if len(keys) != 1 or TICKED.sub("", row[0]).strip():
            faults.append(f"{where}: the first cell must be one key in backticks, not '{row[0]}'")
            continue
        key = keys[0]
        words = TICKED.findall(row[1]) if len(row) > 1 else []
        if key in table[program]:
            faults.append(f"{where}: {program} key '{key}' is listed twice")
            continue
        table[program][key] = {norm(program, w): w for w in words}
    return table, faults


def table_lines(path):
    """The name to show for `path` ("-": standard input) and its lines that are neither blank nor
    comments ('#'), each with its number: the tables both checkers read."""
    if path == "-":
        path = "standard input"
        lines = sys.stdin.read().splitlines()
    else:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    return path, [(no, line) for no, line in enumerate(lines, 1) if line.strip() and not line.startswith("#")]


def read_keys(path):
    table = {p: {} for p in PROGRAMS}
    faults = []
    path, lines = table_lines(path)
    for no, line in lines:
        where = f"{path}, line {no}"
        parts = line.split("\t")
        if len(parts) != 3:
            faults.append(f"{where}: expected program<TAB>key<TAB>words, found {len(parts)} fields")
            continue
        program, key, words = parts
        if program not in PROGRAMS:
            faults.append(f"{where}: unknown program '{program}'")
            continue
        if key in table[program]:
            faults.append(f"{where}: {program} key '{key}' is listed twice")
            continue
        table[program][key] = {norm(program, w): w for w in words.split("|") if w != ""}
    return table, faults


def compare(guide, readers):
    faults = []
    for program in PROGRAMS:
        g, r = guide[program], readers[program]
        for key in r:
            if key not in g:
                faults.append(f"{program}: the readers take the key '{key}', which the guide does not list")
        for key in g:
            if key not in r:
                faults.append(f"{program}: the guide lists the key '{key}', which the readers do not take")
        for key in r:
            if key not in g:
                continue
            for w in sorted(set(r[key]) - set(g[key])):
                faults.append(f"{program} {key}: the readers take the word '{r[key][w]}', which the guide does not list")
            for w in sorted(set(g[key]) - set(r[key])):
                faults.append(f"{program} {key}: the guide lists the word '{g[key][w]}', which the readers do not take")
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    guide, gfaults = read_guide(argv[1])
    readers, rfaults = read_keys(argv[2])
    faults = gfaults + rfaults + compare(guide, readers)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} differences between {argv[1]} and {argv[2] if argv[2] != '-' else 'the readers'}")
        return 1
    if not any(readers[p] for p in PROGRAMS):
        print(f"no settings read from {argv[2] if argv[2] != '-' else 'standard input'}")
        return 1
    counted = sum(len(guide[p]) for p in PROGRAMS)
    print(f"the guide and the readers agree on {counted} settings")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
