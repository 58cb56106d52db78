#!/usr/bin/env python3
"""Checks what the guide says of a run's files (their layout, names and contents) against the files
the example runs wrote.

    check_statements.py <docs folder> <scratch folder of run_examples.py>

Each statement is one row of the table below: the guide file, a text that singles out the passage
(most often a name in backticks) and the words that passage must hold (a passage is one table row,
or one paragraph or list item), the run of run_examples.py whose folder shows it, and a check of
that folder's files against an independent truth (another file of the run, a count, the guide's
formula). A statement whose
words the guide no longer holds fails as surely as a run that no longer bears it out, so neither can
drift from the other.

Each statement has a check of its own and a breaker: a change to the run's files that makes the
statement untrue there. Once every statement holds, each breaker is applied in turn and its
statement's check must then fail (every change is undone, byte for byte, right after): a check that
passes whatever the files hold checks nothing.

Exits 1 naming every statement that fails, or whose check passes on its broken files, 0 when all
hold.
"""
import bisect
import glob
import math
import os
import re
import shutil
import statistics
import struct
import sys


def rows(path, header=True):
    """The rows of a text table as lists of words (the header line left out when it has one)."""
    with open(path, encoding="utf-8") as f:
        lines = [l.split() for l in f if l.strip()]
    return lines[1:] if header else lines


def numeric(word):
    try:
        float(word)
        return True
    except ValueError:
        return False


def setting(folder, key):
    with open(os.path.join(folder, "VexmoorSpec.txt"), encoding="utf-8") as f:
        for line in f:
            parts = [p.strip() for p in line.split(",")]
            if parts[0].lower() == key.lower():
                return parts[1:]
    raise AssertionError(f"VexmoorSpec.txt gives no {key}")


class Fault(Exception):
    pass


def expect(ok, what):
    if not ok:
        raise Fault(what)


def settings_list(folder, key, n):
    """A per-generation list (Constant,v or Variable,v1,...) as its n values."""
    v = setting(folder, key)
    return [float(v[1])] * n if v[0].lower() == "constant" else [float(x) for x in v[1:n + 1]]


def chromosome_count(folder):
    return int(setting(folder, "NumberOfChromosomes")[0])


def generation_ids(folder):
    """{generation: (first id, last id)} from SimulatedData/NbOfIndivInEachGen.txt."""
    out, last = {}, 0
    for r in rows(os.path.join(folder, "SimulatedData", "NbOfIndivInEachGen.txt")):
        g, n = int(r[0]), int(r[1])
        out[g] = (last + 1, last + n)
        last += n
    return out


def true_values(folder, column):
    """{id: (generation, value)} of one column of SimulatedData/PedigreeTbvTdvTpv.txt."""
    table = [l.split() for l in open(os.path.join(folder, "SimulatedData", "PedigreeTbvTdvTpv.txt"), encoding="utf-8")]
    k = table[0].index(column)
    return {int(r[1]): (int(r[0]), float(r[k])) for r in table[1:]}


def kept_sites(folder, c):
    with open(os.path.join(folder, "Chromosomes", f"Chromosome{c}", "SegSitesIncluded.txt"), encoding="utf-8") as f:
        return int(f.read().split()[0])


class Changes:
    """Changes to a run's folder that undo() takes back, byte for byte: the breakers' tools."""

    def __init__(self, folder):
        self.folder = folder
        self.saved = []  # (path, bytes, (atime_ns, mtime_ns)) in the order first changed
        self.renamed = []

    def path(self, rel):
        return os.path.join(self.folder, rel)

    def save(self, path):
        if all(p != path for p, _, _ in self.saved):
            st = os.stat(path)
            with open(path, "rb") as f:
                self.saved.append((path, f.read(), (st.st_atime_ns, st.st_mtime_ns)))

    def edit(self, rel, change):
        """Rewrites a text file with change(text)."""
        path = self.path(rel)
        self.save(path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(change(text))

    def edit_row(self, rel, row, column, value, header=True):
        """Replaces one value of a table's row (counted from 0 after the header line, if any)."""
        def change(text):
            lines = text.split("\n")
            k = row + (1 if header else 0)
            words = lines[k].split()
            words[column] = value(words[column]) if callable(value) else value
            lines[k] = " ".join(words)
            return "\n".join(lines)
        self.edit(rel, change)

    def rename(self, rel, new_rel):
        os.rename(self.path(rel), self.path(new_rel))
        self.renamed.append((self.path(new_rel), self.path(rel)))

    def set_mtime_ns(self, rel, mtime_ns):
        path = self.path(rel)
        self.save(path)
        os.utime(path, ns=(mtime_ns, mtime_ns))

    def undo(self):
        for new, old in reversed(self.renamed):
            os.rename(new, old)
        for path, data, times in self.saved:
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, ns=times)
        self.saved, self.renamed = [], []


def add_header(rel):
    return lambda ch: ch.edit(rel, lambda t: "Id Values\n" + t)


# --- The checks, each on one run's folder ---------------------------------------------------------


def no_header(*files):
    def check(folder):
        for name in files:
            path = os.path.join(folder, "SimulatedData", name)
            with open(path, encoding="utf-8") as f:
                first = f.readline().split()
            expect(first and all(numeric(w) for w in first), f"{name}: its first line is not a row of numbers: {first}")
    return check


def header(path, words):
    def check(folder):
        with open(os.path.join(folder, path), encoding="utf-8") as f:
            first = f.readline().split()
        expect(first == words, f"{path}: the header is {first}, not {words}")
    return check


def drive_marks(folder):
    data = os.path.join(folder, "SimulatedData")
    marks = rows(os.path.join(data, "GeneDriveQtnPresence.txt"))
    with open(os.path.join(data, "GeneDriveQtnPresence.txt"), encoding="utf-8") as f:
        expect(len(f.readline().split()) == 3, "GeneDriveQtnPresence.txt: the header is not three words")
    site = {int(r[0]): int(r[2]) for r in rows(os.path.join(data, "UnrestrictedQtnInformation.txt"))}
    expect(marks, "GeneDriveQtnPresence.txt holds no mark")
    for r in marks:
        expect(len(r) == 4, f"GeneDriveQtnPresence.txt: a row of {len(r)} columns: {r}")
        expect(int(r[1]) == site[int(r[3])],
               f"GeneDriveQtnPresence.txt: QtnWithGeneDrive {r[1]} is not the site {site[int(r[3])]} of QTN {r[3]}")
        expect(r[2] in ("1", "2"), f"GeneDriveQtnPresence.txt: haplotype {r[2]}")


def edits(folder):
    data = os.path.join(folder, "SimulatedData")
    effect = {int(r[0]): float(r[3]) for r in rows(os.path.join(data, "UnrestrictedQtnAdditEffects.txt"))}
    genotype = {int(r[0]): [int(x) for x in r[1:]] for r in rows(os.path.join(data, "UnrestrictedQtnIndivGenotypes.txt"), False)}
    n = negative = 0
    for path in glob.glob(os.path.join(folder, "Selection", "SelectionFolder*", "GeneEditingInformation.txt")):
        for ind, qtn, observed, aimed in (map(int, r) for r in rows(path)):
            n += 1
            negative += effect[qtn] < 0
            expect(observed == genotype[ind][qtn - 1],
                   f"{path}: individual {ind}, QTN {qtn}: observed {observed}, its genotype file {genotype[ind][qtn - 1]}")
            expect(aimed == (2 if effect[qtn] > 0 else 0), f"{path}: QTN {qtn} of effect {effect[qtn]} aims at {aimed}")
    expect(n > 0 and negative > 0, f"{n} edits, {negative} of a negative effect: the run shows too little")


def gain_generation(folder):
    burnin = int(setting(folder, "NumberGenerationsBurnIn")[0])
    cycles = glob.glob(os.path.join(folder, "Selection", "SelectionFolder*"))
    expect(cycles, "no cycle folder")
    for cycle in cycles:
        s = int(re.search(r"(\d+)$", cycle).group(1))
        found = sorted(os.path.basename(p) for p in glob.glob(os.path.join(cycle, "QtnGeneticGainAlleleFreqGener*.txt")))
        expect(found == [f"QtnGeneticGainAlleleFreqGener{burnin + s}.txt"], f"{cycle}: {found}, cycle {s} after {burnin}")


def snp_frequency(folder):
    data = os.path.join(folder, "SimulatedData")
    info = rows(os.path.join(data, "Chip1SnpInformation.txt"))
    first = int(rows(os.path.join(data, "NbOfIndivInEachGen.txt"))[0][1])
    sums, n = None, 0
    with open(os.path.join(data, "AllIndividualsSnpChips", "Chip1Genotype.txt"), encoding="utf-8") as f:
        for line in f:
            r = line.split()
            if int(r[0]) > first:
                break
            x = [int(v) for v in r[1:]]
            sums = x if sums is None else [a + b for a, b in zip(sums, x)]
            n += 1
    counted = [s / (2 * n) for s in sums]
    expect(len(counted) == len(info), "the chip's genotypes and information differ in their SNP")
    expect(any(p > 0.5 for p in counted), "no SNP whose counted allele is the major one: the run shows too little")
    for p, r in zip(counted, info):
        expect(abs(min(p, 1 - p) - float(r[3])) < 1e-6, f"SNP {r[0]}: SnpFreq {r[3]}, minor-allele frequency {min(p, 1 - p)}")


