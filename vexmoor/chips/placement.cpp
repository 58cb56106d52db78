#include "vexmoor/chips/chips.hpp"

namespace vx::chips {}
void vx::chips::createsnpchipsandqtnarrays(core::Run&, std::int64_t) {}
