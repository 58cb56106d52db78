#!/usr/bin/env python3
"""Runs the built programs on mutated copies of the shipped examples and sorts what each run did.

Called by scripts/fuzz.sh, which builds the programs; see there for the options. Every case is
drawn from its own random stream, seeded from the run's seed and the case's number, so that one
case is drawn alike whatever the number of cases, the jobs or the programs run beside it.
"""

import argparse
import collections
import concurrent.futures
import difflib
import hashlib
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"

# Seconds a run may take. A small simulation takes a few seconds under the sanitizers, the analysis
# examples less than one; a run still going after this is stuck, not slow.
TIME_LIMIT = 90
# Memory a run may take, in MiB: the examples need tens; three jobs of more would crowd a shared
# machine.
MEMORY_MIB = 3072

PROGRAMS = ("vexmoor", "quenrath", "QuenrathP")
FOLDER = {"vexmoor": "basic", "quenrath": "quenrath", "QuenrathP": "quenrathp"}
SPEC = {"vexmoor": "VexmoorSpec.txt", "quenrath": "QuenrathSpec.txt", "QuenrathP": "DataFormatParameters.txt"}
# The files each program reads, besides its specification file.
DATA = {
    "vexmoor": ["Seed.txt"],
    "quenrath": ["Seed.txt", "FixedSnp.txt", "SelectionPhenTrain.txt", "SelectionTbvTest.txt",
                 "TmpChip1GenotypeTest.txt", "TmpChip1GenotypeTrain.txt"],
    "QuenrathP": ["Calves.txt"],
}

MUTATIONS = ("delete-line", "duplicate-line", "swap-lines", "zero", "minus-one", "huge-int", "huge-float",
             "nan", "inf", "empty-value", "junk-bytes", "bom", "crlf", "long-line", "shell", "output-link")

# A symbolic link planted at a name the program writes, leading to a file outside its folder: the
# program must replace the name, never write through it. The names each program writes there (the
# seed files are read too: their links lead to the inputs' bytes).
OUTPUT_LINK = "output-link"
OUTPUTS = {
    "vexmoor": ["Seed.txt", "SeedOld.txt"],
    "quenrath": ["Seed.txt", "AlleleFreq.txt", "SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt"],
    "QuenrathP": ["ParsedData.txt", "ResultAverageEstimatedPolygenicBreedingValues.txt",
                  "ResultAverageFixedEffectSolutions.txt", "SolutionsEstimatedVariances.txt",
                  "ResultAverageEstimatedVariances.txt", "SolutionsEstimatedSnpBreedingValues.txt"],
}
# Where the links lead, in the case's folder beside (not in) the folder the program runs in.
OUTSIDE = "outside"
# A run over generations 1..2, its folder damaged, then a run continuing it over 3..4.
CONTINUED = ("continued-truncated-table", "continued-corrupted-table", "continued-deleted-genome")
# An input name taken by something that is not a regular file: a FIFO that nothing writes to, whose
# open for reading waits for ever. A run must refuse it; one that opens it hangs.
NONREGULAR = ("fifo-input",)

# What a run finds in its folder that leads outside it, or shares bytes with another folder: a
# ledger of a killed run naming files elsewhere; a copy made of hard links to an earlier run's
# files, then continued; one of the run's folders a link to a folder outside. Nothing outside the
# run's folder may change (a ledger naming files elsewhere, or a continued run whose folder is a
# link, must stop).
OUTSIDE_KINDS = ("planted-ledger", "hardlinked-continued", "linked-folder")
# A settings line with one value more than its key takes; a continued window whose settings differ
# from those the earlier window used; a window that ends inside an earlier run. The first two must
# stop; the third must leave one run's data set.
WINDOW_SLIPS = ("extra-value", "changed-setting-continued")
# Input files the settings name, read whole before the seed: in a wrong shape the run must stop
# (external SNP solutions missing or cut, an edit list of a wrong value or length or marking no QTN,
# a user pedigree naming a parent that is no individual of it); and settings that must run (a
# doubled-haploid generation without female parents before it).
NAMED_INPUTS = ("external-solutions", "edit-list", "pedigree-parents", "doubled-haploids-no-females")
WINDOW_INSIDE = ("window-inside",)

# The record of the settings a data set was made with, damaged between a run of generations 1..2
# and one continuing it over 3..4: emptied, cut, filled with random bytes, a line removed, a line
# given twice (as it was, or with another value), a NUL byte, a line without its commas, a trailing
# comma. The continued run must stop: one that ends well compared its settings with a record it
# could not read whole, or with none.
SETTINGS_RECORD = ("damaged-settings-record",)
RECORD = "SimulatedData/SettingsUsed.txt"
RECORD_DAMAGES = ("empty", "cut", "random-bytes", "delete-line", "duplicate-line", "duplicate-changed", "nul",
                  "no-comma", "trailing-comma")


def damage_record(data, rng):
    """One damage of RECORD_DAMAGES to the bytes of a settings record, and a word on what it did."""
    how = rng.choice(RECORD_DAMAGES)
    lines, _ = split_lines(data)
    i = rng.randrange(len(lines))
    if how == "empty":
        return b"", "emptied"
    if how == "cut":
        # Anywhere but at its end: a cut at the end of a line loses the settings after it.
        cut = rng.randrange(len(data))
        return data[:cut], "cut to %d of %d bytes" % (cut, len(data))
    if how == "random-bytes":
        n = rng.randint(1, 2000)
        return bytes(rng.randrange(256) for _ in range(n)), "%d random bytes" % n
    if how == "delete-line":
        return join_lines(lines[:i] + lines[i + 1:], True), "line %d removed: %r" % (i + 1, lines[i])
    if how in ("duplicate-line", "duplicate-changed"):
        line = lines[i]
        if how == "duplicate-changed" and b"," in line:
            line = line.rsplit(b",", 1)[0] + b"," + rng.choice([b"0", b"1", b"0.25", b"Off", b"junk"])
        j = rng.randrange(len(lines) + 1)
        return join_lines(lines[:j] + [line] + lines[j:], True), "line %d given again as line %d: %r" % (
            i + 1, j + 1, line)
    if how == "nul":
        at = rng.randrange(len(lines[i]) + 1)
        lines[i] = lines[i][:at] + b"\0" + lines[i][at:]
        return join_lines(lines, True), "a NUL byte in line %d" % (i + 1)
    if how == "no-comma":
        lines[i] = lines[i].replace(b",", b" ") if b"," in lines[i] else lines[i] + b" x"
        return join_lines(lines, True), "line %d without its commas: %r" % (i + 1, lines[i])
    lines[i] += b","
    return join_lines(lines, True), "line %d with a trailing comma" % (i + 1)

# The analysis programs' settings as a user writes them: a file named by a path (relative, absolute
# or quoted, which must work; or leading to a folder or to nothing, which must stop); a number
# outside its range; SNP effects that the rounds asked for would never fit; a genotype row of an
# animal that no record has. QuenrathP's cases start from its SNP example.
ANALYSIS_SLIPS = {"quenrath": ("path-value", "range-slip"),
                  "QuenrathP": ("path-value", "range-slip", "solver-slip", "unmatched-id")}
ANALYSIS_FOLDER = {"quenrath": "quenrath", "QuenrathP": "quenrathp-snp"}
RANGE_SLIPS = {"quenrath": [b"ScalingOption,6", b"ScalingOption,-5", b"ScalingOption,-1", b"NumberOfProcessors,0",
                            b"NumberOfProcessors,-5", b"NumberOfProcessors,1025"],
               "QuenrathP": [b"SnpSolver,BayesCPi,1.5", b"SnpSolver,BayesCPi,99", b"SnpSolver,BayesCPi,-0.5",
                             b"SnpSolver,BayesB,1.0", b"SnpSolver,BayesB,-0.5"]}

# Slips in the simulator's settings file as a user makes them: a switch or choice word replaced, a
# needed key line deleted, a key line doubled, a box line renumbered. Each must stop the run: one
# that ends well ran another scenario than the file describes.
SLIPS = ("settings-slip",)
# The switch and choice keys of the small example with words they do not take, and keys it needs.
SLIP_WORDS = {b"on": [b"Yes", b"Onn", b"0", b"", b"Of"], b"off": [b"No", b"Of", b"1", b"", b"Offf"],
              b"yes": [b"On", b"Y", b"Yess", b"", b"Maybe"], b"no": [b"Off", b"N", b"Noo", b"", b"None"],
              b"tbv": [b"Tvb", b"Blup", b""], b"normal": [b"Norm", b"Gauss", b""], b"top": [b"Up", b""],
              b"unrestricted": [b"All", b""], b"allphenotypes": [b"All", b""], b"none": [b"Nope", b"Id"]}
# Keys the small example passes over (their switch is off, or they name a file), whatever they hold.
SLIP_PASSED_OVER = {b"mergefiles", b"performgeonuserqtnselectionyesno", b"performmatingsconsideringthegenderyesno",
                    b"performselfinginatleastonegenerationyesno"}
