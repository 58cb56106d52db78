// Quenrath's two costs that grow with the data, each against a floor measured in the same run that
// does only the work no implementation can avoid, one thread against one thread:
//
//   input  reading a run folder of 1,000 training and 1,000 testing individuals over 50,000 SNP
//          (two genotype files of 100 MB in the simulator's layout, the phenotypes, the true
//          breeding values, a mask that drops some SNP) into the centred and scaled matrices, as
//          the program does (the testing matrix formed from the held codes once the training
//          matrix has gone), against a plain read of the same two genotype files; goal 4x;
//   round  one ridge-regression round on 2,000 training individuals x 50,000 SNP, against one
//          streaming pass over the same matrix (the sum of its entries); goal 1.5x. The program
//          holds a matrix read in the simulator's layout as codes, a byte an entry, and any other
//          as single-precision numbers; both ways are timed. The round on codes is set against a
//          pass over the codes (each entry's number from its table, summed) and, without a goal,
//          against a pass over the numbers they stand for; the round on numbers against the pass
//          over the numbers. The pass over the codes is also timed with the columns taken in a
//          round's random order (no goal): the share of the round that the order of its visits
//          sets, whatever its arithmetic. A BayesA round is shown against the same floors, without
//          a goal: its random draws per SNP are work of their own. Each solver's matrices, and the floors'
//          passes over them, are in the pages the program takes for it (advise_pages: ordinary
//          pages for ridge, huge pages for BayesA), as is the input's reading.
//
// Floor and job alternate through the shared floor-and-job timer (bench/abbench.hpp), both once
// untimed first, so that neither meets a cold file or cold memory first; each figure is the median
// of five turns, wall time and the processor time of all the process's threads, and the ratio the
// median of the per-turn ratios. The peak resident memory of the input is set against its two
// single-precision matrices (goal 1.25x). A summary table ends the report.
//
// A run takes its matrices afresh, and the first touch of that memory (the kernel's zeroing of
// each page) is work that no reader can avoid; on a virtual machine it can cost many times the
// plain read and varies with the host. The input is therefore also shown against a plain read plus
// the fill of two fresh matrices of the same size, and against the same reading with both matrices
// formed while the files are read (no floor: the cost of the fresh memory this saves).
//
// Usage: bench_quenrath [folder [input | rounds | write]]. The data folder (about 200 MB) is made in
// the folder given, else in the temporary folder, and removed at the end. A last word runs one
// part; "write" only writes the input's data folder and keeps it, for runs of the program by hand.
#include <fcntl.h>
#include <sys/resource.h>
#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/abbench.hpp"
#include "common/bigalloc.hpp"
#include "common/fpenv.hpp"
#include "common/stop.hpp"
#include "quenrath/blas.hpp"
#include "quenrath/data.hpp"
#include "quenrath/globalzarn.hpp"
#include "quenrath/random.hpp"
#include "quenrath/solvers.hpp"
#include "quenrath/spec.hpp"

namespace fs = std::filesystem;
namespace qn = vx::quenrath;

