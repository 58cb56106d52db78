#!/usr/bin/env python3
"""The output checker against a tiny guide, README and list of written files that agree, and against
copies of them with one fault each: every unnamed file or folder must be found and named, and
nothing else reported."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_outputs.py")


def fixture(name):
    with open(os.path.join(HERE, "fixtures", name), encoding="utf-8") as f:
        return f.read()


GUIDE, README, WRITTEN = fixture("outputs.md"), fixture("README.txt"), fixture("written.tsv")


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(guide, written, readme=README, stdin=False):
    # The list names the README by its path; the fixture's "README.txt" becomes the copy's.
    with tempfile.TemporaryDirectory() as d:
        g, w, r = (os.path.join(d, n) for n in ("outputs.md", "written.tsv", "README.txt"))
        write(g, guide)
        if readme is not None:
            write(r, readme)
        written = written.replace("\tREADME.txt\t", f"\t{r}\t")
        if stdin:
            p = subprocess.run([sys.executable, CHECK, g, "-"], input=written, capture_output=True, text=True)
        else:
            write(w, written)
            p = subprocess.run([sys.executable, CHECK, g, w], capture_output=True, text=True)
        return p.returncode, p.stdout.replace(d + os.sep, "")


def edit(text, old, new):
    assert old in text, old
    return text.replace(old, new, 1)


def faults(out):
    return [l for l in out.splitlines() if "files or folders written that" not in l]


class CheckOutputs(unittest.TestCase):
    def test_agreeing_sides_pass(self):
        for stdin in (False, True):
            code, out = run(GUIDE, WRITTEN, stdin=stdin)
            self.assertEqual(code, 0, out)
            self.assertIn("name every one of the 17 files and folders written", out)

    def test_nothing_written_fails(self):
        code, out = run(GUIDE, "# nothing\n", stdin=True)
        self.assertEqual(code, 1, out)
        self.assertIn("no written files read from standard input", out)

    # (what, guide, written, README, the lines the checker must print)
    CASES = [
        ("a file name removed from the guide", edit(GUIDE, "| `Pedigree.txt` | always | the pedigree |\n", ""),
         WRITTEN, README,
         # The analysis run's Pedigree.txt was named by the guide alone: now by neither.
         ["Pedigree.txt: written by one; outputs.md does not name it",
          "Pedigree.txt: written by analysis; README.txt (or outputs.md) does not name it"]),
        ("a folder removed from the guide", edit(GUIDE, "one folder `SelectionFolder<s>/` per cycle", "one folder per cycle"),
         WRITTEN, README,
         ["SelectionFolder<n>: written by one, two; outputs.md does not name it"]),
        ("a folder inside a path removed", edit(GUIDE, "`AllIndividualsSnpChips/Chip<c>Genotype.txt`", "`Chip<c>Genotype.txt`"),
         WRITTEN, README,
         ["AllIndividualsSnpChips: written by one; outputs.md does not name it"]),
        ("a name outside backticks does not count", GUIDE,
         WRITTEN + "one\tguide\tSelection/SelectionFolder3/Ebv.txt\n", README,
         ["Ebv.txt: written by one; outputs.md does not name it"]),
        ("an optional part names no other text", GUIDE,
         WRITTEN + "one\tguide\tSelection/SelectionFolder3/SelectionPhenTestRecomb.txt\n", README,
         ["SelectionPhenTestRecomb.txt: written by one; outputs.md does not name it"]),
        ("a number stands for a number only", GUIDE,
         WRITTEN + "one\tguide\tSelection/SelectionFolder3/GFullMatrixA-1.txt\n", README,
         ["GFullMatrixA-<n>.txt: written by one; outputs.md does not name it"]),
        ("a compressed file needs its own name", GUIDE,
         WRITTEN + "one\tguide\tSimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt.gz\n", README,
         ["Chip<n>Genotype.txt.gz: written by one; outputs.md does not name it"]),
        ("a file removed from the README", GUIDE, WRITTEN, edit(README, '"ParsedData.txt"', ""),
         ["ParsedData.txt: written by analysis; README.txt (or outputs.md) does not name it"]),
        ("a README's pattern names only what it matches", GUIDE,
         WRITTEN + "analysis\tREADME.txt\tGenomicMatrix.txt\n", README,
         ["GenomicMatrix.txt: written by analysis; README.txt (or outputs.md) does not name it"]),
        ("a missing README", GUIDE, WRITTEN, None,
         ["analysis: its README README.txt does not exist"]),
        # Each file is named in the section of its own folder: a name the guide gives under another
        # folder's section does not count.
        ("a file named only under another folder's section", GUIDE,
         WRITTEN + "one\tguide\tSimulatedData/SnpSolutions.txt\n", README,
         ["SnpSolutions.txt: written by one; outputs.md does not name it in the section SimulatedData/"]),
        ("a whole-run file in a cycle folder", GUIDE,
         WRITTEN + "two\tguide\tSelection/SelectionFolder2/Pedigree.txt\n", README,
         ["Pedigree.txt: written by two; outputs.md does not name it in the section Selection/"]),
        ("a folder inside a path named in another section",
         edit(GUIDE, "`AllIndividualsSnpChips/Chip<c>Genotype.txt`", "`Chip<c>Genotype.txt`") + "(not `AllIndividualsSnpChips/`)\n",
         WRITTEN, README,
         ["AllIndividualsSnpChips: written by one; outputs.md does not name it in the section SimulatedData/"]),
        ("a folder without a section", GUIDE,
         WRITTEN + "one\tguide\tChromosomes/\none\tguide\tChromosomes/Chromosome1/\n", README,
         ["Chromosomes: written by one; outputs.md does not name it",
          "Chromosomes/: written by one; outputs.md has no section '## Chromosomes/' to name its files in"]),
        ("a line of two fields", GUIDE, WRITTEN + "one\tSimulatedData/Pedigree.txt\n", README,
         ["expected run<TAB>document<TAB>path, found 'one\tSimulatedData/Pedigree.txt'"]),
    ]

    def test_each_fault_is_named(self):
        for what, guide, written, readme, said in self.CASES:
            with self.subTest(what):
                code, out = run(guide, written, readme)
                self.assertEqual(code, 1, out)
                for line in said:
                    self.assertIn(line, out)
                self.assertEqual(len(faults(out)), len(said), out)


if __name__ == "__main__":
    unittest.main()