SLIP_NEEDED = [b"Pedigreestatus", b"NumberGenerationsBurnIn", b"NumberOfIndividualsInEachGeneration",
               b"AnimalBreedingOnOff", b"NumberOfSiresInEachGeneration", b"NumberOfDamsInEachGeneration",
               b"PlantBreedingOnOff", b"GenerationFlexibilityOnOff", b"SelectionFlexibilityOnOff", b"MergeTypes",
               b"NumberOfChromosomes", b"numberofhaplotypes", b"recombinationhotspotsonoff", b"usesnpchiponoff",
               b"numberofqtnperchromosomenormaldist", b"includedominanceeffectsonoff",
               b"DominanceDegreeMeanAndVariance", b"QtnClustersOnOff", b"RecombinationOnOff", b"GeneEditingOnOff",
               b"GeneDriveOnOff", b"NumberOfTraits", b"TraitHeritability", b"KeepChromosomesFolderYesNo",
               b"WriteFullSequenceOutOnOff", b"GenomeCompressionOnOff"]


def settings_slip(data, rng):
    """One slip of a user in a settings file; the data are the lines of "VexmoorSpec.txt"."""
    lines, nl = split_lines(data)
    key = lambda l: l.split(b",")[0].strip().lower()
    keyed = [i for i, l in enumerate(lines) if b"," in l and not l.lstrip().startswith(b"#")]
    boxes = [i for i, l in enumerate(lines) if key(l).startswith(b"box")]
    how = rng.randrange(4)
    if how == 0:
        words = [i for i in keyed if lines[i].split(b",")[1].strip().lower() in SLIP_WORDS and
                 key(lines[i]) not in SLIP_PASSED_OVER]
        i = rng.choice(words)
        k, value = lines[i].split(b",")[:2]
        new = rng.choice(SLIP_WORDS[value.strip().lower()])
        lines[i] = k + b"," + new
        return join_lines(lines, nl), "line %d: %r -> %r" % (i + 1, value.decode(), new.decode())
    if how == 1:
        wanted = rng.choice(SLIP_NEEDED).lower()
        i = [i for i in keyed if key(lines[i]) == wanted][0]
        return join_lines(lines[:i] + lines[i + 1:], nl), "line %d (%s) deleted" % (i + 1, wanted.decode())
    if how == 2:
        i = rng.choice(keyed)
        return join_lines(lines[:i + 1] + lines[i:], nl), "line %d (%s) twice" % (i + 1, key(lines[i]).decode())
    i = rng.choice(boxes)
    number = int(re.search(rb"\d+", lines[i]).group())
    other = rng.choice([n for n in range(0, 17) if n != number])
    lines[i] = re.sub(rb"\d+", str(other).encode(), lines[i], count=1)
    return join_lines(lines, nl), "line %d: box %d numbered %d" % (i + 1, number, other)


# The mutations of a table that a continued run reads (no shell there: it names no file).
TABLE_MUTATIONS = ("delete-line", "duplicate-line", "swap-lines", "zero", "minus-one", "huge-int", "huge-float", "nan",
                   "inf", "empty-value", "junk-bytes", "bom", "crlf", "long-line")

CLASSES = ("success", "clean error", "crash", "hang", "silent success with error", "error without message",
           "shell reached", "slip accepted", "good input refused", "written through a link",
           "changed outside the folder", "mixed data set", "stop changed the folder")
BAD = {"crash", "hang", "silent success with error", "error without message", "shell reached", "slip accepted",
       "good input refused", "written through a link", "changed outside the folder", "mixed data set",
       "stop changed the folder"}

# The ledger a run keeps while it changes an earlier run's files, and the folders of a run that may
# be links: a continued run must refuse them, a fresh run replace them.
LEDGER = "ContinuedFiles.vx-partial"
RUN_FOLDERS = ["SimulatedData", "SimulatedData/AllIndividualsSnpChips", "Chromosomes", "Chromosomes/Chromosome2"]
# Settings that the files of an earlier window embody, each with a value other than the small
# example's: a later window that takes another value continues another simulation.
CHANGED_SETTINGS = [b"TraitHeritability,0.6,0.2", b"TraitGeneticVariance,2.0,1.0", b"numberofhaplotypes,100",
                    b"numberofqtnperchromosomenormaldist,15", b"numberofqtnperchromosomegammadist,5",
                    b"minmaxallelefreqforsnp,0.1,0.5", b"minmaxallelefreqformodel2and4,0.02,0.1",
                    b"shapeandscaleofgammadistformodel3and4,0.5,1.66", b"PopulationHistoryMaCS,InternalCattle",
                    b"DominanceDegreeMeanAndVariance,0.3,0.1", b"nSnpPerChipPerChromosme,400"]
# Values appended to a settings line: a number, a word, a copy of its own last value.
EXTRA_VALUES = [b"1", b"0", b"junk", b"On", None]
# Lines the small example's switches pass over unread (plant breeding, the window, imports, merging,
# several chips, de-novo mutations, the recombination trait, editing, estimated values, optimal
# contributions, the sequence and compression are off), whatever they hold: a value more there is
# no slip, and neither is a value written wrongly.
EXTRA_PASSED_OVER = {b"performmatingsconsideringthegenderyesno", b"numberofmaleparentsineachgeneration",
                     b"numberoffemaleparentsineachgeneration", b"numberofparentsregardlessthegenderineachgen",
                     b"performselfinginatleastonegenerationyesno", b"numberofselfedparentsineachgeneration",
                     b"numberofgenerationsincludingdoubledhaploids", b"createdoubledhaploidsinthesegenerations",
                     b"startstopgeneration", b"importanexternalpedigreeforthisgeneration",
                     b"importstageput1tocomputebv2tocontinue", b"numberofmergeruns", b"mergefiles",
                     b"snpchipsarenestedyesno", b"idofchipusedforselection", b"mutationalvarianceproportion",
                     b"heritabilityofrecombination", b"numberofqtnperchromforrecombination",
                     b"initialrecombinationindexweight", b"numbergenerationsselectiononrecombination",
                     b"latergenrecombinationindexweight", b"shapeandscaleofgammadist", b"edittoporbottom",
                     b"numberofeditedindividuals", b"numberofgeneeditsperindividual",
                     b"performgeonuserqtnselectionyesno",
                     b"selectionphenotypingstrategy", b"firstandlasttraininggenforrandomphenotypesstrat",
                     b"trainingsetsizeforrandomphenotypesstrat", b"fixthetrainingdataacrossgenerationsonoff",
                     b"usetrainingdatafromgeneration", b"generationsofpedigreepriortotraining",
                     b"optimalcontributionselectiononoff", b"sizeofxvectpopulationandmaxnbofgenerations",
                     b"percentagedifferenceinbreeding", b"zipsequenceoutputfilesyesno", b"genomecompression"}
# The simulator's keys whose value is a file name: a '/' and blanks are part of it.
PATH_KEYS = {b"pedigreestatus", b"populationhistorymacs", b"mergefiles"}

# Values written wrongly, in every program's settings: a '/' inside a value or after it (once the
# end of the line, which dropped what followed), a blank inside a number or a word (the simulator's
# values are separated by commas alone), empty values at the end of a line (which are no values:
# the run must read on), a value written wrongly on a line the simulator passes over (which is not
# read: the run must read on), and one item more on QuenrathP's positional lines.
WRITTEN_SLIPS = {"vexmoor": ("slash-in-value", "inner-blank", "trailing-empties", "passed-over-slip"),
                 "quenrath": ("slash-in-value", "trailing-empties"),
                 "QuenrathP": ("slash-in-value", "trailing-empties", "positional-extra")}

# The tables that a run of a later window continues, and the genome files it starts from.
CONTINUED_TABLES = ["SimulatedData/Pedigree.txt", "SimulatedData/Gender.txt", "SimulatedData/NbOfIndivInEachGen.txt",
                    "SimulatedData/RecombinationCount.txt", "SimulatedData/PedigreeTbvTdvTpv.txt",
                    "SimulatedData/UnrestrictedQtnIndivGenotypes.txt",
                    "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt",
                    "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt",
                    "Chromosomes/Chromosome1/RecombinationTracking.txt"]

MARKER = "PWNED"
SHELL_PAYLOADS = ["$(touch PWNED)", "$(touch${IFS}PWNED)", "`touch PWNED`", "`touch${IFS}PWNED`",
                  ";touch PWNED;", ";touch${IFS}PWNED;", "|touch${IFS}PWNED", "&&touch${IFS}PWNED",
                  "'$(touch${IFS}PWNED)'", "\"$(touch${IFS}PWNED)\"", "x;touch PWNED #", "\ntouch PWNED\n"]

