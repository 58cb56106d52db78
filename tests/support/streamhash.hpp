// A fingerprint of a long run of draws: 64-bit FNV-1a over the bit patterns of the values, so that
// a change in any single bit of any single draw, or one draw more or less, changes it.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace vxtest {

class StreamHash {
 public:
  template <typename T>
    requires std::is_arithmetic_v<T>
  void add(T value) {
    std::uint64_t bits = 0;
    if constexpr (std::is_same_v<T, double>) {
      bits = std::bit_cast<std::uint64_t>(value);
    } else if constexpr (std::is_same_v<T, float>) {
      bits = std::bit_cast<std::uint32_t>(value);
    } else {
      bits = static_cast<std::uint64_t>(value);
    }
    for (int i = 0; i < 8; ++i) {
      h_ ^= (bits >> (8 * i)) & 0xFFu;
      h_ *= 0x100000001B3u;
    }
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xCBF29CE484222325u;
};

// A long run of a generator, pinned: its seed, the 10,000th value drawn, the fingerprint of all
// 10,000 and the state left behind.
template <class Int>
struct StreamPin {
  Int seed;
  double last;
  std::uint64_t hash;
  Int idum;
};

// The pin as it is written in a test's table, to paste when a pin is meant to change.
template <class Int>
std::string show(const StreamPin<Int>& p) {
  char buf[160];
  const char* suffix = sizeof(Int) == 8 ? "LL" : "";
  std::snprintf(buf, sizeof buf, "{%lld%s, %.17g, 0x%016llXu, %lld%s}", static_cast<long long>(p.seed), suffix, p.last,
                static_cast<unsigned long long>(p.hash), static_cast<long long>(p.idum), suffix);
  return buf;
}

// Checks every pin of `want`: `start(seed)` makes a generator, `draw(generator)` draws one value and
// `state(generator)` gives its state after the 10,000 draws.
template <class Int, class Start, class Draw, class State>
void expect_pins(const std::vector<StreamPin<Int>>& want, Start start, Draw draw, State state) {
  for (const StreamPin<Int>& w : want) {
    auto generator = start(w.seed);
    StreamHash h;
    double x = 0.0;
    for (int i = 0; i < 10000; ++i) {
      x = draw(generator);
      h.add(x);
    }
    const StreamPin<Int> got{w.seed, x, h.value(), state(generator)};
    EXPECT_EQ(got.last, w.last) << show(got);
    EXPECT_EQ(got.hash, w.hash) << show(got);
    EXPECT_EQ(got.idum, w.idum) << show(got);
  }
}

// A generator of the shuffled 32-bit stream (members `idum`, `ran1()`, `gasdev()`) whose state is
// set by hand mid-stream, as a program does when it reseeds: a negative state starts the stream
// over and drops the spare normal, a zero state rebuilds the table from 1 but keeps the spare, a
// positive state goes on from itself. Returns the hash of every value drawn, and the state at the end.
template <class Generator>
std::uint64_t reset_mid_stream_hash() {
  Generator r(-5), fresh(-5);
  StreamHash h;
  for (int i = 0; i < 3; ++i) h.add(r.gasdev());  // odd: a spare is left
  r.idum = -5;
  for (int i = 0; i < 3; ++i) {
    const double x = r.gasdev();
    EXPECT_EQ(x, fresh.gasdev());
    h.add(x);
  }
  r.idum = 0;
  const double spare = r.gasdev();
  h.add(spare);
  EXPECT_EQ(r.idum, 0) << "the spare costs no draw";
  for (int i = 0; i < 5; ++i) h.add(r.gasdev());
  r.idum = 77;
  for (int i = 0; i < 5; ++i) h.add(r.ran1());
  h.add(r.idum);
  return h.value();
}

}  // namespace vxtest
