// Numerical routines that QuenrathP carries beside its analysis: eigenvalues and eigenvectors of a
// symmetric matrix by the cyclic Jacobi method (and a writer of both for a genomic relationship
// matrix), an index sort, a sort of one array carrying a second along, and a frequency table.
// Matrices are stored by columns, n x n, element (i, j) at i + j n (from 0).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/textout.hpp"

namespace vx::quenrathp {

struct Eigen {
  std::vector<double> d;  // eigenvalues, in the order the rotations leave them (not sorted)
  std::vector<double> v;  // eigenvectors by columns: column j belongs to d[j]
  std::int32_t rotations = 0;
  bool converged = true;  // false: 50 sweeps left off-diagonal elements (a WARNING was printed)
};

// The cyclic Jacobi method with thresholds: the entries of `a` above the diagonal are destroyed.
Eigen jacobi(std::span<double> a, std::int32_t n);

// Decomposes the symmetric matrix `a` (unchanged) and writes its eigenvalues, one per line (f10.5),
// to "GenomicRelationshipMatrixEigenValues.txt" and each eigenvector divided by its component of
// largest magnitude (the first of equals, with its sign) to "GenomicRelationshipMatrixEigenVectors.txt",
// one line per vector: f10.6 fields below 10000 components, list-directed reals from there on.
void write_eigen_decomposition(std::span<const double> a, std::int32_t n, const std::filesystem::path& dir);

// index (values from 1) such that values[index[0]-1] <= values[index[1]-1] <= ...: quicksort with a
// median of three, straight insertion for ranges of at most 7 (where equal values keep their
// order). The stack of pending ranges grows as it needs.
std::vector<std::int32_t> index_sort(std::span<const double> values);

// Sorts ra ascending and applies the same rearrangement to rb.
void sort3(std::span<double> ra, std::span<double> rb);

// A frequency table of `values` in `classes` classes of equal width, written to `out`: the class
// bounds run from 0.0001 below the minimum (printed as the minimum) to the maximum, and a value on
// an inner bound counts in the class that the bound closes.
void histogram(std::span<const double> values, std::int32_t classes, TextOut& out);

}  // namespace vx::quenrathp
