#include "vexmoor/run/window.hpp"

#include "vexmoor/core/generations.hpp"

namespace vx::run {

std::int64_t lastoutputgen(const core::Global& g) {
  // A run that stops after the breeding values of its import generation produces the generations
  // before it only; it neither compresses the whole-run outputs nor removes the chromosome folder,
  // which the run that imports the pedigree continues.
  if (g.selflexibilityonoff && g.importstage == 1 && core::selectionwindow(g).contains(g.importextpedforthisgen))
    return g.importextpedforthisgen - 1;
  return core::generationwindow(g).last;
}

bool removechromosomes(const core::Global& g, std::int64_t lastgen) {
  return lastgen == g.ngen + g.ngensel && core::word_is(g.keepchromdata, "no");
}

}  // namespace vx::run
