#!/usr/bin/env python3
"""Writes the simulated data set of this folder (run once; the files are kept as they are).

300 unrelated animals genotyped for 400 SNP in Hardy-Weinberg proportions, 16 of them with normal
additive effects scaled to a genetic variance of 1.0; residual variance 1.0 (heritability 0.5),
males and females with means 10 and 11. So 96 per cent of the SNP have no effect. The genotype file
is in OrderedAlleleFormatA: the id, then the two allele codes (0 or 1) of each SNP.
"""
import math
import random

rng = random.Random(20261215)
N, NSNP, NQTL = 300, 400, 16
VARG, VARE = 1.0, 1.0

freq = [rng.uniform(0.05, 0.95) for _ in range(NSNP)]
qtl = rng.sample(range(NSNP), NQTL)
effect = {j: rng.gauss(0.0, 1.0) for j in qtl}
genic = sum(2 * freq[j] * (1 - freq[j]) * effect[j] ** 2 for j in qtl)
for j in qtl:
    effect[j] *= math.sqrt(VARG / genic)

with open("Records.txt", "w") as data, open("Genotypes.txt", "w") as geno, open("TrueSnpValues.txt", "w") as tv:
    for i in range(1, N + 1):
        alleles = [(int(rng.random() < p), int(rng.random() < p)) for p in freq]
        value = sum(effect[j] * sum(alleles[j]) for j in qtl)
        sex = rng.randrange(2)
        y = 10.0 + sex + value + rng.gauss(0.0, math.sqrt(VARE))
        data.write("%d 0 0 %d %.4f\n" % (i, sex + 1, y))
        geno.write("%d %s\n" % (i, " ".join("%d %d" % a for a in alleles)))
        tv.write("%d %.6f\n" % (i, value))
with open("TrueSnpEffects.txt", "w") as f:
    for j in range(NSNP):
        f.write("%d %.6f\n" % (j + 1, effect.get(j, 0.0)))
