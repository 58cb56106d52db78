#!/usr/bin/env python3
"""Writes the simulated data set of this folder (run once; the files are kept as they are).

A pedigree of 1,000 animals over five generations: 200 founders with unknown parents, then 200
offspring per generation of 20 sires and 100 dams chosen at random from the generation before, so
that inbreeding builds up. Each animal is in one of 10 herds and is male or female; its weight gain
is 100 + herd effect + 5 for males + breeding value + residual, with VarA 30 and VarE 70
(heritability 0.3). One record in twelve is missing (-99).
"""
import math
import random

rng = random.Random(20261214)
NFOUNDERS, NGEN, PERGEN, NSIRES, NDAMS = 200, 4, 200, 20, 100
VARA, VARE, NHERDS = 30.0, 70.0, 10

herd_effect = [rng.gauss(0.0, 8.0) for _ in range(NHERDS)]
animals = []  # id, sire, dam, breeding value, inbreeding
for i in range(NFOUNDERS):
    animals.append((i + 1, 0, 0, rng.gauss(0.0, math.sqrt(VARA))))
previous = list(range(1, NFOUNDERS + 1))
for g in range(NGEN):
    sires = rng.sample(previous, NSIRES)
    dams = rng.sample([a for a in previous if a not in sires], NDAMS)
    born = []
    for k in range(PERGEN):
        s, d = rng.choice(sires), rng.choice(dams)
        a = 0.5 * (animals[s - 1][3] + animals[d - 1][3]) + rng.gauss(0.0, math.sqrt(0.5 * VARA))
        animals.append((len(animals) + 1, s, d, a))
        born.append(len(animals))
    previous = born

with open("Growth.txt", "w") as f:
    for ident, sire, dam, a in animals:
        herd = rng.randrange(NHERDS)
        sex = rng.randrange(2)
        y = 100.0 + herd_effect[herd] + 5.0 * sex + a + rng.gauss(0.0, math.sqrt(VARE))
        if ident % 12 == 0:
            y = -99
        f.write("%d %d %d %d %d %.4f\n" % (ident, sire, dam, herd + 1, sex + 1, y))
with open("TrueBreedingValues.txt", "w") as f:
    for ident, _, _, a in animals:
        f.write("%d %.6f\n" % (ident, a))
