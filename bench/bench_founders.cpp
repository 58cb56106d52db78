// The founder stage of one chromosome of 1e8 bases with 2,000 haplotypes under the built-in cattle
// history, each step against a floor of its unavoidable work measured in the same run, in turns:
//   converter    the converter stand-in (a child process) against a plain read of the simulator's
//                output and a raw write of the converter's bytes;
//   extraction   the extraction into the founder store for 1,000 individuals with one chip of
//                1,000 SNP against a plain read of the converter's files and a raw write of the
//                bytes the extraction writes (goal: 2x);
//   rows         the extraction's reading alone (the haplotype rows parsed and packed into blocks)
//                against a plain read of that file;
//   stage        simulator and converter together against the simulator alone on the same
//                command line;
//   checked      the coalescent stand-in, which passes the simulator's output through itself to
//                check every write of it, against the simulator scrm run directly on the command
//                line the stand-in gives it, writing its output file itself (goal: 1.05x).
// Children's CPU is counted (RUSAGE_CHILDREN); the peak memory of the children and of this process
// is printed at the end. Run from a folder on the disk to be measured; the work goes to
// "bench_founders_scratch" there and is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/abbench.hpp"
#include "common/farray.hpp"
#include "common/process.hpp"
#include "common/textin.hpp"
#include "tools/macs_command.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/founders/extract.hpp"
#include "vexmoor/founders/macscases.hpp"
#include "vexmoor/founders/store.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kHaplotypes = 2000;
constexpr std::int64_t kIndividuals = 1000;
namespace files = vx::core::files;
constexpr std::string_view kConverterFiles[] = {files::segsites, files::macshaplotypes, files::physicalmapinput};

struct Setup {
  fs::path dir;
  fs::path chrom;
  std::string macsparams;
  std::vector<std::string> macs_args;

  Setup() : dir(fs::absolute("bench_founders_scratch")) {
    fs::remove_all(dir);
    chrom = files::chromosome_folder(1, dir);
    fs::create_directories(chrom);
    fs::create_directories(dir / files::simulateddata);
    const vx::core::HistorySettings internal{.internalmorgans = true, .internalmorgansmacs = true,
                                            .internalmutationratemacs = true, .internalchrlenbasesmacs = true,
                                            .internaleffecpopsize = true};
    macsparams = vx::founders::macs_parameters(
        "InternalCattle",
        vx::core::settle_history_settings(*vx::core::builtin_history("InternalCattle"), internal));
    macs_args = vx::founders::macs_arguments(kHaplotypes, macsparams, false, 20261213);
  }
  ~Setup() { fs::remove_all(dir); }

