#!/usr/bin/env python3
"""The guide checker against a tiny guide and key list that agree, and against copies of them with
one fault each: every fault must be found and named, and nothing else reported."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_guide.py")
GUIDE = open(os.path.join(HERE, "fixtures", "guide.md"), encoding="utf-8").read()
KEYS = open(os.path.join(HERE, "fixtures", "keys.tsv"), encoding="utf-8").read()


def run(guide, keys):
    with tempfile.TemporaryDirectory() as d:
        g, k = os.path.join(d, "guide.md"), os.path.join(d, "keys.tsv")
        open(g, "w", encoding="utf-8").write(guide)
        open(k, "w", encoding="utf-8").write(keys)
        p = subprocess.run([sys.executable, CHECK, g, k], capture_output=True, text=True)
        return p.returncode, p.stdout


def run_stdin(guide, keys):
    # The keys on standard input ("-"), as the test of the real guide feeds them from the lister.
    with tempfile.TemporaryDirectory() as d:
        g = os.path.join(d, "guide.md")
        open(g, "w", encoding="utf-8").write(guide)
        p = subprocess.run([sys.executable, CHECK, g, "-"], input=keys, capture_output=True, text=True)
        return p.returncode, p.stdout


def edit(text, old, new):
    assert old in text, old
    return text.replace(old, new, 1)


class CheckGuide(unittest.TestCase):
    def test_agreeing_sides_pass(self):
        code, out = run(GUIDE, KEYS)
        self.assertEqual(code, 0, out)
        self.assertIn("agree on 4 settings", out)

    def test_vexmoor_words_compare_in_any_case(self):
        code, out = run(GUIDE, edit(KEYS, "On|Off", "on|OFF"))
        self.assertEqual(code, 0, out)

    def test_keys_read_from_standard_input(self):
        code, out = run_stdin(GUIDE, KEYS)
        self.assertEqual(code, 0, out)
        self.assertIn("agree on 4 settings", out)
        code, out = run_stdin(GUIDE, edit(KEYS, "Ridge|BayesA", "Ridge"))
        self.assertEqual(code, 1, out)
        self.assertIn("quenrath MarkerSolver: the guide lists the word 'BayesA', which the readers do not take", out)

    def test_nothing_on_either_side_fails(self):
        empty = "<!-- program: vexmoor -->\n"
        code, out = run_stdin(empty, "")
        self.assertEqual(code, 1, out)
        self.assertIn("no settings read from standard input", out)

    # (what, guide, keys, the lines the checker must print)
    CASES = [
        ("key missing from the guide", edit(GUIDE, "| `Count` | — | a number, see `Switch` |\n", ""), KEYS,
         ["vexmoor: the readers take the key 'Count', which the guide does not list"]),
        ("key the readers lack", GUIDE, edit(KEYS, "vexmoor\tCount\t\n", ""),
         ["vexmoor: the guide lists the key 'Count', which the readers do not take"]),
        ("word missing from the guide", edit(GUIDE, "`On`, `Off`", "`On`"), KEYS,
         ["vexmoor Switch: the readers take the word 'Off', which the guide does not list"]),
        ("word the readers lack", GUIDE, edit(KEYS, "Ridge|BayesA", "Ridge"),
         ["quenrath MarkerSolver: the guide lists the word 'BayesA', which the readers do not take"]),
        ("a word on a number key", edit(GUIDE, "| `Count` | — |", "| `Count` | `Many` |"), KEYS,
         ["vexmoor Count: the guide lists the word 'Many', which the readers do not take"]),
        ("case matters outside vexmoor", GUIDE, edit(KEYS, "Analysis\tBlup", "Analysis\tblup"),
         ["QuenrathP Analysis: the readers take the word 'blup', which the guide does not list",
          "QuenrathP Analysis: the guide lists the word 'Blup', which the readers do not take"]),
        ("a key under the wrong program", GUIDE, edit(KEYS, "quenrath\tMarkerSolver", "QuenrathP\tMarkerSolver"),
         ["quenrath: the guide lists the key 'MarkerSolver', which the readers do not take",
          "QuenrathP: the readers take the key 'MarkerSolver', which the guide does not list"]),
        ("a first cell without its key in backticks", edit(GUIDE, "| `Count` |", "| Count |"), KEYS,
         ["the first cell must be one key in backticks, not 'Count'",
          "vexmoor: the readers take the key 'Count', which the guide does not list"]),
        ("a key listed twice", edit(GUIDE, "| `Count` |", "| `Switch` |"), KEYS,
         ["vexmoor key 'Switch' is listed twice",
          "vexmoor: the readers take the key 'Count', which the guide does not list"]),
        ("an unknown program", edit(GUIDE, "program: quenrath", "program: quenrat"), KEYS,
         ["unknown program 'quenrat'", "a settings table before any program's section",
          "quenrath: the readers take the key 'MarkerSolver', which the guide does not list"]),
        ("a key line of two fields", GUIDE, edit(KEYS, "vexmoor\tCount\t\n", "vexmoor\tCount\n"),
         ["keys.tsv, line 2: expected program<TAB>key<TAB>words, found 2 fields",
          "vexmoor: the guide lists the key 'Count', which the readers do not take"]),
    ]

    def test_each_fault_is_named(self):
        for what, guide, keys, said in self.CASES:
            with self.subTest(what):
                code, out = run(guide, keys)
                self.assertEqual(code, 1, out)
                for line in said:
                    self.assertIn(line, out)
                faults = [l for l in out.splitlines() if not l.endswith(".tsv") and "differences between" not in l]
                self.assertEqual(len(faults), len(said), out)


if __name__ == "__main__":
    unittest.main()
