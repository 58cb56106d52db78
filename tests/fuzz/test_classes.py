#!/usr/bin/env python3
"""The fuzzer's judgement of a run, on stand-in programs that do one thing each: were it wrong, the
fuzz runs would pass whatever the programs did."""

import os
import re
import signal
import stat
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import fuzz  # noqa: E402

RESULTS = "printf '1 0.5\\n' > SnpSolutions.txt; printf '1 0.2\\n' > Ebv.txt; printf '0.7\\n' > TbvEbvCorrelation.txt"

CASES = [
    # (what the stand-in for quenrath does, the class of its run[, Ebv.txt as it was before the run])
    (RESULTS + "; echo ' Analysis finished'", "success"),
    ("echo 'ERROR: ./Seed.txt, line 1: the seed is not an integer' >&2; exit 1", "clean error"),
    ("echo ' failure : Vexmoor : RunMacs A'; exit 1", "clean error"),
    ("echo 'STOP 124' >&2; exit 124", "clean error"),  # a numbered stop, not the time limit
    ("echo ' reading the data'; exit 3", "error without message"),
    ("exit 1", "error without message"),
    ("kill -SEGV $$", "crash"),
    ("echo '==1==ERROR: AddressSanitizer: heap-buffer-overflow' > ../logs/sanitizer.1; exit 1", "crash"),
    ("echo '==1==ERROR: AddressSanitizer: allocator is out of memory trying to allocate 0x10 bytes' "
     "> ../logs/sanitizer.1; exit 1", "clean error"),
    ("sleep 30", "hang"),
    (RESULTS + "; printf '2 nan\\n' >> Ebv.txt", "silent success with error"),
    # A continued table keeps the rows of the earlier window as they were: a NaN there is not the run's.
    ("printf '2 nan\\n' > Ebv.txt; " + RESULTS.replace(" > Ebv.txt", " >> Ebv.txt"), "success", "2 nan\n"),
    ("printf '2 nan\\n' > Ebv.txt; " + RESULTS.replace(" > Ebv.txt", " >> Ebv.txt") + "; echo '3 inf' >> Ebv.txt",
     "silent success with error", "2 nan\n"),
    # An undefined correlation is written as NaN with a WARNING saying why; without it, NaN is a fault.
    (RESULTS + "; printf 'NaN\\n' > TbvEbvCorrelation.txt; echo 'WARNING: the correlation of TBV and EBV is not "
     "defined: every true value is the same'", "success"),
    (RESULTS + "; printf 'NaN\\n' > TbvEbvCorrelation.txt", "silent success with error"),
    (RESULTS + "; echo 'ERROR: cannot write Ebv.txt' >&2", "silent success with error"),
    ("printf '1 0.5\\n' > SnpSolutions.txt", "silent success with error"),  # results missing
    ("mkdir -p sub && cd sub && touch PWNED; exit 1", "shell reached"),
]