namespace {

constexpr int kRepeats = 5;

// The summary table at the end.
struct Row {
  std::string job, floor;
  double cpu_ratio = 0, wall_ratio = 0, goal = 0;  // goal 0: none
  bool met = true;
};

std::vector<Row> rows;

void compare(const std::string& job_name, const std::function<void()>& job, const std::string& floor_name,
             const std::function<void()>& floor, double goal) {
  vxbench::Comparison c;
  c.title = job_name + " against " + floor_name;
  c.job_name = job_name;
  c.floor_name = floor_name;
  c.job = job;
  c.floor = floor;
  c.goal = goal;
  c.rounds = kRepeats;
  const vxbench::Result r = vxbench::compare(c);
  rows.push_back({job_name, floor_name, r.cpu_ratio, r.wall_ratio, goal, r.met});
}

// ---- the input

constexpr std::int32_t kInTrain = 1000, kInTest = 1000, kInSnp = 50000;

// A run folder in the layout the simulator writes: genotype lines of an id in 20 columns and one
// code per SNP in 2 columns (0, 1, 2; 9 for about one genotype in 500), value lines of an id and a
// real in 20 columns each, a mask that drops every 50th SNP.
void write_folder(const fs::path& dir) {
  fs::create_directories(dir);
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::vector<double> p(kInSnp);
  for (double& f : p) f = 0.05 + 0.9 * unif(gen);
  const auto write = [](const fs::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
      vx::fail("cannot write " + path.string());
  };
  const auto genotypes = [&](const char* name, std::int64_t first, std::int32_t n) {
    std::FILE* f = std::fopen((dir / name).c_str(), "w");
    if (f == nullptr) vx::fail("cannot write " + (dir / name).string());
    std::string line;
    for (std::int32_t i = 0; i < n; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "%20lld", static_cast<long long>(first + i));
      line = id;
      for (std::int32_t j = 0; j < kInSnp; ++j) {
        const int code = unif(gen) < 0.002 ? 9 : (unif(gen) < p[static_cast<std::size_t>(j)]) + (unif(gen) < p[static_cast<std::size_t>(j)]);
        line += ' ';
        line += static_cast<char>('0' + code);
      }
      line += '\n';
      if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) vx::fail("cannot write " + std::string(name));
    }
    if (std::fclose(f) != 0) vx::fail("cannot write " + std::string(name));
  };
  genotypes("GenoTrain.txt", 1, kInTrain);
  genotypes("GenoTest.txt", kInTrain + 1, kInTest);
  const auto values = [&](std::int64_t first, std::int32_t n) {
    std::string text;
    char b[64];
    for (std::int32_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%20lld%20.10f\n", static_cast<long long>(first + i), 10.0 + 2.0 * unif(gen));
      text += b;
    }
    return text;
  };
  write(dir / "PhenTrain.txt", values(1, kInTrain));
  write(dir / "TbvTest.txt", values(kInTrain + 1, kInTest));
  std::string mask;
  for (std::int32_t j = 1; j <= kInSnp; ++j) mask += j % 50 == 0 ? " 0\n" : " 1\n";
  write(dir / "FixedSnp.txt", mask);
  const std::vector<std::pair<std::string, std::string>> spec = {
      {"GenotypeTraining", "GenoTrain.txt"}, {"GenotypeTesting", "GenoTest.txt"}, {"PhenotypeTraining", "PhenTrain.txt"},
      {"TbvTesting", "TbvTest.txt"},         {"FixedSnpFile", "FixedSnp.txt"},    {"nSnp", std::to_string(kInSnp)},
      {"nAnisTraining", std::to_string(kInTrain)}, {"nAnisTest", std::to_string(kInTest)}, {"nRound", "1000"},
      {"nBurn", "0"},                        {"VarA", "0.4"},                     {"VarE", "0.6"},
      {"NumberOfProcessors", "1"},           {"ScalingOption", "2"},              {"MissingGenoCode", "9"},
      {"MarkerSolver", "Ridge"}};
  std::string text;
  for (const auto& [label, value] : spec) {
    std::string l = " " + label;
    l.resize(23, ' ');
    text += l + "," + value + "\n";
  }
  write(dir / "QuenrathSpec.txt", text);
}

// Reads the files through once into a buffer, as any reader must.
void plain_read(const std::vector<fs::path>& files) {
  static std::vector<char> buf(std::size_t{1} << 20);
  for (const fs::path& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) vx::fail("cannot open " + path.string());
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
}

