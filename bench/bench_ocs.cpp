// Optimal-contribution selection's programs against floors measured in the same run:
// - Ostrel (read, centre, build, write; the program as built, in a folder) against a plain read of
//   its genotype file, the rank-k updates of a centred block of the same size and count, and a
//   plain write of as many bytes as its matrix; its peak memory against n·m + 2·n²·8 bytes + 64 MB;
// - the matrix readers (Tolvane's, row by row, and the average coancestry's pass forming both
//   quadratic forms) against a plain pass over the same bytes: read in 1 MiB pieces and every item
//   converted by from_chars; the average coancestry's pass also alone in a child process for its
//   peak memory, which must not grow with n²;
// - Tolvane's two solves as a count of G·c products and against one product.
// Usage: bench_ocs [n [m [deltac [lowrank-loci [parts]]]]] (default 2000 50000 0.01 0 all; parts: any
// of ostrel, readers, tolvane, comma-separated); VX_BENCH_ROUNDS.
#include <cblas.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/abbench.hpp"
#include "common/process.hpp"
#include "common/relmatrix.hpp"
#include "tools/ostrel.hpp"
#include "tools/tolvane.hpp"
#include "vexmoor/mating/mating.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::string s(fs::file_size(p), '\0');
  const int fd = ::open(p.c_str(), O_RDONLY);
  std::size_t got = 0;
  while (got < s.size()) {
    const auto r = ::read(fd, s.data() + got, s.size() - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return s;
}

void spill(const fs::path& p, const std::string& bytes) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::size_t put = 0;
  while (put < bytes.size()) {
    const auto r = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (r <= 0) break;
    put += static_cast<std::size_t>(r);
  }
  ::close(fd);
}

void genotypes(const fs::path& file, long n, long m, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> p(static_cast<std::size_t>(m));
  for (auto& v : p) v = 0.05 + 0.9 * static_cast<double>(rng() >> 11) / 9007199254740992.0;
  std::string out;
  char id[32];
  for (long i = 0; i < n; ++i) {
    std::snprintf(id, sizeof id, "%20ld", i + 1);
    out += id;
    for (long j = 0; j < m; ++j) {
      const double u1 = static_cast<double>(rng() >> 11) / 9007199254740992.0;
      const double u2 = static_cast<double>(rng() >> 11) / 9007199254740992.0;
      const double q = p[static_cast<std::size_t>(j)];
      out += ' ';
      out += static_cast<char>('0' + (u1 < q) + (u2 < q));
    }
    out += '\n';
  }
  spill(file, out);
}

// The unavoidable work of any reader of the matrix: the file's bytes read in 1 MiB pieces into one
// buffer, and every item (labels and numbers) converted by from_chars.
double plain_pass(const fs::path& p) {
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::vector<char> buf(2 * piece);
  const int fd = ::open(p.c_str(), O_RDONLY);
  std::size_t carry = 0;
  double sum = 0.0;
  for (;;) {
    const auto r = ::read(fd, buf.data() + carry, piece);
    const bool last = r <= 0;
    const char* q = buf.data();
    const char* end = q + carry + static_cast<std::size_t>(last ? 0 : r);
    for (;;) {
      while (q < end && (*q == ' ' || *q == '\n')) ++q;
      const char* t = q;
      while (t < end && *t != ' ' && *t != '\n') ++t;
      if (q == end || (t == end && !last)) break;  // an item cut by the piece's end waits for the next
      double v = 0.0;
      std::from_chars(q, t, v);
      sum += v;
      q = t;
    }
    carry = static_cast<std::size_t>(end - q);
    std::memmove(buf.data(), q, carry);
    if (last) break;
  }
  ::close(fd);
  return sum;
}

// Peak resident memory in MB of `args` run in `folder`, measured by this program started afresh as
// a small intermediary (--peak): a child's peak as the system reports it counts the memory of the
// process that started it, which here holds the genotypes and the matrix.
double peak_mb(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<std::string> all = {"--peak"};
  all.insert(all.end(), args.begin(), args.end());
  const fs::path report = folder / "peak.txt";
  const auto r = vx::run_process("/proc/self/exe", all, folder, vx::Redirect{report.string(), "", false, false});
  std::ifstream in(report);
  double kb = -1.0;
  if (!r.ok() || !(in >> kb)) return -1.0;
  return kb / 1024.0;
}