  std::int64_t converter_bytes() const {
    std::int64_t n = 0;
    for (const std::string_view f : kConverterFiles) n += static_cast<std::int64_t>(fs::file_size(chrom / f));
    return n;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

bool run_macs(const Setup& s);
bool run_pellick(const Setup& s);

// The converter's files, simulated and converted once, before anything is timed.
Setup& converted() {
  auto& s = setup();
  if (!fs::exists(s.chrom / "FinishedMacs.txt")) {
    if (!run_macs(s) || !run_pellick(s)) return s;
    fs::copy_file(s.chrom / files::segsites, s.chrom / "FinishedMacs.txt");
  }
  return s;
}

bool run_macs(const Setup& s) {
  const auto macs = vx::find_program("macs");
  return macs && vx::run_process(*macs, s.macs_args, s.chrom, {.stdout_path = "output.txt", .stderr_path = "debug.txt"}).ok();
}

bool run_pellick(const Setup& s) {
  const auto pellick = vx::find_program("Pellick");
  return pellick && vx::run_process(*pellick, {std::to_string(kHaplotypes)}, s.chrom).ok();
}

// Reads the files whole into one buffer (kept between reads, as a reader keeps its own) and touches
// every byte, eight at a time.
void plain_read(const Setup& s, std::initializer_list<std::string_view> names) {
  static std::vector<std::uint64_t> buf;
  std::uint64_t sum = 0;
  for (const std::string_view f : names) {
    const int fd = ::open((s.chrom / f).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::size_t size = fs::file_size(s.chrom / f);
    if (buf.size() * 8 < size + 8) buf.resize(size / 8 + 1);
    char* const bytes = reinterpret_cast<char*>(buf.data());
    std::size_t got = 0;
    while (got < size) {
      const ssize_t k = ::read(fd, bytes + got, size - got);
      if (k <= 0) break;
      got += static_cast<std::size_t>(k);
    }
    ::close(fd);
    std::memset(bytes + got, 0, 8 - got % 8);
    for (std::size_t i = 0; i < (got + 7) / 8; ++i) sum ^= buf[i];
  }
  vxbench::keep(sum);
}

void plain_read(const Setup& s) { plain_read(s, {kConverterFiles[0], kConverterFiles[1], kConverterFiles[2]}); }

// Every file below `dir` with its size and time of last change.
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& dir) {
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path()] = {e.file_size(), e.last_write_time()};
  return out;
}

// The files written or changed between two snapshots.
std::vector<fs::path> written_between(const std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>>& before,
                                      const std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>>& after) {
  std::vector<fs::path> out;
  for (const auto& [path, info] : after) {
    const auto it = before.find(path);
    if (it == before.end() || it->second != info) out.push_back(path);
  }
  return out;
}

// A run that extracts the simulated chromosome for 1,000 individuals with one chip of 1,000 SNP.
vx::core::Run extraction_run() {
  vx::core::Run r;
  auto& g = r.global;
  g.nchrom = 1;
  g.nhaps = kHaplotypes;
  g.nindivp = kIndividuals;
  g.ndenovomutperchr = 100;
  g.nchip = 1;
  g.usesnpchiponoff = true;
  g.nsnpperchipperchrom.assign(1, 1, 1000);
  g.tmpchip = 1;
  g.nqtn = 100;
  r.rng.idum = -4321;
  return r;
}

}  // namespace

