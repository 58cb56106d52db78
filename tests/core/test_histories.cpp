// The built-in population histories and the "Internal" settings they fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "vexmoor/core/histories.hpp"

namespace {

using vx::core::builtin_history;
using vx::core::HistorySettings;
using vx::core::settle_history_settings;

HistorySettings all_internal() {
  // Sets the five flags that ask for a history's values and leaves the numbers at their defaults,
  // so a value found after settling came from the history unless a test put it there.
  HistorySettings s;
  s.internalmorgans = s.internalmorgansmacs = s.internalmutationratemacs = s.internalchrlenbasesmacs =
      s.internaleffecpopsize = true;
  return s;
}

// The whole first word has to match: "internalmaize and more words" is cut at the blank and found,
// while "internalmaizes" and the bare "internal" are not taken as near matches. A setting that
// names no history gives a null pointer, so callers have to test the result before using it.
TEST(Histories, TheSettingsFirstWordNamesAHistoryInAnyCase) {
  const struct {
    std::string setting;
    std::string word;  // empty: a history file's name
  } cases[] = {
      {"InternalCattle", "internalcattle"},
      {"INTERNALMAIZELANDRACE", "internalmaizelandrace"},
      {"internalmaize and more words", "internalmaize"},
      {"InternalPig", "internalpig"},
      {"internal", ""},
      {"internalmaizes", ""},
      {"MyHistory.txt", ""},
  };
  for (const auto& c : cases) {
    const auto* h = builtin_history(c.setting);
    if (c.word.empty()) {
      EXPECT_EQ(h, nullptr) << c.setting;
    } else {
      ASSERT_NE(h, nullptr) << c.setting;
      EXPECT_EQ(h->word, c.word);
    }
  }
}

// Hand values: the single-precision constants widened, the mutation rate the factor over the length.
TEST(Histories, InternalSettingsTakeTheHistorysValues) {
  const struct {
    std::string word;
    double morgans;
    std::int64_t ne, bases;
    float factor;
  } cases[] = {
      {"internaltest", 1.0, 100, 100000000, 2.5f},
      {"internalcattle", 1.0, 100, 100000000, 2.5f},
      {"internalrabbit", 1.3600000143051147, 100, 159000000, 1.74f},
      {"internalmaize", 2.0, 100, 200000000, 2.5f},
      {"internalmaizelandrace", 2.0, 100, 200000000, 2.5f},
      {"internalwheat", 1.4299999475479126, 50, 800000000, 1.6f},
  };
  for (const auto& c : cases) {
    // The lookup is dereferenced without a null test, so a word added to this table must be one
    // that is built in.
    const auto s = settle_history_settings(*builtin_history(c.word), all_internal());
    EXPECT_EQ(s.morgans, c.morgans) << c.word;
    EXPECT_EQ(s.morgansmacs, c.morgans) << c.word;
    EXPECT_EQ(s.effecpopsize, c.ne) << c.word;
    EXPECT_EQ(s.chrlengthbasesmacs, c.bases) << c.word;
    // The product is formed in single precision and widened last. The comparison is exact, so
    // computing in double, or dividing the factor by the length directly, could differ in the last
    // bits. For 2.5 over 100000000 bases the rate is about 2.5e-8.
    EXPECT_EQ(s.mutationratemacs, static_cast<double>(c.factor * (1.0f / static_cast<float>(c.bases)))) << c.word;
  }
}

// The flags work one by one: the two map lengths are separate settings, so the given 3.5 stays in
// one while the other still takes the rabbit's 1.36. The mutation rate is still internal but is
// divided by the given 300000000 bases, which makes it about 5.8e-9 instead of the 1.09e-8 that
// the rabbit's own 159000000 would give.
TEST(Histories, GivenValuesStayAndTheMutationRateUsesTheGivenLength) {
  HistorySettings given = all_internal();
  given.internalmorgans = false;
  given.morgans = 3.5;
  given.internalchrlenbasesmacs = false;
  given.chrlengthbasesmacs = 300000000;
  given.internaleffecpopsize = false;
  given.effecpopsize = 250;
  const auto s = settle_history_settings(*builtin_history("internalrabbit"), given);
  EXPECT_EQ(s.morgans, 3.5);
  EXPECT_EQ(s.morgansmacs, 1.3600000143051147);
  EXPECT_EQ(s.chrlengthbasesmacs, 300000000);
  EXPECT_EQ(s.effecpopsize, 250);
  EXPECT_EQ(s.mutationratemacs, static_cast<double>(1.74f * (1.0f / 300000000.0f)));
}

// Pig and chicken have a map length for the simulator's own meiosis, but no past sizes: the
// coalescent simulator's settings are left as they are.
TEST(Histories, SpeciesWithoutPastSizesGiveOnlyTheMapLength) {
  for (const auto& [word, morgans] : {std::pair{"internalpig", 1.7100000381469727},
                                      std::pair{"internalchicken", 0.8399999737739563}}) {
    const auto* h = builtin_history(word);
    ASSERT_NE(h, nullptr);
    // A known word and a known past are separate things: the lookup succeeds here although the
    // optional history is empty. The zeros below are the untouched defaults, even though the flags
    // asked for internal values.
    EXPECT_FALSE(h->history.has_value());
    const auto s = settle_history_settings(*h, all_internal());
    EXPECT_EQ(s.morgans, morgans) << word;
    EXPECT_EQ(s.morgansmacs, 0.0) << word;
    EXPECT_EQ(s.mutationratemacs, 0.0) << word;
    EXPECT_EQ(s.chrlengthbasesmacs, 0) << word;
    EXPECT_EQ(s.effecpopsize, 0) << word;
  }
}

}  // namespace
