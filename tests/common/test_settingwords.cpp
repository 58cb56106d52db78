/*
 * Checks how words from a settings file are matched against fixed lists of keys, and how keyed
 * lines out of their order are reported. The near-match and line-order tests share one key list,
 * while the choice test has its own. Refusals arrive as a thrown Stop, whose text is searched for
 * the expected wording, so text around it may vary.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/settingwords.hpp"
#include "common/stop.hpp"

using namespace vx;

namespace {

// The order counts: the line-order test expects key k on line k. VarA and VarE differ in one
// letter, which gives the near-match cases their ties.
constexpr std::array<std::string_view, 4> kKeys = {"nRound", "nBurn", "VarA", "VarE"};

TEST(SettingWords, NearestWordIsASlipOfTheHandOrNothing) {
  struct Case {
    const char* word;
    const char* nearest;  // empty: none
  };
  const Case cases[] = {
      {"nround", "nRound"},  // letter case is no edit
      {"nRuond", "nRound"},  // two edits in a long word
      {"nBrn", "nBurn"},     // one edit in a short word
      {"Var", ""},           // as near VarA as VarE: no guess
      {"VarX", ""},          // the same tie
      {"Seed", ""},          // too far from every key
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto got = nearest_word(c.word, kKeys);
    // No match is turned into an empty string, so it compares equal to an empty `nearest`.
    EXPECT_EQ(got ? std::string(*got) : std::string(), c.nearest) << c.word;
  }
}

TEST(SettingWords, ChooseKeepsTheListsSpellingAndNamesEverythingElse) {
  constexpr std::array<std::string_view, 2> kSolvers = {"Ridge", "BayesA"};
  EXPECT_EQ(choose("S.txt", 3, "MarkerSolver", "bAYESa", kSolvers), "BayesA");
  EXPECT_EQ(word_list(kSolvers), "Ridge or BayesA");
  EXPECT_EQ(word_list(kKeys), "nRound, nBurn, VarA or VarE");
  try {
    choose("S.txt", 3, "MarkerSolver", "Lasso", kSolvers);
    // Without this, a call that returned normally would skip the catch block and the test would
    // pass.
    ADD_FAILURE() << "no stop";
  } catch (const Stop& s) {
    EXPECT_NE(s.text().find("S.txt, line 3: MarkerSolver: 'Lasso' is not one of its words; it takes Ridge or BayesA"),
              std::string::npos)
        << s.text();
  }
}

TEST(SettingWords, LabelOrderNamesTheFaultyLines) {
  struct Case {
    const char* what;
    std::vector<LabelledLine> lines;  // every line, each at its position
    const char* message;              // empty: no stop
  };
  const std::vector<Case> cases = {
      {"in order", {{"nRound", 1}, {"nburn", 2}, {"VarA", 3}, {"VarE", 4}}, ""},
      {"labels of the user's own", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, ""},
      {"short, in order", {{"nRound", 1}, {"nBurn", 2}}, ""},
      {"deleted", {{"nRound", 1}, {"VarA", 2}, {"VarE", 3}}, "line 2: nBurn: the key is missing; it belongs after nRound (line 1)"},
      {"first deleted", {{"nBurn", 1}, {"VarA", 2}, {"VarE", 3}}, "line 1: nRound: the key is missing; it belongs before nBurn (line 1)"},
      {"doubled", {{"nRound", 1}, {"nBurn", 2}, {"NBURN", 3}, {"VarA", 4}}, "line 3: nBurn: the key is given twice, on line 2 and line 3"},
      {"swapped", {{"nRound", 1}, {"nBurn", 2}, {"VarE", 3}, {"VarA", 4}}, "line 3: the line holds the key VarE where VarA belongs"},
      {"foreign line, no labels", {{"x", 1, true}, {"b", 2}}, "line 1: the line is none of the keyed lines, where nRound belongs"},
  };
  for (const auto& c : cases) {
    try {
      check_label_order("S.txt", kKeys, c.lines, c.lines);
      EXPECT_STREQ(c.message, "") << c.what;
    } catch (const Stop& s) {
      // An empty message would be found in any text starting a match at "S.txt, ", so an
      // unexpected stop needs its own check.
      EXPECT_NE(std::string(c.message), "") << c.what << ": " << s.text();
      EXPECT_NE(s.text().find(std::string("S.txt, ") + c.message), std::string::npos) << c.what << ": " << s.text();
    }
  }
}

}  // namespace
