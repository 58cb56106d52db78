// The settings the draw of the QTN effects takes, against what the draws can honour and what the
// tables they lead to can hold: one rule, read both before anything is drawn (by the settings
// reader, which names the lines of the keys) and by the draw itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexmoor/core/settings.hpp"

namespace vx::core {

// What the draw cannot take: the code, the program's first line, what is wrong (empty when the
// first line says it all) and the key that gives the value (as the file writes it).
struct DrawSettingFault {
  std::int64_t code = 0;
  std::string first;
  std::string text;
  std::string_view key;
};

// The first fault of the settings of the effect draw, with `ntotqtnrecomb` QTN of the recombination
// trait, or nothing:
// - a trait's genetic variance that is no number above 0 (124) or a heritability outside 0 .. 1
//   exclusive (123);
// - a negative or unknown dominance variance (78), mutational proportion (74), gamma scale (76, 88);
// - a gamma shape that the gamma deviate refuses (not above 0, exactly 1, or below the relative
//   precision of a double: 120001, 120003);
// - effects or variances the draw leads to that would not fit the columns of their tables
//   (124, 123, 76, 78, 88), or a residual variance that selection on estimated values reads back
//   and that the variance components' 10 decimals would hold as 0 (124, 76): the derivation is
//   beside the code;
// - variances whose products leave the 64-bit reals, or genetic or residual correlations without a
//   factor (11000).
std::optional<DrawSettingFault> draw_setting_fault(const Settings& settings, std::int64_t ntotqtnrecomb);

// The part of the above that keeps what the draw writes within its columns, for settings that pass
// the checks of each value on its own (nothing for those that do not): the part of the input the
// settings file alone decides.
std::optional<DrawSettingFault> field_range_fault(const Settings& settings, std::int64_t ntotqtnrecomb);

// The part of the above that the genetic covariances' factor needs (11000).
std::optional<DrawSettingFault> genetic_factor_fault(const Settings& settings);

// The smallest residual variance the variance components' file holds other than as 0 (written
// with 10 decimals), from where the selection cycles that estimate breeding values read it back.
inline constexpr double kSmallestReadBackVariance = 0.5e-10;

// Whether the product of two positive variances leaves the normal range of 64-bit reals, so that
// the covariance, its square root, is infinite, zero or imprecise; and the words that say so.
bool outside_the_reals(double a, double b);
std::string outside_the_reals_why(double a, double b);

}  // namespace vx::core
