#!/usr/bin/env python3
"""Writes Selection/SelectionFolder<s>/ExternalPedigree.txt for selection generation g (default 6)
of a run whose stage 1 has finished in the current folder: the sires are the best males of g-1 by
the sum of their true breeding values, the dams the best females of g-1 and of g-2 in equal numbers, so
the pedigree reaches two generations back.

Usage: python3 makepedigree.py [g] [burn-in generations] [sires] [dams]  (defaults 6 4 20 150)
"""
import sys

gen = int(sys.argv[1]) if len(sys.argv) > 1 else 6
burnin = int(sys.argv[2]) if len(sys.argv) > 2 else 4
nsires = int(sys.argv[3]) if len(sys.argv) > 3 else 20
ndams = int(sys.argv[4]) if len(sys.argv) > 4 else 150

# Generation, id and the first true breeding value of every trait (model 1) of every individual.
rows = {}
with open("SimulatedData/PedigreeTbvTdvTpv.txt") as table:
    header = table.readline().split()
    ntraits = sum(1 for h in header if h.startswith("TBVNormUnres"))
    nmodels = sum(1 for h in header if h.startswith("TBV")) // ntraits
    for line in table:
        w = line.split()
        rows[int(w[1])] = (int(w[0]), sum(float(w[4 + nmodels * t]) for t in range(ntraits)))
gender = {}
with open("SimulatedData/Gender.txt") as genders:
    genders.readline()
    for line in genders:
        w = line.split()
        gender[int(w[1])] = int(w[2])
# The individuals of g take the ids that follow those of the generations before it, and are as many
# as those of g-1 (constant sizes). After stage 2 the tables hold generation g and later ones too,
# so the ids are counted from the generations before g, never from the end of the tables.
earlier = [i for i, (g, _) in rows.items() if g < gen]
size = sum(1 for g, _ in rows.values() if g == gen - 1)
if size == 0:
    sys.exit("makepedigree.py: SimulatedData/PedigreeTbvTdvTpv.txt holds no individual of generation %d; "
             "run stage 1 first" % (gen - 1))
first = max(earlier) + 1
# A generation g that a run has already produced must be the one the file describes.
made = sorted(i for i, (g, _) in rows.items() if g == gen)
if made and made != list(range(first, first + size)):
    sys.exit("makepedigree.py: generation %d in SimulatedData/PedigreeTbvTdvTpv.txt holds ids %d to %d, "
             "not the %d ids from %d that the pedigree would give it; its sizes are not constant"
             % (gen, made[0], made[-1], size, first))

def best(g, sex, n):
    ids = [i for i, (gg, _) in rows.items() if gg == g and gender[i] == sex]
    ids.sort(key=lambda i: (-rows[i][1], i))
    return ids[:n]

sires = best(gen - 1, 1, nsires)
dams = best(gen - 1, 2, ndams - ndams // 2) + best(gen - 2, 2, ndams // 2)
path = "Selection/SelectionFolder%d/ExternalPedigree.txt" % (gen - burnin)
with open(path, "w") as out:
    for i in range(size):
        out.write("%d %d %d\n" % (first + i, sires[i % len(sires)], dams[i % len(dams)]))
print("wrote", path, "with", size, "individuals from", len(sires), "sires and", len(dams), "dams")
