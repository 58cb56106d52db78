// Whole-genome SNP-chip outputs of 5,000 individuals x 50,000 SNP (10 chromosomes of 5,000 SNP),
// each way the run forms them, against the floor of the same bytes in the same folder:
//   rows set aside  a run forms them from the phase rows its gene drop set aside as bits, a
//                   sixteenth of the text: the floor reads as many bytes as those bits and makes a
//                   raw write of as many bytes as the outputs hold;
//   phase files     a generation whose rows were not set aside is read from the chromosomes' chip
//                   phase files: the floor reads those files and makes the same raw write.
// The job adds joining the chromosomes' rows and forming the phase and genotype rows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/abbench.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/chips/recentphase.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/output/output.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t nind = 5000;
constexpr std::int64_t nchrom = 10;
constexpr std::int64_t nsnp = 5000;  // per chromosome

const fs::path workdir = fs::absolute("bench_output_work");

std::string id20(std::int64_t id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%20lld", static_cast<long long>(id));
  return buf;
}

// The work folder (some gigabytes) goes when the program ends.
struct RemoveWorkdir {
  ~RemoveWorkdir() {
    std::error_code ec;
    fs::current_path(workdir.parent_path(), ec);
    fs::remove_all(workdir, ec);
  }
};

// Each chromosome's generation-1 chip phase rows as bits, as the gene drop sets them aside.
std::vector<vx::chips::PhaseBits>& set_aside() {
  static std::vector<vx::chips::PhaseBits> rows(static_cast<std::size_t>(nchrom));
  return rows;
}

// The chip rows the run's gene drop would have kept.
vx::chips::ChipStores& chip_stores() {
  static vx::chips::ChipStores stores;
  return stores;
}

// Writes the founder counts, the SNP information and the generation-1 chip phase files once.
vx::core::Global& prepared_run() {
  static vx::core::Global g;
  static bool ready = false;
  static RemoveWorkdir cleanup;
  if (ready) return g;
  fs::create_directories(workdir);
  fs::current_path(workdir);
  std::mt19937_64 rng(1);
  for (std::int64_t c = 1; c <= nchrom; ++c) {
    const fs::path dir = vx::core::files::chromosome_folder(c);
    const auto chip = vx::chips::set_files(vx::chips::SiteSet::Chip, 1, 1);
    fs::create_directories(dir);
    std::ofstream(dir / vx::core::files::segsitesincluded) << " " << 2 * nsnp << "\n";
    std::ofstream(dir / vx::core::files::nbofqtnmutationsandsnp) << " 0 0 " << nsnp << "\n";
    std::ofstream info(dir / chip.information);
    char buf[128];
    for (std::int64_t j = 1; j <= nsnp; ++j) {
      std::snprintf(buf, sizeof buf, "%20lld%20lld%20.10f%20.10f\n", static_cast<long long>(j),
                    static_cast<long long>(2 * j), 0.25, static_cast<double>(j) / (2.0 * nsnp));
      info << buf;
    }
    std::ofstream phase(dir / chip.phase, std::ios::binary);
    vx::chips::PhaseBits& bits = set_aside()[static_cast<std::size_t>(c - 1)];
    bits.shape(1, nind, static_cast<std::size_t>(nsnp));
    std::string row;
    for (std::int64_t i = 1; i <= nind; ++i) {
      for (int hap = 0; hap < 2; ++hap) {
        row = id20(i);
        for (std::int64_t k = 0; k < nsnp; k += 64) {
          std::uint64_t word = rng();
          for (std::int64_t b = 0; b < 64 && k + b < nsnp; ++b, word >>= 1) {
            row += ' ';
            row += static_cast<char>('0' + (word & 1));
          }
        }
        vx::core::pack_allele_fields(row.data() + 20, static_cast<std::size_t>(nsnp), bits.row(i - 1, hap));
        row += '\n';
        phase << row;
      }
    }
    phase.close();
    bits.file = vx::fsx::FileStamp::of(dir / chip.phase);
  }
  vxtest::SmallRun({nind}).chromosomes(nchrom).fill(g);
  g.nchip = 1;
  g.tmpchip = 1;
  fs::create_directories(vx::core::files::simulateddata);
  ready = true;
  return g;
}