int main() {
  auto& s = converted();
  if (!fs::exists(s.chrom / "FinishedMacs.txt")) {
    std::fprintf(stderr, "the founder stand-ins did not run; is macs (and scrm) installed?\n");
    return 1;
  }
  const auto old = fs::current_path();
  fs::current_path(s.dir);
  const std::uintmax_t simulated = fs::file_size(s.chrom / "output.txt");
  const std::uintmax_t converted_bytes = static_cast<std::uintmax_t>(s.converter_bytes());
  std::int64_t nsites = 0;
  std::ifstream(s.chrom / files::segsites) >> nsites;
  std::printf("founders: one chromosome, %lld haplotypes, %lld sites; simulator output %.1f MB, converter files %.1f MB\n",
              static_cast<long long>(kHaplotypes), static_cast<long long>(nsites), static_cast<double>(simulated) / 1e6,
              static_cast<double>(converted_bytes) / 1e6);

  {
    vxbench::Comparison c;
    c.title = "converter stand-in";
    c.floor_name = "plain read of the simulator's output, raw write of the converter's bytes";
    c.job_name = "Pellick (child process)";
    c.floor = [&] {
      plain_read(s, {"output.txt"});
      vxbench::raw_write(s.dir / "raw.bin", converted_bytes);
    };
    c.job = [&] {
      if (!run_pellick(s)) std::fprintf(stderr, "the converter stand-in failed\n");
    };
    c.goal = 2.0;
    vxbench::compare(c);
  }

  // What the extraction writes, from an untimed extraction.
  std::uintmax_t extracted = 0;
  std::vector<fs::path> outputs;
  {
    const auto before = snapshot(s.dir);
    vx::core::Run run = extraction_run();
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::close(null);
    vx::founders::extract_segsites(run.global, run.global.nindivp, run.global, run.rng);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    outputs = written_between(before, snapshot(s.dir));
    for (const fs::path& f : outputs) extracted += fs::file_size(f);
  }
  {
    vxbench::Comparison c;
    c.title = "extraction into the founder store (" + std::to_string(extracted / 1000000) + " MB written)";
    c.floor_name = "plain read of the converter's files, raw write of the extraction's bytes";
    c.job_name = "extractsegsites";
    c.quiet = true;
    c.floor = [&] {
      plain_read(s);
      vxbench::raw_write(s.dir / "raw.bin", extracted);
    };
    // A fresh run extracts into folders that hold no founder store yet: neither turn finds its
    // files of the turn before, which it would otherwise pay to free.
    c.before_each = [&] {
      for (const fs::path& f : outputs) fs::remove(f);
      fs::remove(s.dir / "raw.bin");
    };
    c.job = [&] {
      vx::core::Run run = extraction_run();
      vx::founders::extract_segsites(run.global, run.global.nindivp, run.global, run.rng);
    };
    c.goal = 2.0;
    vxbench::compare(c);
  }
  {
    const std::int64_t nblock = nsites / vx::core::nlociperblock;
    std::vector<std::int64_t> source(static_cast<std::size_t>(vx::core::nlociperblock * nblock));
    for (std::size_t j = 0; j < source.size(); ++j) source[j] = 2 * static_cast<std::int64_t>(j);
    vx::core::FounderHaplotypes blocks(1, kHaplotypes, 1, nblock);
    vxbench::Comparison c;
    c.title = "haplotype rows read and packed into 60-site blocks";
    c.floor_name = "plain read of the haplotype file";
    c.job_name = "pack_haplotype_rows";
    c.floor = [&] { plain_read(s, {files::macshaplotypes}); };
    c.job = [&] {
      vx::LineReader in(s.chrom / files::macshaplotypes);
      vx::founders::pack_haplotype_rows(in, kHaplotypes, nsites, source, blocks,
                                        [](std::string_view alleles) { vxbench::keep(alleles.data()); });
    };
    c.goal = 2.0;
    vxbench::compare(c);
  }
  {
    vxbench::Comparison c;
    c.title = "simulator and converter against the simulator alone";
    c.floor_name = "macs (the coalescent simulator stand-in and the program it starts)";
    c.job_name = "macs, then Pellick";
    c.floor = [&] {
      if (!run_macs(s)) std::fprintf(stderr, "the simulator stand-in failed\n");
    };
    c.job = [&] {
      if (!run_macs(s) || !run_pellick(s)) std::fprintf(stderr, "the stand-ins failed\n");
    };
    c.rounds = vxbench::rounds(3);
    vxbench::compare(c);
  }
  // Without the simulator on the path the floor would do nothing, and its ratio would mean nothing.
  const auto scrm = vx::tools::find_on_path("scrm");
  if (scrm.empty()) std::fprintf(stderr, "scrm is not on the path: the check of its output is not compared\n");
  if (!scrm.empty()) {
    const std::vector<std::string> scrm_args = vx::tools::scrm_arguments(s.macs_args);
    vxbench::Comparison c;
    c.title = "the simulator's output checked on its way through the coalescent stand-in";
    c.floor_name = "scrm alone, writing output.txt itself";
    c.job_name = "macs (scrm's output passed through it and checked)";
    c.floor = [&] {
      vx::Redirect redirect{.stdout_path = "output.txt", .stderr_path = "debug.txt"};
      redirect.environment = vx::tools::scrm_environment(std::getenv("GLIBC_TUNABLES"));
      if (!vx::run_process(scrm, scrm_args, s.chrom, redirect).ok())
        std::fprintf(stderr, "the simulator failed\n");
    };
    c.job = [&] {
      if (!run_macs(s)) std::fprintf(stderr, "the simulator stand-in failed\n");
    };
    c.goal = 1.05;
    c.rounds = vxbench::rounds(3);
    vxbench::compare(c);
  }
  std::printf("\npeak memory: largest child %.1f MB, this process %.1f MB\n", vxbench::peak_mb_children(),
              vxbench::peak_mb_self());
  fs::remove(s.dir / "raw.bin");
  fs::current_path(old);
  return scrm.empty() ? 1 : 0;
}
