// The selection phase's own routines on small hand-made states: the set-up report, line for line.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/expect_stop.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/population.hpp"
#include "vexmoor/core/settings.hpp"
#include "vexmoor/selection/selection.hpp"

namespace {

// Runs a table of settings through print_out_selection_details and compares everything it prints
// to stdout with the exact text expected, so spacing and blank lines count too. Each case sets the
// method, the values and the switches on fresh objects, which keeps one case from affecting the
// next.
TEST(SelectionReport, SaysWhatSelectionIsBasedOn) {
  struct Case {
    const char* name;
    vx::core::SelectionMethod method;
    vx::core::SelectionValues values;
    // With true values, recomb turns the plain TBV line into the index line; in the two genomic
    // cases, chip decides whether the QTN count is printed, even though both have QTN appended.
    bool recomb, chip;
    vx::core::QtnOnSelectionChip addqtn;
    std::string printed;
  };
  using M = vx::core::SelectionMethod;
  using V = vx::core::SelectionValues;
  constexpr auto kAppended = vx::core::QtnOnSelectionChip::Appended;
  constexpr auto kNotAppended = vx::core::QtnOnSelectionChip::NotAppended;
  const std::string tbv = "  Selection is performed using TBV\n \n";
  const Case cases[] = {
      {"true breeding values", M::GenomicOrTrueValues, V::TrueValues, false, true, kAppended, tbv},
      {"true breeding values and the recombination trait", M::GenomicOrTrueValues, V::TrueValues, true, true,
       kNotAppended,
       " Selection is performed using an index integrating TBV and TBVRecombZ\n \n"},
      {"phenotypes", M::Phenotypes, V::Phenotypes, false, true, kNotAppended,
       " Selection is performed using phenotypic values\n"},
      {"pedigree BLUP says nothing", M::PedigreeBlup, V::EstimatedValues, false, true, kAppended, ""},
      {"genomic, SNP and QTN", M::GenomicOrTrueValues, V::EstimatedValues, false, true, kAppended,
       "  Selection is performed using chip 2\n  with a total of       400 SNP and        60 QTN\n \n"},
      {"genomic without the chip switch: SNP only", M::GenomicOrTrueValues, V::EstimatedValues, false, false,
       kAppended,
       "  Selection is performed using chip 2\n  with a total of       400 SNP\n \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vx::core::Settings g;
    vx::core::GenomeLayout layout;
    g.selectionmethod = c.method;
    g.selectionvalues = c.values;
    g.recombselonoff = c.recomb;
    g.usesnpchiponoff = c.chip;
    g.qtnonselectionchip = c.addqtn;
    g.tmpchip = 2;
    // Both counts are right-aligned to end ten columns after the word before them: 400 follows
    // seven spaces, 60 follows eight.
    layout.nsnp = 400;
    layout.ntotqtn = 60;
    testing::internal::CaptureStdout();
    vx::selection::print_out_selection_details(g, layout);
    // Fetching the text also ends the capture, which must happen before the next case can start
    // its own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

}  // namespace
