#include <algorithm>

#include "vexmoor/output/output.hpp"

namespace vx::output {

void allocatearraysforwriteoutsnpseq(core::Global& g) {
  const auto ext = [](std::int64_t n) { return std::max<std::int64_t>(n, 0); };
  g.nsegreginclglobal.assign(1, ext(g.nchrom));
  g.nmutinclglobal.assign(1, ext(g.nchrom));
  g.denovoinfo.assign(1, ext(g.nchrom), 1, ext(g.ndenovomutperchr), 1, 5, -99);
  g.indivmutindicator.assign(1, ext(g.nchrom), 1, ext(g.nindivp));
  g.nqtnonthischrom.assign(1, ext(g.nchrom));
  g.nqtnrecombonthischrom.assign(1, ext(g.nchrom));
  g.nsnponthischipchrom.assign(1, ext(g.nchip), 1, ext(g.nchrom));
}

void deallocatearraysforwriteoutsnpseq(core::Global& g) {
  g.nsegreginclglobal.clear();
  g.nmutinclglobal.clear();
  g.denovoinfo.clear();
  g.indivmutindicator.clear();
  g.nqtnonthischrom.clear();
  g.nqtnrecombonthischrom.clear();
  g.nsnponthischipchrom.clear();
}

}  // namespace vx::output
