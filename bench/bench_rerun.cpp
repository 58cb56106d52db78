// What it costs a run to keep the earlier run in its folder until it has ended well: the simulator
// run again in the folder of a complete run of the same settings (the earlier run's folders renamed
// aside as the run starts, noted in its ledger, and removed once it has ended well) against the
// same run in a folder of its inputs alone, and against that run plus the removal of a copy of the
// earlier run (the work any rerun that ends well does: it leaves nothing of the earlier run).
// Each side draws from the same seed, so that both make the same replicate.
//
//   bench_rerun [example folder]
//
// The example is `basic` by default (0.86 GB a run: the full sequence on). Its folders are under
// the system's temporary folder and removed at the end. The first comparison shows what the rerun
// costs beyond a first run: the removal of the earlier run, which any rerun that ends well does (a
// run used to remove the earlier run's folders as it started). Goal, against the second floor,
// which does that removal too: within 1.05.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/abbench.hpp"
#include "common/process.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kBin = VX_BIN_DIR;

void write(const fs::path& file, const std::string& text) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The simulator run in `dir`; false (said) when it does not end well.
bool simulate(const fs::path& dir) {
  const auto r = vx::run_process(kBin / "vexmoor", {}, dir, {.stdout_path = "screen.txt", .stderr_path = "errors.txt"});
  if (!r.ok()) std::fprintf(stderr, "vexmoor in %s: %s\n", dir.c_str(), r.describe().c_str());
  return r.ok();
}

// The folder as the user leaves it for a first run: the inputs, and `seed` in Seed.txt.
void inputs_only(const fs::path& dir, const fs::path& example, const std::string& seed) {
  fs::remove_all(dir);
  fs::copy(example, dir, fs::copy_options::recursive);
  write(dir / "Seed.txt", seed);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path example = fs::path(VX_SOURCE_DIR) / "examples" / (argc > 1 ? argv[1] : "basic");
  const fs::path root = fs::temp_directory_path() / ("vx_bench_rerun_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // The timer syncs the file system of the working folder before each turn.
  fs::current_path(root);
  const fs::path fresh = root / "fresh", rerun = root / "rerun", earlier = root / "earlier";
  const std::string seed = vxbench::read_file(example / "Seed.txt");

  // The rerun's folder holds a complete run of the same settings; after each turn it holds the
  // run just made, as complete, and the seed it started from is put back for the next.
  inputs_only(rerun, example, seed);
  if (!simulate(rerun)) return 1;
  // A copy of a complete run, for the floor that removes one.
  const auto copy_earlier = [&] {
    if (fs::exists(earlier)) return;
    fs::copy(rerun, earlier, fs::copy_options::recursive);
  };

  vxbench::Comparison a;
  a.title = "A run again over a complete earlier run, against the same run in a folder of its inputs";
  a.floor_name = "vexmoor in a folder of its inputs alone";
  a.job_name = "vexmoor in the folder of a complete run of the same settings (put aside, removed at its end)";
  a.before_each = [&] {
    inputs_only(fresh, example, seed);
    write(rerun / "Seed.txt", seed);
  };
  bool ok = true;
  a.floor = [&] { ok = simulate(fresh) && ok; };
  a.job = [&] { ok = simulate(rerun) && ok; };
  vxbench::compare(a);

  vxbench::Comparison b = a;
  b.title = "The same, against the run in a folder of its inputs and the removal of a copy of the earlier run";
  b.floor_name = "remove a copy of the complete run, then vexmoor in a folder of its inputs alone";
  b.before_each = [&] {
    a.before_each();
    copy_earlier();
  };
  b.floor = [&] {
    fs::remove_all(earlier);
    ok = simulate(fresh) && ok;
  };
  b.goal = 1.05;
  const auto rb = vxbench::compare(b);

  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);
  if (!ok) {
    std::fprintf(stderr, "a run did not end well\n");
    return 1;
  }
  return rb.met ? 0 : 2;
}
