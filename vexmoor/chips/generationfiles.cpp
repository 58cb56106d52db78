#include "vexmoor/chips/chips.hpp"

namespace vx::chips {}
void vx::chips::writegenerationfiles(const Array3<std::int64_t>&, SiteSet, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void vx::chips::fillarray(core::Run&, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void vx::chips::fillqtnunrestricted(core::Run&, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void vx::chips::fillqtnrestricted(core::Run&, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void vx::chips::fillqtnrecombination(core::Run&, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void vx::chips::fillchipandqtnfiles(core::Run&, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
