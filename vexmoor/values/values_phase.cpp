// Burn-in evaluation: true values, phenotypes and variances of the burn-in generations.
#include "vexmoor/run/phases.hpp"
#include "vexmoor/values/values.hpp"

namespace vx::phases {

void computetbvvaravareandburnintpv(core::Run& run) { (void)run; }

}  // namespace vx::phases