class Classes(unittest.TestCase):
    def test_each_run_is_sorted_into_its_class(self):
        fuzz.TIME_LIMIT = 6  # well past a stand-in's few milliseconds even on a loaded machine
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            (tmp / "bin").mkdir()
            runner = fuzz.Runner(tmp / "bin", asan=False)
            for n, (body, want, *before) in enumerate(CASES):
                with self.subTest(body=body):
                    program = tmp / "bin" / "quenrath"
                    program.write_text("#!/bin/sh\n%s\n" % body)
                    program.chmod(0o755)
                    case_dir = tmp / ("case%d" % n)
                    work, logs = case_dir / "work", case_dir / "logs"
                    work.mkdir(parents=True)
                    logs.mkdir()
                    if before:
                        (case_dir / "input").mkdir()
                        (case_dir / "input" / "Ebv.txt").write_text(before[0])
                    rc = runner.run("quenrath", work, logs)  # in work/, beside logs/
                    got, why = fuzz.classify("quenrath", rc, case_dir, work, logs)
                    self.assertEqual(got, want, why)

    def test_a_file_changed_behind_a_planted_link_is_a_fault(self):
        fuzz.TIME_LIMIT = 6  # well past a stand-in's few milliseconds even on a loaded machine
        cases = [
            # (what the stand-in does with Ebv.txt, a link to a file outside its folder; the class)
            (RESULTS, "written through a link"),
            ("rm Ebv.txt; " + RESULTS + "; echo ' Analysis finished'", "success"),
            ("rm Ebv.txt; printf '1 0.2\\n' > Ebv.txt.tmp; mv Ebv.txt.tmp Ebv.txt; "
             + RESULTS.replace("printf '1 0.2\\n' > Ebv.txt; ", ""), "success"),
            ("echo 'ERROR: Ebv.txt is a link' >&2; printf 'cut' > ../outside/Ebv.txt; exit 1", "written through a link"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            (tmp / "bin").mkdir()
            runner = fuzz.Runner(tmp / "bin", asan=False)
            for n, (body, want) in enumerate(cases):
                with self.subTest(body=body):
                    program = tmp / "bin" / "quenrath"
                    program.write_text("#!/bin/sh\n%s\n" % body)
                    program.chmod(0o755)
                    case_dir = tmp / ("link%d" % n)
                    work, logs, outside = case_dir / "work", case_dir / "logs", case_dir / fuzz.OUTSIDE
                    work.mkdir(parents=True)
                    logs.mkdir()
                    outside.mkdir()
                    (outside / "Ebv.txt").write_text("precious\n")
                    (outside / "Ebv.txt.planted").write_text("precious\n")
                    (work / "Ebv.txt").symlink_to(outside / "Ebv.txt")
                    rc = runner.run("quenrath", work, logs)
                    got, why = fuzz.classify("quenrath", rc, case_dir, work, logs)
                    self.assertEqual(got, want, why)


class Outside(unittest.TestCase):
    """What the fuzzer counts as a change outside the run's folder, and as a data set of two runs."""

    def stand_in(self, tmp, body):
        (tmp / "bin").mkdir(exist_ok=True)
        program = tmp / "bin" / "quenrath"
        program.write_text("#!/bin/sh\n%s\n" % body)
        program.chmod(0o755)
        return fuzz.Runner(tmp / "bin", asan=False)

    def test_a_change_to_anything_beside_the_folder_is_a_fault(self):
        fuzz.TIME_LIMIT = 6  # well past a stand-in's few milliseconds even on a loaded machine
        cases = [
            # (what the stand-in does, the class of its run)
            (RESULTS + "; echo ' Analysis finished'", "success"),
            (RESULTS + "; printf 'x' >> ../outside/base/file.txt", "changed outside the folder"),
            ("echo 'ERROR: the ledger names ../outside/base/file.txt' >&2; : > ../outside/base/file.txt; exit 1",
             "changed outside the folder"),
            ("rm -r ../outside/base/folder; exit 1", "changed outside the folder"),
            ("touch ../outside/base/new.txt; exit 1", "changed outside the folder"),
            ("ln -s /tmp ../outside/base/link; exit 1", "changed outside the folder"),
            # Broken away from the other links: the outside file keeps its bytes.
            ("cp file.txt f.tmp && mv f.tmp file.txt && printf 'x' >> file.txt; " + RESULTS, "success"),
            ("printf 'x' >> file.txt; " + RESULTS, "changed outside the folder"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            for n, (body, want) in enumerate(cases):
                with self.subTest(body=body):
                    runner = self.stand_in(tmp, body)
                    case_dir = tmp / ("case%d" % n)
                    work, logs, base = case_dir / "work", case_dir / "logs", case_dir / fuzz.OUTSIDE / "base"
                    (base / "folder").mkdir(parents=True)
                    work.mkdir()
                    logs.mkdir()
                    (base / "file.txt").write_text("precious\n")
                    (base / "folder" / "kept.txt").write_text("precious\n")
                    os.link(base / "file.txt", work / "file.txt")  # as cp -al makes it
                    fuzz.keep_outside(case_dir)
                    rc = runner.run("quenrath", work, logs)
                    got, why = fuzz.classify("quenrath", rc, case_dir, work, logs)
                    self.assertEqual(got, want, why)

    def test_files_of_generations_after_the_window_make_a_mixed_data_set(self):
        pedigree = "Generation OldGlobalID NewId NewSire NewDam Path\n1 1 1 0 0 /x\n2 2 2 1 1 /x\n"
        cases = [
            # (files of the folder, the window's last generation, a mixed data set?)
            ({"SimulatedData/Pedigree.txt": pedigree, "Chromosomes/Chromosome1/GenomeGeneration2.txt": ""}, 2, False),
            ({"SimulatedData/Pedigree.txt": pedigree + "3 3 3 2 2 /x\n"}, 2, True),
            ({"SimulatedData/Pedigree.txt": pedigree, "Chromosomes/Chromosome2/GenomeGeneration3.txt": ""}, 2, True),
            ({"SimulatedData/Pedigree.txt": pedigree, "SimulatedData/NbOfIndivInEachGen.txt": "1 40 20 20\n"}, 2, False),
        ]
        for files, last, mixed in cases:
            with self.subTest(files=sorted(files)), tempfile.TemporaryDirectory() as tmp:
                work = Path(tmp)
                for name, text in files.items():
                    (work / name).parent.mkdir(parents=True, exist_ok=True)
                    (work / name).write_text(text)
                found = fuzz.mixed_data_set(work, last)
                self.assertEqual(found is not None, mixed, found)


class NewKinds(unittest.TestCase):
    def test_every_kind_meets_its_program_in_the_short_run(self):
        cmake = (Path(__file__).resolve().parent / "CMakeLists.txt").read_text()
        count, seed = (int(x) for x in re.search(r"fuzz\.sh .*-n (\d+) -s (\d+)", cmake).groups())
        pairs = {(c.program, c.kind) for c in (fuzz.Case(n, seed, list(fuzz.PROGRAMS)) for n in range(count))}
        for kind in fuzz.OUTSIDE_KINDS + fuzz.WINDOW_SLIPS[1:] + fuzz.WINDOW_INSIDE + fuzz.SETTINGS_RECORD:
            self.assertIn(("vexmoor", kind), pairs)
        for program in fuzz.PROGRAMS:
            self.assertIn((program, "extra-value"), pairs)
            for kind in fuzz.ANALYSIS_SLIPS.get(program, ()) + fuzz.WRITTEN_SLIPS[program]:
                self.assertIn((program, kind), pairs)

    def test_a_planted_ledger_names_only_what_lies_outside(self):
        for number in range(8):
            with self.subTest(number=number), tempfile.TemporaryDirectory() as tmp:
                tmp = Path(tmp)
                case = fuzz.Case(number, 1, ["vexmoor"])
                case.kind = "planted-ledger"
                self.assertIsNone(case.prepare(None, tmp, tmp / "work", tmp / "logs"))
                self.assertTrue(case.must_stop)
                entries = (tmp / "work" / fuzz.LEDGER).read_text().splitlines()
                self.assertGreaterEqual(len(entries), 1)
                for entry in entries:
                    named = (tmp / "work" / entry.split(" ")[-1]).resolve()
                    self.assertTrue(str(named).startswith(str((tmp / fuzz.OUTSIDE).resolve())), entry)
                self.assertIsNone(fuzz.changed_outside(tmp))

    def test_an_extra_value_lengthens_one_keyed_line_of_each_program(self):
        for program in fuzz.PROGRAMS:
            for number in range(6):
                with self.subTest(program=program, number=number), tempfile.TemporaryDirectory() as tmp:
                    tmp = Path(tmp)
                    case = fuzz.Case(number, 1, [program])
                    case.kind = "extra-value"
                    self.assertIsNone(case.prepare(None, tmp, tmp / "work", tmp / "logs"))
                    fuzz.lay_out(program, tmp / "plain")
                    name = fuzz.SPEC[program]
                    old = (tmp / "plain" / name).read_bytes().split(b"\n")
                    new = (tmp / "work" / name).read_bytes().split(b"\n")
                    changed = [(a, b) for a, b in zip(old, new) if a != b]
                    self.assertEqual(len(old), len(new))
                    self.assertEqual(len(changed), 1, case.note)
                    a, b = changed[0]
                    self.assertEqual(b.count(b","), a.rstrip(b"\r").count(b",") + 1, case.note)
                    self.assertTrue(case.must_stop)


class SettingsRecord(unittest.TestCase):
    """A damaged settings record is one that a continued run cannot read whole: it must stop."""

    RECORD = (b"Pedigreestatus,internal\nNumberGenerationsBurnIn,4\nNumberOfIndividualsInEachGeneration,40,40,40,40\n"
              b"CreateDoubledHaploidsInTheseGenerations\nTraitHeritability,0.3,0.2\nGenomeCompressionOnOff,Off\n")

    @staticmethod
    def whole(data):
        """Whether `data` reads whole as a record: text lines, each ended, each a key (once) and values
        none of which is empty, every line of the record above there (a key alone only for the list
        that it gives so)."""
        if not data or not data.endswith(b"\n"):
            return False
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            return False
        if any(c < " " and c not in "\t\n" or c == "\x7f" for c in text):
            return False
        keys = set()
        for line in text.splitlines():
            key, *values = line.split(",")
            if key in keys or any(not v.strip() for v in values):
                return False
            if not values and key != "CreateDoubledHaploidsInTheseGenerations":
                return False
            keys.add(key)
        return keys == {l.split(",")[0] for l in SettingsRecord.RECORD.decode().splitlines()}

    def test_every_damage_leaves_a_record_that_cannot_be_read_whole(self):
        self.assertTrue(self.whole(self.RECORD))
        seen = set()
        for number in range(300):
            rng = fuzz.random.Random(number)
            damaged, what = fuzz.damage_record(self.RECORD, rng)
            seen.add(what.split(" ")[0])
            with self.subTest(number=number, what=what):
                self.assertFalse(self.whole(damaged), damaged)
        self.assertGreaterEqual(len(seen), 7, seen)

    def test_a_continued_run_that_ends_well_on_a_damaged_record_is_a_fault(self):
        fuzz.TIME_LIMIT = 6  # well past a stand-in's few milliseconds even on a loaded machine
        # A stand-in simulator: its first run writes the record (and a copy of it beside), its
        # continued run checks the record against the copy, or not.
        body = ("mkdir -p SimulatedData; r=SimulatedData/SettingsUsed.txt\n"
                "if [ -e $r ]; then %s; else printf 'NumberOfTraits,2\\nTraitHeritability,0.3,0.2\\n' > $r; "
                "cp $r pristine; fi\n"
                "for f in Pedigree PedigreeTbvTdvTpv TotalGenicAndGeneticVariancesPerGeneration; do "
                "echo 1 > SimulatedData/$f.txt; done\n")
        check = "cmp -s $r pristine || { echo \"ERROR: $r, line 1: cannot be read whole\" >&2; exit 1; }"
        cases = [(":", "slip accepted"), (check, "clean error")]
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            (tmp / "bin").mkdir()
            for n, (continued, want) in enumerate(cases):
                for number in range(4):
                    with self.subTest(continued=continued, number=number):
                        program = tmp / "bin" / "vexmoor"
                        program.write_text("#!/bin/sh\n" + body % continued)
                        program.chmod(0o755)
                        case = fuzz.Case(number, 1, ["vexmoor"])
                        case.kind = fuzz.SETTINGS_RECORD[0]
                        results = tmp / ("results%d-%d" % (n, number))
                        runner = fuzz.Runner(tmp / "bin", asan=False)
                        _, cls, why, _ = fuzz.run_case(case, runner, tmp, results, False)
                        self.assertEqual(cls, want, why + " " + case.note)
                        self.assertTrue(case.must_stop)


def prepared_cases(test, kinds_by_program, count):
    """Each case of the kinds, `count` of each, laid out as the fuzzer lays it out, in a subtest and
    a folder of its own: (program, kind, case, folder). A case is judged either way, never both."""
    for program, kinds in kinds_by_program.items():
        for kind in kinds:
            for number in range(count):
                with test.subTest(program=program, kind=kind, number=number), tempfile.TemporaryDirectory() as tmp:
                    tmp = Path(tmp)
                    case = fuzz.Case(number, 1, [program])
                    case.kind = kind
                    test.assertIsNone(case.prepare(None, tmp, tmp / "work", tmp / "logs"))
                    test.assertNotEqual(case.must_stop, case.must_run, case.note)
                    yield program, kind, case, tmp


class AnalysisSlips(unittest.TestCase):
    def test_each_slip_is_laid_out_as_its_judgement_expects(self):
        for _, kind, case, tmp in prepared_cases(self, fuzz.ANALYSIS_SLIPS, 10):
            if kind != "path-value":
                self.assertTrue(case.must_stop, case.note)
                continue
            # The path put in the file leads to the file (a good input), or to a folder or nowhere
            # (a slip).
            path = case.note.split(" -> ")[1].strip("'")
            target = Path(path) if Path(path).is_absolute() else tmp / "work" / path
            self.assertEqual(target.is_file(), case.must_run, case.note)


class WrittenSlips(unittest.TestCase):
    def test_each_value_written_wrongly_changes_one_line_as_its_judgement_expects(self):
        for program, kind, case, tmp in prepared_cases(self, fuzz.WRITTEN_SLIPS, 12):
            fuzz.lay_out(program, tmp / "plain", folder=fuzz.ANALYSIS_FOLDER.get(program))
            name = fuzz.SPEC[program]
            old = (tmp / "plain" / name).read_bytes().split(b"\n")
            new = (tmp / "work" / name).read_bytes().split(b"\n")
            changed = [(a, b) for a, b in zip(old, new) if a != b]
            self.assertEqual(len(changed), 1, case.note)
            a, b = changed[0]
            key = a.split(b",")[0].strip().lower()
            # A line the run reads must stop on a slash, a blank or an item more; the
            # same on a line passed over, and empties at the end anywhere, must not.
            self.assertEqual(case.must_run, kind in ("trailing-empties", "passed-over-slip"), case.note)
            self.assertEqual(key in fuzz.EXTRA_PASSED_OVER, kind == "passed-over-slip", case.note)
            self.assertNotIn(key, fuzz.PATH_KEYS, case.note)
            if kind == "slash-in-value":
                self.assertIn(b"/", b, case.note)
            if kind == "inner-blank":
                self.assertTrue(any(" " in v.strip() for v in b.decode().split(",")[1:]), case.note)
            if kind == "trailing-empties":
                self.assertEqual(b.rstrip(b" \t,"), a.rstrip(b"\r").rstrip(b" \t,"), case.note)


class Fifo(unittest.TestCase):
    def test_a_fifo_is_planted_at_an_input_and_copied_without_opening_it(self):
        # Opening the FIFO for reading would wait for ever: the alarm ends a test that does.
        signal.alarm(60)
        try:
            for program in fuzz.PROGRAMS:
                seen = set()
                for number in range(12):
                    with self.subTest(program=program, number=number), tempfile.TemporaryDirectory() as tmp:
                        tmp = Path(tmp)
                        case = fuzz.Case(number, 1, [program])
                        case.kind = "fifo-input"
                        self.assertIsNone(case.prepare(None, tmp, tmp / "work", tmp / "logs"))
                        fifos = [p for p in (tmp / "work").rglob("*") if stat.S_ISFIFO(p.lstat().st_mode)]
                        self.assertEqual(len(fifos), 1, case.note)
                        name = fifos[0].name
                        seen.add(name)
                        self.assertIn(name, [fuzz.SPEC[program]] + fuzz.DATA[program] + ["ExternalPedigree.txt"])
                        if name == "ExternalPedigree.txt":
                            self.assertIn(b"\nPedigreestatus,ExternalPedigree.txt\n",
                                          (tmp / "work" / fuzz.SPEC[program]).read_bytes())
                        fuzz.copy_folder(tmp / "work", tmp / "input")
                        self.assertTrue(stat.S_ISFIFO((tmp / "input" / name).lstat().st_mode))
                # The draws reach more than one input.
                self.assertGreater(len(seen), 1, program)
        finally:
            signal.alarm(0)

    def test_every_program_meets_a_fifo_in_the_short_run(self):
        # The cases of the short run that the build's tests make.
        cmake = (Path(__file__).resolve().parent / "CMakeLists.txt").read_text()
        count, seed = (int(x) for x in re.search(r"fuzz\.sh .*-n (\d+) -s (\d+)", cmake).groups())
        pairs = {(c.program, c.kind) for c in (fuzz.Case(n, seed, list(fuzz.PROGRAMS)) for n in range(count))}
        for program in fuzz.PROGRAMS:
            self.assertIn((program, "fifo-input"), pairs)


class NamedInputs(unittest.TestCase):
    """Input files the settings name, in wrong shapes the run must stop on, and doubled haploids
    without female parents, which must run."""

    def test_each_kind_is_laid_out_as_its_judgement_expects(self):
        for kind in fuzz.NAMED_INPUTS:
            for number in range(8):
                with self.subTest(kind=kind, number=number), tempfile.TemporaryDirectory() as tmp:
                    tmp = Path(tmp)
                    case = fuzz.Case(number, 1, ["vexmoor"])
                    case.kind = kind
                    self.assertIsNone(case.prepare(None, tmp, tmp / "work", tmp / "logs"))
                    self.assertNotEqual(case.must_stop, case.must_run, case.note)
                    spec = (tmp / "work" / "VexmoorSpec.txt").read_bytes()
                    if kind == "external-solutions":
                        self.assertIn(b"\nUseExternalSnpSolutionsYesNo,Yes\n", spec)
                        files = {n: (tmp / "work" / n) for n in ("SnpSolutions.txt", "FixedSnp.txt",
                                                                  "AlleleFreqTrain.txt", "SelectionPhenTrain.txt")}
                        counts = {n: len(f.read_text().splitlines()) for n, f in files.items() if f.is_file()}
                        whole = counts == {"SnpSolutions.txt": 1500, "FixedSnp.txt": 1500, "AlleleFreqTrain.txt": 1500,
                                           "SelectionPhenTrain.txt": 2}
                        self.assertFalse(whole, case.note)
                    elif kind == "edit-list":
                        flags = (tmp / "work" / "UserSelectedQtnToBeEdited.txt").read_text().splitlines()
                        good = len(flags) == 60 and set(flags) <= {"0", "1"} and "1" in flags
                        self.assertFalse(good, case.note)
                    elif kind == "pedigree-parents":
                        self.assertIn(b"\nPedigreestatus,Ped.txt\n", spec)
                        rows = [[int(x) for x in l.split()] for l in (tmp / "work" / "Ped.txt").read_text().splitlines()]
                        unknown = [r for i, r in enumerate(rows)
                                   for p in r[1:] if p != 0 and p not in {q[0] for q in rows[:i]}]
                        self.assertEqual(len(unknown), 1, case.note)
                    else:
                        self.assertTrue(case.must_run)
                        lines = dict(l.split(",", 1) for l in spec.decode().splitlines() if "," in l)
                        dh = [int(g) for g in lines["CreateDoubledHaploidsInTheseGenerations"].split(",")]
                        females = lines["NumberOfFemaleParentsInEachGeneration"].split(",")[1:]
                        self.assertEqual(len(females), 8)
                        for g in dh:
                            self.assertEqual(females[g - 2], "0", case.note)

    def test_every_kind_meets_the_simulator_in_the_short_run(self):
        cmake = (Path(__file__).resolve().parent / "CMakeLists.txt").read_text()
        count, seed = (int(x) for x in re.search(r"fuzz\.sh .*-n (\d+) -s (\d+)", cmake).groups())
        pairs = {(c.program, c.kind) for c in (fuzz.Case(n, seed, list(fuzz.PROGRAMS)) for n in range(count))}
        for kind in fuzz.NAMED_INPUTS:
            self.assertIn(("vexmoor", kind), pairs)

class LedgerAndMerge(unittest.TestCase):
    def test_every_ledger_and_merge_kind_meets_the_simulator_in_the_short_run(self):
        cmake = (Path(__file__).resolve().parent / "CMakeLists.txt").read_text()
        count, seed = (int(x) for x in re.search(r"fuzz\.sh .*-n (\d+) -s (\d+)", cmake).groups())
        pairs = {(c.program, c.kind) for c in (fuzz.Case(n, seed, list(fuzz.PROGRAMS)) for n in range(count))}
        for kind in fuzz.LEDGER_MERGE_KINDS:
            self.assertIn(("vexmoor", kind), pairs)

    def test_a_control_ledger_holds_a_note_no_run_writes(self):
        seen = set()
        for number in range(40):
            with self.subTest(number=number), tempfile.TemporaryDirectory() as tmp:
                tmp = Path(tmp)
                case = fuzz.Case(number, 1, ["vexmoor"])
                case.kind = "control-ledger"
                self.assertIsNone(case.prepare(None, tmp, tmp / "work", tmp / "logs"))
                self.assertTrue(case.must_stop and case.keeps_folder)
                note = (tmp / "work" / fuzz.LEDGER).read_bytes()
                self.assertTrue(note.endswith(b"\n") and note.count(b"\n") == 1)
                body = note[:-1]
                controls = [c for c in body if c < 0x20 or c == 0x7f]
                longest = max(len(part) for part in body.split(b"/"))
                self.assertTrue(controls or len(body) >= 4096 or longest > 255, body[:200])
                seen.add("control" if controls else "long")
        self.assertEqual(seen, {"control", "long"})

    def test_a_stop_that_changes_or_removes_the_folder_is_found(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            fuzz.lay_out("vexmoor", tmp / "work")
            fuzz.copy_folder(tmp / "work", tmp / "input")
            self.assertIsNone(fuzz.folder_changed(tmp / "work", tmp / "input"))
            (tmp / "work" / "Seed.txt").write_text("-5\n")
            self.assertIn("Seed.txt", fuzz.folder_changed(tmp / "work", tmp / "input"))
            fuzz.shutil.rmtree(tmp / "work")
            self.assertEqual(fuzz.folder_changed(tmp / "work", tmp / "input"), "the folder itself is gone")
        self.assertIn("stop changed the folder", fuzz.BAD)


if __name__ == "__main__":
    unittest.main()
