#include "vexmoor/core/rng.hpp"

#include <string>

#include "common/datalines.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/files.hpp"

namespace vx::core {

// Out of line, as every caller has always had them. The uniform's whole step is compiled into
// its body (flatten), so that a draw costs the caller one call and no more.
[[gnu::flatten]] double Ran1::ran1() { return stream_.ran1(idum); }

double Ran1::gasdev() { return stream_.gasdev(idum); }

void Ran1::randomorder(std::span<std::int64_t> order) { stream_.randomorder(idum, order); }

std::size_t Ran1::first_not_above(std::span<const double> p, std::size_t from) {
  return stream_.first_not_above(idum, p, from);
}

namespace {

void note_if_seed_shared(const std::filesystem::path& seed_path) {
  // A folder copied with hard links (cp -al) shares its seed file with the original: writing a new
  // seed into one of them (echo ... > Seed.txt) writes it into all, and their runs draw one stream.
  // This run's own next seed goes to a new file (written aside and renamed), which ends the sharing
  // for this folder only.
  std::error_code ec;
  const std::uintmax_t names = std::filesystem::hard_link_count(seed_path, ec);
  if (ec || names < 2) return;
  const std::uintmax_t others = names - 1;
  say("NOTE: " + seed_path.filename().string() + " shares its bytes with " + std::to_string(others) + " other " +
      (others == 1 ? "file" : "files") +
      " (a hard link, such as a copy made with cp -al has): a run in another folder whose seed file is that "
      "file starts from the same seed and draws the same random stream as this run. Give each folder a seed "
      "file of its own: remove it, then write the new seed (rm Seed.txt; echo -7 > Seed.txt), rather than "
      "writing into the shared file");
}

}  // namespace

void initiate_seed(Ran1& rng, const std::filesystem::path& dir) {
  const auto seed_path = dir / files::seed;
  const std::int64_t seed = read_seed(seed_path);
  warn_if_seed_not_negative(seed, files::seed);
  note_if_seed_shared(seed_path);
  fsx::write_file_atomic(dir / files::seedold, " " + std::to_string(seed) + "\n");
  rng.idum = seed;
  rng.ran1();
  const std::int64_t edum = rng.idum < 0 ? rng.idum : -rng.idum;
  fsx::write_file_atomic(seed_path, " " + std::to_string(edum) + "\n");
  rng.idum = edum;
}

}  // namespace vx::core
