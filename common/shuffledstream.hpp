// The random stream of all three programs: the minimal-standard multiplicative congruential
// generator (multiplier 16807, modulus 2^31 - 1, Schrage's factorisation) behind a 32-entry
// shuffle table, the normal deviates and random permutations drawn from it, and the switching
// method for gamma deviates of shape below 1.
//
// The programs differ only in the integer width of the state: the simulator keeps its seed in 64
// bits, the two analysis programs in 32. The uniforms are double precision in all three, formed
// with the same two single-precision constants, so a seed that fits in 32 bits gives the same
// values in each. A 64-bit state can start far beyond the modulus; Schrage's step never overflows
// for it either, and after a few steps lands on the residue.
//
// The state `idum` is passed in by reference and belongs to the caller: the simulator and Quenrath
// keep it beside this object and give it to users to set, QuenrathP in its program-wide settings.
// The object holds what only the stream needs: the table, the last output and the spare normal.
// The members are defined below the class rather than in it, so that the compiler weighs inlining
// them as it weighs any out-of-line function: the uniform, which the derived draws call in loops,
// stays one shared body that they call, as each program has always had it.
#pragma once

#include <array>
#include <cassert>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

namespace vx {

template <std::signed_integral Int>
  requires(sizeof(Int) >= 4)
class ShuffledStream {
 public:
  // Uniform deviate in [2^-31, 1 - 1.2e-7]: never 1, and 0 only from a state that is a multiple of
  // the modulus, which the next draw restarts from 1. A state <= 0, or the first draw, rebuilds the
  // shuffle table from the magnitude of the state; 0, a positive state on the first draw, and the
  // most negative value (whose magnitude 2^(w-1) is 1 modulo 2^31 - 1 anyway) rebuild it from 1.
  double ran1(Int& idum);

  // Standard normal deviate by the polar method. The second deviate of a pair is kept as the spare
  // for the next call; a negative state on entry drops it (a zero state does not).
  double gasdev(Int& idum);

  // order[0..n-1] = a random permutation of 1..n by exchanges from the top; exactly n - 1
  // uniforms (none for n < 2).
  void randomorder(Int& idum, std::span<Int> order);

  // Draws a uniform for each of k = from, from + 1, ... in turn and returns the first k whose
  // uniform is not above p[k], or p.size() when none is: the draws, their order and the state left
  // are those of calling ran1 in that loop. A long run of unlikely events (a crossover in each block
  // of a chromosome) is mostly this loop, and here the state stays in registers from one step to
  // the next instead of passing through memory at every call.
  std::size_t first_not_above(Int& idum, std::span<const double> p, std::size_t from);

 private:
  static constexpr Int kA = 16807, kM = 2147483647, kQ = 127773, kR = 2836;
  static constexpr int kTab = 32;
  static constexpr Int kDiv = 1 + (kM - 1) / kTab;
  // 1/IM rounded to single precision (exactly 2^-31), and 1 minus 1.2e-7 rounded to single
  // precision: the constants of the single-precision original, kept so that the values are too.
  static constexpr double kAm = static_cast<double>(1.0f / static_cast<float>(kM));
  static constexpr double kRnmx = 1.0 - static_cast<double>(1.2e-7f);

  // x -> IA*x mod IM. A state below the modulus, as every state is after its first steps, takes
  // one 64-bit product folded at bit 31 (2^31 is 1 modulo 2^31 - 1): the same residue as Schrage's
  // decomposition in half the time, which matters as the uniform sits in the simulator's innermost
  // loops. Any other state goes through Schrage's decomposition, whose intermediate values never
  // exceed the width of x.
  static void step(Int& x) {
    if (x >= 0 && x < kM) {
      const std::uint64_t p = static_cast<std::uint64_t>(x) * std::uint64_t{kA};
      std::uint64_t r = (p & std::uint64_t{kM}) + (p >> 31);
      if (r >= std::uint64_t{kM}) r -= std::uint64_t{kM};
      x = static_cast<Int>(r);
      return;
    }
    const Int k = x / kQ;
    x = kA * (x - k * kQ) - kR * k;
    if (x < 0) x += kM;
  }

  // The uniform of the next state from a built table: x steps on, y (the last output) becomes the
  // entry that x displaces. Every entry of the table, and so y, is a residue in [0, IM): the table
  // is filled after eight steps, within which even a seed of 2^63 has come down to one (a step
  // takes a state beyond the modulus to about a 45th of its size), and a residue steps to a
  // residue; the programs set the state only to values that rebuild the table. kDiv is 2^26, so a
  // shift of y's unsigned bits gives the quotient without the sign fix-up of signed division,
  // which would sit on the chain of dependent steps from one uniform to the next.
  double draw(Int& x, Int& y) {
    static_assert(kDiv == Int{1} << 26);
    assert(y >= 0 && y < kM);
    step(x);
    const auto j = static_cast<std::size_t>(1 + (static_cast<std::make_unsigned_t<Int>>(y) >> 26));
    y = iv_[j];
    iv_[j] = x;
    const double u = kAm * static_cast<double>(y);
    return u < kRnmx ? u : kRnmx;
  }

