// Cost of the run's random stream and of the block codec against plain integer work of the same
// count: a chain of dependent 64-bit multiply-adds is the floor that one congruential step can
// reach. Each job and its floor run the same number of steps, in turns.
#include <array>
#include <cstdint>
#include <cstdio>

#include "bench/abbench.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/variates.hpp"

namespace {

using vx::core::Ran1;

constexpr std::int64_t kSteps = 20'000'000;

// Each step needs the x of the step before, so the processor cannot overlap them, and keep stops
// the compiler from dropping the intermediate values.
void multiply_chain(std::int64_t n) {
  std::uint64_t x = 88172645463325252ULL;
  for (std::int64_t k = 0; k < n; ++k) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    vxbench::keep(x);
  }
}

// Leaves goal at 0, so the ratios are printed without a verdict. The floor captures n by value
// because it runs after this function has returned.
vxbench::Comparison against_multiply(const char* title, const char* job, std::int64_t n, std::function<void()> f) {
  vxbench::Comparison c;
  c.title = title;
  c.floor_name = std::to_string(n) + " dependent 64-bit multiply-adds";
  c.job_name = job;
  c.floor = [n] { multiply_chain(n); };
  c.job = std::move(f);
  return c;
}

}  // namespace

int main() {
  std::printf("core: the random stream and the block codec, %lld steps each\n", static_cast<long long>(kSteps));
  vxbench::compare(against_multiply("uniform draws", "ran1", kSteps, [] {
    // Built inside the job, so each turn starts its stream again from the same seed.
    Ran1 rng(-1);
    for (std::int64_t k = 0; k < kSteps; ++k) vxbench::keep(rng.ran1());
  }));
  // A quarter of the steps, 5,000,000, is passed as n too, so the floor shrinks with the job.
  vxbench::compare(against_multiply("normal draws", "gasdev", kSteps / 4, [] {
    Ran1 rng(-1);
    for (std::int64_t k = 0; k < kSteps / 4; ++k) vxbench::keep(rng.gasdev());
  }));
  for (const double shape : {0.4, 2.5}) {
    const std::string title = "gamma draws, shape " + std::to_string(shape);
    vxbench::compare(against_multiply(title.c_str(), "random_gamma", kSteps / 10, [shape] {
      Ran1 rng(-1);
      for (std::int64_t k = 0; k < kSteps / 10; ++k) vxbench::keep(vx::core::random_gamma(rng, shape, 1.0, true));
    }));
  }
  vxbench::compare(against_multiply("block unpacked and packed again", "blockpermutation + blockidentificationnumber",
                                    kSteps / 10, [] {
                                      constexpr std::int64_t nloci = vx::core::nlociperblock;
                                      std::array<std::int64_t, nloci> alleles{};
                                      // The mask keeps the lowest nloci bits, one per site; with 8
                                      // sites it would be 255 and the start 0xEF.
                                      std::int64_t id = 0x0123456789ABCDEF & ((std::int64_t{1} << nloci) - 1);
                                      for (std::int64_t k = 0; k < kSteps / 10; ++k) {
                                        vx::core::block_permutation(id, nloci, alleles);
                                        // Flipping one allele, at a place chosen by the current
                                        // id, changes the next id, so the rounds form a dependent
                                        // chain like the floor's. The id must stay non-negative
                                        // for the index to be valid.
                                        alleles[static_cast<std::size_t>(id % nloci)] ^= 1;
                                        id = vx::core::block_identification_number(nloci, alleles);
                                        vxbench::keep(id);
                                      }
                                    }));
  return 0;
}
