#include "vexmoor/chips/chips.hpp"

namespace vx::chips {}
std::filesystem::path vx::chips::clusterfilepath(std::int64_t chrom) {
  return std::filesystem::path("QtnSpecifications") / ("Chromosome" + std::to_string(chrom) + ".txt");
}
std::vector<vx::chips::ClusterRegion> vx::chips::readqtnclusterfile(const std::filesystem::path&, std::int64_t, std::int64_t, std::int64_t, bool) { return {}; }
void vx::chips::getqtvpositions(core::Run&, std::int64_t, std::int64_t, std::int64_t, std::int64_t, Array1<std::int64_t>&, const Array1<std::int64_t>&, std::int64_t, bool) {}
