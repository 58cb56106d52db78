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

Exits 1 naming every statement that fails, 0 when all hold.
"""
import glob
import math
import os
import re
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
    for c in range(1, int(setting(folder, "NumberOfChromosomes")[0]) + 1):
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


def founders_size(folder):
    h = int(setting(folder, "numberofhaplotypes")[0])
    counts = rows(os.path.join(folder, "SimulatedData", "NbOfSegSitesPerChrom.txt"))
    formula = sum(int(r[1]) * (4.13 * h + 150) for r in counts)
    found = sum(os.path.getsize(os.path.join(folder, "Chromosomes", f"Chromosome{int(r[0])}", name))
                for r in counts for name in FOUNDERS)
    expect(abs(found / formula - 1) < 0.02, f"the founders' files hold {found} bytes, the formula gives {formula:.0f}")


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


def optimal_contributions(folder):
    target = float(setting(folder, "PercentageDifferenceInbreeding")[0])
    sires = int(setting(folder, "NumberOfSiresInEachGeneration")[1])
    dams = int(setting(folder, "NumberOfDamsInEachGeneration")[1])
    cycles = glob.glob(os.path.join(folder, "Selection", "SelectionFolder*", "TolvaneResults", "Frontier.txt"))
    expect(cycles, "no frontier")
    for path in cycles:
        frontier = rows(path)
        least, chosen = float(frontier[0][2]), float(frontier[-1][2])
        expect(abs(least) < 1e-9, f"{path}: the least coancestry is {least}, not about 0")
        expect(abs(chosen - least - target) < 1e-4, f"{path}: the chosen coancestry {chosen} misses the target {target}")
    # The counts of the settings choose no one: the parents of a selection generation are as many
    # as the contributions make them.
    burnin = int(setting(folder, "NumberGenerationsBurnIn")[0])
    pedigree = rows(os.path.join(folder, "SimulatedData", "Pedigree.txt"))
    chosen = [({r[3] for r in pedigree if int(r[0]) == g}, {r[4] for r in pedigree if int(r[0]) == g})
              for g in range(burnin + 1, burnin + len(cycles) + 1)]
    expect(any(len(s) != sires or len(d) != dams for s, d in chosen),
           f"every selection generation has {sires} sires and {dams} dams, as the counts give")


# (guide file, text of the passage (a name in backticks or words), words it also holds, run, check)
STATEMENTS = [
    ("outputs.md", "`UnrestrictedQtnIndivGenotypes.txt`", ["no header line", "the allele coded 1"], "basic",
     no_header("UnrestrictedQtnIndivGenotypes.txt", "RestrictedQtnIndivGenotypes.txt")),
    ("outputs.md", "`RecombinationCount.txt`", ["no header line"], "basic", no_header("RecombinationCount.txt")),
    ("outputs.md", "`GlobalRecombLocationMax.txt`", ["no header line"], "basic", no_header("GlobalRecombLocationMax.txt")),
    ("outputs.md", "`RecombinationQtnIndivGenotypes.txt`", ["no header line"], "selection-gblup-recombination",
     no_header("RecombinationQtnIndivGenotypes.txt")),
    ("outputs.md", "`NbOfSegSitesPerChrom.txt`", ["ChromId, NbOfSegSites", "NbOfInclSegSites"], "basic",
     header("SimulatedData/NbOfSegSitesPerChrom.txt", ["ChromId", "NbOfSegSites", "NbOfInclSegSites"])),
    ("outputs.md", "`NbOfSegSitesPerChrom.txt`", ["cut down to a multiple of 60, with genome compression off too"], "basic",
     included_sites),
    ("outputs.md", "`Chip<c>SnpInformation.txt`", ["SnpFreq (the minor-allele frequency in the base generation, at most 0.5"],
     "basic", snp_frequency),
    ("outputs.md", "`GeneDriveQtnPresence.txt`",
     ["a header of three words over four columns", "QtnWithGeneDrive (the QTN's site number on its chromosome",
      "a fourth column without a name, the QTN's GlobalQtnId"], "gene-editing", drive_marks),
    ("outputs.md", "`GeneEditingInformation.txt`",
     ["copies of the allele coded 1, not of the favourable allele", "2 where the QTN's effect is positive, 0 where it is negative"],
     "gene-editing", edits),
    ("outputs.md", "`GeneEditingInformation.txt`", ["IdOfGenEditIndiv", "GlobalQtnId, ObservedQtnGenotype", "AimedQtnGenotype"],
     "gene-editing", header("Selection/SelectionFolder1/GeneEditingInformation.txt",
                            ["IdOfGenEditIndiv", "GlobalQtnId", "ObservedQtnGenotype", "AimedQtnGenotype"])),
    ("outputs.md", "`QtnGeneticGainAlleleFreqGener<g>.txt`", ["g: the generation being made"], "gene-editing", gain_generation),
    ("outputs.md", "`EBVacc EBVaccRec TBVmean TBVRecombZmean TmpSummer TBVvar TBVvarRecomb`", [],
     "selection-gblup-recombination",
     header("Selection/AccuracyOfBreedingValueSelectionCycle1.txt",
            ["EBVacc", "EBVaccRec", "TBVmean", "TBVRecombZmean", "TmpSummer", "TBVvar", "TBVvarRecomb"])),
    ("outputs.md", "`PedigreeTbvRecombination.txt`", ["standardised within its generation",
                                                      "`ChromosomeLengthMorgansVexmoor` × exp(TbvRecombZ)"],
     "selection-gblup-recombination", recombination),
    ("settings.md", "`recombinationhotspotsonoff`",
     ["`RecombinationSpecifications/Chromosome<c>.txt` in the run's folder", "`Chromosomes/Chromosome<c>/Hotspots.txt`"],
     "basic-hotspots", hot_spots),
    ("settings.md", "G is the genomic relationship matrix of the candidates' genotypes",
     ["not to pedigree coancestry", "the least possible value of each cycle is about 0"], "selection-ocs",
     optimal_contributions),
    ("settings.md", "`PercentageDifferenceInbreeding` is a target the frontier must reach",
     ["must come within 0.0001 of the least value plus the target"], "selection-ocs", optimal_contributions),
    ("settings.md", "The sire and dam counts (boxes 2 and 3) are not used", [], "selection-ocs", optimal_contributions),
    ("outputs.md", "`MacsHaplotypesIncluded.txt`", [f"`{n}`" for n in FOUNDERS], "basic", lambda folder: None),
    ("outputs.md", "`Chromosomes/` founders' files", ["c × s × (4.13 × h + 150)"], "basic", founders_size),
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


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    docs, scratch = argv[1], argv[2]
    guides = {}
    faults = []
    for guide, name, words, run, check in STATEMENTS:
        if guide not in guides:
            with open(os.path.join(docs, guide), encoding="utf-8") as f:
                guides[guide] = passages(f.read())
        said = [p for p in guides[guide] if name in p and all(w in p for w in words)]
        if not said:
            faults.append(f"{guide}: no passage names {name} with the words {words}")
        try:
            check(os.path.join(scratch, run))
        except (Fault, OSError, ValueError, KeyError, IndexError) as e:
            faults.append(f"{run}: what {guide} says of {name} does not hold: {type(e).__name__}: {e}")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} of the {len(STATEMENTS)} statements of the guide fail")
        return 1
    print(f"the runs bear out the {len(STATEMENTS)} statements of the guide checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
