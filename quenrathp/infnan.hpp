// Tests for infinities and not-a-number values by their bit patterns, in single and double
// precision. Reading the bits never raises a floating-point exception, whatever the value.
#pragma once

#include <bit>
#include <cstdint>

namespace vx::quenrathp {

namespace bits {
inline constexpr std::uint32_t kSignS = 0x80000000u;
inline constexpr std::uint64_t kSignD = 0x8000000000000000u;
constexpr std::uint32_t of(float x) { return std::bit_cast<std::uint32_t>(x); }
constexpr std::uint64_t of(double x) { return std::bit_cast<std::uint64_t>(x); }
}  // namespace bits

// The default quiet not-a-number of either sign only: a payload with any other bit tests false.
constexpr bool s_is_nan(float x) { return (bits::of(x) & ~bits::kSignS) == 0x7FC00000u; }
constexpr bool d_is_nan(double x) { return (bits::of(x) & ~bits::kSignD) == 0x7FF8000000000000u; }
// Plus or minus infinity.
constexpr bool s_is_inf(float x) { return (bits::of(x) & ~bits::kSignS) == 0x7F800000u; }
constexpr bool d_is_inf(double x) { return (bits::of(x) & ~bits::kSignD) == 0x7FF0000000000000u; }
constexpr bool s_is_pos_inf(float x) { return bits::of(x) == 0x7F800000u; }
constexpr bool d_is_pos_inf(double x) { return bits::of(x) == 0x7FF0000000000000u; }
constexpr bool s_is_neg_inf(float x) { return bits::of(x) == 0xFF800000u; }
constexpr bool d_is_neg_inf(double x) { return bits::of(x) == 0xFFF0000000000000u; }

}  // namespace vx::quenrathp
