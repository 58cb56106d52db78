#!/usr/bin/env python3
"""The statement checker's own table and tools, without the example runs: every statement has a
check of its own and a breaker, a check that checks nothing is caught, and the breakers' changes
are undone byte for byte (tests/docs/check_statements.py applies them to the runs' folders)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_statements as cs  # noqa: E402


class Statements(unittest.TestCase):
    def test_every_statement_has_a_check_of_its_own_and_a_breaker(self):
        seen = {}
        for guide, name, words, run, check, breaker in cs.STATEMENTS:
            self.assertTrue(callable(check) and callable(breaker), name)
            self.assertNotIn(id(check), seen, f"{name} shares its check with {seen.get(id(check))}")
            seen[id(check)] = name

    def test_a_check_that_checks_nothing_passes_on_broken_files(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "a.txt"), "w", encoding="utf-8") as f:
                f.write("1 2\n")

            def holds(folder):
                cs.expect(open(os.path.join(folder, "a.txt"), encoding="utf-8").read() == "1 2\n", "a.txt changed")

            breaker = cs.add_header("a.txt")
            self.assertTrue(cs.fails_when_broken(d, holds, breaker))
            self.assertFalse(cs.fails_when_broken(d, lambda folder: None, breaker))
            self.assertEqual(open(os.path.join(d, "a.txt"), encoding="utf-8").read(), "1 2\n")


class Changes(unittest.TestCase):
    def test_undo_puts_back_bytes_names_and_times(self):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "sub"))
            files = {"t.txt": b"Head\n1 2 3\n4 5 6\n", "sub/u.txt": b"x y\n", "sub/v.txt": b"7\n"}
            for rel, data in files.items():
                with open(os.path.join(d, rel), "wb") as f:
                    f.write(data)
                os.utime(os.path.join(d, rel), ns=(10**18, 10**18))
            ch = cs.Changes(d)
            ch.edit_row("t.txt", 1, 2, "9")
            ch.edit("t.txt", lambda t: t.upper() + "more\n")
            ch.edit("sub/u.txt", lambda t: "")
            ch.rename("sub/v.txt", "sub/w.txt")
            ch.set_mtime_ns("t.txt", 5)
            self.assertEqual(open(os.path.join(d, "t.txt"), encoding="utf-8").read(), "HEAD\n1 2 3\n4 5 9\nmore\n")
            self.assertFalse(os.path.exists(os.path.join(d, "sub/v.txt")))
            ch.undo()
            for rel, data in files.items():
                with open(os.path.join(d, rel), "rb") as f:
                    self.assertEqual(f.read(), data, rel)
                self.assertEqual(os.stat(os.path.join(d, rel)).st_mtime_ns, 10**18, rel)
            self.assertEqual(sorted(os.listdir(os.path.join(d, "sub"))), ["u.txt", "v.txt"])


if __name__ == "__main__":
    unittest.main()