void bench_input(const fs::path& dir) {
  write_folder(dir);
  const double mb_before = vxbench::peak_mb_self();
  const auto job = [&] {
    qn::Globalzarn z;
    z.dir = dir;
    qn::read_param(z);
    // As the program reads: matrices advised for its solver, the testing rows waiting as codes
    // and the testing matrix formed once the training matrix has gone (in the program, after the
    // solve).
    qn::advise_pages(z);
    z.defertesting = true;
    qn::read_data(z);
    qn::form_testing_matrix(z);
  };
  const std::vector<fs::path> files = {dir / "GenoTrain.txt", dir / "GenoTest.txt"};
  compare("input: reading the folder", job, "floor: plain read", [&] { plain_read(files); }, 4.0);
  // The input's own peak: the floors that follow hold both matrices at once.
  const double peak = vxbench::peak_mb_self();
  // The same reading with both matrices formed while the files are read, as a caller of read_data
  // alone has them: the cost of the fresh memory the testing matrix then takes.
  compare("input: reading the folder", job, "both matrices formed as read", [&] {
    qn::Globalzarn z;
    z.dir = dir;
    qn::read_param(z);
    qn::advise_pages(z);
    qn::read_data(z);
  }, 0.0);
  // Any reader must also place the values in memory it takes afresh: on a virtual machine the
  // first touch of that memory can cost more than the read itself, and varies with the host.
  const std::int64_t kept = kInSnp - kInSnp / 50;
  compare("input: reading the folder", job, "read + fill of the matrices", [&] {
    plain_read(files);
    qn::GenoMatrix tr(1, kInTrain, 1, kept, 1.0f), te(1, kInTest, 1, kept, 1.0f);
    vxbench::keep(tr(kInTrain, kept) + te(kInTest, kept));
  }, 0.0);
  // Where the input's processor time goes: user time is the reader's own work, system time the
  // kernel's (the file copies and the zeroing of the fresh pages the matrices take).
  {
    const auto user_sys = [](const std::function<void()>& f) {
      rusage a{}, b{};
      ::getrusage(RUSAGE_SELF, &a);
      f();
      ::getrusage(RUSAGE_SELF, &b);
      const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
      return std::pair<double, double>(sec(b.ru_utime) - sec(a.ru_utime), sec(b.ru_stime) - sec(a.ru_stime));
    };
    std::vector<double> ju, js, pu, ps;
    for (int k = 0; k < kRepeats; ++k) {
      const auto f = user_sys([&] { plain_read(files); });
      const auto j = user_sys(job);
      pu.push_back(f.first), ps.push_back(f.second), ju.push_back(j.first), js.push_back(j.second);
    }
    std::printf("\ninput, medians of %d turns: user %.4f s, system %.4f s; plain read: user %.4f s, system %.4f s\n",
                kRepeats, vxbench::median(ju), vxbench::median(js), vxbench::median(pu), vxbench::median(ps));
    const double ratio = vxbench::median(ju) / std::max(vxbench::median(pu) + vxbench::median(ps), 1e-9);
    std::printf("input user time against the plain read's whole time: %.2fx\n", ratio);
    rows.push_back({"input: user time", "floor: plain read", ratio, 0.0, 0.0, true});
  }
  const double matrices = static_cast<double>(kInTrain + kInTest) * static_cast<double>(kept) * sizeof(float) / 1048576.0;

  std::printf("\ninput peak resident memory %.0f MB (%.0f MB before), two matrices %.0f MB: %.2fx\n", peak, mb_before,
              matrices, peak / matrices);
  rows.push_back({"input: peak memory", "two float32 matrices", peak / matrices, peak / matrices, 1.25,
                  peak / matrices <= 1.25});
  fs::remove_all(dir);
}

// ---- the rounds

constexpr std::int32_t kTrain = 2000, kSnp = 50000, kRoundsPerSample = 3;

// Genotypes in Hardy-Weinberg proportions, 500 SNP with normal effects, heritability 0.5;
// phenotypes standardised and genotypes scaled as a run does.
std::unique_ptr<qn::Globalzarn> round_data() {
  auto d = std::make_unique<qn::Globalzarn>();
  d->nanistr = kTrain;
  d->naniste = 0;
  d->nsnp = d->nsnpexternal = kSnp;
  d->vara = 0.5f;
  d->vare = 0.5f;
  d->scalingopt = 2;
  d->genostr.assign(1, kTrain, 1, kSnp);
  d->phen.assign(1, kTrain, 0.0f);
  d->e.assign(1, kTrain);
  d->g.assign(1, kSnp);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<float> unif(0.0f, 1.0f);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (std::int32_t j = 1; j <= kSnp; ++j) {
    const float p = 0.05f + 0.9f * unif(gen);
    const float a = j % 100 == 0 ? normal(gen) : 0.0f;
    float* x = d->genostr.column(j).data();
    for (std::int32_t i = 0; i < kTrain; ++i) {
      x[i] = static_cast<float>((unif(gen) < p) + (unif(gen) < p));
      d->phen(i + 1) += a * x[i];
    }
  }
  float vg = 0.0f, mean = 0.0f;
  for (float v : d->phen) mean += v / kTrain;
  for (float v : d->phen) vg += (v - mean) * (v - mean) / kTrain;
  for (float& v : d->phen) v += std::sqrt(vg) * normal(gen);
  qn::standardise_phenotypes(*d);
  qn::scale_genotypes(*d);
  return d;
}

