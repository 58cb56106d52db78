/*
 * Diagonalises a symmetric matrix by plane rotations, sorts by way of an index, and tabulates
 * frequencies. The routines share no state: each works on its arguments and on local vectors, and
 * only the matrix decomposition and the paired sort change an array of the caller. The eigen
 * writer runs the decomposition on a copy and formats the result into two files. The paired sort
 * takes its order from the index sort, which numbers elements from 1, so its callers subtract 1
 * before subscripting. The histogram writes to a stream that the caller opens and closes.
 */
#include "quenrathp/numerics.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/stop.hpp"

namespace vx::quenrathp {

namespace {
constexpr int kMaxSweeps = 50;
}

// Reads only the diagonal and the entries above it, and leaves the diagonal of `a` as it was: the
// changing eigenvalues live in r.d. b holds the diagonal as of the sweep's start and z the
// corrections gathered during the sweep.
Eigen jacobi(std::span<double> a, std::int32_t n) {
  const auto un = static_cast<std::size_t>(n);
  auto at = [&](std::size_t i, std::size_t j) -> double& { return a[i + j * un]; };
  Eigen r;
  r.v.assign(un * un, 0.0);
  auto v = [&](std::size_t i, std::size_t j) -> double& { return r.v[i + j * un]; };
  r.d.assign(un, 0.0);
  std::vector<double> b(un), z(un, 0.0);
  for (std::size_t i = 0; i < un; ++i) {
    v(i, i) = 1.0;
    b[i] = r.d[i] = at(i, i);
  }
  // With tau = s / (1 + c) this equals x' = c x - s y and y' = s x + c y, written as small
  // corrections to limit rounding. Both old values are saved first because y' needs the old x.
  auto rotate = [](double& x, double& y, double s, double tau) {
    const double g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
  };
  for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
    double sm = 0.0;
    for (std::size_t p = 0; p + 1 < un; ++p) {
      for (std::size_t q = p + 1; q < un; ++q) sm += std::fabs(at(p, q));
    }
    if (sm == 0.0) return r;
    const double tresh = sweep < 4 ? 0.2 * sm * sm : 0.0;
    for (std::size_t p = 0; p + 1 < un; ++p) {
      for (std::size_t q = p + 1; q < un; ++q) {
        const double g = 100.0 * std::fabs(at(p, q));
        // After four sweeps, an element that leaves both diagonal entries unchanged even when
        // multiplied by 100 is cleared without a rotation. This lets the sum of magnitudes reach
        // exactly 0, the only test that ends the sweeps early.
        if (sweep > 4 && std::fabs(r.d[p]) + g == std::fabs(r.d[p]) && std::fabs(r.d[q]) + g == std::fabs(r.d[q])) {
          at(p, q) = 0.0;
        } else if (std::fabs(at(p, q)) > tresh) {
          double h = r.d[q] - r.d[p];
          double t;
          // For a huge h, theta squared could overflow; t = a / h is then the limit of the formula
          // below.
          if (std::fabs(h) + g == std::fabs(h)) {
            t = at(p, q) / h;
          } else {
            const double theta = 0.5 * h / at(p, q);
            // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45
            // degrees. Diagonal 1 and 3 with element 1 gives theta = 1, t = 0.414 and new diagonal
            // entries 0.586 and 3.414.
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1.0 + t * t), s = t * c, tau = s / (1.0 + c);
          h = t * at(p, q);
          z[p] -= h;
          z[q] += h;
          r.d[p] -= h;
          r.d[q] += h;
          at(p, q) = 0.0;
          // Three loops, because only entries above the diagonal are kept: each picks the
          // subscript order that stays in that triangle for j below p, between p and q, or above
          // q.
          for (std::size_t j = 0; j < p; ++j) rotate(at(j, p), at(j, q), s, tau);
          for (std::size_t j = p + 1; j < q; ++j) rotate(at(p, j), at(j, q), s, tau);
          for (std::size_t j = q + 1; j < un; ++j) rotate(at(p, j), at(q, j), s, tau);
          for (std::size_t j = 0; j < un; ++j) rotate(v(j, p), v(j, q), s, tau);
          ++r.rotations;
        }
      }
    }
    // Rebuilds the diagonal from its value at the start of the sweep plus the summed corrections,
    // so that rounding from the single updates does not build up.
    for (std::size_t p = 0; p < un; ++p) {
      b[p] += z[p];
      r.d[p] = b[p];
      z[p] = 0.0;
    }
  }
  // A matrix that has not converged in 50 sweeps still gives the rotations made so far.
  say("WARNING: 50 iterations ! The eigen decomposition stops with off-diagonal elements left");
  r.converged = false;
  return r;
}

void write_eigen_decomposition(std::span<const double> a, std::int32_t n, const std::filesystem::path& dir) {
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> work(a.begin(), a.end());
  const Eigen e = jacobi(work, n);
  TextOut values(dir / "GenomicRelationshipMatrixEigenValues.txt", TextOut::Mode::Atomic);
  for (double d : e.d) values.f(d, 10, 5).nl();
  values.close();
  TextOut vectors(dir / "GenomicRelationshipMatrixEigenVectors.txt", TextOut::Mode::Atomic);
  for (std::size_t j = 0; j < un; ++j) {
    const double* col = e.v.data() + j * un;
    double m = col[0];
    for (std::size_t i = 1; i < un; ++i) {
      // The signed value is kept, so the largest component prints as 1: (0.6, -0.8) becomes
      // (-0.75, 1).
      if (std::fabs(col[i]) > std::fabs(m)) m = col[i];
    }
    if (n < 10000) {
      for (std::size_t i = 0; i < un; ++i) vectors.f(col[i] / m, 10, 6);
    } else {
      vectors.ld();
      for (std::size_t i = 0; i < un; ++i) vectors.ldr(col[i] / m);
    }
    vectors.nl();
  }
  vectors.close();
}

