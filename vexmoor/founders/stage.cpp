#include "vexmoor/founders/stage.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/inorder.hpp"
#include "vexmoor/founders/extract.hpp"
#include "vexmoor/founders/runmacs.hpp"

namespace vx::founders {

void make_founders(core::Run& run) {
  if (usable_cpus() <= 1) {
    run_macs(run.global, run.rng);
    extract_segsites(run.global, run.global.nindivp, run.global, run.rng);
    return;
  }

  std::string screen;            // the extraction's lines, shown once the simulators' are out
  std::exception_ptr failure;    // the extraction's, reported once the simulators have ended well
  std::optional<Extraction> extraction;
  std::int64_t begun = 0;        // the last chromosome whose extraction began
  try {
    run_macs(run.global, run.rng, [&](std::int64_t c) {
      if (failure) return;
      const HeldScreen held(screen);
      try {
        begun = c;
        if (!extraction) extraction.emplace(run.global, run.global.nindivp, run.global, run.rng);
        extraction->chromosome(c);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (...) {
    // One after the other would have stopped before extracting anything.
    extraction.reset();
    for (std::int64_t c = 1; c <= begun; ++c) undo_extraction(c);
    throw;
  }
  show_held(screen);
  if (failure) std::rethrow_exception(failure);
  // Every chromosome is extracted by now; without chromosomes nothing above began the extraction.
  if (!extraction) extraction.emplace(run.global, run.global.nindivp, run.global, run.rng);
  extraction->finish();
}

}  // namespace vx::founders
