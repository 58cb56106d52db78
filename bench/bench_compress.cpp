// Compression of the whole-run outputs against the pigz program on the same files with the same
// threads (as many as the CPUs of this process's mask): both read the same files and replace each
// by its gzip copy. The files are whole-run chip outputs in their own layout (a phase file, a
// genotype file and a SNP map per chip, with alleles drawn at allele frequencies of their own per
// SNP, so that they compress as such files do), made once and handed to each turn as hard links,
// so that both sides read them from the page cache. Afterwards `gzip -d` must restore every byte
// of every file we compressed.
//
// Usage: bench_compress [megabytes of chip output, 1000 by default]; VX_BENCH_ROUNDS turns (5).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/abbench.hpp"
#include "common/inorder.hpp"
#include "common/process.hpp"
#include "common/textout.hpp"
#include "tools/macs_command.hpp"
#include "vexmoor/output/output.hpp"

namespace fs = std::filesystem;

namespace {

// Writes chip `chip`'s files of about `bytes` bytes in all: 2 of 3 parts phase rows (an id, then
// one allele per SNP), 1 of 3 genotype rows (0, 1 or 2 per SNP), and the SNP map.
void make_chip(const fs::path& dir, int chip, std::uintmax_t bytes, std::mt19937_64& gen) {
  constexpr int kSnp = 5000;
  std::vector<double> freq(kSnp);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (double& p : freq) p = 0.05 + 0.45 * unit(gen);
  const std::string name = "Chip" + std::to_string(chip);
  vx::TextOut phase(dir / (name + "Phase.txt")), genotype(dir / (name + "Genotype.txt"));
  vx::TextOut map(dir / (name + "SnpInformation.txt"));
  for (int s = 0; s < kSnp; ++s) map.i(s + 1, 8).i(1, 4).i(20000 * s + 1, 12).f(freq[static_cast<std::size_t>(s)], 10, 6).nl();
  map.close();
  const std::uintmax_t row = 2 * kSnp + 10;
  std::string line;
  for (std::uintmax_t id = 1; 3 * row * id < bytes; ++id) {
    int alleles[2][kSnp];
    for (auto& h : alleles)
      for (int s = 0; s < kSnp; ++s) h[s] = unit(gen) < freq[static_cast<std::size_t>(s)] ? 1 : 0;
    for (const auto& h : alleles) {
      line.clear();
      vx::fmt::put_i(line, static_cast<std::int64_t>(id), 9);
      for (int s = 0; s < kSnp; ++s) line += h[s] ? " 1" : " 0";
      phase.a(line).nl();
    }
    line.clear();
    vx::fmt::put_i(line, static_cast<std::int64_t>(id), 9);
    for (int s = 0; s < kSnp; ++s) (line += ' ') += static_cast<char>('0' + alleles[0][s] + alleles[1][s]);
    genotype.a(line).nl();
  }
  phase.close();
  genotype.close();
}

std::vector<fs::path> link_files(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(from)) {
    files.push_back(to / e.path().filename());
    fs::create_hard_link(e.path(), files.back());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whether `gz` decompresses by `gzip -d` to the bytes of `original`.
bool restores(const fs::path& gzip, const fs::path& gz, const fs::path& original, const fs::path& scratch) {
  const auto r = vx::run_process(gzip, {"-d", "-c", gz.string()}, scratch.parent_path(), vx::Redirect{scratch, "", false, false});
  if (!r.ok()) return false;
  const bool same = fs::file_size(scratch) == fs::file_size(original) &&
                    vxbench::read_file(scratch) == vxbench::read_file(original);
  fs::remove(scratch);
  return same;
}

std::uintmax_t gz_bytes(const fs::path& dir) {
  std::uintmax_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".gz") n += e.file_size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uintmax_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  const fs::path pigz = vx::tools::find_on_path("pigz");
  const fs::path gzip = vx::tools::find_on_path("gzip");
  if (pigz.empty() || gzip.empty()) {
    std::fprintf(stderr, "bench_compress needs the pigz and gzip programs (scripts/deps.sh installs them)\n");
    return 2;
  }
  const int threads = vx::usable_cpus();
  const fs::path work = fs::absolute("compress_work");
  fs::remove_all(work);
  const fs::path pristine = work / "files", ours = work / "ours", theirs = work / "pigz";
  fs::create_directories(pristine);
  std::mt19937_64 gen(20261214);
  // Two chips, the second a third of the first.
  make_chip(pristine, 1, mb * 3 / 4 * 1000000, gen);
  make_chip(pristine, 2, mb / 4 * 1000000, gen);
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(pristine)) total += e.file_size();
  std::printf("compressing %zu files, %.2f GB of whole-run chip output, on %d threads\n",
              static_cast<std::size_t>(std::distance(fs::directory_iterator(pristine), fs::directory_iterator())),
              static_cast<double>(total) / 1e9, threads);

  std::vector<fs::path> mine, pigzs;
  std::uintmax_t pigz_bytes = 0;  // each turn's files are linked anew before the next turn
  vxbench::Comparison c;
  c.title = "whole-run outputs compressed, pigz -p " + std::to_string(threads) + " against ours";
  c.floor_name = "pigz -p " + std::to_string(threads);
  c.job_name = "ours";
  c.goal = 1.0;
  c.before_each = [&] {
    mine = link_files(pristine, ours);
    pigzs = link_files(pristine, theirs);
  };
  c.floor = [&] {
    // -f: the files are hard links of the pristine ones.
    std::vector<std::string> args = {"-f", "-p", std::to_string(threads)};
    for (const auto& f : pigzs) args.push_back(f.string());
    const auto r = vx::run_process(pigz, args, theirs, {});
    if (!r.ok()) std::fprintf(stderr, "pigz failed: %s\n", r.describe().c_str());
    pigz_bytes = gz_bytes(theirs);
  };
  c.job = [&] {
    for (const std::string& error : vx::output::gzip_replace_all(mine, threads))
      if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  };
  const vxbench::Result result = vxbench::compare(c);

  std::printf("compressed bytes: ours %.3f GB, pigz %.3f GB\n", static_cast<double>(gz_bytes(ours)) / 1e9,
              static_cast<double>(pigz_bytes) / 1e9);
  bool all = true;
  for (const auto& e : fs::directory_iterator(pristine)) {
    const fs::path gz = ours / (e.path().filename().string() + ".gz");
    const bool ok = restores(gzip, gz, e.path(), work / "restored");
    all = all && ok;
    if (!ok) std::printf("gzip -d does not restore %s\n", e.path().filename().c_str());
  }
  std::printf("gzip -d restores every byte: %s\n", all ? "yes" : "NO");
  fs::remove_all(work);
  return all && result.met ? 0 : 1;
}
