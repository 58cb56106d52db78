// The selection phase's own routines on small hand-made states: the set-up report, line for line.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/expect_stop.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/selection/selection.hpp"

namespace {

TEST(SelectionReport, SaysWhatSelectionIsBasedOn) {
  struct Case {
    const char* name;
    std::int64_t method, ontbv;
    bool recomb, chip;
    std::int64_t addqtn;
    std::string printed;
  };
  const std::string tbv = "  Selection is performed using TBV\n \n";
  const Case cases[] = {
      {"true breeding values", 2, 1, false, true, 1, tbv},
      {"true breeding values and the recombination trait", 2, 1, true, true, 2,
       " Selection is performed using an index integrating TBV and TBVRecombZ\n \n"},
      {"phenotypes", 3, 2, false, true, 2, " Selection is performed using phenotypic values\n"},
      {"pedigree BLUP says nothing", 1, 0, false, true, 1, ""},
      {"genomic, SNP and QTN", 2, 0, false, true, 1,
       "  Selection is performed using chip 2\n  with a total of       400 SNP and        60 QTN\n \n"},
      {"genomic without the chip switch: SNP only", 2, 0, false, false, 1,
       "  Selection is performed using chip 2\n  with a total of       400 SNP\n \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vx::core::Global g;
    g.selmethindicator = c.method;
    g.selontbvyes1no0 = c.ontbv;
    g.recombselonoff = c.recomb;
    g.usesnpchiponoff = c.chip;
    g.addqtntosnpchip = c.addqtn;
    g.tmpchip = 2;
    g.nsnp = 400;
    g.ntotqtn = 60;
    testing::internal::CaptureStdout();
    vx::selection::printoutselectiondetails(g);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

}  // namespace
