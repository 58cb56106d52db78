#include "vexmoor/run/window.hpp"

#include "vexmoor/core/generations.hpp"

namespace vx::run {

std::int64_t last_output_gen(const core::Settings& s) {
  // A run that stops after the breeding values of its import generation produces the generations
  // before it only; it neither compresses the whole-run outputs nor removes the chromosome folder,
  // which the run that imports the pedigree continues.
  if (s.selflexibilityonoff && s.importstage == 1 && core::selection_window(s).contains(s.importextpedforthisgen))
    return s.importextpedforthisgen - 1;
  return core::generation_window(s).last;
}

bool remove_chromosomes(const core::Settings& s, std::int64_t lastgen) {
  return lastgen == s.ngen + s.ngensel && core::word_is(s.keepchromdata, "no");
}

}  // namespace vx::run
