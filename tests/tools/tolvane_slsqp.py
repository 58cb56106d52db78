#!/usr/bin/python3
"""Runs the built Tolvane on generated candidates and solves the same problems with scipy's SLSQP:
the least coancestry must agree, and SLSQP must not find more merit within the same limit than
Tolvane did (by more than 1e-6 relative). Usage: tolvane_slsqp.py TOLVANE SCRATCHDIR [small]"""
import os
import shutil
import subprocess
import sys

import numpy as np
from scipy.optimize import minimize


def vanraden(m):
    p = m.mean(axis=0) / 2.0
    z = m - 2.0 * p
    return z @ z.T / (2.0 * np.sum(p * (1.0 - p)))


def write_case(folder, ids, gender, values, g, genders, nmatings, deltac):
    os.makedirs(folder)
    with open(os.path.join(folder, "GFullMatrix1-1.txt"), "w") as f:
        for i, row in zip(ids, g):
            f.write(str(i) + " " + " ".join(repr(float(v)) for v in row) + "\n")
    with open(os.path.join(folder, "SelectionTbvTest.txt"), "w") as f:
        for i, v in zip(ids, values):
            f.write("%20d%20.10f\n" % (i, v))
    with open(os.path.join(folder, "GenderTesting.txt"), "w") as f:
        for i, s in zip(ids, gender):
            f.write(" %d %d\n" % (i, s))
    with open(os.path.join(folder, "Seed.txt"), "w") as f:
        f.write(" -12345\n")
    lines = [" RelationshipMatrixFile                  ,GFullMatrix1-1.txt",
             " BreedingValueFile                       ,SelectionTbvTest.txt"]
    if genders:
        lines += [" PerformMatingsConsideringTheGender      ,Yes",
                  " GenderFile                              ,GenderTesting.txt",
                  " NumberOfMales                           , %d" % int(np.sum(gender == 1)),
                  " NumberOfFemales                         , %d" % int(np.sum(gender == 2))]
    else:
        lines += [" PerformMatingsConsideringTheGender      ,No",
                  " NumberOfIndividuals                     , %d" % len(ids)]
    lines += [" NumberOfMatings                         , %d" % nmatings,
              " PercentageDifferenceInbreeding           , %r" % deltac,
              " SizeOfPopulationOfXvectors              , 100",
              " MaximumNumberOfGenerations              , 1000"]
    with open(os.path.join(folder, "TolvaneSpec.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def read_results(folder):
    rows = [l.split() for l in open(os.path.join(folder, "TolvaneResults", "Frontier.txt")) if l.strip()][1:]
    contrib = [l.split() for l in open(os.path.join(folder, "TolvaneResults", "Contributions.txt")) if l.strip()][1:]
    c = np.array([float(r[4]) for r in contrib])
    return float(rows[0][2]), float(rows[-1][2]), rows[-1][4], c


def constraints(gender, genders, g, limit):
    cons = []
    if genders:
        for s in (1, 2):
            mask = (gender == s).astype(float)
            cons.append({"type": "eq", "fun": lambda c, m=mask: m @ c - 0.5, "jac": lambda c, m=mask: m})
    else:
        cons.append({"type": "eq", "fun": lambda c: np.sum(c) - 1.0, "jac": lambda c: np.ones_like(c)})
    if limit is not None:
        cons.append({"type": "ineq", "fun": lambda c: limit - 0.5 * c @ g @ c, "jac": lambda c: -(g @ c)})
    return cons


def start(gender, genders):
    if not genders:
        return np.full(len(gender), 1.0 / len(gender))
    c = np.where(gender == 1, 0.5 / np.sum(gender == 1), 0.5 / np.sum(gender == 2))
    return c


def check(tolvane, scratch, name, n, nloci, genders, deltac, seed):
    rng = np.random.default_rng(seed)
    p = rng.uniform(0.05, 0.95, nloci)
    m = rng.binomial(2, p, size=(n, nloci)).astype(float)
    g = vanraden(m)
    g = (g + g.T) / 2.0
    values = rng.normal(0.0, 1.0, n) + 0.5 * (m[:, : min(10, nloci)] @ rng.normal(0, 0.3, min(10, nloci)))
    gender = np.where(np.arange(n) % 3 == 0, 1, 2) if genders else rng.integers(1, 3, n)
    ids = np.arange(1001, 1001 + n)
    folder = os.path.join(scratch, name)
    # Values rounded as the file holds them.
    values = np.round(values, 10)
    write_case(folder, ids, gender, values, g, genders, n, deltac)
    run = subprocess.run([tolvane], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        print(name, "Tolvane failed:", run.stdout)
        return False
    first, last, status, c = read_results(folder)
    g = np.loadtxt(os.path.join(folder, "GFullMatrix1-1.txt"))[:, 1:]
    bounds = [(0.0, None)] * n
    opts = {"ftol": 1e-14, "maxiter": 2000}
    lo = minimize(lambda c: 0.5 * c @ g @ c, start(gender, genders), jac=lambda c: g @ c, bounds=bounds,
                  constraints=constraints(gender, genders, g, None), method="SLSQP", options=opts)
    cmin = 0.5 * lo.x @ g @ lo.x
    limit = first + deltac
    hi = minimize(lambda c: -values @ c, lo.x, jac=lambda c: -values, bounds=bounds,
                  constraints=constraints(gender, genders, g, limit), method="SLSQP", options=opts)
    x = np.clip(hi.x, 0.0, None)
    feasible = 0.5 * x @ g @ x <= limit + 1e-9
    ours = values @ c
    theirs = values @ x
    ok = True
    if first > cmin + 1e-9:
        print(name, "least coancestry", first, "but SLSQP finds", cmin)
        ok = False
    if feasible and theirs > ours + 1e-6 * abs(ours):
        print(name, "merit", ours, "but SLSQP finds", theirs, "within the same limit")
        ok = False
    if status == "Target" and abs((last - first) - deltac) > 1e-8:
        print(name, "increase", last - first, "for a target of", deltac)
        ok = False
    print("%-26s n %4d  least %.12f (SLSQP %.12f)  merit %.10f (SLSQP %.10f%s)  %s" %
          (name, n, first, cmin, ours, theirs, "" if feasible else ", infeasible", "ok" if ok else "FAILED"))
    return ok


def main():
    tolvane, scratch = os.path.abspath(sys.argv[1]), sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    cases = [("genders_fullrank_30", 30, 400, True, 0.01, 1),
             ("nogenders_fullrank_60", 60, 500, False, 0.01, 2),
             ("genders_lowrank_120", 120, 40, True, 0.02, 3),
             ("nogenders_lowrank_90", 90, 30, False, 0.005, 4),
             ("genders_fullrank_200", 200, 600, True, 0.002, 5)]
    if sys.argv[3:] == ["small"]:
        cases = [("genders_fullrank_12", 12, 100, True, 0.02, 6),
                 ("nogenders_lowrank_16", 16, 5, False, 0.02, 7)]
    ok = all([check(tolvane, scratch, *case) for case in cases])
    if ok: shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(0 if ok else 1)


main()
