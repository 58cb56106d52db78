/*
 * Hands the shared state g to the founders store, which allocates the segregating-site data and
 * later releases it.
 */
#include "vexmoor/output/output.hpp"
#include "vexmoor/founders/store.hpp"

namespace vx::output {

void allocatearraysforwriteoutsnpseq(core::Global& g) {
  founders::allocatesegsitesdatafromallchrom(g);
}

void deallocatearraysforwriteoutsnpseq(core::Global& g) {
  founders::releasesegsitesdatafromallchrom(g);
}

}  // namespace vx::output
