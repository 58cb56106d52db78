// A fingerprint of a long run of draws: 64-bit FNV-1a over the bit patterns of the values, so that
// a change in any single bit of any single draw, or one draw more or less, changes it.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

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

}  // namespace vxtest
