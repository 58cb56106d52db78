#!/usr/bin/env python3
"""Compares the files the programs write with the names the output guide and the examples' READMEs give.

    check_outputs.py <outputs.md> <written.tsv | ->

written.tsv ("-": standard input, as tests/docs/run_examples.py prints it after running the
examples) holds one line per file or folder a run wrote, "run<TAB>document<TAB>path":
- run names the run (for the messages only);
- document is "guide" for the simulator's files, checked against the guide alone, or the path of the
  README of an analysis program's example folder, checked against that README and the guide;
- path is relative to the run's folder, "/" between its parts, a folder ending in "/". Under
  the guide every part of the path must be named in the section of its first folder, the part of the
  guide from a heading "## SimulatedData/" to the next "## " heading
  (SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt needs AllIndividualsSnpChips and
  Chip<c>Phase.txt in the section of SimulatedData/): a name the guide gives only under another
  folder's section does not count. A first folder alone (SimulatedData/) is named anywhere in the
  guide. Under a README only the last part of the path is looked for.
Blank lines and lines starting with '#' are skipped.

The guide names a file or folder in backticks: `Pedigree.txt`, `SelectionFolder<s>/`,
`AllIndividualsSnpChips/Chip<c>Genotype.txt` (each part of a path is a name). A README names one
as a word of its text, in quotes or not; there `*` stands for any text (`GenomicRelationshipMatrix*.txt`).
Numbers in names are any number: `<...>` in a name and every run of digits in either name match
any run of digits. `[...]` is an optional part, `[a|b]` one of a or b or neither
(`SelectionPhenTrain[Trait<t>]`).

Exits 1 naming every file or folder that its document (or its section of the guide) does not name (once per name, with the runs
that wrote it), 0 when every one is named.
"""
import itertools
import os
import re
import sys

from check_guide import table_lines

TICKED = re.compile(r"`([^`]*)`")
WORD = re.compile(r"[A-Za-z0-9_.*<>\[\]|/-]+")
OPTIONAL = re.compile(r"\[([^\[\]]*)\]")
NUMBER = re.compile(r"<[^<>]*>|[0-9]+")


def variants(name):
    """The name with each [..] part left out or replaced by one of its alternatives."""
    pieces = OPTIONAL.split(name)
    # split gives text, group, text, group, ...: each group may be empty or any of its alternatives.
    choices = [[p] if i % 2 == 0 else [""] + p.split("|") for i, p in enumerate(pieces)]
    return ["".join(c) for c in itertools.product(*choices)]


def pattern(name):
    """A regular expression for one name as written in a document."""
    out = []
    for piece in NUMBER.split(name.replace("*", "\0")):
        out.append(".*".join(re.escape(s) for s in piece.split("\0")))
    return re.compile("[0-9]+".join(out))


def names_in(text, ticked):
    """Every name the text gives: in backticks (the guide) or as a word (a README). A path gives
    each of its parts; a trailing "/" (a folder) and sentence punctuation are dropped."""
    found = set()
    tokens = TICKED.findall(text) if ticked else WORD.findall(text)
    for token in tokens:
        for part in token.split("/"):
            part = part.strip().strip(".,;:'\"")
            if not part or not re.search(r"[A-Za-z]", part):
                continue
            for v in variants(part):
                if v:
                    found.add(v)
    return found


SECTION = re.compile(r"^## `?([A-Za-z0-9_.-]+)/`?\s*$")


class Names:
    def __init__(self, text, ticked):
        self.patterns = [pattern(n) for n in sorted(names_in(text, ticked))]

    def names_part(self, part):
        return any(p.fullmatch(part) for p in self.patterns)


class Document(Names):
    """A document's names, and for the guide those of each folder's section: the lines from a
    heading "## Folder/" up to the next level-2 heading."""

    def __init__(self, path, ticked):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        super().__init__(text, ticked)
        self.sections = {}
        folder, lines = None, []
        for line in text.splitlines() + ["## end"]:
            if line.startswith("## "):
                if folder is not None:
                    self.sections[folder] = Names("\n".join(lines), ticked)
                m = SECTION.match(line)
                folder, lines = (m.group(1) if m else None), []
            elif folder is not None:
                lines.append(line)


def read_written(path):
    rows, faults = [], []
    path, lines = table_lines(path)
    for no, line in lines:
        parts = line.split("\t")
        if len(parts) != 3 or not all(parts):
            faults.append(f"{path}, line {no}: expected run<TAB>document<TAB>path, found '{line}'")
            continue
        rows.append(tuple(parts))
    return rows, faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    guide = Document(argv[1], ticked=True)
    rows, faults = read_written(argv[2])
    readmes = {}
    missing = {}  # (what the document lacks, name) -> the runs that wrote it
    sectionless = set()
    for run, document, path in rows:
        parts = [p for p in path.split("/") if p]
        if document == "guide":
            # The first folder anywhere in the guide; what lies in it in that folder's section.
            top, below = parts[0], parts[1:]
            unnamed = [] if guide.names_part(top) else [top]
            said = f"{argv[1]} does not name it"
            section = guide.sections.get(top)
            if below and section is None:
                if top not in sectionless:
                    faults.append(f"{top}/: written by {run}; {argv[1]} has no section '## {top}/' to name its files in")
                sectionless.add(top)
            elif below and not unnamed:
                unnamed = [p for p in below if not section.names_part(p)]
                said += f" in the section {top}/"
        else:
            if document not in readmes:
                if not os.path.isfile(document):
                    faults.append(f"{run}: its README {document} does not exist")
                    readmes[document] = None
                else:
                    readmes[document] = Document(document, ticked=False)
            readme = readmes[document]
            last = parts[-1]
            unnamed = [] if readme is None or readme.names_part(last) or guide.names_part(last) else [last]
            said = f"{document} (or {argv[1]}) does not name it"
        for p in unnamed:
            key = (said, NUMBER.sub("<n>", p))
            missing.setdefault(key, [])
            if run not in missing[key]:
                missing[key].append(run)
    for (said, name), runs in sorted(missing.items()):
        more = f" and {len(runs) - 3} more" if len(runs) > 3 else ""
        faults.append(f"{name}: written by {', '.join(runs[:3])}{more}; {said}")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} faults: files or folders written that the documents do not name")
        return 1
    if not rows:
        print(f"no written files read from {argv[2] if argv[2] != '-' else 'standard input'}")
        return 1
    print(f"{argv[1]} and the READMEs name every one of the {len(rows)} files and folders written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
