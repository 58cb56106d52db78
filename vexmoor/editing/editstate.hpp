// What gene editing and gene drive keep across the generations of the selection phase: the edits
// last planned, the ranking of the QTN the plan is chosen from, and the drive marks. The selection
// phase owns it; each generation plans its edits afresh.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/farray.hpp"
#include "vexmoor/editing/drivemarks.hpp"

namespace vx::editing {

struct EditState {
  // --- The edits last planned --------------------------------------------------------------------
  // Sized only when both counts are above 0.
  Array1<std::int64_t> idofgenomeeditinds;   // [1..nindedited]
  Array2<std::int64_t> genomeeditqtnpos;     // [1..nindedited, 1..ngeneditsperind]
  Array2<std::int64_t> genomeeditqtnchrom;   // as genomeeditqtnpos
  Array2<std::int64_t> genomeeditqtnposneg;  // as genomeeditqtnpos: 1 towards allele 1, 0 allele 0
  // Individuals 1..cumindivnbtogen(ngen+ngensel), QTN 1..ntotqtn, haplotypes 1..2; only with gene
  // drive.
  DriveMarks genedriveqtnpresence;
  // --- Ranking of the QTN (q = rank 1..ntotqtn) ----------------------------------------------------
  Array1<std::int64_t> qtnidsortedbyabsval;
  Array1<std::int64_t> qtnidsortedbyabsvalchrom;
  Array1<std::int64_t> qtnidsortedbyabsvalrecodedid;
  Array1<std::int64_t> qtnforgeneditposneg;

  // Room for `nindedited` individuals with `ngeneditsperind` edits each; none when either is 0.
  void sizeplan(std::int64_t nindedited, std::int64_t ngeneditsperind) {
    if (nindedited <= 0 || ngeneditsperind <= 0) return;
    idofgenomeeditinds.assign(1, nindedited);
    genomeeditqtnpos.assign(1, nindedited, 1, ngeneditsperind);
    genomeeditqtnchrom.assign(1, nindedited, 1, ngeneditsperind);
    genomeeditqtnposneg.assign(1, nindedited, 1, ngeneditsperind);
  }
  // A generation starts with no individual to edit and no site planned (the directions stay as
  // they were: only a planned site reads its direction).
  void clearplan() {
    std::fill(idofgenomeeditinds.begin(), idofgenomeeditinds.end(), 0);
    std::fill_n(genomeeditqtnpos.data(), genomeeditqtnpos.size(), 0);
    std::fill_n(genomeeditqtnchrom.data(), genomeeditqtnchrom.size(), 0);
  }
};

}  // namespace vx::editing
