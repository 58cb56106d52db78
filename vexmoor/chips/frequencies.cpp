#include "vexmoor/chips/chips.hpp"

namespace vx::chips {}
void vx::chips::computeminorallelefrequency(core::Run&, std::int64_t) {}