def included_sites(folder):
    expect(setting(folder, "GenomeCompressionOnOff")[0].lower() == "off", "the run compresses the genome")
    for chrom, sites, kept in (map(int, r) for r in rows(os.path.join(folder, "SimulatedData", "NbOfSegSitesPerChrom.txt"))):
        expect(kept == sites // 60 * 60, f"chromosome {chrom}: {kept} of {sites} sites kept")


def hot_spots(folder):
    for c in range(1, chromosome_count(folder) + 1):
        regions = rows(os.path.join(folder, "RecombinationSpecifications", f"Chromosome{c}.txt"), False)
        given = rows(os.path.join(folder, "Chromosomes", f"Chromosome{c}", "Hotspots.txt"), False)
        total = sum(float(r[2]) for r in regions)
        expect(len(given) == len(regions), f"chromosome {c}: {len(given)} hot spots of {len(regions)} regions")
        for r, h in zip(regions, given):
            start, stop, share = map(float, r)
            rate = share / total / (stop - start)
            expect(abs(float(h[0]) - start) < 1e-6 and abs(float(h[1]) - stop) < 1e-6 and abs(float(h[2]) - rate) < 1e-6,
                   f"chromosome {c}: hot spot {h}, region {r} (rate {rate})")


FOUNDERS = ["MacsHaplotypes.txt", "MacsHaplotypesIncluded.txt", "MacsHaplotypesInBlocks.txt", "PhysicalMapInput.txt",
            "PhysicalMapInputUncompressed.txt", "PhysicalMapIncluded.txt", "MinorAlleleFrequency.txt"]


def founders_bytes(folder, counts):
    return sum(os.path.getsize(os.path.join(folder, "Chromosomes", f"Chromosome{int(r[0])}", name))
               for r in counts for name in FOUNDERS)


def founders_size(folder):
    h = int(setting(folder, "numberofhaplotypes")[0])
    counts = rows(os.path.join(folder, "SimulatedData", "NbOfSegSitesPerChrom.txt"))
    formula = sum(int(r[1]) * (4.13 * h + 150) for r in counts)
    found = founders_bytes(folder, counts)
    expect(abs(found / formula - 1) < 0.02, f"the founders' files hold {found} bytes, the formula gives {formula:.0f}")


def compressed_founders_size(folder):
    # The simulation's sites (all of them) and the kept ones, each with its own files: only a run
    # that keeps a share of its sites tells the two terms apart.
    expect(setting(folder, "GenomeCompressionOnOff")[0].lower() == "on" and setting(folder, "GenomeCompression")[0] == "20",
           "the run does not keep 20% of its sites")
    h = int(setting(folder, "numberofhaplotypes")[0])
    counts = rows(os.path.join(folder, "SimulatedData", "NbOfSegSitesPerChrom.txt"))
    expect(all(int(r[2]) < int(r[1]) / 2 for r in counts), f"the run keeps more than half of its sites: {counts}")
    split = sum(int(r[1]) * (2 * h + 60) + int(r[2]) * (2.13 * h + 94) for r in counts)
    found = founders_bytes(folder, counts)
    expect(abs(found / split - 1) < 0.01, f"the founders' files hold {found} bytes, the two-term formula {split:.0f}")


def simulation_output_size(folder):
    # output.txt: every site of the simulation in every haplotype, and its position.
    h = int(setting(folder, "numberofhaplotypes")[0])
    for r in rows(os.path.join(folder, "SimulatedData", "NbOfSegSitesPerChrom.txt")):
        size = os.path.getsize(os.path.join(folder, "Chromosomes", f"Chromosome{int(r[0])}", "output.txt"))
        formula = int(r[1]) * (h + 19)
        expect(abs(size / formula - 1) < 0.01, f"chromosome {r[0]}: output.txt holds {size} bytes, the formula {formula}")


def generation_sizes(folder):
    return {int(r[0]): int(r[1]) for r in rows(os.path.join(folder, "SimulatedData", "NbOfIndivInEachGen.txt"))}


def per_generation_files(folder, genotype, phase, loci_file, header):
    """Each generation's genotype file: n x (2 x loci + 21) bytes, its phase file twice that."""
    checked = 0
    for c in range(1, chromosome_count(folder) + 1):
        d = os.path.join(folder, "Chromosomes", f"Chromosome{c}")
        loci = len(rows(os.path.join(d, loci_file), header))
        for g, n in generation_sizes(folder).items():
            for name, times in ((genotype.format(g=g), 1), (phase.format(g=g), 2)):
                size = os.path.getsize(os.path.join(d, name))
                expect(size == times * n * (2 * loci + 21), f"chromosome {c}: {name} holds {size} bytes for {n} "
                       f"individuals and {loci} loci")
                checked += 1
    expect(checked > 0, "no file of a generation")


def chip_files_of_generations(folder):
    per_generation_files(folder, "Chip1GenotypeGeneration{g}.txt", "Chip1PhaseGeneration{g}.txt",
                         "Chip1SnpInformation.txt", False)


def qtn_files_of_generations(folder):
    for name, info in (("Unrestricted", "UnRestrictedQtnInformation.txt"), ("Restricted", "RestrictedQtnInformation.txt")):
        per_generation_files(folder, name + "QtnGenotypeGeneration{g}.txt", name + "QtnPhaseGeneration{g}.txt", info, False)


def tracking_size(folder):
    # One row per gamete: 35 bytes and 20 per crossover, 1 crossover per Morgan on average.
    morgans = 1.0  # ChromosomeLengthMorgansVexmoor,Internal under InternalTest
    expect(setting(folder, "PopulationHistoryMaCS")[0].lower() == "internaltest", "not the history of 1 Morgan")
    n = sum(generation_sizes(folder).values())
    for c in range(1, chromosome_count(folder) + 1):
        size = os.path.getsize(os.path.join(folder, "Chromosomes", f"Chromosome{c}", "RecombinationTracking.txt"))
        formula = 2 * n * (35 + 20 * morgans)
        expect(abs(size / formula - 1) < 0.03, f"chromosome {c}: RecombinationTracking.txt holds {size} bytes, the formula {formula}")


def grow_file(rel, share):
    return lambda ch: ch.edit(rel, lambda t: t + t[:int(len(t) * share)])


def two_digit_rates(folder):
    # The rates per base as the parameters file gives them: two significant digits, and the
    # simulator's own command line (first line of output.txt) their product with the bases.
    for c in range(1, chromosome_count(folder) + 1):
        d = os.path.join(folder, "Chromosomes", f"Chromosome{c}")
        with open(os.path.join(d, "MaCSParametersUsed.txt"), encoding="utf-8") as f:
            used = f.read().split()
        with open(os.path.join(d, "output.txt"), encoding="utf-8") as f:
            command = f.readline().split()
        bases = float(used[1])
        for option in ("-t", "-r"):
            field = used[used.index(option) + 1]
            expect(re.fullmatch(r"0\.\d\dE[+-]\d\d", field), f"chromosome {c}: {option} {field} is not two significant digits")
            whole = float(command[command.index(option) + 1])
            expect(abs(whole - float(field) * bases) < 1e-6 * whole, f"chromosome {c}: {option} {whole} for {field} per base")


def equal_families(folder):
    burnin = int(setting(folder, "NumberGenerationsBurnIn")[0])
    sizes = generation_sizes(folder)
    pedigree = rows(os.path.join(folder, "SimulatedData", "Pedigree.txt"))
    checked = 0
    for key, column in (("NumberOfSiresInEachGeneration", 3), ("NumberOfDamsInEachGeneration", 4)):
        parents = settings_list(folder, key, burnin + int(setting(folder, "NumberGenerationsSelection")[0]) - 1)
        for g in range(2, burnin + 1):
            count = {}
            for r in pedigree:
                if int(r[0]) == g:
                    count[r[column]] = count.get(r[column], 0) + 1
            p = int(parents[g - 2])
            expect(len(count) == p, f"generation {g}: {len(count)} parents in column {column}, {p} chosen")
            expect(set(count.values()) <= {sizes[g] // p, sizes[g] // p + 1}, f"generation {g}: family sizes {sorted(set(count.values()))}")
            checked += 1
    expect(checked > 0, "no burn-in generation with parents")


def one_sire_more(ch):
    # One offspring of generation 2 moved from its sire to another sire of that generation.
    rel = os.path.join("SimulatedData", "Pedigree.txt")
    table = rows(ch.path(rel))
    sires = sorted({r[3] for r in table if r[0] == "2"})
    k = next(i for i, r in enumerate(table) if r[0] == "2")
    other = sires[1] if table[k][3] == sires[0] else sires[0]
    ch.edit_row(rel, k, 3, other)


def tracking_row(line):
    """One row of RecombinationTracking.txt: the individual, the haplotype its gamete starts on and the
    crossovers' sites, in fields of 20, 4 and 10 characters and then 20 per crossover."""
    return int(line[0:20]), int(line[20:24]), [int(line[34 + 20 * k:54 + 20 * k]) for k in range(int(line[24:34]))]


def crossover_windows(folder, c):
    """Crossovers and sites in each hundredth of chromosome c's length."""
    base = os.path.join(folder, "Chromosomes", f"Chromosome{c}")
    pos = [float(r[2]) for r in rows(os.path.join(base, "PhysicalMapIncluded.txt"), False)]
    window = lambda x: min(99, max(0, int(x * 100)))
    sites = [0] * 100
    for x in pos:
        sites[window(x)] += 1
    crossovers = [0] * 100
    with open(os.path.join(base, "RecombinationTracking.txt"), encoding="utf-8") as f:
        for line in f:
            for site in tracking_row(line)[2]:
                crossovers[window(pos[site - 1])] += 1
    return sites, crossovers


def chi_square(observed, weights):
    total, wsum = sum(observed), sum(weights)
    return sum((o - total * w / wsum) ** 2 / (total * w / wsum) for o, w in zip(observed, weights))


def crossovers_over_sites(folder):
    expect(setting(folder, "recombinationhotspotsonoff")[0].lower() == "off", "the run has hot spots")
    for c in range(1, chromosome_count(folder) + 1):
        sites, crossovers = crossover_windows(folder, c)
        by_sites, by_length = chi_square(crossovers, sites), chi_square(crossovers, [1] * 100)
        # 99 degrees of freedom: 160 is far in the upper tail.
        expect(by_sites < 160 and by_length > by_sites + 30,
               f"chromosome {c}: chi-square {by_sites:.0f} against the sites, {by_length:.0f} against the length")


def crossovers_by_length(ch):
    # Chromosome 1's crossovers moved to sites drawn evenly along its length, as a map by bases
    # would put them.
    rel = os.path.join("Chromosomes", "Chromosome1", "RecombinationTracking.txt")
    pos = [float(r[2]) for r in rows(ch.path(os.path.join("Chromosomes", "Chromosome1", "PhysicalMapIncluded.txt")), False)]
    state = [12345]

    def uniform():
        state[0] = (state[0] * 6364136223846793005 + 1442695040888963407) % 2**64
        return (state[0] >> 11) / 2**53

    def change(text):
        out = []
        for line in text.splitlines(keepends=True):
            n = len(tracking_row(line)[2])
            picked = sorted({max(1, min(len(pos) - 1, bisect.bisect_left(pos, uniform()))) for _ in range(n)})
            out.append(line[:24] + f"{len(picked):10d}" + "".join(f"{x:20d}" for x in picked) + "\n")
        return "".join(out)
    ch.edit(rel, change)


def wall_time_line(folder):
    with open(folder + ".log", encoding="utf-8") as f:
        screen = f.read()
    cpu = re.search(r"\n  Time duration of Vexmoor = +([0-9.]+) seconds\.\n", screen)
    wall = re.search(r"\n  Wall time of the run += +([0-9.]+) seconds \(the programs it started included\)\.\n", screen)
    expect(cpu and wall and wall.start() == cpu.end() - 1, "the screen's last lines are not the processor and the wall time")
    expect(float(wall.group(1)) + 0.01 >= float(cpu.group(1)), f"wall time {wall.group(1)} below processor time {cpu.group(1)}")


def read_codes(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            w = line.split()
            out.append((w[0], [int(x) for x in w[1:]]))
    return out


def relationships(codes, p, pairs):
    """VanRaden's G for the given pairs of rows, against the frequencies p."""
    denom = 2 * sum(q * (1 - q) for q in p)
    z = {i: [x - 2 * q for x, q in zip(codes[i][1], p)] for pair in pairs for i in pair}
    return {(i, j): sum(a * b for a, b in zip(z[i], z[j])) / denom for i, j in pairs}


def cycle_relationship_matrix(folder):
    # With the average coancestry, every cycle's matrix is against the frequencies of cycle 1, not
    # the candidates' own (the last cycle's is the last generation's).
    expect(setting(folder, "ComputeAverageCoancestryYesNo")[0].lower() == "yes", "no average coancestry")
    sel = os.path.join(folder, "Selection")
    cycles = sorted(int(re.search(r"(\d+)$", p).group(1)) for p in glob.glob(os.path.join(sel, "SelectionFolder*")))
    with open(os.path.join(sel, "SelectionFolder1", "OstrelAlleleFreq.txt"), encoding="utf-8") as f:
        first = [float(x) for x in f.read().split()[1:]]
    differs = 0
    for s in cycles[1:-1]:
        codes = read_codes(os.path.join(sel, f"SelectionFolder{s}", "TmpQtnGenotypeTest.txt"))
        own = [sum(c[1][j] for c in codes) / (2 * len(codes)) for j in range(len(first))]
        pairs = [(i, i) for i in range(len(codes))] + [(0, j) for j in range(1, len(codes))]
        want, theirs = relationships(codes, first, pairs), relationships(codes, own, pairs)
        g = read_matrix(os.path.join(sel, f"SelectionFolder{s}", "GFullMatrix1-1.txt"))
        ids = [int(c[0]) for c in codes]
        for (i, j), v in want.items():
            found = g[ids[i]][j]
            expect(abs(found - v) < 1e-9 * max(1.0, abs(v)), f"cycle {s}: G[{ids[i]}][{j + 1}] {found}, {v} against cycle 1's frequencies")
            differs += abs(theirs[(i, j)] - v) > 1e-6
    expect(len(cycles) > 2 and differs > 0, "no cycle whose own frequencies give another matrix: the run shows too little")


def own_frequencies_in_cycle_one(ch):
    # Cycle 1's kept frequencies replaced by cycle 2's candidates' own: as if each matrix were
    # centred on its own candidates.
    codes = read_codes(ch.path(os.path.join("Selection", "SelectionFolder2", "TmpQtnGenotypeTest.txt")))
    m = len(codes[0][1])
    own = [sum(c[1][j] for c in codes) / (2 * len(codes)) for j in range(m)]
    ch.edit(os.path.join("Selection", "SelectionFolder1", "OstrelAlleleFreq.txt"),
            lambda t: str(m) + "\n" + "".join(repr(q) + "\n" for q in own))


def parsed_genotypes_size(folder):
    # 25 bytes per SNP, and 26 for the two ids and the line end, per animal with a record.
    nsnp = len(rows(os.path.join(folder, "ResultAlleleFrequency.txt"), False))
    records = [r for r in rows(os.path.join(folder, "Records.txt"), False) if float(r[-1]) != -99]
    size = os.path.getsize(os.path.join(folder, "ParsedGenotypes.txt"))
    expect(size == len(records) * (25 * nsnp + 26), f"ParsedGenotypes.txt holds {size} bytes for {len(records)} records of {nsnp} SNP")
    given = os.path.getsize(os.path.join(folder, "Genotypes.txt"))
    expect(abs(size / given - 6.25) < 0.05, f"ParsedGenotypes.txt is {size / given:.2f} times the genotype file")


def genotype_covariates(folder):
    """OrderedAlleleFormatA: each SNP's covariate is the count of alleles coded 1."""
    out = {}
    for w in rows(os.path.join(folder, "Genotypes.txt"), False):
        a = [int(x) for x in w[1:]]
        out[int(w[0])] = [a[2 * j] + a[2 * j + 1] for j in range(len(a) // 2)]
    return out


def snp_values_uncentred(folder):
    # Each animal's SNP value is its uncentred allele counts times the effects' posterior means
    # (the means of the stored rounds, in full).
    x = genotype_covariates(folder)
    stored = rows(os.path.join(folder, "SolutionsEstimatedSnpEffects.txt"), False)
    means = [sum(float(r[j]) for r in stored) / len(stored) for j in range(len(stored[0]))]
    values = rows(os.path.join(folder, "SolutionsEstimatedSnpBreedingValues.txt"), False)
    expect(values, "no SNP value")
    for r in values:
        v = sum(a * g for a, g in zip(x[int(r[0])], means))
        expect(abs(v - float(r[1])) < 1e-9, f"animal {r[0]}: SNP value {r[1]}, counts times the effects {v}")


def centred_snp_values(ch):
    folder = ch.folder
    x = genotype_covariates(folder)
    means = [float(r[2]) for r in rows(os.path.join(folder, "ResultAverageEstimatedSnpEffects.txt"), False)]
    n = len(x)
    shift = sum(sum(x[i][j] for i in x) / n * means[j] for j in range(len(means)))
    ch.edit("SolutionsEstimatedSnpBreedingValues.txt",
            lambda t: "".join(f"{l.split()[0]} {float(l.split()[1]) - shift!r}\n" for l in t.splitlines() if l.strip()))


def snp_effect_decimals(folder):
    lines = open(os.path.join(folder, "ResultAverageEstimatedSnpEffects.txt"), encoding="utf-8").read().splitlines()
    expect(lines, "no SNP effect")
    for line in lines:
        w = line.split()
        expect(re.fullmatch(r"-?\d+\.\d{6}", w[2]) and re.fullmatch(r"-?\d+\.\d{7}", w[3]),
               f"ResultAverageEstimatedSnpEffects.txt: '{line}' is not 6 and 7 decimals")


def quenrath_by_hand(folder):
    # The testing individuals' values again from AlleleFreq.txt and SnpSolutions.txt, joined on
    # the number both give a SNP: its column of the genotype files.
    spec = {l.split(",")[0].strip(): l.split(",")[1].strip() for l in open(os.path.join(folder, "QuenrathSpec.txt"), encoding="utf-8") if "," in l}
    expect(spec["ScalingOption"] == "2", "not scaled by 2pq")
    missing = int(spec["MissingGenoCode"])
    mask = [int(r[0]) for r in rows(os.path.join(folder, spec["FixedSnpFile"]), False)]
    kept = [j for j, m in enumerate(mask) if m == 1]
    p = {int(r[0]) - 1: float(r[1]) for r in rows(os.path.join(folder, "AlleleFreq.txt"), False)}
    expect(sorted(p) == kept, "AlleleFreq.txt does not list the SNP the mask keeps")
    effect = {int(r[0]) - 1: float(r[1]) for r in rows(os.path.join(folder, "SnpSolutions.txt"), False)}
    ebv = {int(r[0]): float(r[1]) for r in rows(os.path.join(folder, "Ebv.txt"), False)}
    expect(len(kept) < len(mask), "the mask keeps every SNP: the run shows too little")
    for r in rows(os.path.join(folder, spec["GenotypeTesting"]), False):
        codes = [int(x) for x in r[1:]]
        v = 0.0
        for j in kept:
            x = 2 * p[j] if codes[j] == missing else codes[j]
            v += (x - 2 * p[j]) / math.sqrt(2 * p[j] * (1 - p[j]) + 1e-5) * effect[j]
        expect(abs(v - ebv[int(r[0])]) < 1e-5, f"individual {r[0]}: {v} by hand, {ebv[int(r[0])]} in Ebv.txt")


def frequencies_by_kept_order(ch):
    # AlleleFreq.txt numbered as if it counted the kept SNP only, 1, 2, ...
    ch.edit("AlleleFreq.txt", lambda t: "".join(f"{k + 1} {l.split()[1]}\n" for k, l in enumerate(t.splitlines()) if l.strip()))


def without_wall_line(ch):
    ch.edit(os.path.join("..", os.path.basename(ch.folder) + ".log"),
            lambda t: re.sub(r"(?m)^  Wall time of the run.*\n", "", t))


def recombination(folder):
    data = os.path.join(folder, "SimulatedData")
    table = rows(os.path.join(data, "PedigreeTbvRecombination.txt"))
    morgans = 1.0  # ChromosomeLengthMorgansVexmoor,Internal under InternalTest
    expect(setting(folder, "PopulationHistoryMaCS")[0].lower() == "internaltest", "not the history of 1 Morgan")
    by_generation = {}
    for r in table:
        z, length = float(r[4]), float(r[5])
        expect(abs(length - morgans * math.exp(z)) < 1e-6 * length, f"individual {r[1]}: map {length}, z {z}")
        expect(int(r[6]) + int(r[7]) == int(r[8]), f"individual {r[1]}: crossovers {r[6:9]}")
        by_generation.setdefault(r[0], []).append(z)
    for gen, z in by_generation.items():
        expect(abs(sum(z) / len(z)) < 1e-6, f"generation {gen}: the mean of TbvRecombZ is {sum(z) / len(z)}, not 0")
    total = {int(r[1]): int(r[8]) for r in table}
    train = rows(os.path.join(folder, "Selection", "SelectionFolder1", "SelectionPhenRecombTrain.txt"), False)
    expect(train, "no training record of the recombination trait")
    for ind, value in ((int(r[0]), float(r[1])) for r in train):
        expect(abs(value - math.log(total[ind] + 0.0001)) < 1e-5, f"individual {ind}: record {value}, crossovers {total[ind]}")


def frontiers(folder):
    paths = sorted(glob.glob(os.path.join(folder, "Selection", "SelectionFolder*", "TolvaneResults", "Frontier.txt")))
    expect(paths, "no frontier")
    return [(path, rows(path)) for path in paths]


def least_coancestry(folder):
    # G centred on the candidates' own frequencies: equal contributions, the frontier's first
    # point, give about 0.
    for path, frontier in frontiers(folder):
        least = float(frontier[0][2])
        expect(abs(least) < 1e-9, f"{path}: the least coancestry is {least}, not about 0")


def coancestry_target(folder):
    target = float(setting(folder, "PercentageDifferenceInbreeding")[0])
    for path, frontier in frontiers(folder):
        least, chosen = float(frontier[0][2]), float(frontier[-1][2])
        expect(abs(chosen - least - target) < 1e-4, f"{path}: the chosen coancestry {chosen} misses the target {target}")


def parent_counts_unused(folder):
    # The counts of the settings choose no one: the parents of a selection generation are as many
    # as the contributions make them.
    burnin = int(setting(folder, "NumberGenerationsBurnIn")[0])
    cycles = len(frontiers(folder))
    n = burnin + int(setting(folder, "NumberGenerationsSelection")[0]) - 1
    sires = settings_list(folder, "NumberOfSiresInEachGeneration", n)
    dams = settings_list(folder, "NumberOfDamsInEachGeneration", n)
    pedigree = rows(os.path.join(folder, "SimulatedData", "Pedigree.txt"))
    differ = 0
    for g in range(burnin + 1, burnin + cycles + 1):
        s = {r[3] for r in pedigree if int(r[0]) == g}
        d = {r[4] for r in pedigree if int(r[0]) == g}
        differ += len(s) != sires[g - 2] or len(d) != dams[g - 2]
    expect(differ > 0, "every selection generation has the sires and dams its counts give")


def realised_counts(ch):
    # The counts as the pedigree realised them, as if the settings had chosen the parents.
    folder = ch.folder
    burnin = int(setting(folder, "NumberGenerationsBurnIn")[0])
    n = burnin + int(setting(folder, "NumberGenerationsSelection")[0]) - 1
    pedigree = rows(os.path.join(folder, "SimulatedData", "Pedigree.txt"))
    for key, column in (("NumberOfSiresInEachGeneration", 3), ("NumberOfDamsInEachGeneration", 4)):
        values = settings_list(folder, key, n)
        for g in range(burnin + 1, n + 2):
            values[g - 2] = len({r[column] for r in pedigree if int(r[0]) == g})
        line = f"{key},Variable," + ",".join(str(int(v)) for v in values)
        ch.edit("VexmoorSpec.txt", lambda t, key=key, line=line: re.sub(rf"(?mi)^{key},.*$", line, t))


def founders_files(folder):
    h = int(setting(folder, "numberofhaplotypes")[0])
    for chrom, sites, kept in (map(int, r) for r in rows(os.path.join(folder, "SimulatedData", "NbOfSegSitesPerChrom.txt"))):
        d = os.path.join(folder, "Chromosomes", f"Chromosome{chrom}")
        for name in FOUNDERS:
            expect(os.path.isfile(os.path.join(d, name)), f"chromosome {chrom}: no {name}")
        lines = {name: open(os.path.join(d, name), encoding="utf-8").read().splitlines() for name in
                 ("MacsHaplotypes.txt", "MacsHaplotypesIncluded.txt", "PhysicalMapIncluded.txt", "MinorAlleleFrequency.txt")}
        expect(len(lines["MacsHaplotypes.txt"]) == h, f"chromosome {chrom}: MacsHaplotypes.txt holds {len(lines['MacsHaplotypes.txt'])} haplotypes of {h}")
        included = lines["MacsHaplotypesIncluded.txt"]
        expect(len(included) == h and all(len(l) == 2 * kept for l in included),
               f"chromosome {chrom}: MacsHaplotypesIncluded.txt is not {h} lines of 2 x {kept} characters")
        size = os.path.getsize(os.path.join(d, "MacsHaplotypesInBlocks.txt"))
        expect(size == 8 * h * (kept // 60) + 8, f"chromosome {chrom}: MacsHaplotypesInBlocks.txt holds {size} bytes")
        expect(len(lines["PhysicalMapIncluded.txt"]) == kept and len(lines["MinorAlleleFrequency.txt"]) == kept + 1,
               f"chromosome {chrom}: the kept sites' map and frequencies are not one row per site")


def recombination_tracking(folder):
    counts = {int(r[0]): (int(r[1]), int(r[2])) for r in rows(os.path.join(folder, "SimulatedData", "RecombinationCount.txt"), False)}
    gens = generation_ids(folder)
    dh = {int(x) for x in setting(folder, "CreateDoubledHaploidsInTheseGenerations")}
    summed = {i: [0, 0] for i in counts}
    twice = 0
    for c in range(1, chromosome_count(folder) + 1):
        n_sites = kept_sites(folder, c)
        path = os.path.join(folder, "Chromosomes", f"Chromosome{c}", "RecombinationTracking.txt")
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        expect(len(lines) == 2 * len(counts), f"{path}: {len(lines)} rows for {len(counts)} individuals")
        parsed = []
        for no, line in enumerate(lines, 1):
            ind, first, sites = tracking_row(line)
            n = len(sites)
            expect(len(line) == 34 + 20 * n, f"{path}, line {no}: {len(line)} characters for {n} crossovers")
            expect(first in (1, 2) and all(1 <= a <= n_sites for a in sites) and all(a < b for a, b in zip(sites, sites[1:])),
                   f"{path}, line {no}: {line.strip()}")
            parsed.append((ind, line, len(sites)))
        for k, i in enumerate(sorted(counts)):
            (a, sire, from_sire), (b, dam, from_dam) = parsed[2 * k], parsed[2 * k + 1]
            expect(a == b == i, f"{path}: rows {2 * k + 1} and {2 * k + 2} are of {a} and {b}, not both of {i}")
            summed[i][0] += from_sire
            summed[i][1] += from_dam
            if any(gens[g][0] <= i <= gens[g][1] for g in dh):
                expect(sire == dam, f"{path}: the two rows of doubled haploid {i} differ")
                twice += from_sire > 0
    for i, (sire, dam) in counts.items():
        expect(summed[i] == [sire, dam], f"individual {i}: {summed[i]} crossovers in the tracking rows, {[sire, dam]} counted")
    expect(twice > 0, "no doubled haploid with a crossover: the run shows too little")


def drop_a_crossover(ch):
    rel = os.path.join("Chromosomes", "Chromosome1", "RecombinationTracking.txt")

    def change(text):
        lines = text.split("\n")
        for k, line in enumerate(lines):
            if line and tracking_row(line)[2]:
                n = len(tracking_row(line)[2])
                lines[k] = line[:24] + f"{n - 1:10d}" + line[34:34 + 20 * (n - 1)]
                break
        return "\n".join(lines)
    ch.edit(rel, change)


def regions(folder, c):
    with open(os.path.join(folder, "QtnSpecifications", f"Chromosome{c}.txt"), encoding="utf-8") as f:
        return [tuple(map(float, l.replace(",", " ").split()[:3])) for l in f if l.strip()]


def qtn_clusters(folder):
    outside = 0
    for c in range(1, chromosome_count(folder) + 1):
        n = kept_sites(folder, c)
        ranges = [(max(1, math.floor(a * 60 * (n // 60))), math.floor(b * 60 * (n // 60)) - 1, a, b)
                  for a, b, _ in regions(folder, c)]
        for name in ("UnRestrictedQtnInformation.txt", "RestrictedQtnInformation.txt"):
            for r in rows(os.path.join(folder, "Chromosomes", f"Chromosome{c}", name), False):
                if r[4] == "1":
                    continue  # a de-novo mutation lies where it falls
                site, position = int(r[1]), float(r[3])
                into = [(a, b) for lo, hi, a, b in ranges if lo <= site <= hi]
                expect(into, f"chromosome {c}, {name}: QTN at site {site} of {n} is in no region's sites")
                outside += all(not a <= position < b for a, b in into)
    expect(outside > 0, "every QTN lies inside its region physically too: the run shows too little")


def mutations(folder):
    low = float(setting(folder, "minmaxallelefreqformodel2and4")[0])
    dh = {int(x) for x in setting(folder, "CreateDoubledHaploidsInTheseGenerations")}
    gens = generation_ids(folder)
    data = os.path.join(folder, "SimulatedData")
    info = rows(os.path.join(data, "UnrestrictedQtnInformation.txt"))
    qtn = {(int(r[1]), int(r[2])): r for r in info}
    genotype = {int(r[0]): [int(x) for x in r[1:]] for r in rows(os.path.join(data, "UnrestrictedQtnIndivGenotypes.txt"), False)}
    n_mutations = 0
    for name in ("UnrestrictedQtnInformation.txt", "RestrictedQtnInformation.txt"):
        mutated = [r for r in rows(os.path.join(data, name)) if r[6] == "1"]
        n_mutations = len(mutated)
        for r in mutated:
            expect(float(r[4]) < low, f"{name}: de-novo mutation QTN {r[0]} of base frequency {r[4]}, not below {low}")
    lost = 0
    for c in range(1, chromosome_count(folder) + 1):
        for r in rows(os.path.join(folder, "Chromosomes", f"Chromosome{c}", "MutDeNovoInfo.txt"), False):
            carrier, haplotype, site = int(r[1]), int(r[2]), int(r[4])
            row = qtn[(c, site)]
            q = int(row[0])
            expect(int(row[7]) == carrier, f"QTN {q}: carrier {row[7]}, the mutation's {carrier}")
            if not any(gens[g][0] <= carrier <= gens[g][1] for g in dh):
                continue
            copies = sum(v[q - 1] for v in genotype.values())
            if haplotype == 2:
                expect(copies == 0, f"QTN {q}: a mutation on doubled haploid {carrier}'s dam's haplotype has {copies} copies")
                lost += 1
            else:
                expect(genotype[carrier][q - 1] == 2, f"QTN {q}: doubled haploid {carrier} holds {genotype[carrier][q - 1]} copies")
    expect(n_mutations > 0 and lost > 0, f"{n_mutations} mutations, {lost} lost in a doubled haploid: the run shows too little")


def mutation_rows(folder):
    # Every de-novo mutation the chromosomes keep, in both QTN tables, named by its carrier, with at
    # most one copy among the haplotypes of generation 1.
    first, last = generation_ids(folder)[1]
    made = {}
    for c in range(1, chromosome_count(folder) + 1):
        for r in rows(os.path.join(folder, "Chromosomes", f"Chromosome{c}", "MutDeNovoInfo.txt"), False):
            made[(c, int(r[4]))] = int(r[1])
    expect(made, "no de-novo mutation: the run shows too little")
    for name in ("UnrestrictedQtnInformation.txt", "RestrictedQtnInformation.txt"):
        listed = {(int(r[1]), int(r[2])): (int(r[7]), float(r[4])) for r in rows(os.path.join(folder, "SimulatedData", name))
                  if r[6] == "1"}
        expect(set(listed) == set(made), f"{name} lists {len(listed)} de-novo mutations of the {len(made)} kept")
        for key, (carrier, p) in listed.items():
            expect(carrier == made[key], f"{name}: the mutation at {key} names carrier {carrier}, not {made[key]}")
            expect(p <= 1 / (2 * (last - first + 1)) + 1e-9, f"{name}: the mutation at {key} has base frequency {p}")


def lost_mutation_found(ch):
    # A copy of a mutation that was lost, in its carrier: as if it had come through.
    folder = ch.folder
    info = rows(os.path.join(folder, "SimulatedData", "UnrestrictedQtnInformation.txt"))
    dh = {int(x) for x in setting(folder, "CreateDoubledHaploidsInTheseGenerations")}
    gens = generation_ids(folder)
    for r in info:
        carrier = int(r[7])
        if r[6] == "1" and any(gens[g][0] <= carrier <= gens[g][1] for g in dh):
            q = int(r[0])
            rel = os.path.join("SimulatedData", "UnrestrictedQtnIndivGenotypes.txt")
            ids = [int(l.split()[0]) for l in open(ch.path(rel), encoding="utf-8")]
            ch.edit_row(rel, ids.index(carrier), q, "1", header=False)
            return


def quenrath_setting(path, key):
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = [p.strip() for p in line.split(",")]
            if parts[0] == key:
                return float(parts[1])
    raise AssertionError(f"{path} gives no {key}")


def training_variance(folder):
    expect(setting(folder, "SelectionPhenotypingStrategy")[0].lower() == "randomphenotypes", "not RandomPhenotypes")
    first, last = map(int, setting(folder, "FirstAndLastTrainingGenForRandomPhenotypesStrat")[:2])
    tbv = true_values(folder, "TBVNormUnres1")
    pool = statistics.variance([v for g, v in tbv.values() if first <= g <= last])
    differ = 0
    cycles = sorted(glob.glob(os.path.join(folder, "Selection", "SelectionFolder*")))
    expect(cycles, "no cycle folder")
    for cycle in cycles:
        vara = quenrath_setting(os.path.join(cycle, "QuenrathSpec.txt"), "VarA")
        expect(abs(vara - pool) < 1e-9 * pool, f"{cycle}: VarA {vara}, the pool's variance {pool}")
        drawn = [tbv[int(r[0])][1] for r in rows(os.path.join(cycle, "SelectionPhenTrain.txt"), False)]
        differ += abs(statistics.variance(drawn) - vara) > 1e-6
    expect(differ > 0, "the drawn individuals' variance is the pool's in every cycle: the run shows too little")


def read_matrix(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            w = line.split()
            out[int(w[0])] = [float(x) for x in w[1:]]
    return out


def coancestry_after(folder):
    pedigree = rows(os.path.join(folder, "SimulatedData", "Pedigree.txt"))
    parents = {}
    for r in pedigree:
        parents.setdefault(int(r[0]), []).extend([int(r[3]), int(r[4])])
    gens = generation_ids(folder)
    last_cycle = max(int(re.search(r"(\d+)$", p).group(1)) for p in glob.glob(os.path.join(folder, "Selection", "SelectionFolder*")))
    checked = earlier = 0
    for r in rows(os.path.join(folder, "SimulatedData", "AverageCoancestry.txt")):
        if r[3] == "-":
            continue
        gen = int(r[0])
        cycle = 1 if r[1] == "-" else int(r[1]) + 1
        if cycle == last_cycle:
            continue  # its matrix is the last generation's by now
        first, lastid = gens[gen]
        g = read_matrix(os.path.join(folder, "Selection", f"SelectionFolder{cycle}", "GFullMatrix1-1.txt"))
        ids = sorted(g)
        expect(ids == list(range(first, lastid + 1)), f"cycle {cycle}: the matrix is not of generation {gen}")
        share = {i: 0 for i in ids}
        for p in parents[gen + 1]:
            if p in share:
                share[p] += 1
            else:
                earlier += 1
        total = sum(share.values())
        x = [share[i] / total for i in ids]
        value = sum(x[a] * sum(g[i][b] * x[b] for b in range(len(ids))) for a, i in enumerate(ids))
        expect(abs(value - float(r[3])) < 1e-9, f"generation {gen}: AfterSelection {r[3]}, the candidates' shares give {value}")
        checked += 1
    expect(checked > 0 and earlier > 0, "no generation with parents of an earlier generation: the run shows too little")


def import_again(folder):
    # The first stage's screen (run_examples.py keeps it beside the folder) was closed when it
    # ended, before the pedigree was written: the second stage wrote the cycle's files after it.
    gen = int(setting(folder, "ImportAnExternalPedigreeForThisGeneration")[0])
    cycle = gen - int(setting(folder, "NumberGenerationsBurnIn")[0])
    stage1 = os.stat(folder + ".log").st_mtime_ns
    for rel in (f"AccuracyOfBreedingValueSelectionCycle{cycle}.txt", f"SelectionFolder{cycle}/SelectionTbvTestTrait1.txt"):
        expect(os.stat(os.path.join(folder, "Selection", rel)).st_mtime_ns > stage1,
               f"Selection/{rel} was not written again after the first stage")
    with open(folder + ".stage2.log", encoding="utf-8") as f:
        screen = f.read()
    expect(re.search(rf"Generation\s+{gen - 1} / Selection cycle\s+{cycle}\n", screen),
           f"the second stage's screen shows no evaluation of cycle {cycle}")


def left_from_stage_one(ch):
    # The accuracy file as the first stage left it.
    gen = int(setting(ch.folder, "ImportAnExternalPedigreeForThisGeneration")[0])
    cycle = gen - int(setting(ch.folder, "NumberGenerationsBurnIn")[0])
    mtime = os.stat(ch.folder + ".log").st_mtime_ns
    ch.set_mtime_ns(os.path.join("Selection", f"AccuracyOfBreedingValueSelectionCycle{cycle}.txt"), mtime - 10**9)


def rename_gain_file(ch):
    old = glob.glob(ch.path(os.path.join("Selection", "SelectionFolder1", "QtnGeneticGainAlleleFreqGener*.txt")))[0]
    g = int(re.search(r"Gener(\d+)\.txt$", old).group(1))
    ch.rename(os.path.relpath(old, ch.folder), os.path.join("Selection", "SelectionFolder1", f"QtnGeneticGainAlleleFreqGener{g - 1}.txt"))


def swap_drive_columns(ch):
    ch.edit_row(os.path.join("SimulatedData", "GeneDriveQtnPresence.txt"), 0, 1, lambda v: str(int(v) + 1))


def mutation_frequency(ch):
    rel = os.path.join("SimulatedData", "UnrestrictedQtnInformation.txt")
    k = [r[6] for r in rows(ch.path(rel))].index("1")
    ch.edit_row(rel, k, 4, "0.0500000000")


def nothing_put_aside(folder):
    """A run that ended well over an earlier one left no list of its changes and nothing put aside."""
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            expect(not name.endswith(".vx-partial"), f"{os.path.relpath(os.path.join(root, name), folder)} is left")


def listed(folder):
    """RunFiles.txt of a run's folder as (size, hash, path) per line after the header."""
    with open(os.path.join(folder, "RunFiles.txt"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    expect(lines[0] == "Bytes Hash Path", f"RunFiles.txt starts with {lines[0]!r}")
    expect(lines[-1] == "", "RunFiles.txt does not end its last line")
    return [tuple(l.split(" ", 2)) for l in lines[1:-1]]


RUN_FOLDERS = ("SimulatedData", "Chromosomes", "Selection")


def run_list(folder):
    """The list names every file and folder of the run's three folders, in the byte order of the
    paths: a file by its size and 16 hexadecimal digits, a folder as "- - <path>/"."""
    entries = listed(folder)
    paths = [p for _, _, p in entries]
    expect(paths == sorted(paths, key=lambda p: p.encode()), "RunFiles.txt is not in the byte order of the paths")
    found = []
    for top in RUN_FOLDERS:
        if os.path.isdir(os.path.join(folder, top)):
            found.append(top + "/")
            for d, dirs, files in os.walk(os.path.join(folder, top)):
                rel = os.path.relpath(d, folder).replace(os.sep, "/")
                found += [f"{rel}/{x}/" for x in dirs] + [f"{rel}/{x}" for x in files]
    expect(sorted(found) == sorted(paths), f"RunFiles.txt and the folders differ in {sorted(set(found) ^ set(paths))[:5]}")
    for size, digest, path in entries:
        if path.endswith("/"):
            expect((size, digest) == ("-", "-"), f"RunFiles.txt gives the folder {path} {size} {digest}")
        else:
            expect(int(size) == os.path.getsize(os.path.join(folder, path)), f"{path} does not hold {size} bytes")
            expect(re.fullmatch(r"[0-9a-f]{16}", digest) is not None, f"{path}: hash {digest!r}")


MASK = (1 << 64) - 1


def guide_hash(data):
    """The hash of a file's bytes by the rule docs/outputs.md gives, step by step."""
    k1, k2, k3, k4, k5 = 0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9, 0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5
    rotl = lambda x, r: ((x << r) | (x >> (64 - r))) & MASK
    mix = lambda v: rotl(v * k2 & MASK, 31) * k1 & MASK
    lanes = [0x9E3779B97F4A7C15, 0x3C6EF372FE94F82A, 0xDAA66D2C7DDF743F, 0x78DDE6E5FD29F054]
    n = len(data)
    stripes = n - n % 32
    for at in range(0, stripes, 32):
        for i, w in enumerate(struct.unpack_from("<4Q", data, at)):
            lanes[i] = rotl((lanes[i] + w * k2) & MASK, 31) * k1 & MASK
    h = n * k3 & MASK
    for v in lanes:
        h = ((h ^ mix(v)) * k1 + k4) & MASK
    at = stripes
    while at + 8 <= n:
        h = (rotl(h ^ mix(struct.unpack_from("<Q", data, at)[0]), 27) * k1 + k4) & MASK
        at += 8
    for b in data[at:]:
        h = rotl(h ^ (b * k5 & MASK), 11) * k1 & MASK
    h ^= h >> 33
    h = h * k2 & MASK
    h ^= h >> 29
    h = h * k3 & MASK
    return h ^ (h >> 32)


def run_list_hashes(folder):
    """Every listed file up to 64 KiB (the rule in Python is slow) has the hash of the guide's rule."""
    small = [(digest, path) for size, digest, path in listed(folder) if size != "-" and int(size) <= 65536]
    expect(len(small) >= 50, f"only {len(small)} small files to hash")
    for digest, path in small:
        with open(os.path.join(folder, path), "rb") as f:
            expect(f"{guide_hash(f.read()):016x}" == digest, f"{path}: RunFiles.txt gives {digest}, the rule another hash")


def replicate_whole(folder):
    """A replicate that continued the base and ended well: its own list (the base's names no cycle
    folder of the selection generations it made), no ledger, and its seed, -(1000 + r), in
    SeedOld.txt."""
    paths = [p for _, _, p in listed(folder)]
    expect("Selection/SelectionFolder1/" in paths, "RunFiles.txt is the base's")
    expect(not os.path.exists(os.path.join(folder, "ContinuedFiles.vx-partial")), "a ledger is left")
    r = int(os.path.basename(folder)[len("rep"):])
    with open(os.path.join(folder, "SeedOld.txt"), encoding="utf-8") as f:
        expect(int(f.read().split()[0]) == -(1000 + r), f"SeedOld.txt does not hold -{1000 + r}")


def formats_alike(folder):
    """The SNP example in OrderedAlleleFormatA (this folder) and B (its sibling run from the same
    seed): the same posterior means of the effects and variances, byte for byte, every stored round
    the same to rounding, and other levels of the fixed effect."""
    other = folder + "-formatB"
    with open(os.path.join(other, "DataFormatParameters.txt"), encoding="utf-8") as f:
        expect(",OrderedAlleleFormatB\n" in f.read(), "the second run is not in OrderedAlleleFormatB")
    for name in ("ResultAverageEstimatedSnpEffects.txt", "ResultAverageEstimatedVariances.txt"):
        with open(os.path.join(folder, name), "rb") as a, open(os.path.join(other, name), "rb") as b:
            expect(a.read() == b.read(), f"{name} differs between the formats")
    for name in ("SolutionsEstimatedSnpEffects.txt", "SolutionsEstimatedVariances.txt"):
        a, b = (rows(os.path.join(f, name), header=False) for f in (folder, other))
        expect(len(a) == len(b) > 0, f"{name} holds {len(a)} and {len(b)} rounds")
        for ra, rb in zip(a, b):
            expect(len(ra) == len(rb) and all(abs(float(x) - float(y)) <= 1e-12 for x, y in zip(ra, rb)),
                   f"a stored round of {name} differs by more than 1e-12 between the formats")
    with open(os.path.join(folder, "ResultAverageFixedEffectSolutions.txt"), "rb") as a, \
            open(os.path.join(other, "ResultAverageFixedEffectSolutions.txt"), "rb") as b:
        expect(a.read() != b.read(), "the fixed effects are the same in both formats")


def flip_byte(rel):
    """One digit of a file changed in place: its size stays."""
    def change(text):
        k = max(i for i, c in enumerate(text) if c in "12")
        return text[:k] + ("2" if text[k] == "1" else "1") + text[k + 1:]
    return lambda ch: ch.edit(rel, change)


def times(factor, rel, row, column, header=True):
    # A whole number stays whole, so that the file is still read as it was.
    scale = lambda v: str(int(int(v) * factor)) if v.isdigit() else repr(float(v) * factor)
    return lambda ch: ch.edit_row(rel, row, column, scale, header)


def plus(amount, rel, row, column, header=True):
    return lambda ch: ch.edit_row(rel, row, column, lambda v: repr(float(v) + amount), header)


def last_row(rel):
    return len(rows(rel)) - 1


# (guide file, text of the passage (a name in backticks or words), words it also holds, run, check,
# breaker: a change to the run's files that makes the statement untrue)
STATEMENTS = [
    ("outputs.md", "`UnrestrictedQtnIndivGenotypes.txt`", ["no header line", "the allele coded 1"], "basic",
     no_header("UnrestrictedQtnIndivGenotypes.txt", "RestrictedQtnIndivGenotypes.txt"),
     add_header("SimulatedData/RestrictedQtnIndivGenotypes.txt")),
    ("outputs.md", "`RecombinationCount.txt`", ["no header line"], "basic", no_header("RecombinationCount.txt"),
     add_header("SimulatedData/RecombinationCount.txt")),
    ("outputs.md", "`GlobalRecombLocationMax.txt`", ["no header line"], "basic", no_header("GlobalRecombLocationMax.txt"),
     add_header("SimulatedData/GlobalRecombLocationMax.txt")),
    ("outputs.md", "`RecombinationQtnIndivGenotypes.txt`", ["no header line"], "selection-gblup-recombination",
     no_header("RecombinationQtnIndivGenotypes.txt"), add_header("SimulatedData/RecombinationQtnIndivGenotypes.txt")),
    ("outputs.md", "`NbOfSegSitesPerChrom.txt`", ["ChromId, NbOfSegSites", "NbOfInclSegSites"], "basic",
     header("SimulatedData/NbOfSegSitesPerChrom.txt", ["ChromId", "NbOfSegSites", "NbOfInclSegSites"]),
     lambda ch: ch.edit("SimulatedData/NbOfSegSitesPerChrom.txt", lambda t: t.replace("NbOfInclSegSites", "NbOfKeptSites", 1))),
    ("outputs.md", "`NbOfSegSitesPerChrom.txt`", ["cut down to a multiple of 60, with genome compression off too"], "basic",
     included_sites, lambda ch: ch.edit_row("SimulatedData/NbOfSegSitesPerChrom.txt", 0, 2, lambda v: str(int(v) + 59))),
    ("outputs.md", "`Chip<c>SnpInformation.txt`", ["SnpFreq (the minor-allele frequency in the base generation, at most 0.5"],
     "basic", snp_frequency, lambda ch: ch.edit_row("SimulatedData/Chip1SnpInformation.txt", 0, 3, lambda v: repr(1 - float(v)))),
    ("outputs.md", "`GeneDriveQtnPresence.txt`",
     ["a header of three words over four columns", "QtnWithGeneDrive (the QTN's site number on its chromosome",
      "a fourth column without a name, the QTN's GlobalQtnId"], "gene-editing", drive_marks, swap_drive_columns),
    ("outputs.md", "`GeneEditingInformation.txt`",
     ["copies of the allele coded 1, not of the favourable allele", "2 where the QTN's effect is positive, 0 where it is negative"],
     "gene-editing", edits,
     lambda ch: ch.edit_row("Selection/SelectionFolder1/GeneEditingInformation.txt", 0, 3, lambda v: str(2 - int(v)))),
    ("outputs.md", "`GeneEditingInformation.txt`", ["IdOfGenEditIndiv", "GlobalQtnId, ObservedQtnGenotype", "AimedQtnGenotype"],
     "gene-editing", header("Selection/SelectionFolder1/GeneEditingInformation.txt",
                            ["IdOfGenEditIndiv", "GlobalQtnId", "ObservedQtnGenotype", "AimedQtnGenotype"]),
     lambda ch: ch.edit("Selection/SelectionFolder1/GeneEditingInformation.txt", lambda t: t.replace("AimedQtnGenotype", "Aimed", 1))),
    ("outputs.md", "`QtnGeneticGainAlleleFreqGener<g>.txt`", ["g: the generation being made"], "gene-editing", gain_generation,
     rename_gain_file),
    ("outputs.md", "`EBVacc EBVaccRec TBVmean TBVRecombZmean TmpSummer TBVvar TBVvarRecomb`", [],
     "selection-gblup-recombination",
     header("Selection/AccuracyOfBreedingValueSelectionCycle1.txt",
            ["EBVacc", "EBVaccRec", "TBVmean", "TBVRecombZmean", "TmpSummer", "TBVvar", "TBVvarRecomb"]),
     lambda ch: ch.edit("Selection/AccuracyOfBreedingValueSelectionCycle1.txt", lambda t: t.replace("TmpSummer", "MapLength", 1))),
    ("outputs.md", "`PedigreeTbvRecombination.txt`", ["standardised within its generation",
                                                      "`ChromosomeLengthMorgansVexmoor` × exp(TbvRecombZ)"],
     "selection-gblup-recombination", recombination, times(2.0, "SimulatedData/PedigreeTbvRecombination.txt", 0, 5)),
    ("settings.md", "`recombinationhotspotsonoff`",
     ["`RecombinationSpecifications/Chromosome<c>.txt` in the run's folder", "`Chromosomes/Chromosome<c>/Hotspots.txt`"],
     "basic-hotspots", hot_spots, times(2.0, "Chromosomes/Chromosome1/Hotspots.txt", 0, 2, header=False)),
    ("settings.md", "G is the genomic relationship matrix of the candidates' genotypes",
     ["not to pedigree coancestry", "the least possible value of each cycle is about 0"], "selection-ocs",
     least_coancestry, plus(0.01, "Selection/SelectionFolder1/TolvaneResults/Frontier.txt", 0, 2)),
    ("settings.md", "`PercentageDifferenceInbreeding` is a target the frontier must reach",
     ["must come within 0.0001 of the least value plus the target"], "selection-ocs", coancestry_target,
     lambda ch: plus(0.001, "Selection/SelectionFolder1/TolvaneResults/Frontier.txt",
                     last_row(ch.path("Selection/SelectionFolder1/TolvaneResults/Frontier.txt")), 2)(ch)),
    ("settings.md", "The sire and dam counts (boxes 2 and 3) are not used", [], "selection-ocs", parent_counts_unused,
     realised_counts),
    ("outputs.md", "`MacsHaplotypesIncluded.txt`", [f"`{n}`" for n in FOUNDERS], "basic", founders_files,
     lambda ch: ch.edit("Chromosomes/Chromosome2/MacsHaplotypesIncluded.txt", lambda t: t[:t.rindex("\n", 0, len(t) - 1) + 1])),
    ("outputs.md", "`Chromosomes/` founders' files", ["c × s × (4.13 × h + 150)"], "basic", founders_size,
     times(2.0, "SimulatedData/NbOfSegSitesPerChrom.txt", 0, 1)),
    ("outputs.md", "`Chromosomes/` founders' files",
     ["s' × (2 × h + 60) + s × (2.13 × h + 94)", "`examples/basic` with `GenomeCompressionOnOff,On` and `GenomeCompression,20`"],
     "basic-zipped", compressed_founders_size, times(2.0, "SimulatedData/NbOfSegSitesPerChrom.txt", 0, 2)),
    ("outputs.md", "`Chromosomes/` `output.txt`", ["s' × (h + 19) a chromosome"], "basic-zipped", simulation_output_size,
     grow_file("Chromosomes/Chromosome1/output.txt", 0.05)),
    ("outputs.md", "`Chromosomes/` chip files of each generation", ["3 × n × c × (2 × m + 21) per chip"], "basic",
     chip_files_of_generations, grow_file("Chromosomes/Chromosome2/Chip1PhaseGeneration3.txt", 0.01)),
    ("outputs.md", "`Chromosomes/` QTN files of each generation", ["3 × n × c × (2 × q + 21) for each QTN set"], "basic",
     qtn_files_of_generations, grow_file("Chromosomes/Chromosome3/RestrictedQtnGenotypeGeneration2.txt", 0.01)),
    ("outputs.md", "`Chromosomes/` `RecombinationTracking.txt` |", ["2 × n × c × (35 + 20 × L)"], "basic", tracking_size,
     grow_file("Chromosomes/Chromosome1/RecombinationTracking.txt", 0.1)),
    ("outputs.md", "\"Wall time of the run\"", ["the wall time", "the programs it started included"], "selection-ocs",
     wall_time_line, without_wall_line),
    ("outputs.md", "Which matrix the file holds depends on the settings",
     ["the candidates' relationships against the allele frequencies of cycle 1", "not the matrix the optimiser used"],
     "selection-ocs", cycle_relationship_matrix, own_frequencies_in_cycle_one),
    ("settings.md", "The scaled rates go to the coalescent simulation with two significant digits",
     ["MaCSParametersUsed.txt` shows"], "basic", two_digit_rates,
     lambda ch: ch.edit("Chromosomes/Chromosome1/MaCSParametersUsed.txt", lambda t: t.replace("0.10E-04", "0.104E-04", 1))),
    ("settings.md", "The burn-in's random mating gives every sire", ["the same number of offspring, n / P"], "basic",
     equal_families, one_sire_more),
    ("settings.md", "With `recombinationhotspotsonoff,Off` the gene drop gives every 60-site block the same share",
     ["crossovers fall evenly over the sites, not over the bases"], "basic", crossovers_over_sites, crossovers_by_length),
    ("settings.md", "`ParsedGenotypes.txt`", ["25 bytes per SNP and animal with a record", "6.25 times a file"],
     "quenrathp-snp", parsed_genotypes_size,
     lambda ch: ch.edit("ParsedGenotypes.txt", lambda t: t[:t.rindex("\n", 0, len(t) - 1) + 1])),
    ("settings.md", "The covariate x_j is the genotype as the file gives it, neither centred nor",
     ["`SolutionsEstimatedSnpBreedingValues.txt` holds exactly that sum"], "quenrathp-snp", snp_values_uncentred,
     centred_snp_values),
    ("settings.md", "effects are written with 6 decimals (their standard deviations with 7)", [], "quenrathp-snp",
     snp_effect_decimals,
     lambda ch: ch.edit_row("ResultAverageEstimatedSnpEffects.txt", 0, 2, lambda v: f"{float(v):.8f}", header=False)),
    ("settings.md", "An individual that was in no testing file",
     ["(count - 2p) / sqrt(2p(1 - p) + 1e-5)", "join the two on that number"], "quenrath", quenrath_by_hand,
     frequencies_by_kept_order),
    ("outputs.md", "`RecombinationTracking.txt`",
     ["the individual's id (20 characters)", "the n crossover sites in increasing order",
      "Their counts, summed over the chromosomes, are the columns of `SimulatedData/RecombinationCount.txt`",
      "both rows of a doubled haploid are its sire's gamete"], "plant-mutations", recombination_tracking, drop_a_crossover),
    ("settings.md", "`QtnClustersOnOff`", ["fractions of the chromosome's kept sites", "The fractions count sites, not physical length"],
     "plant-mutations", qtn_clusters,
     lambda ch: ch.edit("QtnSpecifications/Chromosome1.txt", lambda t: "0.3 0.4 0.5\n0.45 0.55 0.5\n")),
    ("settings.md", "`numberofmutationsperchr`",
     ["a base frequency near 0", "outside the frequency window of models 2 and 4", "names the carrier",
      "A mutation on a doubled haploid's haplotype from its dam is lost with that gamete"], "plant-mutations", mutations,
     lost_mutation_found),
    ("outputs.md", "`UnrestrictedQtnInformation.txt`, `RestrictedQtnInformation.txt` | always",
     ["A de-novo mutation's QTN is in both files, with a base frequency near 0"], "plant-mutations", mutation_rows,
     mutation_frequency),
    ("outputs.md", "`QuenrathSpec.txt`: the settings of the last run",
     ["over the training window", "`RandomPhenotypes` the whole pool", "the same in every cycle whichever individuals"],
     "selection-gblup-random", training_variance,
     lambda ch: ch.edit("Selection/SelectionFolder1/QuenrathSpec.txt", lambda t: re.sub(r"(?m)^( VarA\s*,).*$", r"\g<1>0.5", t))),
    ("outputs.md", "AfterSelection weighs each candidate by its share of the gametes",
     ["a parent of an earlier generation", "is left out", "rescaled to sum to 1"], "external-pedigree", coancestry_after,
     plus(0.01, "SimulatedData/AverageCoancestry.txt", 1, 3)),
    ("outputs.md", "`ContinuedFiles.vx-partial`",
     ["a run that ends well leaves its whole output and nothing of the earlier run",
      "nothing put aside (`<name>.vx-before.vx-partial`)"], "external-pedigree", nothing_put_aside,
     lambda ch: ch.rename("SimulatedData/Gender.txt", "SimulatedData/Gender.txt.vx-before.vx-partial")),
    ("settings.md", "`ImportStagePut1ToComputeBV2ToContinue`",
     ["Stage 2 evaluates the import generation's candidates again", "Keep a copy of stage 1's"], "external-pedigree",
     import_again, left_from_stage_one),
    ("outputs.md", "A run that ends well writes `RunFiles.txt` beside its folders",
     ["one line per file and folder of `SimulatedData/`, `Chromosomes/` and `Selection/`", "in the byte order of the paths",
      "its hash (16 hexadecimal digits)", "a folder is `- - <path>/`"], "merge-directories/run1", run_list,
     lambda ch: ch.edit("SimulatedData/Gender.txt", lambda t: t + "\n")),
    ("outputs.md", "The hash is the rule below", ["K1 = 0x9E3779B185EBCA87", "lane i taking word i"],
     "merge-directories/merged", run_list_hashes, flip_byte("SimulatedData/Gender.txt")),
    ("../examples/slurm-replicates/README.md", "A replicate is whole when its folder holds `RunFiles.txt`",
     ["no `ContinuedFiles.vx-partial`", "its seed in `SeedOld.txt`"], "slurm-replicates/rep2", replicate_whole,
     lambda ch: ch.edit("SeedOld.txt", lambda t: " -1\n")),
    ("settings.md", "Whatever the genotype format, the SNP solvers work on the covariates less their means",
     ["the two formats give the same SNP effects and variances, to every digit of",
      "`ResultAverageEstimatedSnpEffects.txt` and `ResultAverageEstimatedVariances.txt`", "within 1e-12"],
     "quenrathp-snp", formats_alike,
     lambda ch: ch.edit_row("ResultAverageEstimatedVariances.txt", 0, 2, lambda v: f"{float(v) + 1e-4:.4f}", header=False)),
]


def passages(text):
    """Table rows one by one, the rest by paragraph and list item; blanks and line ends as one blank."""
    out, current = [], []
    for line in text.splitlines() + [""]:
        starts = line.startswith("|") or line.startswith("- ") or re.match(r"\d+\. ", line) or not line.strip()
        if starts and current:
            out.append(" ".join(current))
            current = []
        if line.startswith("|"):
            out.append(line)
        elif line.strip():
            current.append(line.strip())
    return [re.sub(r"\s+", " ", p) for p in out]


FAILURES = (Fault, OSError, ValueError, KeyError, IndexError)


def fails_when_broken(folder, check, breaker):
    """Whether the check fails once the breaker has changed the run's folder (the change is undone)."""
    changes = Changes(folder)
    try:
        breaker(changes)
        check(folder)
        return False
    except FAILURES:
        return True
    finally:
        changes.undo()


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    docs, scratch = argv[1], argv[2]
    guides = {}
    faults = []
    for guide, name, words, run, check, _ in STATEMENTS:
        if guide not in guides:
            with open(os.path.join(docs, guide), encoding="utf-8") as f:
                guides[guide] = passages(f.read())
        said = [p for p in guides[guide] if name in p and all(w in p for w in words)]
        if not said:
            faults.append(f"{guide}: no passage names {name} with the words {words}")
        try:
            check(os.path.join(scratch, run))
        except FAILURES as e:
            faults.append(f"{run}: what {guide} says of {name} does not hold: {type(e).__name__}: {e}")
    if not faults:
        for guide, name, _, run, check, breaker in STATEMENTS:
            if not fails_when_broken(os.path.join(scratch, run), check, breaker):
                faults.append(f"{run}: the check of what {guide} says of {name} passes on files where it is untrue")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} of the {len(STATEMENTS)} statements of the guide fail")
        return 1
    print(f"the runs bear out the {len(STATEMENTS)} statements of the guide checked, and each check fails where its "
          "statement is untrue")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
