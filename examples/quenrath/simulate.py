#!/usr/bin/env python3
"""Writes the small simulated data set of this folder (run once; the files are kept as they are).

250 training and 100 testing individuals, 300 SNP in Hardy-Weinberg proportions, 30 of them with
normal additive effects; heritability 0.4 (VarA 0.4, VarE 0.6). A few genotypes are written as the
missing code 9, and the mask "FixedSnp.txt" leaves out the SNP that do not segregate in training.
"""
import math
import random

rng = random.Random(20261213)
NTRAIN, NTEST, NSNP, NQTL = 250, 100, 300, 30
VARA, VARE = 0.4, 0.6

freq = [rng.uniform(0.001, 0.5) for _ in range(NSNP)]
qtl = rng.sample(range(NSNP), NQTL)
effect = {j: rng.gauss(0.0, 1.0) for j in qtl}
genic = sum(2 * freq[j] * (1 - freq[j]) * effect[j] ** 2 for j in qtl)
for j in qtl:
    effect[j] *= math.sqrt(VARA / genic)

def individual():
    geno = [(rng.random() < p) + (rng.random() < p) for p in freq]
    tbv = sum(effect[j] * (geno[j] - 2 * freq[j]) for j in qtl)
    return geno, tbv

train = [individual() for _ in range(NTRAIN)]
test = [individual() for _ in range(NTEST)]

def write_genotypes(name, rows, first_id):
    with open(name, "w") as f:
        for k, (geno, _) in enumerate(rows):
            codes = [9 if rng.random() < 0.002 else x for x in geno]
            f.write("%20d%s\n" % (first_id + k, "".join("%2d" % c for c in codes)))

write_genotypes("TmpChip1GenotypeTrain.txt", train, 1)
write_genotypes("TmpChip1GenotypeTest.txt", test, NTRAIN + 1)
with open("SelectionPhenTrain.txt", "w") as f:
    for k, (_, tbv) in enumerate(train):
        f.write("%20d%20.10f\n" % (k + 1, 10.0 + tbv + rng.gauss(0.0, math.sqrt(VARE))))
with open("SelectionTbvTest.txt", "w") as f:
    for k, (_, tbv) in enumerate(test):
        f.write("%20d%20.10f\n" % (NTRAIN + k + 1, tbv))
with open("FixedSnp.txt", "w") as f:
    for j in range(NSNP):
        f.write(" %d\n" % (0 if len({g[j] for g, _ in train}) == 1 else 1))

records = [("GenotypeTraining", "TmpChip1GenotypeTrain.txt"), ("GenotypeTesting", "TmpChip1GenotypeTest.txt"),
           ("PhenotypeTraining", "SelectionPhenTrain.txt"), ("TbvTesting", "SelectionTbvTest.txt"),
           ("FixedSnpFile", "FixedSnp.txt"), ("nSnp", NSNP), ("nAnisTraining", NTRAIN), ("nAnisTest", NTEST),
           ("nRound", 1000), ("nBurn", 0), ("VarA", VARA), ("VarE", VARE), ("NumberOfProcessors", 1),
           ("ScalingOption", 2), ("MissingGenoCode", 9), ("MarkerSolver", "Ridge")]
with open("QuenrathSpec.txt", "w") as f:
    for label, value in records:
        f.write(" %-22s,%s\n" % (label, value))
with open("Seed.txt", "w") as f:
    f.write(" -20261213\n")