std::vector<std::int32_t> index_sort(std::span<const double> values) {
  const auto n = static_cast<std::int32_t>(values.size());
  // From 1, as the ranges below are written.
  std::vector<std::int32_t> indx(static_cast<std::size_t>(n) + 1);
  for (std::int32_t j = 1; j <= n; ++j) indx[static_cast<std::size_t>(j)] = j;
  auto val = [&](std::int32_t i) { return values[static_cast<std::size_t>(indx[static_cast<std::size_t>(i)] - 1)]; };
  auto swap = [&](std::int32_t i, std::int32_t j) {
    std::swap(indx[static_cast<std::size_t>(i)], indx[static_cast<std::size_t>(j)]);
  };
  constexpr std::int32_t kInsertion = 7;
  std::vector<std::int32_t> stack;
  std::int32_t l = 1, ir = n;
  for (;;) {
    // An empty input also lands here with ir = 0, skips the insertion loop and leaves through the
    // empty stack.
    if (ir - l < kInsertion) {
      for (std::int32_t j = l + 1; j <= ir; ++j) {
        const std::int32_t indxt = indx[static_cast<std::size_t>(j)];
        const double a = values[static_cast<std::size_t>(indxt - 1)];
        std::int32_t i = j - 1;
        for (; i >= l; --i) {
          if (val(i) <= a) break;
          indx[static_cast<std::size_t>(i) + 1] = indx[static_cast<std::size_t>(i)];
        }
        indx[static_cast<std::size_t>(i) + 1] = indxt;
      }
      if (stack.empty()) break;
      // Popped in reverse of the pushes below: upper end first, then lower.
      ir = stack.back();
      stack.pop_back();
      l = stack.back();
      stack.pop_back();
    } else {
      const std::int32_t k = (l + ir) / 2;
      // Orders three samples so that the median sits at l + 1 as pivot, with a value no larger at
      // l and none smaller at ir. These ends stop the two scans below, which have no bounds check.
      swap(k, l + 1);
      if (val(l) > val(ir)) swap(l, ir);
      if (val(l + 1) > val(ir)) swap(l + 1, ir);
      if (val(l) > val(l + 1)) swap(l, l + 1);
      std::int32_t i = l + 1, j = ir;
      const std::int32_t indxt = indx[static_cast<std::size_t>(l) + 1];
      const double a = values[static_cast<std::size_t>(indxt - 1)];
      for (;;) {
        do ++i;
        while (val(i) < a);
        do --j;
        while (val(j) > a);
        if (j < i) break;
        swap(i, j);
      }
      // Puts the pivot at j, its final place; neither remaining range, l..j-1 or i..ir, includes
      // it.
      indx[static_cast<std::size_t>(l) + 1] = indx[static_cast<std::size_t>(j)];
      indx[static_cast<std::size_t>(j)] = indxt;
      // The larger range waits on the stack, the smaller one goes next.
      if (ir - i + 1 >= j - l) {
        stack.push_back(i);
        stack.push_back(ir);
        ir = j - 1;
      } else {
        stack.push_back(l);
        stack.push_back(j - 1);
        l = i;
      }
    }
  }
  indx.erase(indx.begin());
  return indx;
}

// rb needs at least as many elements as ra; further ones stay where they are. The copies are
// needed because writing in place would overwrite values still to be read.
void sort3(std::span<double> ra, std::span<double> rb) {
  const auto idx = index_sort(ra);
  std::vector<double> copy(ra.begin(), ra.end());
  for (std::size_t j = 0; j < idx.size(); ++j) ra[j] = copy[static_cast<std::size_t>(idx[j] - 1)];
  copy.assign(rb.begin(), rb.end());
  for (std::size_t j = 0; j < idx.size(); ++j) rb[j] = copy[static_cast<std::size_t>(idx[j] - 1)];
}

// `values` must not be empty, since the minimum and maximum are dereferenced directly.
void histogram(std::span<const double> values, std::int32_t classes, TextOut& out) {
  const auto k = static_cast<std::size_t>(classes);
  const double mn = *std::min_element(values.begin(), values.end());
  const double mx = *std::max_element(values.begin(), values.end());
  // 0.0001 in single precision below the minimum, so that the minimum falls in the first class.
  const double lo = mn - static_cast<double>(1.0e-4f);
  std::vector<double> bound(k + 1);
  bound[0] = lo;
  for (std::size_t i = 1; i < k; ++i) bound[i] = bound[i - 1] + (mx - lo) / static_cast<double>(classes);
  // Set outright, so that rounding in the summed bounds cannot leave the maximum outside the last
  // class.
  bound[k] = mx;
  std::vector<std::int64_t> count(k + 1, 0);
  for (double x : values) {
    for (std::size_t i = 1; i <= k; ++i) {
      // Values 0, 5 and 10 in two classes give an inner bound of 4.99995, so 5 counts in the
      // second class although the bound prints as 5.00.
      if (bound[i - 1] < x && x <= bound[i]) {
        ++count[i];
        break;
      }
    }
  }
  // Must follow the counting: with the minimum itself as lower bound, the strict comparison would
  // drop it.
  bound[0] = mn;
  out.ld_line(" ").ld_line(" ");
  out.a("Histogram of Inverse Scale of Exponential Prior on the Variances", 64).nl();
  out.ld_line(" ");
  out.a("Start Point", 11).a("End Point", 11).a("Frequency", 11).nl();
  for (std::size_t i = 1; i <= k; ++i) out.f(bound[i - 1], 8, 2).f(bound[i], 11, 2).i(count[i], 10).nl();
}

}  // namespace vx::quenrathp