// --peak PROGRAM ARGS...: runs the program and prints its peak resident memory in kB.
int report_peak(int argc, char** argv) {
  std::vector<char*> args(argv + 2, argv + argc);
  args.push_back(nullptr);
  // Its messages go to the log; this program's standard output carries the figure alone.
  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_addopen(&files, 1, "log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, argv[2], &files, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&files);
  if (started != 0) return 1;
  int status = 0;
  struct rusage u {};
  if (::wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("%ld\n", u.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak") return report_peak(argc, argv);
  // The average coancestry's pass alone, for its peak memory: bench_ocs --forms MATRIX N.
  if (argc == 4 && std::string(argv[1]) == "--forms") {
    const long nn = std::atol(argv[3]);
    const std::vector<double> x(static_cast<std::size_t>(nn), 1.0 / static_cast<double>(nn));
    const auto f = vx::mating::coancestry_forms(argv[2], 1, nn, x);
    std::printf("forms %.6f %.6f\n", f.equal, f.given);
    return 0;
  }
  const long n = argc > 1 ? std::atol(argv[1]) : 2000;
  const long m = argc > 2 ? std::atol(argv[2]) : 50000;
  const double deltac = argc > 3 ? std::atof(argv[3]) : 0.01;
  const long lowrank = argc > 4 ? std::atol(argv[4]) : 0;
  const std::string parts = argc > 5 ? argv[5] : "all";
  const auto part = [&](const char* name) { return parts == "all" || parts.find(name) != std::string::npos; };
  const fs::path dir = fs::temp_directory_path() / ("vx_bench_ocs_" + std::to_string(::getpid()));
  fs::create_directories(dir / "SelectionFolder2");
  const fs::path folder = dir / "SelectionFolder2";
  fs::current_path(dir);
  genotypes(folder / "G.txt", n, m, 7);
  {
    std::ofstream spec(folder / "OstrelSpec.txt");
    spec << " GenotypeFile               ,G.txt\n NumberOfSnp                ," << m
         << "\n MakeG                      ,Yes\n VanRadenGFullMat      ,Yes\n"
            " UseAlleleFreqFromAPreviousSelCycleOnOff     ,Off\n";
  }
  const fs::path ostrel = fs::path(VX_BIN_DIR) / "Ostrel";
  std::printf("n %ld, m %ld\n", n, m);

  // Ostrel against its floor; its peak memory on the first, untimed run.
  const double ostrelpeak = peak_mb({ostrel.string()}, folder);
  std::printf("Ostrel peak memory %.1f MB; bound n*m + 2*n^2*8 + 64 MB = %.1f MB\n\n", ostrelpeak,
              (static_cast<double>(n) * static_cast<double>(m) + 16.0 * static_cast<double>(n) * static_cast<double>(n)) / 1048576.0 + 64.0);
  if (part("ostrel")) {
    const std::string matrixbytes = slurp(folder / "GFullMatrix1-1.txt");
    const std::size_t block = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(m), (std::size_t{4} << 20) / static_cast<std::size_t>(n)));
    std::vector<double> z(static_cast<std::size_t>(n) * block);
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = static_cast<double>(k % 3) - 1.0;
    std::vector<double> c(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    vxbench::Comparison o;
    o.title = "Ostrel (read, centre, build, write) vs read + rank-k updates + write of the matrix's bytes";
    o.floor = [&] {
      const std::string bytes = slurp(folder / "G.txt");
      vxbench::keep(bytes);
      for (long j0 = 0; j0 < m; j0 += static_cast<long>(block)) {
        const long b = std::min<long>(static_cast<long>(block), m - j0);
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(b), 1.0,
                    z.data(), static_cast<blasint>(n), 1.0, c.data(), static_cast<blasint>(n));
      }
      spill(dir / "floor.txt", matrixbytes);
    };
    o.job = [&] { vx::run_process(ostrel, {}, folder, vx::Redirect{"log.txt", "", true, false}); };
    o.goal = 1.5;
    o.rounds = vxbench::rounds(3);
    vxbench::compare(o);
  }

  // The matrix readers against the plain pass over the same bytes.
  const fs::path matrix = folder / "GFullMatrix1-1.txt";
  if (part("readers")) {
    std::printf("matrix %.1f MB\n", static_cast<double>(fs::file_size(matrix)) / 1048576.0);
    std::vector<double> row(static_cast<std::size_t>(n));
    vxbench::Comparison r;
    r.title = "Tolvane's matrix reader (row by row) vs a plain pass (1 MiB reads, from_chars on every item)";
    r.floor = [&] { vxbench::keep(plain_pass(matrix)); };
    r.job = [&] {
      vx::RelMatrixReader in(matrix, n);
      std::string label;
      double sum = 0.0;
      for (long i = 0; i < n; ++i) {
        in.next(label, row);
        sum += row[0];
      }
      in.finish();
      vxbench::keep(sum);
    };
    r.goal = 1.5;
    r.rounds = vxbench::rounds(3);
    vxbench::compare(r);

    const std::vector<double> x(static_cast<std::size_t>(n), 1.0 / static_cast<double>(n));
    vxbench::Comparison f;
    f.title = "average coancestry's pass (both quadratic forms, row by row) vs the same plain pass";
    f.floor = r.floor;
    f.job = [&] { vxbench::keep(vx::mating::coancestry_forms(matrix, 1, n, x).given); };
    f.goal = 1.5;
    f.rounds = vxbench::rounds(3);
    vxbench::compare(f);
    std::printf("average coancestry's pass alone: peak %.1f MB (the matrix held whole would be n^2*8 = %.1f MB)\n\n",
                peak_mb({"/proc/self/exe", "--forms", matrix.string(), std::to_string(n)}, folder),
                8.0 * static_cast<double>(n) * static_cast<double>(n) / 1048576.0);
  }

  if (!part("tolvane")) {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
  }
  // Tolvane's solves as G·c products.
  vx::tools::Candidates cand;
  if (lowrank > 0) {
    genotypes(folder / "Q.txt", n, lowrank, 9);
    const auto q = vx::tools::read_genotypes(folder / "Q.txt", lowrank);
    cand.g = vx::tools::vanraden(q, vx::tools::allele_frequencies(q));
  } else {
    const auto geno = vx::tools::read_genotypes(folder / "G.txt", m);
    cand.g = vx::tools::vanraden(geno, vx::tools::allele_frequencies(geno));
  }
  std::mt19937_64 rng(3);
  std::normal_distribution<double> zdist(0.0, 1.0);
  for (long i = 0; i < n; ++i) {
    cand.ids.push_back(i + 1);
    cand.gender.push_back(i % 2 == 0 ? 1 : 2);
    cand.value.push_back(zdist(rng));
  }
  openblas_set_num_threads(1);
  const auto groups = vx::tools::groups_of(cand, true);
  std::vector<double> x(static_cast<std::size_t>(n), 1.0 / static_cast<double>(n)), y(x.size());
  const vxbench::Cost one = vxbench::measure([&] {
    for (int k = 0; k < 20; ++k)
      cblas_dgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(n), 1.0, cand.g.data(),
                  static_cast<blasint>(n), x.data(), 1, 0.0, y.data(), 1);
  });
  vx::tools::Solution least, best;
  const vxbench::Cost solve = vxbench::measure([&] {
    least = vx::tools::minimum_coancestry(cand, groups);
    best = vx::tools::maximum_merit(cand, groups, least.coancestry + deltac, least);
  });
  const double product = one.wall / 20.0;
  std::printf("Tolvane (%s G, deltac %g): %lld + %lld products G·c; %.3f s wall, %.3f s CPU = %.0f products' time "
              "(one product %.5f s)\n",
              lowrank > 0 ? "low-rank" : "full-rank", deltac, static_cast<long long>(least.products),
              static_cast<long long>(best.products), solve.wall, solve.cpu, solve.wall / product, product);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
}