// The same matrix as the program holds it when every training line comes in the simulator's
// layout: a code per entry and each SNP's table of the numbers its codes stand for.
std::unique_ptr<qn::Globalzarn> as_codes(const qn::Globalzarn& z) {
  auto c = std::make_unique<qn::Globalzarn>(z);
  qn::CodeMatrix& m = c->codestr;
  m.rows = kTrain;
  m.cols = kSnp;
  m.ld = (m.rows + 63) / 64 * 64;
  m.codes.assign(static_cast<std::size_t>(m.ld * m.cols), 0);
  m.tables.assign(static_cast<std::size_t>(4 * m.cols), 0.0f);
  for (std::int32_t j = 1; j <= kSnp; ++j) {
    const float* x = z.genostr.column(j).data();
    float* t = m.tables.data() + 4 * (j - 1);
    std::uint8_t* col = m.codes.data() + (j - 1) * m.ld;
    // The scaled values keep the order of the codes 0, 1, 2: the smallest value seen is code 0.
    float seen[3];
    std::int32_t nseen = 0;
    for (std::int32_t i = 0; i < kTrain; ++i)
      if (std::find(seen, seen + nseen, x[i]) == seen + nseen) seen[nseen++] = x[i];
    for (std::int32_t a = 0; a < nseen; ++a)
      for (std::int32_t b = a + 1; b < nseen; ++b)
        if (seen[b] < seen[a]) std::swap(seen[a], seen[b]);
    std::copy(seen, seen + nseen, t);
    for (std::int32_t i = 0; i < kTrain; ++i)
      col[i] = static_cast<std::uint8_t>(std::find(seen, seen + nseen, x[i]) - seen);
  }
  c->genostr = qn::GenoMatrix();
  return c;
}

// The sum of all entries of the matrix, in order, on one thread.
float streaming_pass(const qn::GenoMatrix& x) {
  const float* a = x.data();
  const auto n = static_cast<std::int64_t>(x.size());
  float acc[16] = {};
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (int k = 0; k < 16; ++k) acc[k] += a[i + k];
  for (; i < n; ++i) acc[0] += a[i];
  float s = 0;
  for (float v : acc) s += v;
  return s;
}

// The same over a matrix of codes: each entry's number from its table, sixteen at a time as the
// sweeps take them, summed in four independent vectors. Plain for processors without AVX-512.
// (GCC 12's AVX-512 headers start some results from a deliberately undefined vector, which its own
// warnings then report as used uninitialized.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Adds column j's numbers into the four vectors.
__attribute__((target("avx512f"), always_inline)) inline void add_column_512(__m512* acc, const qn::CodeMatrix& x,
                                                                              std::int64_t j) {
  const std::uint8_t* c = x.column(j);
  const __m512 tab = _mm512_broadcast_f32x4(_mm_loadu_ps(x.table(j)));
  std::int64_t i = 0;
  for (; i + 16 <= x.rows; i += 16)
    acc[(i / 16) % 4] = _mm512_add_ps(
        acc[(i / 16) % 4],
        _mm512_permutexvar_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i))), tab));
  for (; i < x.rows; ++i) acc[0] = _mm512_add_ps(acc[0], _mm512_set1_ps(x.table(j)[c[i]]));
}

__attribute__((target("avx512f"), always_inline)) inline float reduce_512(const __m512* acc) {
  return _mm512_reduce_add_ps(_mm512_add_ps(_mm512_add_ps(acc[0], acc[1]), _mm512_add_ps(acc[2], acc[3])));
}