  std::array<Int, kTab + 1> iv_{};  // 1..32 used
  Int iy_ = 0;                      // 0: table not built yet
  int iset_ = 0;
  double gset_ = 0.0;
};

template <std::signed_integral Int>
  requires(sizeof(Int) >= 4)
double ShuffledStream<Int>::ran1(Int& idum) {
  if (idum <= 0 || iy_ == 0) {
    if (idum == std::numeric_limits<Int>::min() || -idum <= 0) {
      idum = 1;
    } else {
      idum = -idum;
    }
    for (int j = kTab + 8; j >= 1; --j) {
      step(idum);
      if (j <= kTab) iv_[static_cast<std::size_t>(j)] = idum;
    }
    iy_ = iv_[1];
  }
  return draw(idum, iy_);
}

template <std::signed_integral Int>
  requires(sizeof(Int) >= 4)
std::size_t ShuffledStream<Int>::first_not_above(Int& idum, std::span<const double> p, std::size_t from) {
  const std::size_t n = p.size();
  std::size_t k = from;
  if (k >= n) return n;
  // A state that rebuilds the table takes the general way for its first draw.
  if (idum <= 0 || iy_ == 0) {
    if (!(ran1(idum) > p[k])) return k;
    ++k;
  }
  Int x = idum, y = iy_;
  // As ran1's callers compare: a probability that is not a number is not passed over.
  for (; k < n; ++k)
    if (!(draw(x, y) > p[k])) break;
  idum = x;
  iy_ = y;
  return k;
}

template <std::signed_integral Int>
  requires(sizeof(Int) >= 4)
double ShuffledStream<Int>::gasdev(Int& idum) {
  if (idum < 0) iset_ = 0;
  if (iset_ == 1) {
    iset_ = 0;
    return gset_;
  }
  double v1, v2, rsq;
  do {
    // 2u - 1 is exact for every uniform of a state below 2^31 (a multiple of 2^-31, or the
    // clamp, whose lowest bit is 2^-46), so any way of forming it, (u - 1) + u for one, gives
    // these same bits.
    v1 = 2.0 * ran1(idum) - 1.0;
    v2 = 2.0 * ran1(idum) - 1.0;
    rsq = v1 * v1 + v2 * v2;
  } while (rsq >= 1.0 || rsq == 0.0);
  const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
  gset_ = v1 * fac;
  iset_ = 1;
  return v2 * fac;
}

template <std::signed_integral Int>
  requires(sizeof(Int) >= 4)
void ShuffledStream<Int>::randomorder(Int& idum, std::span<Int> order) {
  const auto n = static_cast<Int>(order.size());
  for (Int i = 1; i <= n; ++i) order[static_cast<std::size_t>(i - 1)] = i;
  for (Int i = n; i >= 2; --i) {
    const double u = ran1(idum);
    const auto k = static_cast<Int>(static_cast<double>(i) * u + 1.0);
    if (k < i) std::swap(order[static_cast<std::size_t>(i - 1)], order[static_cast<std::size_t>(k - 1)]);
  }
}

// Gamma deviates of shape s < 1 by a switching rejection method: an exponential tail above p, a
// power-law head below it. `setup` computes the constants of one shape; `draw` takes uniforms from
// `uniform` and returns a Gamma(s, 1) deviate, or 0 when the first uniform does not exceed uf (the
// deviate would lie below the smallest value the method can resolve). Best's method for shapes
// above 1 and the beta deviates are in common/variates.hpp.
struct SwitchingGamma {
  // Spacing of doubles just above 1: shapes below it make uf overflow.
  static constexpr double kEps52 = 2.220446049250313080847263336181640625e-16;

  double a = 0.0, p = 0.0, c = 0.0, uf = 0.0, d = 0.0;

  // False for a shape below 2^-52, which the method cannot draw; then only a and p are updated.
  bool setup(double s) {
    a = 1.0 - s;
    p = a / (a + s * std::exp(-a));
    if (s < kEps52) return false;
    c = 1.0 / s;
    uf = p * std::pow(kEps52 / a, s);
    d = a * std::log(a);
    return true;
  }

  // A uniform never exceeds 1 - 1.2e-7, so 1 - u1 is never 0.
  template <typename Uniform>
  double draw(Uniform&& uniform) const {
    for (;;) {
      const double u1 = uniform();
      double x, w;
      if (u1 > p) {
        x = a - std::log((1.0 - u1) / (1.0 - p));
        w = a * std::log(x) - d;
      } else if (u1 > uf) {
        x = a * std::pow(u1 / p, c);
        w = x;
      } else {
        return 0.0;
      }
      const double u2 = uniform();
      if (1.0 - u2 > w) return x;
      if (u2 * (w + 1.0) >= 1.0) continue;
      if (-std::log(u2) > w) return x;
    }
  }
};

}  // namespace vx
