/*
 * Gives these entry points bodies that ignore their arguments and leave the run state and files
 * untouched; gzip_replace always returns false, so its caller sees no compression.
 */
#include "vexmoor/output/output.hpp"

namespace vx::output {

void allocatearraysforwriteoutsnpseq(core::Global&) {}
void deallocatearraysforwriteoutsnpseq(core::Global&) {}
void writeoutsnpchips(core::Run&, std::int64_t, std::int64_t) {}
void writeoutsequence(core::Run&, std::int64_t, std::int64_t) {}
void zipsequenceoutputfiles(core::Run&, std::int64_t, std::int64_t) {}
void writefixedqtn(const core::Global&, std::int64_t) {}
bool gzip_replace(const std::filesystem::path&) { return false; }

}  // namespace vx::output