__attribute__((target("avx512f"))) float code_pass_512(const qn::CodeMatrix& x) {
  __m512 acc[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
  for (std::int64_t j = 1; j <= x.cols; ++j) add_column_512(acc, x, j);
  return reduce_512(acc);
}

// The same pass, column by column in the order a round visits them (a fresh random order from the
// same generator), the columns fetched ahead as a round fetches them. No arithmetic of the
// round's: what the random order alone costs against the streaming pass.
__attribute__((target("avx512f"))) float code_pass_in_order_512(const qn::CodeMatrix& x,
                                                                  std::span<const std::int32_t> order) {
  __m512 acc[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
  const std::size_t m = order.size();
  for (std::size_t k = 0; k < m; ++k) {
    if (k + 2 < m) vx::fetch_lines<2>(x.column(order[k + 2]), static_cast<std::size_t>(x.rows));
    if (k + 4 < m) vx::fetch_pages(x.column(order[k + 4]), static_cast<std::size_t>(x.rows));
    add_column_512(acc, x, order[k]);
  }
  return reduce_512(acc);
}
#pragma GCC diagnostic pop

// Without AVX-512: the columns `each` names, element by element in sixteen lanes.
template <class Each>
float code_pass_plain(const qn::CodeMatrix& x, Each&& each) {
  float acc[16] = {};
  each([&](std::int64_t j) {
    for (std::int64_t i = 0; i < x.rows; ++i) acc[i % 16] += x.table(j)[x.column(j)[i]];
  });
  float s = 0;
  for (float v : acc) s += v;
  return s;
}

float code_pass(const qn::CodeMatrix& x) {
  if (__builtin_cpu_supports("avx512f")) return code_pass_512(x);
  return code_pass_plain(x, [&](auto&& add) {
    for (std::int64_t j = 1; j <= x.cols; ++j) add(j);
  });
}

float code_pass_in_order(const qn::CodeMatrix& x, std::span<const std::int32_t> order) {
  if (__builtin_cpu_supports("avx512f")) return code_pass_in_order_512(x, order);
  return code_pass_plain(x, [&](auto&& add) {
    for (const std::int32_t j : order) add(j);
  });
}

void bench_rounds() {
  qn::blas::set_threads(1);
  for (const auto kind : {qn::MarkerSolver::Kind::Ridge, qn::MarkerSolver::Kind::BayesA}) {
    const bool ridge = kind == qn::MarkerSolver::Kind::Ridge;
    // The matrices (and the floors' passes over them) in the pages the program takes for this
    // solver.
    qn::Globalzarn solver_named;
    solver_named.markersolver = ridge ? "Ridge" : "BayesA";
    qn::advise_pages(solver_named);
    auto z = round_data();
    auto zc = as_codes(*z);
    const auto numbers_floor = [&] {
      for (int r = 0; r < kRoundsPerSample; ++r) vxbench::keep(streaming_pass(z->genostr));
    };
    const auto codes_floor = [&] {
      for (int r = 0; r < kRoundsPerSample; ++r) vxbench::keep(code_pass(zc->codestr));
    };
    qn::Rng order_rng;
    order_rng.idum = -777;
    std::vector<std::int32_t> order(static_cast<std::size_t>(kSnp));
    const auto codes_in_order = [&] {
      for (int r = 0; r < kRoundsPerSample; ++r) {
        order_rng.random_order(order);
        vxbench::keep(code_pass_in_order(zc->codestr, order));
      }
    };
    struct Way {
      const char* name;
      const qn::Globalzarn* data;
      const char* floor_name;
      std::function<void()> floor;
      bool goal;
    };
    // Files in the simulator's layout give the matrix of codes; any other layout the numbers.
    const Way ways[] = {{"codes", zc.get(), "floor: pass over the codes", codes_floor, true},
                        {"codes", zc.get(), "floor: pass over the numbers", numbers_floor, false},
                        {"numbers", z.get(), "floor: pass over the numbers", numbers_floor, true}};
    // Not a floor of the round's, which must also do its arithmetic, but the share of it that the
    // order of the visits sets: the same pass over the codes, the columns taken in a round's random
    // order (drawn as a round draws it), against the streaming pass.
    if (ridge)
      compare("codes pass, a round's order", codes_in_order, "floor: pass over the codes", codes_floor, 0.0);
    for (const Way& way : ways) {
      qn::Globalzarn w = *way.data;
      w.rng.idum = -12345;
      w.nround = 100000;
      w.nburn = 0;
      qn::MarkerSolver solver(w, kind, false);
      // The samples stay below round 200, where the residuals are refreshed by a pass of its own.
      std::int32_t r = 0;
      const auto job = [&] {
        for (int k = 0; k < kRoundsPerSample; ++k) vxbench::keep(solver.round(++r));
      };
      compare(std::string(ridge ? "ridge round, " : "BayesA round, ") + way.name, job, way.floor_name, way.floor,
              ridge && way.goal ? 1.5 : 0.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return vx::run_main([&] {
    vx::set_flush_to_zero();
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path dir = base / ("vx_bench_quenrath_" + std::to_string(::getpid()));
    std::printf("quenrath benchmarks, one thread; load average at the start: ");
    double load[3] = {};
    if (::getloadavg(load, 3) == 3) std::printf("%.2f %.2f %.2f", load[0], load[1], load[2]);
    std::printf("\n\n");
    const std::string part = argc > 2 ? argv[2] : "";
    if (part == "write") {  // only the input's data folder, kept for runs of the program by hand
      write_folder(dir);
      std::printf("%s\n", dir.c_str());
      return;
    }
    if (part != "rounds") try {
        bench_input(dir);
      } catch (...) {
        fs::remove_all(dir);
        throw;
      }
    if (part != "input") bench_rounds();
    std::printf("\n%-28s %-28s %9s %10s %6s  %s\n", "job", "floor", "ratio cpu", "ratio wall", "goal", "met?");
    for (const Row& row : rows) {
      char goal[16] = "-";
      if (row.goal > 0) std::snprintf(goal, sizeof goal, "%.2fx", row.goal);
      std::printf("%-28s %-28s %9.2f %10.2f %6s  %s\n", row.job.c_str(), row.floor.c_str(), row.cpu_ratio,
                  row.wall_ratio, goal, row.goal == 0 ? "-" : (row.met ? "yes" : "no"));
    }
    if (::getloadavg(load, 3) == 3) std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  });
}