std::int64_t output_bytes() {
  const fs::path chips = vx::core::files::datafile("AllIndividualsSnpChips", workdir);
  const std::string chipmap = vx::chips::set_files(vx::chips::SiteSet::Chip, 1, 0).information;
  return static_cast<std::int64_t>(fs::file_size(chips / "Chip1Phase.txt") + fs::file_size(chips / "Chip1Genotype.txt") +
                                   fs::file_size(vx::core::files::datafile(chipmap, workdir)));
}

// Sets the rows aside in the run's spool, as the gene drop does (the outputs let them go).
void spool_rows() {
  for (std::int64_t c = 1; c <= nchrom; ++c)
    chip_stores().chipspool.put(1, c, 1, set_aside()[static_cast<std::size_t>(c - 1)]);
}

}  // namespace

int main() {
  auto& g = prepared_run();
  vx::output::write_out_snp_chips(g, g, g, chip_stores(), 1, 1);
  const std::int64_t total = output_bytes();
  std::uintmax_t bits = 0;
  for (const vx::chips::PhaseBits& rows : set_aside()) bits += rows.words.size() * sizeof(std::uint64_t);
  const fs::path file = vx::core::files::datafile("PlainWrite.txt", workdir);
  const fs::path bitsfile = vx::core::files::datafile("PlainBits.txt", workdir);
  vxbench::raw_write(bitsfile, bits);
  const std::string size = std::to_string(total / 1000000) + " MB written";
  // A run writes these outputs as new files: neither turn finds its files of the turn before,
  // which it would otherwise pay to free (the job only once its own are whole).
  const fs::path chips = vx::core::files::datafile("AllIndividualsSnpChips", workdir);
  const auto remove_outputs = [&] {
    fs::remove(chips / "Chip1Phase.txt");
    fs::remove(chips / "Chip1Genotype.txt");
    fs::remove(file);
  };

  // One way of forming the outputs: the floor reads `floor_read` and writes the outputs' bytes;
  // `prepare` readies the run before each turn, untimed.
  std::vector<vxbench::Result> results;
  const auto compare_way = [&](const std::string& from, const std::string& floor_read, const std::function<void()>& read,
                               const std::function<void()>& prepare) {
    vxbench::Comparison c;
    c.title = "whole-genome chip outputs from " + from + ": 5,000 individuals x 10 chromosomes x 5,000 SNP (" + size + ")";
    c.floor_name = "plain read of " + floor_read + ", raw write of the outputs' bytes sent on to the disk as the job sends them";
    c.job_name = "writeoutsnpchips";
    c.floor = [&] {
      read();
      vxbench::raw_write(file, static_cast<std::uintmax_t>(total));
    };
    c.before_each = [&] {
      remove_outputs();
      prepare();
    };
    c.job = [&] { vx::output::write_out_snp_chips(g, g, g, chip_stores(), 1, 1); };
    c.goal = 1.5;
    results.push_back(vxbench::compare(c));
  };
  // The spool's rows go to the disk as they are set aside, as the run's do; their setting aside is
  // the gene drop's work, not timed here.
  compare_way("the rows set aside", "as many bytes as the rows set aside", [&] { vxbench::plain_read(bitsfile); }, [&] {
    chip_stores().chipspool.release();
    spool_rows();
  });
  compare_way("the chromosomes' phase files", "the chromosomes' chip phase files", [&] {
    for (std::int64_t ch = 1; ch <= nchrom; ++ch)
      vxbench::plain_read(vx::core::files::chromosome_file(ch, vx::chips::set_files(vx::chips::SiteSet::Chip, 1, 1).phase));
  }, [&] { chip_stores().chipspool.release(); });
  std::printf("\n%-40s %10s %10s %6s  %s\n", "whole-genome chip outputs", "ratio cpu", "ratio wall", "goal", "met?");
  const char* names[] = {"from the rows set aside", "from the phase files"};
  for (std::size_t k = 0; k < results.size(); ++k)
    std::printf("%-40s %10.2f %10.2f %6s  %s\n", names[k], results[k].cpu_ratio, results[k].wall_ratio, "1.50x",
                results[k].met ? "yes" : "no");
  fs::remove(file);
  fs::remove(bitsfile);
  return 0;
}
