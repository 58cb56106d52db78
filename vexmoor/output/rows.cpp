/*
 * Stops a whole-run writer whose generation window reaches outside the run.
 */
#include "vexmoor/output/rows.hpp"

#include <string>

#include "common/stop.hpp"

namespace vx::output {

void check_output_window(const core::Population& g, std::int64_t firsttmpgen, std::int64_t lasttmpgen) {
  // Tested first, so an empty window such as 5..4 passes whatever its bounds.
  if (lasttmpgen < firsttmpgen) return;
  if (firsttmpgen < 1 || lasttmpgen > g.cumindivnbtogen.hi())
    fail("output window " + std::to_string(firsttmpgen) + ".." + std::to_string(lasttmpgen) +
         " lies outside the run's generations 1.." + std::to_string(g.cumindivnbtogen.hi()));
}

}  // namespace vx::output
