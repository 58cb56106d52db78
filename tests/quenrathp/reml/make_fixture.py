#!/usr/bin/env python3
"""Writes the variance-component fixture of this folder and its independent truth (run once; the
output is committed, and the tests only read it). Needs numpy.

A pedigree of 1,200 animals: 150 founders with unknown parents, then 150 offspring per generation
over seven generations, each of a sire and a dam drawn from the two generations before (some
offspring have one parent unknown), so that inbreeding builds up. 12 herds; one record in eleven is
missing. True variances: VarA 30, VarE 60.

Truth written to Expected.txt:
- REML estimates of VarA, VarE and h2, maximising the restricted likelihood of the dense model
  y = X b + Z a + e, a ~ N(0, A VarA), e ~ N(0, I VarE), X the herd classes;
- the posterior means and standard deviations of VarA, VarE and h2 under flat priors on b, VarA and
  VarE (the priors of the Gibbs sampler), whose marginal posterior of (VarA, VarE) is proportional
  to the restricted likelihood: integrated on a fine grid.
The restricted likelihood is evaluated through one eigen-decomposition: with Q an orthonormal basis
of the space orthogonal to X and Q' Z A Z' Q = U diag(m) U', the likelihood of (VarA, VarE) is
-0.5 * sum(log(VarA m + VarE) + z^2 / (VarA m + VarE)) with z = U' Q' y, up to a constant.
"""
import math
import random

import numpy as np

rng = random.Random(20261216)
NFOUNDERS, NGEN, PERGEN, NHERDS = 150, 7, 150, 12
VARA, VARE = 30.0, 60.0

sire, dam = [], []
for i in range(NFOUNDERS):
    sire.append(0)
    dam.append(0)
gens = [list(range(1, NFOUNDERS + 1))]
for g in range(NGEN):
    pool = gens[-1] + (gens[-2] if len(gens) > 1 else [])
    born = []
    for k in range(PERGEN):
        s, d = rng.sample(pool, 2)
        if rng.random() < 0.05:
            s = 0
        if rng.random() < 0.05:
            d = 0
        sire.append(s)
        dam.append(d)
        born.append(len(sire))
    gens.append(born)
n = len(sire)

# Numerator relationships by the tabular method (parents precede offspring).
A = np.zeros((n, n))
for i in range(n):
    s, d = sire[i] - 1, dam[i] - 1
    if i > 0:
        row = np.zeros(i)
        if s >= 0:
            row += 0.5 * A[s, :i]
        if d >= 0:
            row += 0.5 * A[d, :i]
        A[i, :i] = row
        A[:i, i] = row
    A[i, i] = 1.0 + (0.5 * A[s, d] if s >= 0 and d >= 0 else 0.0)

L = np.linalg.cholesky(A)
nprng = np.random.default_rng(20261216)
a = L @ nprng.standard_normal(n) * math.sqrt(VARA)
herd = np.array([rng.randrange(NHERDS) for _ in range(n)])
herd_effect = nprng.normal(0.0, 6.0, NHERDS) + 100.0
y = herd_effect[herd] + a + nprng.standard_normal(n) * math.sqrt(VARE)
recorded = np.array([(i + 1) % 11 != 0 for i in range(n)])

with open("Data.txt", "w") as f:
    for i in range(n):
        f.write("%d %d %d %d %s\n" % (i + 1, sire[i], dam[i], herd[i] + 1, ("%.6f" % y[i]) if recorded[i] else "-99"))

idx = np.flatnonzero(recorded)
yr = y[idx]
X = np.zeros((len(idx), NHERDS))
X[np.arange(len(idx)), herd[idx]] = 1.0
X = X[:, X.sum(axis=0) > 0]
K = A[np.ix_(idx, idx)]
q, _ = np.linalg.qr(X, mode="complete")
Q = q[:, X.shape[1]:]
M = Q.T @ K @ Q
m, U = np.linalg.eigh(M)
z = U.T @ (Q.T @ yr)


def loglik_row(va, ve):
    """The restricted log-likelihood at VarA va for every VarE of the array ve."""
    v = va * m[None, :] + ve[:, None]
    return -0.5 * np.sum(np.log(v) + (z * z)[None, :] / v, axis=1)


# REML: a coarse grid, then grids shrinking around the best point.
best = (VARA, VARE)
span = (VARA, VARE)
for _ in range(12):
    ga = np.linspace(max(best[0] - span[0], 1e-3), best[0] + span[0], 41)
    ge = np.linspace(max(best[1] - span[1], 1e-3), best[1] + span[1], 41)
    ll = np.array([loglik_row(x, ge) for x in ga])
    i, j = np.unravel_index(np.argmax(ll), ll.shape)
    best = (ga[i], ge[j])
    span = (span[0] / 4.0, span[1] / 4.0)
reml_va, reml_ve = best

# Posterior under flat priors: the likelihood on a fine grid wide enough to hold all its mass.
ga = np.linspace(1e-3, 4.0 * reml_va + 40.0, 500)
ge = np.linspace(0.4 * reml_ve, 1.8 * reml_ve, 500)
ll = np.array([loglik_row(x, ge) for x in ga])
w = np.exp(ll - ll.max())
w /= w.sum()
GA, GE = np.meshgrid(ga, ge, indexing="ij")
H = GA / (GA + GE)


def moments(v):
    mean = float((w * v).sum())
    return mean, float(math.sqrt((w * (v - mean) ** 2).sum()))


pa, pe, ph = moments(GA), moments(GE), moments(H)
assert w[0, :].sum() < 1e-6 and w[-1, :].sum() < 1e-6 and w[:, 0].sum() < 1e-6 and w[:, -1].sum() < 1e-6

with open("Expected.txt", "w") as f:
    f.write("truth %.6f %.6f %.6f\n" % (VARA, VARE, VARA / (VARA + VARE)))
    f.write("reml %.6f %.6f %.6f\n" % (reml_va, reml_ve, reml_va / (reml_va + reml_ve)))
    f.write("posterior_mean %.6f %.6f %.6f\n" % (pa[0], pe[0], ph[0]))
    f.write("posterior_sd %.6f %.6f %.6f\n" % (pa[1], pe[1], ph[1]))
print(open("Expected.txt").read())
