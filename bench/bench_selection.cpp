// A selection phase on true breeding values of 30 generations of 2,000 animals on 3 chromosomes
// after 3 burn-in generations, timed generation by generation from the program's screen lines: the
// cycle (its files and the criteria, up to the last accuracy line), the parents and the gene drop
// (up to the line of the last chromosome dropped; the index, truncation and pedigree rows come
// before the first chromosome's line), and the true values (up to the next cycle). Each part should
// cost the same in every generation: the table ends with the change per 10 generations of a
// straight line fitted to each, as a share of its mean.
//
// The program as built runs in a scratch folder under the system's temporary folder, its screen read
// through a named pipe.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string setkey(std::string spec, const std::string& key, const std::string& line) {
  const std::regex row("(^|\n)" + key + ",[^\n]*");
  return std::regex_replace(spec, row, "$1" + line, std::regex_constants::format_first_only);
}

struct Generation {
  double cycle = 0, drop = 0, values = 0;
};

double slopeper10(const std::vector<double>& y) {
  const double n = static_cast<double>(y.size());
  double mx = 0, my = 0;
  for (std::size_t k = 0; k < y.size(); ++k) mx += static_cast<double>(k), my += y[k];
  mx /= n, my /= n;
  double sxx = 0, sxy = 0;
  for (std::size_t k = 0; k < y.size(); ++k) {
    const double dx = static_cast<double>(k) - mx;
    sxx += dx * dx, sxy += dx * (y[k] - my);
  }
  return 100.0 * 10.0 * (sxy / sxx) / my;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("vx_bench_selection_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string spec = read(fs::path(VX_SOURCE_DIR) / "examples/selection-tbv/VexmoorSpec.txt");
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"NumberGenerationsBurnIn", "3"},
           {"NumberGenerationsSelection", "30"},
           {"StartStopGeneration", "1,33"},
           {"NumberOfIndividualsInEachGeneration", "Constant,2000"},
           {"NumberOfSiresInEachGeneration", "Constant,100"},
           {"NumberOfDamsInEachGeneration", "Constant,1000"},
           {"numberofhaplotypes", "4000"},
           {"WriteFullSequenceOutOnOff", "Off"}})
    spec = setkey(spec, key, key + "," + value);
  std::ofstream(dir / "VexmoorSpec.txt") << spec;
  std::ofstream(dir / "Seed.txt") << "-1\n";
  const fs::path screen = dir / "screen";
  if (::mkfifo(screen.c_str(), 0600) != 0) {
    std::perror("mkfifo");
    return 1;
  }

  std::vector<std::pair<Clock::time_point, std::string>> lines;
  std::thread reader([&] {
    std::ifstream in(screen);
    for (std::string l; std::getline(in, l);) lines.emplace_back(Clock::now(), l);
  });
  const auto r = vx::run_process(fs::path(VX_BIN_DIR) / "vexmoor", {}, dir,
                                 vx::Redirect{screen, dir / "stderr.txt", false});
  reader.join();
  if (r.exit_code != 0) {
    std::cerr << "the run failed (" << r.exit_code << "): " << read(dir / "stderr.txt");
    return 1;
  }

  // Each generation's marks: its cycle line, its last accuracy line, its last chromosome line, and
  // the next cycle line (or the last generation's line).
  std::vector<Generation> gens;
  Clock::time_point start{}, lastaccuracy{}, lastchromosome{};
  bool incycle = false, dropping = false;
  auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  for (const auto& [t, l] : lines) {
    const bool cycle = l.find("Selection cycle") != std::string::npos;
    const bool last = l.find("Last Generation") != std::string::npos;
    if ((cycle || last) && incycle) {
      gens.push_back({seconds(start, lastaccuracy), seconds(lastaccuracy, lastchromosome), seconds(lastchromosome, t)});
    }
    if (cycle) start = lastaccuracy = t, incycle = true, dropping = false;
    if (last) incycle = false;
    if (l.find("Haplotypes dropped in selection") != std::string::npos) lastchromosome = t, dropping = true;
    if (incycle && !dropping && !cycle) lastaccuracy = t;
  }

  std::printf("%10s %12s %12s %12s %12s\n", "generation", "cycle", "parents+drop", "true values", "total");
  std::vector<double> cyc, drop, val, tot;
  for (std::size_t k = 0; k < gens.size(); ++k) {
    const auto& g = gens[k];
    std::printf("%10zu %12.3f %12.3f %12.3f %12.3f\n", k + 4, g.cycle, g.drop, g.values, g.cycle + g.drop + g.values);
    cyc.push_back(g.cycle), drop.push_back(g.drop), val.push_back(g.values), tot.push_back(g.cycle + g.drop + g.values);
  }
  std::printf("%10s %11.1f%% %11.1f%% %11.1f%% %11.1f%%\n", "per 10 gen", slopeper10(cyc), slopeper10(drop),
              slopeper10(val), slopeper10(tot));
  fs::remove_all(dir);
  return 0;
}