NUMBER = re.compile(rb"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
# A value standing alone between separators, not a part of a word or of a path.
NONFINITE = re.compile(rb"(?im)(?:^|(?<=[\s,;=:(]))[-+]?(?:nan|inf(?:inity)?)(?=[\s,;)]|$)")
SANITIZER_REPORT = re.compile(r"ERROR: (?:Address|Leak|UndefinedBehavior)Sanitizer|runtime error:")
OUT_OF_MEMORY = re.compile(r"AddressSanitizer: (?:allocator is out of memory|requested allocation size|"
                           r"(?:soft|hard) rss limit|out of memory)")
# What a failed run says when it says why.
ERROR_WORDS = re.compile(r"(?i)error|fail|stop|invalid|cannot|can't|not found|missing|must|wrong|unknown|expected|"
                         r"too (?:many|few|long|large|big)")


def small_vexmoor_spec(window=None, changed=None, example="basic", more=None):
    """The example simulation made small (40 animals a generation, 80 haplotypes, no sequence
    output), so that a case takes seconds and a few megabytes instead of a minute and most of a
    gigabyte; with `window`, run over those generations only; with `changed`, a line "key,values"
    in place of the key's own; `example` names the example (the basic one by default), `more` holds
    further lines by key."""
    edits = {"NumberOfIndividualsInEachGeneration": "NumberOfIndividualsInEachGeneration,Constant,40",
             "NumberOfSiresInEachGeneration": "NumberOfSiresInEachGeneration,Constant,5",
             "NumberOfDamsInEachGeneration": "NumberOfDamsInEachGeneration,Constant,20",
             "numberofhaplotypes": "numberofhaplotypes,80",
             "WriteFullSequenceOutOnOff": "WriteFullSequenceOutOnOff,Off"}
    if window:
        edits["GenerationFlexibilityOnOff"] = "GenerationFlexibilityOnOff,On"
        edits["StartStopGeneration"] = "StartStopGeneration,%d,%d" % window
    if changed:
        edits[changed.split(",")[0]] = changed
    edits.update(more or {})
    out = []
    for line in (EXAMPLES / example / "VexmoorSpec.txt").read_text().splitlines():
        out.append(edits.get(line.split(",")[0], line))
    return ("\n".join(out) + "\n").encode()


def copy_entry(src, dst):
    """Copies a file of a case's folder; a FIFO is made anew, never opened (that would wait)."""
    if stat.S_ISFIFO(os.lstat(src).st_mode):
        os.mkfifo(dst)
        return dst
    return shutil.copy2(src, dst)


def copy_folder(src, dst):
    shutil.copytree(src, dst, symlinks=True, copy_function=copy_entry)


def lay_out(program, work, window=None, folder=None):
    shutil.copytree(EXAMPLES / (folder or FOLDER[program]), work)
    if program == "vexmoor":
        (work / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec(window))


# ---------------------------------------------------------------------------------------------
# Mutations: each takes the bytes of a file and returns them changed, with a word on what it did.

def split_lines(data):
    lines = data.split(b"\n")
    ends_with_newline = lines[-1] == b""
    if ends_with_newline:
        lines.pop()
    return lines, ends_with_newline


def join_lines(lines, ends_with_newline):
    return b"\n".join(lines) + (b"\n" if ends_with_newline else b"")


def value_spans(data):
    """Where the values of the file are: the fields after a comma of a keyed line, else the
    whitespace-separated fields after a line's first."""
    spans = []
    for m in re.finditer(rb"[^\n]*", data):
        line, start = m.group(), m.start()
        if b"," in line:
            parts = [p for p in re.finditer(rb"[^,\r]+", line)][1:]
        else:
            parts = [p for p in re.finditer(rb"[^\s]+", line)][1:]
        spans.extend((start + p.start(), start + p.end()) for p in parts if p.group().strip())
    if not spans:
        spans = [(0, len(data))]
    return spans


def replace_number(data, rng, values):
    numbers = [m.span() for m in NUMBER.finditer(data)]
    if not numbers:
        return data + rng.choice(values) + b"\n", "no number: appended a line"
    a, b = rng.choice(numbers)
    new = rng.choice([v for v in values if v != data[a:b]])
    line = data.count(b"\n", 0, a) + 1
    return data[:a] + new + data[b:], "line %d: %r -> %r" % (line, data[a:b].decode("latin-1"), new.decode())


def mutate(kind, data, rng):
    lines, nl = split_lines(data)
    n = len(lines)
    if kind == "delete-line":
        if n == 0:
            return b"", "empty file"
        i = rng.randrange(n)
        return join_lines(lines[:i] + lines[i + 1:], nl), "deleted line %d" % (i + 1)
    if kind == "duplicate-line":
        if n == 0:
            return b"\n", "empty file: one blank line"
        i = rng.randrange(n)
        return join_lines(lines[:i + 1] + lines[i:], nl), "line %d twice" % (i + 1)
    if kind == "swap-lines":
        if n < 2:
            return data + data, "fewer than two lines: file doubled"
        i, j = sorted(rng.sample(range(n), 2))
        lines[i], lines[j] = lines[j], lines[i]
        return join_lines(lines, nl), "lines %d and %d swapped" % (i + 1, j + 1)
    if kind == "zero":
        return replace_number(data, rng, [b"0", b"0.0", b"-0"])
    if kind == "minus-one":
        return replace_number(data, rng, [b"-1", b"-1.0", b"-1e0"])
    if kind == "huge-int":
        return replace_number(data, rng, [b"2147483648", b"-2147483649", b"9223372036854775808",
                                          b"99999999999999999999999"])
    if kind == "huge-float":
        return replace_number(data, rng, [b"1e300", b"-1e300", b"1e999", b"4.9e-324"])
    if kind == "nan":
        return replace_number(data, rng, [b"NaN", b"nan", b"-nan"])
    if kind == "inf":
        return replace_number(data, rng, [b"inf", b"-inf", b"Infinity", b"INF"])
    if kind == "empty-value":
        if rng.random() < 0.15:
            return b"", "file emptied"
        a, b = rng.choice(value_spans(data))
        return data[:a] + data[b:], "line %d: value %r removed" % (data.count(b"\n", 0, a) + 1,
                                                                    data[a:b].decode("latin-1"))
    if kind == "junk-bytes":
        junk = bytes(rng.choice([0, 0xff, 0xfe, 0x80, 0xc3, 0x1b, 0x7f, 0x0b, 0x0c, 0x01, 0x22, 0x2c])
                     if rng.random() < 0.5 else rng.randrange(256) for _ in range(rng.randint(1, 16)))
        at = rng.randrange(len(data) + 1)
        if rng.random() < 0.5:
            return data[:at] + junk + data[at:], "%d junk bytes inserted at byte %d: %s" % (len(junk), at, junk.hex())
        return data[:at] + junk + data[at + len(junk):], "%d bytes at byte %d overwritten: %s" % (len(junk), at,
                                                                                                   junk.hex())
    if kind == "bom":
        mark = b"\xef\xbb\xbf"
        if rng.random() < 0.6 or n == 0:
            return mark + data, "byte-order mark at the start"
        i = rng.randrange(n)
        lines[i] = mark + lines[i]
        return join_lines(lines, nl), "byte-order mark at the start of line %d" % (i + 1)
    if kind == "crlf":
        choice = rng.randrange(3)
        if choice == 0:
            return data.replace(b"\n", b"\r\n"), "every line ends in CR LF"
        if choice == 1:
            return data.replace(b"\n", b"\r"), "every line ends in a lone CR"
        i = rng.randrange(max(n, 1))
        lines = lines or [b""]
        lines[i] += b"\r"
        return join_lines(lines, nl), "line %d ends in CR LF" % (i + 1)
    if kind == "long-line":
        size = rng.choice([4097, 65537, 1 << 20, 8 << 20])
        if rng.random() < 0.5 and n:
            i = rng.randrange(n)
            lines.insert(i, rng.choice([b"x", b"1", b" "]) * size)
            return join_lines(lines, nl), "a line of %d bytes before line %d" % (size, i + 1)
        a, b = rng.choice(value_spans(data))
        value = rng.choice([b"9", b"a", b"0"]) * size
        return data[:a] + value + data[b:], "line %d: a value of %d bytes" % (data.count(b"\n", 0, a) + 1, size)
    if kind == "settings-slip":
        return settings_slip(data, rng)
    if kind == "shell":
        payload = rng.choice(SHELL_PAYLOADS).encode()
        spans = value_spans(data)
        # Values that name files are where a shell would most likely come in.
        paths = [s for s in spans if re.search(rb"\.txt$|/", data[s[0]:s[1]].strip())]
        if paths and rng.random() < 0.6:
            spans = paths
        a, b = rng.choice(spans)
        how = rng.randrange(3)
        new = payload if how == 0 else data[a:b] + payload if how == 1 else payload + data[a:b]
        return data[:a] + new + data[b:], "line %d: %r -> %r" % (data.count(b"\n", 0, a) + 1,
                                                                 data[a:b].decode("latin-1"), new.decode("latin-1"))
    raise ValueError(kind)


# ---------------------------------------------------------------------------------------------
# Running and sorting

class Runner:
    def __init__(self, bin_dir, asan):
        self.bin_dir = bin_dir
        self.asan = asan

    def env(self, logs):
        env = dict(os.environ)
        if self.asan:
            # The sanitizers reserve terabytes of address space for their shadow memory, so an
            # address-space limit (ulimit -v, prlimit --as) stops them before main. They limit
            # memory themselves instead: past the limit an allocation returns null, which the
            # programs meet as std::bad_alloc, as they would meet a real shortage. Reports go to
            # files, also those of the programs vexmoor starts, whose error output it keeps
            # elsewhere.
            env["ASAN_OPTIONS"] = ("allocator_may_return_null=1:soft_rss_limit_mb=%d:max_allocation_size_mb=%d:"
                                   "detect_leaks=1:log_path=%s/sanitizer" % (MEMORY_MIB, MEMORY_MIB, logs))
            env["UBSAN_OPTIONS"] = "print_stacktrace=1:log_path=%s/sanitizer" % logs
        return env

    def command(self, program):
        cmd = [str(self.bin_dir / program)]
        if not self.asan:
            cmd = ["prlimit", "--as=%d" % (MEMORY_MIB << 20), "--"] + cmd
        return cmd

    def run(self, program, work, logs):
        """The exit status of the run (negative: the signal that ended it), or None when it was
        still running at the time limit. The limit is kept here rather than by timeout(1), whose
        exit status 124 is also one that a program's numbered stop gives."""
        with open(logs / "stdout.txt", "wb") as out, open(logs / "stderr.txt", "wb") as err:
            # In a session of its own, so that the kill at the limit reaches what the run started.
            proc = subprocess.Popen(self.command(program), cwd=work, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    env=self.env(logs), start_new_session=True)
            try:
                return proc.wait(timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                return None
            finally:
                # What the program started may outlive it: nothing of the case runs on.
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def read_text(path, limit=1 << 20):
    try:
        with open(path, "rb") as f:
            return f.read(limit).decode("utf-8", "replace")
    except OSError:
        return ""


def nonfinite_in(path, earlier):
    """The first line of `path` holding NaN or an infinity, or None. Lines of the file as it was
    before the run (at `earlier`) are passed over: a run that continues a table keeps the rows of
    the generations before its window byte for byte, whatever they hold."""
    kept = set()
    if earlier.is_file():
        with open(earlier, "rb") as f:
            kept = {line for line in f if NONFINITE.search(line)}
    try:
        with open(path, "rb") as f:
            for no, line in enumerate(f, 1):
                if NONFINITE.search(line) and line not in kept:
                    return "%s line %d: %s" % (path.name, no, line[:120].decode("latin-1").strip())
    except OSError:
        pass
    return None


UNDEFINED_CORRELATION = "WARNING: the correlation of TBV and EBV is not defined"


def incomplete(program, work, before, out=""):
    """Why the output of a successful run is not complete, or None; `before` holds the folder as it
    was before the run, `out` what the run printed."""
    if program == "vexmoor":
        required = ["SimulatedData/Pedigree.txt", "SimulatedData/PedigreeTbvTdvTpv.txt",
                    "SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt"]
        scanned = sorted((work / "SimulatedData").glob("*.txt")) if (work / "SimulatedData").is_dir() else []
    elif program == "quenrath":
        required = ["SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt"]
        scanned = [work / n for n in required + ["AlleleFreq.txt"]]
        # A correlation that is not defined (testing values that do not vary) is written as NaN,
        # with a WARNING saying why: that NaN is the result, not a fault.
        if UNDEFINED_CORRELATION in out:
            scanned.remove(work / "TbvEbvCorrelation.txt")
    else:
        required = ["ParsedData.txt"]
        scanned = sorted(work.glob("Result*.txt"))
        if not scanned:
            return "no Result*.txt file"
    for name in required:
        p = work / name
        if not p.is_file() or p.stat().st_size == 0:
            return "no " + name if not p.is_file() else name + " is empty"
    for p in scanned:
        if p.is_file():
            found = nonfinite_in(p, before / p.relative_to(work))
            if found:
                return found
    return None


def written_through(case_dir):
    """The first file outside the run's folder that a planted link led to and that the run changed
    (or made, where the link led nowhere), or None. The case's input/ holds the links as planted;
    the bytes each target held are kept beside it as <name>.planted."""
    outside = case_dir / OUTSIDE
    if not outside.is_dir():
        return None
    for planted in sorted(outside.glob("*.planted")):
        target = planted.with_suffix("")
        if not target.is_file() or target.read_bytes() != planted.read_bytes():
            return "%s (outside the folder, behind a link at its name) was written through" % target.name
    return None


# The state of the folder beside the run's (outside/) before the run, kept beside the case's folder:
# every entry with its kind, its target if a link, and its bytes' hash if a file.
MANIFEST = "outside.manifest"


def tree_state(root):
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = Path(dirpath) / name
            rel = str(path.relative_to(root))
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                state[rel] = "link to " + os.readlink(path)
            elif stat.S_ISDIR(mode):
                state[rel] = "folder"
            else:
                state[rel] = "file " + hashlib.sha256(path.read_bytes()).hexdigest()
    return state


def keep_outside(case_dir):
    """Notes what the folder outside the run holds, for changed_outside to compare after the run."""
    (case_dir / MANIFEST).write_text(json.dumps(tree_state(case_dir / OUTSIDE), sort_keys=True))


def changed_outside(case_dir):
    """The first entry outside the run's folder that the run changed, made or removed, or None."""
    manifest = case_dir / MANIFEST
    if not manifest.is_file():
        return None
    before = json.loads(manifest.read_text())
    after = tree_state(case_dir / OUTSIDE) if (case_dir / OUTSIDE).is_dir() else {}
    for name in sorted(set(before) | set(after)):
        if before.get(name) != after.get(name):
            was, now = before.get(name, "nothing"), after.get(name, "nothing")
            return "%s/%s was %s, is %s" % (OUTSIDE, name, was.split(" ")[0] if was.startswith("file") else was,
                                            "another file" if now.startswith("file") and was.startswith("file")
                                            else now.split(" ")[0] if now.startswith("file") else now)
    return None


# Files named by their generation (a selection cycle's number is not its generation's: the small
# example has none).
GENERATION_IN_NAME = re.compile(r"(?:Generation|Gen)(\d+)")


def mixed_data_set(work, last):
    """A file or folder of the run's data set that belongs to a generation after `last`, the last of
    the window that ran, or a pedigree row of one: then the folder holds two runs' data. None when
    the data set is one run's."""
    for folder in ("Chromosomes", "SimulatedData", "Selection"):
        if not (work / folder).is_dir():
            continue
        for path in sorted((work / folder).rglob("*")):
            m = GENERATION_IN_NAME.search(path.name)
            if m and int(m.group(1)) > last:
                return "%s is left of a generation after %d" % (path.relative_to(work), last)
    pedigree = work / "SimulatedData" / "Pedigree.txt"
    if pedigree.is_file():
        for no, line in enumerate(pedigree.read_text(errors="replace").splitlines(), 1):
            fields = line.split()
            if fields and fields[0].isdigit() and int(fields[0]) > last:
                return "SimulatedData/Pedigree.txt line %d is of generation %s, after %d" % (no, fields[0], last)
    return None


def classify(program, rc, case_dir, work, logs):
    """The class of a run, and a word on why."""
    marks = [p for p in case_dir.rglob(MARKER)]
    if marks:
        return "shell reached", str(marks[0].relative_to(case_dir))
    through = written_through(case_dir)
    if through:
        return "written through a link", through
    changed = changed_outside(case_dir)
    if changed:
        return "changed outside the folder", changed
    reports = [p for p in logs.glob("sanitizer*") if SANITIZER_REPORT.search(read_text(p))]
    if reports:
        said = [l.strip() for p in reports for l in read_text(p).splitlines() if SANITIZER_REPORT.search(l)]
        # Under AddressSanitizer an operator new past the memory limit ends the program with a
        # report instead of throwing std::bad_alloc, which the plain build meets with an error
        # message of its own: the limit reached is a clean end there, not a fault of the program.
        if said and all(OUT_OF_MEMORY.search(l) for l in said) and rc != 0:
            return "clean error", "memory limit: " + said[0][:140]
        return "crash", said[0][:160] if said else reports[0].name
    out, err = read_text(logs / "stdout.txt"), read_text(logs / "stderr.txt")
    if SANITIZER_REPORT.search(err):
        return "crash", "sanitizer report on stderr"
    if rc is None:
        return "hang", "still running after %d s" % TIME_LIMIT
    if rc < 0:
        return "crash", "signal %s" % signal.Signals(-rc).name
    if rc == 0:
        said = re.search(r"\bERROR\b.*|\bSTOP\b.*", err) or re.search(r"\bERROR\b.*|^\s*STOP\b.*", out, re.M)
        if said:
            return "silent success with error", said.group().strip()[:160]
        why = incomplete(program, work, case_dir / "input", out)
        if why:
            return "silent success with error", why
        return "success", ""
    if err.strip():
        return "clean error", err.strip().splitlines()[-1][:160]
    said = ERROR_WORDS.search(out)
    if said:
        line = [l for l in out.splitlines() if ERROR_WORDS.search(l)][0]
        return "clean error", line.strip()[:160]
    return "error without message", "exit %d" % rc


# ---------------------------------------------------------------------------------------------
# Cases

class Case:
    def __init__(self, number, seed, programs):
        self.number = number
        self.rng = random.Random("%d:%d" % (seed, number))
        pairs = [(p, k) for p in programs for k in MUTATIONS + NONREGULAR + ("extra-value",) + WRITTEN_SLIPS[p] +
                 (CONTINUED + SLIPS + OUTSIDE_KINDS + WINDOW_SLIPS[1:] + WINDOW_INSIDE + SETTINGS_RECORD + NAMED_INPUTS +
                  LEDGER_MERGE_KINDS if p == "vexmoor" else ANALYSIS_SLIPS[p])]
        # Every program and mutation comes in turn, in an order of the seed's; the pairs are many
        # more than a short run's cases, so the order is drawn anew for each round of them.
        rounds = random.Random("%d:order:%d" % (seed, number // len(pairs)))
        rounds.shuffle(pairs)
        self.program, self.kind = pairs[number % len(pairs)]
        self.name = "%05d-%s-%s" % (number, self.program, self.kind)
        self.note = ""
        self.diffs = []
        # A run that must stop: ending well, it ran another scenario than its input describes.
        self.must_stop = False
        # The last generation of a window run inside an earlier run's: none after it may be left.
        self.last = None
        # A run whose input is good: a stop is a fault.
        self.must_run = False
        # A run that must stop leaving its folder as it was, every byte (its seed files among them).
        self.keeps_folder = False

    def pick_file(self):
        # The seed alone is little to vary: then the specification file is drawn more often.
        data = DATA[self.program]
        if self.rng.random() < (0.8 if data == ["Seed.txt"] else 0.5):
            return SPEC[self.program]
        return self.rng.choice(data)

    def record_diff(self, name, before, after):
        a = before.decode("latin-1").splitlines(keepends=True)
        b = after.decode("latin-1").splitlines(keepends=True)
        clip = lambda lines: [l if len(l) <= 300 else l[:300] + "...(%d bytes)\n" % len(l) for l in lines]
        diff = list(difflib.unified_diff(clip(a), clip(b), "a/" + name, "b/" + name, n=1))
        self.diffs.append("".join(diff[:200]) + ("...\n" if len(diff) > 200 else ""))

    def plant_fifo(self, work):
        """A FIFO at the name of one of the program's inputs: its specification, a data file, or for
        the simulator an external pedigree that its specification names."""
        names = [SPEC[self.program]] + DATA[self.program]
        if self.program == "vexmoor":
            names.append("ExternalPedigree.txt")
        name = self.rng.choice(names)
        if name == "ExternalPedigree.txt":
            spec = work / SPEC[self.program]
            before = spec.read_bytes()
            after = re.sub(rb"(?m)^Pedigreestatus,[^\r\n]*", b"Pedigreestatus," + name.encode(), before)
            spec.write_bytes(after)
            self.record_diff(SPEC[self.program], before, after)
        else:
            (work / name).unlink()
        os.mkfifo(work / name)
        self.note = name + ": a FIFO in place of the file, which nothing writes to"

    def plant_link(self, case_dir, work):
        """A link at one of the program's output names (or at all of them) to a file outside its
        folder, holding what the name held (an input the program reads through the link) or bytes
        of its own."""
        outside = case_dir / OUTSIDE
        outside.mkdir()
        names = OUTPUTS[self.program]
        chosen = names if self.rng.random() < 0.3 else [self.rng.choice(names)]
        for name in chosen:
            target = outside / name
            there = work / name
            data = there.read_bytes() if there.is_file() else b"precious " + name.encode() + b"\n"
            target.write_bytes(data)
            (outside / (name + ".planted")).write_bytes(data)
            if there.exists() or there.is_symlink():
                there.unlink()
            there.symlink_to(target)
        self.note = "symbolic link at %s to a file outside the folder" % ", ".join(chosen)

    def add_value(self, work):
        """One value more on a keyed line of the settings file; for QuenrathP's parameters, at times
        a fixed effect named twice."""
        name = SPEC[self.program]
        before = (work / name).read_bytes()
        lines, nl = split_lines(before)
        keyed = [i for i, l in enumerate(lines) if b"," in l and not l.lstrip().startswith(b"#") and
                 not l.split(b",")[0].strip().lower().startswith(b"box") and
                 l.split(b",")[0].strip().lower() not in EXTRA_PASSED_OVER and
                 not l.split(b",")[1].strip().startswith(b"!")]
        i = self.rng.choice(keyed)
        line = lines[i].rstrip(b"\r")
        fixed = [j for j in keyed if lines[j].split(b",")[0].strip().lower() == b"fixedeffects"]
        if fixed and self.rng.random() < 0.3:
            i = fixed[0]
            line = lines[i].rstrip(b"\r")
            extra = line.split(b",")[-1].strip()
        else:
            extra = self.rng.choice(EXTRA_VALUES) or line.split(b",")[-1].strip()
        lines[i] = line + b"," + extra
        after = join_lines(lines, nl)
        (work / name).write_bytes(after)
        self.record_diff(name, before, after)
        self.note = "%s line %d: %r -> %r" % (name, i + 1, line.decode("latin-1"), lines[i].decode("latin-1"))
        self.must_stop = True

    def written_slip(self, work):
        """A value of the settings file written wrongly (WRITTEN_SLIPS)."""
        rng = self.rng
        name = SPEC[self.program]
        before = (work / name).read_bytes()
        lines, nl = split_lines(before)
        key = lambda l: l.split(b",")[0].strip().lower()
        def keyed(l):
            if b"," not in l or l.lstrip().startswith(b"#") or key(l).startswith(b"box"):
                return False
            values = l.rstrip(b"\r").split(b",")[1:]
            return bool(values) and values[0].strip() != b"" and not values[0].strip().startswith(b"!")
        if self.kind == "positional-extra":
            # Line 2, line 3 and the column lines, where the guide gives each its items.
            i = rng.choice([1, 2] + [j for j, l in enumerate(lines) if b",!" in l.replace(b" ", b"")])
            lines[i] = lines[i].rstrip(b"\r") + b"," + rng.choice([b"7", b"Extra.txt", b"F"])
            self.must_stop = True
        else:
            over = self.kind == "passed-over-slip"
            # Values that are not file names: the simulator's path keys, quenrath's first five
            # records and the names of QuenrathP's third line take slashes and blanks.
            candidates = [j for j, l in enumerate(lines) if keyed(l) and
                          (key(l) in EXTRA_PASSED_OVER) == over and key(l) not in PATH_KEYS and
                          not (self.program == "quenrath" and j < 5) and not (self.program == "QuenrathP" and j < 3)]
            i = rng.choice(candidates)
            line = lines[i].rstrip(b"\r")
            head, values = line.split(b",", 1)
            parts = values.split(b",")
            k = rng.randrange(len(parts)) if self.kind != "trailing-empties" else 0
            v = parts[k].strip()
            kind = self.kind if not over else rng.choice(["slash-in-value", "inner-blank", "extra"])
            if kind == "slash-in-value":
                parts[k] = rng.choice([v + b"/2", v + b" / 2", v + b"/", b"/" + v])
            elif kind == "inner-blank":
                parts[k] = v[:1] + b" " + v[1:] if len(v) > 1 else v + b" " + v
            elif kind == "extra":
                parts.append(b"7")
            if self.kind == "trailing-empties":
                lines[i] = line + rng.choice([b",", b", , ,", b",,", b",\t,"])
                self.must_run = True
            else:
                lines[i] = head + b"," + b",".join(parts)
                self.must_stop = not over
                self.must_run = over
        after = join_lines(lines, nl)
        (work / name).write_bytes(after)
        self.record_diff(name, before, after)
        self.note = "%s line %d: %r -> %r" % (name, i + 1, before.split(b"\n")[i].decode("latin-1"),
                                              lines[i].decode("latin-1"))

    def analysis_slip(self, work):
        """One of the analysis programs' slips of ANALYSIS_SLIPS in the settings file or the data."""
        rng = self.rng
        name = SPEC[self.program]
        before = (work / name).read_bytes()
        lines, nl = split_lines(before)
        key = lambda l: l.split(b",")[0].strip().lower()
        if self.kind == "path-value":
            # A file-name value: quenrath's on keyed lines, QuenrathP's the data and genotype files of
            # its third line.
            named = [(i, j) for i, l in enumerate(lines) for j, v in enumerate(l.split(b","))
                     if re.fullmatch(rb"\s*[\w.-]+\.txt\s*", v) and (self.program == "quenrath" or i == 2)]
            i, j = rng.choice(named)
            values = lines[i].split(b",")
            file = values[j].strip().decode()
            how = rng.choice(["sub", "dot", "absolute", "folder", "nowhere"])
            if how == "sub":
                (work / "data").mkdir(exist_ok=True)
                shutil.move(str(work / file), str(work / "data" / file))
                path = "data/" + file
            elif how == "dot":
                path = "./" + file
            elif how == "absolute":
                path = str(work / file)
            elif how == "folder":
                (work / "data").mkdir(exist_ok=True)
                path = "data"
            else:
                path = "nowhere/" + file
            if rng.random() < 0.3:
                path = "'" + path + "'"
            values[j] = path.encode()
            lines[i] = b",".join(values)
            self.must_stop = how in ("folder", "nowhere")
            self.must_run = not self.must_stop
            self.note = "%s line %d: %s -> %s" % (name, i + 1, file, path)
        elif self.kind == "range-slip":
            new = rng.choice(RANGE_SLIPS[self.program])
            i = [i for i, l in enumerate(lines) if key(l) == key(new)][0]
            lines[i] = new
            self.must_stop = True
            self.note = "%s line %d: %s" % (name, i + 1, new.decode())
        elif self.kind == "solver-slip":
            rounds = [int(l.split(b",")[1]) for l in lines if key(l) == b"niterations"][0]
            i = [i for i, l in enumerate(lines) if key(l) == b"nblupiterations"][0]
            lines[i] = b"nBlupIterations," + str(rounds + rng.choice([1, 200])).encode()
            self.must_stop = True
            self.note = "%s line %d: %s, above nIterations %d" % (name, i + 1, lines[i].decode(), rounds)
        else:
            genotypes = work / "Genotypes.txt"
            rows = genotypes.read_bytes().split(b"\n")
            r = rng.randrange(len([x for x in rows if x]))
            first, rest = rows[r].split(b" ", 1)
            rows[r] = b"99999 " + rest
            genotypes.write_bytes(b"\n".join(rows))
            self.must_stop = True
            self.note = "Genotypes.txt line %d: id %s -> 99999, which no record has" % (r + 1, first.decode())
            return
        after = join_lines(lines, nl)
        (work / name).write_bytes(after)
        self.record_diff(name, before, after)

    def plant_ledger(self, case_dir, work):
        """A ledger of a killed run, as a folder copied from elsewhere can carry, naming a file and a
        folder outside the run's folder: by an absolute path, by "..", or through a link."""
        outside = case_dir / OUTSIDE
        (outside / "folder").mkdir(parents=True)
        (outside / "file.txt").write_bytes(b"precious\n" * 50)
        (outside / "folder" / "kept.txt").write_bytes(b"precious\n")
        (work / "door").symlink_to(outside)
        forms = ["K 0 %s" % (outside / "file.txt"), "C %s" % (outside / "folder"), "R %s" % (outside / "file.txt"),
                 "K 3 ../%s/file.txt" % OUTSIDE, "C ../%s/folder" % OUTSIDE, "K 0 door/file.txt", "C door/folder"]
        entries = self.rng.sample(forms, self.rng.randint(1, 3))
        (work / LEDGER).write_text("".join(e + "\n" for e in entries))
        keep_outside(case_dir)
        self.note = "%s naming %s" % (LEDGER, "; ".join(entries))
        self.must_stop = True

    # --- Input files the settings name ------------------------------------------------------------

    def named_input(self, work):
        """A folder whose settings name an input file in a wrong shape (the run must stop before the
        seed), or settings of doubled haploids without female parents (the run must end well)."""
        rng = self.rng
        lines = lambda n, text: "".join(text(k) for k in range(1, n + 1))
        if self.kind == "external-solutions":
            # The small genomic example: 3 chromosomes of 500 SNP on the selection chip.
            loci = 1500
            lay_out(self.program, work, folder="selection-gblup")
            (work / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec(
                example="selection-gblup", more={"UseExternalSnpSolutionsYesNo": "UseExternalSnpSolutionsYesNo,Yes"}))
            files = {"SnpSolutions.txt": lines(loci, lambda k: "%d 0.001\n" % k),
                     "FixedSnp.txt": lines(loci, lambda k: "1\n"),
                     "AlleleFreqTrain.txt": lines(loci, lambda k: "%d 0.3\n" % k),
                     "SelectionPhenTrain.txt": "1 0.5\n2 -0.2\n"}
            name = rng.choice(sorted(files))
            how = rng.choice(["none", "missing", "short", "long", "empty"])
            if how == "none":
                files = {}
            elif how == "missing":
                del files[name]
            elif how == "empty":
                files[name] = ""
            else:
                kept = files[name].splitlines(keepends=True)
                files[name] = "".join(kept[:-1] if how == "short" else kept + kept[-1:])
            for file, text in files.items():
                (work / file).write_text(text)
            self.note = "external SNP solutions: " + ("none" if how == "none" else "%s %s" % (name, how))
            self.must_stop = True
        elif self.kind == "edit-list":
            # The small gene-editing example: 3 chromosomes of 20 QTN.
            qtn = 60
            lay_out(self.program, work, folder="gene-editing")
            (work / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec(
                example="gene-editing", more={"PerformGEOnUserQtnSelectionYesNo": "PerformGEOnUserQtnSelectionYesNo,Yes"}))
            flags = [rng.choice(["0", "1"]) for _ in range(qtn)]
            flags[rng.randrange(qtn)] = "1"
            how = rng.choice(["value", "short", "long", "none marked"])
            if how == "value":
                at = rng.randrange(qtn)
                flags[at] = rng.choice(["2", "-1", "10", "x", "0.5"])
            elif how == "short":
                flags.pop()
            elif how == "long":
                flags.append(rng.choice(["0", "1"]))
            else:
                flags = ["0"] * qtn
            (work / "UserSelectedQtnToBeEdited.txt").write_text("".join(f + "\n" for f in flags))
            self.note = "UserSelectedQtnToBeEdited.txt: %s (%d lines for %d QTN)" % (how, len(flags), qtn)
            self.must_stop = True
        elif self.kind == "pedigree-parents":
            lay_out(self.program, work)
            (work / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec(more={"Pedigreestatus": "Pedigreestatus,Ped.txt"}))
            rows = [[k, 0, 0] for k in range(1, 11)]
            for r in rows[2:]:
                r[1], r[2] = rng.randrange(1, r[0]), rng.randrange(1, r[0])
            at = rng.randrange(len(rows))
            side = rng.choice([1, 2])
            # A parent no row has, or one whose row comes after its offspring's.
            rows[at][side] = rng.choice([99, -3, rows[at][0], min(rows[at][0] + 1, 10) if at < 9 else 77])
            (work / "Ped.txt").write_text("".join("%d %d %d\n" % tuple(r) for r in rows))
            self.note = "Ped.txt line %d: the %s %d of individual %d" % (at + 1, "sire" if side == 1 else "dam",
                                                                          rows[at][side], rows[at][0])
            self.must_stop = True
        else:
            # The small phenotypic example as plants; doubled haploids in the last burn-in and the
            # first selection generation (4 and 5), no female parents in the generations before them.
            lay_out(self.program, work, folder="selection-pheno")
            burnin, selection = 4, 5
            dh = sorted(rng.sample([2, 3, 4, 5, 6], 2)) if rng.random() < 0.5 else [burnin, burnin + 1]
            females = ["0" if g + 1 in dh else "20" for g in range(1, burnin + selection)]
            (work / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec(example="selection-pheno", more={
                "AnimalBreedingOnOff": "AnimalBreedingOnOff,Off",
                "PlantBreedingOnOff": "PlantBreedingOnOff,On",
                "performmatingsconsideringthegenderyesno": "performmatingsconsideringthegenderyesno,Yes",
                "NumberOfMaleParentsInEachGeneration": "NumberOfMaleParentsInEachGeneration,Constant,5",
                "NumberOfFemaleParentsInEachGeneration": "NumberOfFemaleParentsInEachGeneration,Variable," + ",".join(females),
                "NumberOfGenerationsIncludingDoubledHaploids": "NumberOfGenerationsIncludingDoubledHaploids,%d" % len(dh),
                "CreateDoubledHaploidsInTheseGenerations": "CreateDoubledHaploidsInTheseGenerations," +
                                                           ",".join(str(g) for g in dh)}))
            self.note = "doubled haploids in generations %s, no female parents before them" % dh
            self.must_run = True

    def prepare_window(self, runner, case_dir, work, logs):
        """A run of a first window, then the folder made ready for the next run: a hard-linked copy
        continued, a folder of the run made a link, a setting changed, or a window inside the first."""
        first = (1, 4) if self.kind in WINDOW_INSIDE else (1, 2)
        ran = case_dir / OUTSIDE / "base" if self.kind == "hardlinked-continued" else work
        lay_out(self.program, ran, window=first)
        rc = runner.run(self.program, ran, logs)
        cls, why = classify(self.program, rc, case_dir, ran, logs)
        if cls != "success":
            self.note = "the run of generations %d..%d" % first
            return cls, why
        for p in logs.iterdir():
            p.unlink()
        rng = self.rng
        window, changed = (3, 4), None
        if self.kind == "hardlinked-continued":
            # cp -al: the folders made anew, every file a second link to the first run's.
            for dirpath, dirnames, filenames in os.walk(ran):
                to = work / Path(dirpath).relative_to(ran)
                to.mkdir(parents=True, exist_ok=True)
                for f in filenames:
                    src = Path(dirpath) / f
                    if src.is_symlink():
                        (to / f).symlink_to(os.readlink(src))
                    else:
                        os.link(src, to / f)
            (work / "VexmoorSpec.txt").unlink()  # its own file, not the first run's
            self.note = "a copy of a run of generations 1..2 by hard links, continued"
        elif self.kind == "linked-folder":
            folder = rng.choice(RUN_FOLDERS)
            target = case_dir / OUTSIDE / folder.replace("/", "-")
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.move(str(work / folder), str(target))
            (work / folder).symlink_to(target)
            # A stale temporary's name in the folder outside: the sweep must not reach it.
            (target / "left.vx-partial").write_bytes(b"not the run's\n")
            window = (3, 4) if rng.random() < 0.5 else (1, 2)
            self.note = "after generations 1..2: %s a link to a folder outside; then generations %d..%d" % (
                (folder,) + window)
        elif self.kind in SETTINGS_RECORD:
            before = (work / RECORD).read_bytes()
            after, what = damage_record(before, rng)
            (work / RECORD).write_bytes(after)
            self.record_diff(RECORD, before, after)
            self.note = "after generations 1..2: %s %s, then generations 3..4" % (RECORD, what)
            self.must_stop = True
        elif self.kind == "changed-setting-continued":
            changed = rng.choice(CHANGED_SETTINGS).decode()
            self.note = "after generations 1..2: %s, then generations 3..4" % changed
            self.must_stop = True
        else:
            window = rng.choice([(2, 3), (2, 2), (3, 3)])
            self.last = window[1]
            self.note = "after generations 1..4: generations %d..%d" % window
        before = (ran / "VexmoorSpec.txt").read_bytes()
        (work / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec(window, changed))
        self.record_diff("VexmoorSpec.txt", before, (work / "VexmoorSpec.txt").read_bytes())
        if (case_dir / OUTSIDE).is_dir():
            keep_outside(case_dir)
        return None

    def prepare(self, runner, case_dir, work, logs):
        """Lays out the case's folder; for a continued case, after the run of its first window.
        None when ready, else the class of the first window's run."""
        if self.kind in NONREGULAR:
            lay_out(self.program, work)
            self.plant_fifo(work)
            return None
        if self.kind == OUTPUT_LINK:
            lay_out(self.program, work)
            self.plant_link(case_dir, work)
            return None
        if self.kind == "extra-value":
            lay_out(self.program, work)
            self.add_value(work)
            return None
        if self.kind in WRITTEN_SLIPS[self.program]:
            lay_out(self.program, work, folder=ANALYSIS_FOLDER.get(self.program))
            self.written_slip(work)
            return None
        if self.program != "vexmoor" and self.kind in ANALYSIS_SLIPS[self.program]:
            lay_out(self.program, work, folder=ANALYSIS_FOLDER[self.program])
            self.analysis_slip(work)
            return None
        if self.kind == "planted-ledger":
            lay_out(self.program, work)
            self.plant_ledger(case_dir, work)
            return None
        if self.kind in NAMED_INPUTS:
            self.named_input(work)
            return None
        if self.kind in LEDGER_MERGE_KINDS:
            return prepare_ledger_or_merge(self, runner, case_dir, work, logs)
        if self.kind in OUTSIDE_KINDS + WINDOW_SLIPS + WINDOW_INSIDE + SETTINGS_RECORD:
            return self.prepare_window(runner, case_dir, work, logs)
        if self.kind not in CONTINUED:
            lay_out(self.program, work)
            name = SPEC[self.program] if self.kind in SLIPS else self.pick_file()
            before = (work / name).read_bytes()
            after, self.note = mutate(self.kind, before, self.rng)
            self.note = name + ": " + self.note
            (work / name).write_bytes(after)
            self.record_diff(name, before, after)
            return None
        lay_out(self.program, work, window=(1, 2))
        rc = runner.run(self.program, work, logs)
        cls, why = classify(self.program, rc, case_dir, work, logs)
        if cls != "success":
            self.note = "the run of generations 1..2"
            return cls, why
        for p in logs.iterdir():
            p.unlink()
        before = (work / "VexmoorSpec.txt").read_bytes()
        (work / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec((3, 4)))
        self.record_diff("VexmoorSpec.txt", before, (work / "VexmoorSpec.txt").read_bytes())
        rng = self.rng
        if self.kind == "continued-deleted-genome":
            genome = "Chromosomes/Chromosome%d/GenomeGeneration%d.txt" % (rng.randint(1, 3), rng.randint(1, 2))
            (work / genome).unlink()
            self.note = "after generations 1..2: %s deleted" % genome
            return None
        table = rng.choice(CONTINUED_TABLES)
        data = (work / table).read_bytes()
        if self.kind == "continued-truncated-table":
            how = rng.randrange(3)
            if how == 0:
                cut = rng.randrange(len(data) + 1)
                self.note = "%s cut to %d of %d bytes" % (table, cut, len(data))
            elif how == 1:
                lines, _ = split_lines(data)
                keep = rng.randrange(len(lines) + 1)
                cut = len(join_lines(lines[:keep], True)) if keep else 0
                self.note = "%s cut to its first %d of %d lines" % (table, keep, len(lines))
            else:
                cut = 0
                self.note = "%s emptied" % table
            (work / table).write_bytes(data[:cut])
            return None
        kind = rng.choice(TABLE_MUTATIONS)
        after, what = mutate(kind, data, rng)
        (work / table).write_bytes(after)
        self.note = "after generations 1..2: %s %s: %s" % (table, kind, what)
        self.record_diff(table, data, after)
        return None


# ---------------------------------------------------------------------------------------------
# Ledgers with control characters, and merges of runs whose files were cut short
#
# A ledger of a killed run whose note holds a control character (a NUL: the check would see
# "<folder>/\0x", a removal the folder itself) or names a path longer than the system takes; and a
# merge (of run directories, or of chosen individuals) of runs one of whose files was cut inside its
# last row, the row of an individual the merge copies. Each must stop, leaving the run's folder
# with its seed files as it was and the runs merged untouched.
LEDGER_MERGE_KINDS = ("control-ledger", "cut-merge-source")
# The bytes a ledger note may hold that no run writes: C0 controls (a NUL among them) and DEL.
LEDGER_CONTROLS = [b"\0", b"\x01", b"\x08", b"\t", b"\r", b"\x1b", b"\x1f", b"\x7f"]
# The files of a run that a merge copies rows from, with the rows of its last individual last; a
# pedigree row keeps only its first 70 columns (cut inside the sire's), since the rest is its path.
CUT_MERGE_FILES = ["Chromosomes/Chromosome%d/%s%sGeneration%d.txt", "Chromosomes/Chromosome%d/RecombinationTracking.txt",
                   "SimulatedData/Pedigree.txt", "SimulatedData/PedigreeTbvTdvTpv.txt", "SimulatedData/Gender.txt",
                   "SimulatedData/RecombinationCount.txt", "SimulatedData/UnrestrictedQtnIndivGenotypes.txt",
                   "SimulatedData/RestrictedQtnIndivGenotypes.txt",
                   "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt",
                   "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt"]


def folder_changed(work, before):
    """The first entry of the run's folder that a stop changed, made or removed, or None."""
    if not work.is_dir():
        return "the folder itself is gone"
    was, now = tree_state(before), tree_state(work)
    for name in sorted(set(was) | set(now)):
        if was.get(name) != now.get(name):
            return "%s was %s, is %s" % (name, was.get(name, "nothing").split(" ")[0],
                                        now.get(name, "nothing").split(" ")[0])
    return None


def merge_spec(kind, runs):
    spec = small_vexmoor_spec().decode()
    for key, value in (("MergeTypes", kind), ("NumberOfMergeRuns", str(runs)), ("MergeFiles", "list.txt")):
        spec = re.sub(r"(?m)^%s,[^\n]*" % key, "%s,%s" % (key, value), spec)
    return spec.encode()


def prepare_ledger_or_merge(case, runner, case_dir, work, logs):
    """Lays out a case of LEDGER_MERGE_KINDS; None when ready, else the class of a run it needed."""
    rng = case.rng
    case.must_stop = case.keeps_folder = True
    if case.kind == "control-ledger":
        lay_out(case.program, work, window=(3, 4))
        control = rng.choice(LEDGER_CONTROLS + [b"long path", b"long name", b"long line"])
        folder = str(work).encode()
        if control == b"long path":
            path = folder + b"/" + b"/".join([b"p" * 200] * 25)
        elif control == b"long name":
            path = folder + b"/" + b"n" * 300
        elif control == b"long line":
            path = folder + b"/" + b"m" * (1 << 20) + b"\0"
        else:
            path = folder + rng.choice([b"/", b""]) + control + rng.choice([b"x", b""])
        note = rng.choice([b"C ", b"R ", b"K 0 "]) + path
        (work / LEDGER).write_bytes(note + b"\n")
        case.note = "%s holding %r" % (LEDGER, note[:120] + (b"..." if len(note) > 120 else b""))
        return None
    # A base run of generations 1..2 and a run that continued a copy of it over 3..4, beside the
    # folder that merges them.
    base, run = case_dir / OUTSIDE / "base", case_dir / OUTSIDE / "run1"
    lay_out(case.program, base, window=(1, 2))
    for folder, window in ((base, None), (run, (3, 4))):
        if window:
            copy_folder(base, run)
            (run / "Seed.txt").write_bytes(b"-7\n")
            (run / "VexmoorSpec.txt").write_bytes(small_vexmoor_spec(window))
        rc = runner.run(case.program, folder, logs)
        cls, why = classify(case.program, rc, case_dir, folder, logs)
        if cls != "success":
            case.note = "the run of %s" % folder.name
            return cls, why
        for p in logs.iterdir():
            p.unlink()
    merge = rng.choice(["Directories", "Ids"])
    # A merge of chosen individuals writes their pedigree anew: it reads none of the run's.
    name = rng.choice([f for f in CUT_MERGE_FILES if merge == "Directories" or not f.endswith("/Pedigree.txt")])
    if "%" in name:
        name = name % ((rng.randint(1, 3), rng.choice(["Chip1", "UnrestrictedQtn", "RestrictedQtn"]),
                        rng.choice(["Phase", "Genotype"]), 4) if name.count("%") == 4 else (rng.randint(1, 3),))
    data = (run / name).read_bytes()
    last = data.rstrip(b"\n").rsplit(b"\n", 1)[-1]
    keep = 70 if name.endswith("/Pedigree.txt") else len(last) // 2
    (run / name).write_bytes(data[:len(data) - len(last) - 1 + keep])
    total = len((run / "SimulatedData/Pedigree.txt").read_bytes().rstrip(b"\n").split(b"\n")) - 1
    work.mkdir()
    (work / "Seed.txt").write_bytes(b"-3\n")
    if merge == "Directories":
        listed = "../%s/base\n../%s/run1\n" % (OUTSIDE, OUTSIDE)
    else:
        listed = "../%s/base\n%30d../%s/run1\n" % (OUTSIDE, total, OUTSIDE)
    (work / "list.txt").write_text(listed)
    (work / "VexmoorSpec.txt").write_bytes(merge_spec(merge, 1))
    keep_outside(case_dir)
    case.note = "a merge of %s of a run whose %s holds %d of its last row's %d bytes" % (
        merge.lower(), name, keep, len(last))
    return None


def keep_for_rerun(case, runner, case_dir, results, cls, why):
    """Moves a failing case's folder under the results folder, with what a developer needs to run
    it again."""
    dest = results / case.name
    if dest.exists():
        shutil.rmtree(dest)
    shutil.move(str(case_dir), dest)
    # Without the run's log path: run again, the sanitizers report on the terminal.
    env = {k: re.sub(r":log_path=[^:]*", "", v) for k, v in runner.env(Path("/")).items()}
    lines = ["#!/usr/bin/env bash",
             "# Runs %s again on this case's input, in a fresh copy of input/." % case.program,
             "set -euo pipefail",
             'here=$(cd "$(dirname "$0")" && pwd)',
             'dir=$(mktemp -d)',
             'cp -r "$here/input/." "$dir/"',
             'echo "running in $dir" >&2',
             'cd "$dir"']
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in env:
            lines.append('export %s="%s"' % (key, env[key]))
    lines.append(" ".join("'%s'" % c for c in ["timeout", str(TIME_LIMIT)] + runner.command(case.program)) +
                 " </dev/null")
    (dest / "rerun.sh").write_text("\n".join(lines) + "\n")
    (dest / "rerun.sh").chmod(0o755)
    (dest / "case.txt").write_text("%s %s\nclass: %s\nwhy: %s\nmutation: %s\n" % (case.program, case.kind, cls, why,
                                                                                  case.note))
    (dest / "input.diff").write_text("".join(case.diffs))
    return dest


def run_case(case, runner, tmp_root, results, keep_all):
    # Named by number only: some files of a run hold its folder's path, where the name of a
    # mutation such as "nan" would pass for a value.
    case_dir = Path(tempfile.mkdtemp(prefix="case%05d-" % case.number, dir=tmp_root))
    work, logs = case_dir / "work", case_dir / "logs"
    logs.mkdir()
    try:
        early = case.prepare(runner, case_dir, work, logs)
        copy_folder(work, case_dir / "input")
        if early:
            cls, why = early
        else:
            rc = runner.run(case.program, work, logs)
            cls, why = classify(case.program, rc, case_dir, work, logs)
            if (case.kind in SLIPS or case.must_stop) and rc == 0 and cls in ("success", "silent success with error"):
                cls, why = "slip accepted", "exit 0 on " + case.note
            elif case.must_run and cls == "clean error":
                cls, why = "good input refused", why + " (on " + case.note + ")"
            elif case.keeps_folder and rc != 0 and folder_changed(work, case_dir / "input"):
                cls, why = "stop changed the folder", folder_changed(work, case_dir / "input")
            elif case.last is not None and cls == "success":
                mixed = mixed_data_set(work, case.last)
                if mixed:
                    cls, why = "mixed data set", mixed
    except Exception as e:  # a fault of the fuzzer itself must show, not pass for a result
        cls, why = "crash", "fuzz.py: %s: %s" % (type(e).__name__, e)
    kept = None
    if cls in BAD or keep_all:
        kept = keep_for_rerun(case, runner, case_dir, results, cls, why)
    else:
        shutil.rmtree(case_dir, ignore_errors=True)
    return case, cls, why, kept


def table(title, counts, keys):
    width = max([len(title)] + [len(k) for k in keys])
    short = {"success": "success", "clean error": "clean-err", "crash": "crash", "hang": "hang",
             "silent success with error": "silent", "error without message": "no-msg", "shell reached": "shell",
             "slip accepted": "slip-ok", "good input refused": "refused", "written through a link": "through",
             "changed outside the folder": "outside", "mixed data set": "mixed", "stop changed the folder": "stop-chg"}
    head = "%-*s" % (width, title) + "".join("%10s" % short[c] for c in CLASSES) + "%8s" % "total"
    rows = [head, "-" * len(head)]
    for k in keys:
        row = counts[k]
        rows.append("%-*s" % (width, k) + "".join("%10d" % row[c] for c in CLASSES) + "%8d" % sum(row.values()))
    return "\n".join(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin", required=True, type=Path)
    ap.add_argument("--cases", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--programs", default=",".join(PROGRAMS))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--results", type=Path, required=True)
    args = ap.parse_args()

    programs = [p for p in PROGRAMS if p.lower() in {q.strip().lower() for q in args.programs.split(",")}]
    unknown = {q.strip().lower() for q in args.programs.split(",")} - {p.lower() for p in PROGRAMS}
    if unknown or not programs:
        sys.exit("fuzz: unknown program(s) %s; choose from %s" % (",".join(sorted(unknown)), ",".join(PROGRAMS)))
    for p in programs:
        if not os.access(args.bin / p, os.X_OK):
            sys.exit("fuzz: no program %s in %s" % (p, args.bin))
    asan = b"__asan_init" in (args.bin / programs[0]).read_bytes()
    runner = Runner(args.bin.resolve(), asan)
    results = args.results.resolve()
    results.mkdir(parents=True, exist_ok=True)
    # The cases kept by an earlier run would pass for this run's.
    for old in results.iterdir():
        if old.is_dir() and re.fullmatch(r"\d{5}-.*", old.name):
            shutil.rmtree(old)
    tmp_root = Path(tempfile.mkdtemp(prefix="vxfuzz-"))

    print("fuzz: %d cases, seed %d, programs %s, %d jobs, %s build in %s" % (
        args.cases, args.seed, ",".join(programs), args.jobs, "sanitizer" if asan else "plain", args.bin), flush=True)
    by_program = collections.defaultdict(collections.Counter)
    by_kind = collections.defaultdict(collections.Counter)
    failures = []
    lock = threading.Lock()
    done = 0
    cases = [Case(n, args.seed, programs) for n in range(args.cases)]
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(run_case, c, runner, tmp_root, results, False) for c in cases]
            for f in concurrent.futures.as_completed(futures):
                case, cls, why, kept = f.result()
                with lock:
                    done += 1
                    by_program[case.program][cls] += 1
                    by_kind[case.kind][cls] += 1
                    if cls in BAD:
                        failures.append((case, cls, why, kept))
                        print("  [%d/%d] %s: %s (%s)" % (done, args.cases, case.name, cls, why), flush=True)
                    elif done % 50 == 0:
                        print("  [%d/%d]" % (done, args.cases), flush=True)
    finally:
        shutil.rmtree(tmp_root, ignore_errors=True)

    print()
    print(table("program", by_program, [p for p in programs if p in by_program]))
    print()
    kinds = [k for k in MUTATIONS + NONREGULAR + CONTINUED + SLIPS + OUTSIDE_KINDS + WINDOW_SLIPS + WINDOW_INSIDE +
             SETTINGS_RECORD + NAMED_INPUTS + LEDGER_MERGE_KINDS + ANALYSIS_SLIPS["QuenrathP"] +
             WRITTEN_SLIPS["vexmoor"] + ("positional-extra",) if k in by_kind]
    print(table("mutation", by_kind, kinds))
    total = collections.Counter()
    for row in by_program.values():
        total.update(row)
    print()
    print("all: " + ", ".join("%s %d" % (c, total[c]) for c in CLASSES if total[c]))
    if failures:
        print("\nfailing cases (each folder holds case.txt, input.diff, input/, work/, logs/ and rerun.sh):")
        for case, cls, why, kept in sorted(failures, key=lambda x: x[0].number):
            print("  %-26s %s\n      %s\n      %s\n      %s" % (cls, case.name, case.note, why, kept))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
