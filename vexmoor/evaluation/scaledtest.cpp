// Training results applied to the candidates without a prediction run: their genotypes scaled as
// the genomic prediction program scales its own, times the stored SNP solutions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace vx::evaluation {

namespace {

namespace fs = std::filesystem;

std::string num(std::int64_t v) { return std::to_string(v); }

// The second value of each line of a file of locus numbers and SNP solutions (the number is not
// used), exactly `count` of them; `what` names them in errors.
std::vector<double> second_column(const fs::path& path, std::int64_t count, std::string_view what) {
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(count));
  DataReader in(DataFile::SnpSolutions, path);
  while (in.next_record()) {
    if (static_cast<std::int64_t>(v.size()) == count)
      in.fail("more " + std::string(what) + " than the " + num(count) + " expected");
    v.push_back(DataLine(in).real(2));
  }
  if (static_cast<std::int64_t>(v.size()) < count)
    in.fail_whole("it must hold " + num(count) + " " + std::string(what) + ", one per locus of the selection chip");
  return v;
}

// Per locus: the flag (1 = segregating) and, for a flagged locus, its training frequency.
struct Locus {
  bool used = false;
  float twop = 0.0F;
  float d = 1.0F;
};

float scaled(const Locus& l, float x) {
  if (!l.used) return 0.0F;
  if (x < -0.1F || x > 2.1F) x = l.twop;
  return (x - l.twop) / l.d;
}

// The chip's loci and the scaled values of their codes 0, 1 and 2 and of a missing code, with
// their texts (F40.30). A locus's four values follow from its flag and frequency alone, and the
// frequencies of a training set of n individuals take few distinct values (counts over 2n), so the
// loci are grouped by the exact frequency: each group's texts are formed once, and a row's fields
// are copied from a table small enough to stay in the cache.
struct Loci {
  std::vector<Locus> locus;
  std::vector<std::uint32_t> group;  // per locus; group 0: not flagged, every code scales to 0
  std::vector<float> value;          // per group, 4 values
  std::string text;                  // per group, 4 texts of 40 bytes

  // Where the value and text of code c (0..3) of locus j stand.
  std::size_t slot(std::size_t j, std::size_t c) const { return std::size_t{group[j]} * 4 + c; }
};

Loci loci(const core::Settings& g, std::int64_t n, const fs::path& folder, std::int64_t t) {
  Loci out;
  out.locus.resize(static_cast<std::size_t>(n));
  const fs::path flags = folder / trait_filename("FixedSnp", g.ntraits, t);
  {
    DataReader in(DataFile::FixedSnp, flags);
    std::int64_t j = 0;
    while (in.next_record()) {
      if (j == n) in.fail("more flags than the " + num(n) + " loci of the selection chip");
      ++j;
      const std::int64_t flag = DataLine(in).integer(1);
      if (flag != 0 && flag != 1) in.fail("the flag of locus " + num(j) + " is " + num(flag) + "; a flag is 0 or 1");
      out.locus[static_cast<std::size_t>(j - 1)].used = flag == 1;
    }
    if (j < n) in.fail_whole("it must hold one for each of the " + num(n) + " loci of the selection chip");
  }
  std::int64_t nflagged = 0;
  for (const Locus& l : out.locus) nflagged += l.used ? 1 : 0;
  // The k-th frequency belongs to the k-th flagged locus.
  const fs::path freqfile = folder / trait_filename("AlleleFreqTrain", g.ntraits, t);
  DataReader in(DataFile::AlleleFreqTrain, freqfile);
  std::int64_t k = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> groups;  // frequency bits -> group
  std::vector<Locus> first{Locus{}};                        // each group's first locus
  out.group.assign(static_cast<std::size_t>(n), 0);
  for (std::size_t j = 0; j < out.locus.size(); ++j) {
    Locus& l = out.locus[j];
    if (!l.used) continue;
    if (!in.next_record())
      in.fail_whole("it must hold one for each of the " + num(nflagged) + " loci flagged 1 in " +
                    flags.filename().string());
    ++k;
    const float p = DataLine(in).single(2);
    if (!(p >= 0.0F && p <= 1.0F)) in.fail("the allele frequency " + fmt::shortest(p) + " lies outside 0..1");
    l.twop = p + p;
    const float v = 2.0F * (1.0F - p) * p + 0.00001F;
    l.d = std::sqrt(v);
    const auto [at, fresh] = groups.try_emplace(std::bit_cast<std::uint32_t>(p), static_cast<std::uint32_t>(first.size()));
    if (fresh) first.push_back(l);
    out.group[j] = at->second;
  }
  if (in.next_record()) in.fail("more frequencies than the " + num(nflagged) + " loci flagged 1 in " + flags.filename().string());
  // Every code outside -0.1..2.1 is missing and scales as 9 does.
  out.value.resize(4 * first.size());
  out.text.resize(160 * first.size());
  std::string text;
  for (std::size_t q = 0; q < first.size(); ++q)
    for (std::size_t x = 0; x < 4; ++x) {
      const float z = scaled(first[q], x < 3 ? static_cast<float>(x) : 9.0F);
      out.value[4 * q + x] = z;
      text.clear();
      fmt::put_f(text, static_cast<double>(z), 40, 30);
      std::memcpy(out.text.data() + 40 * (4 * q + x), text.data(), 40);
    }
  return out;
}

// The fields of loci j0..j1-1 (from 0) of a line in the simulator's layout (`digits` points to the
// first locus's digit, two characters apart) into `field`, 40 bytes each; returns `sum` plus their
// scaled codes times the solutions, added in locus order. Kept out of line, so that the sum stays
// in a register rather than in the caller's memory.
[[gnu::noinline]] double put_fields(const Loci& ls, const char* digits, std::size_t j0, std::size_t j1, const double* sol, char* field,
                 double sum) {
  const std::uint32_t* group = ls.group.data();
  const char* text = ls.text.data();
  const float* value = ls.value.data();
  for (std::size_t j = j0; j < j1; ++j, field += 40) {
    // A code of one digit: 0, 1, 2, or missing.
    const std::size_t q = std::size_t{group[j]} * 4 + static_cast<std::size_t>(std::min(digits[2 * j] - '0', 3));
    std::memcpy(field, text + 40 * q, 40);
    sum += static_cast<double>(value[q]) * sol[j];
  }
  return sum;
}

// Rows in the simulator's layout are formed in a buffer of our own, a piece of loci at a time, and
// written straight from it whenever it holds a megabyte. Each write to the file has a fixed cost in
// the system well above its copy: at 128 KiB a write the file took 1.5x the system time of the same
// bytes written a megabyte at a time, which was most of the step's cost.
constexpr std::size_t kPieceLoci = 1024;
constexpr std::size_t kHandOver = std::size_t{1} << 20;

// A genotype code of the test file: one character "0".."2" is the common case.
float code(std::string_view w, LineReader& in, std::int64_t j) {
  if (w.size() == 1 && w[0] >= '0' && w[0] <= '9') return static_cast<float>(w[0] - '0');
  const auto v = parse_f32(w);
  if (!v) in.fail("the genotype of locus " + num(j) + " is not a number: " + quoted_value(w));
  return *v;
}

// The training results the candidates' values are computed from, read whole: the training
// phenotypes (only counted: solutions fitted on fewer than two say nothing; each is still an id and
// a number, so that a file of something else is not counted as phenotypes), the flags and
// frequencies of the n loci, and the SNP solutions of the run (runid 2: the recombination trait's).
std::pair<Loci, std::vector<double>> training_results(const core::Settings& g, std::int64_t n, const fs::path& folder,
                                                      std::int64_t t, bool recomb) {
  const fs::path phen = folder / (recomb ? std::string("SelectionPhenRecombTrain.txt")
                                         : trait_filename("SelectionPhenTrain", g.ntraits, t));
  {
    DataReader in(DataFile::TrainingPhenotypes, phen);
    GivenIds given(in);
    std::int64_t count = 0;
    while (in.next_record()) {
      given.give(DataLine(in).integer(1));
      ++count;
    }
    if (count < 2) stop_code(140001, {"ERROR: " + phen.string() + " holds fewer than two training phenotypes"});
  }
  Loci ls = loci(g, n, folder, t);
  const fs::path solfile =
      folder / (recomb ? std::string("SnpSolutionsRecomb.txt") : trait_filename("SnpSolutions", g.ntraits, t));
  // Solutions of another chip would be paired with the wrong loci.
  return {std::move(ls), second_column(solfile, n, "SNP solutions")};
}

}  // namespace

std::vector<double> scaled_test_ebv(const core::Settings& g, const core::GenomeLayout& layout, const core::GlobalSelection& sel,
                                  std::int64_t selectioncycle, std::int64_t selectedtrait, std::int64_t runid,
                                  const fs::path& root) {
  const std::int64_t t = selectedtrait;
  const std::int64_t n = layout.nsnpforsel;
  const std::int64_t m = sel.ntestindiv;
  const bool recomb = runid == 2;
  const fs::path folder = core::files::selection_folder(selectioncycle, root);
  const std::string h = num(g.tmpchip);

  const auto [ls, sol] = training_results(g, n, folder, t, recomb);

  const fs::path testfile = folder / ("TmpChip" + h + "GenotypeTest.txt");
  LineReader in(testfile);
  TextOut out(folder / ("TmpChip" + h + "GenotypeTestScaled" + (recomb ? "Recomb" : "") + ".txt"),
              TextOut::Mode::Atomic);
  TextOut ebvout(folder / (recomb ? "EbvRecomb.txt" : "Ebv.txt"), TextOut::Mode::Atomic);
  std::vector<double> ebv(static_cast<std::size_t>(m), 0.0);
  // A row: the id in 20 columns, 40 per locus (the texts are copied whole, a fixed 40 bytes).
  std::string row;  // a row in any other layout
  std::string value, id20;
  std::vector<std::string_view> w;
  std::vector<char> formed(kHandOver + 40 * kPieceLoci + 32);
  std::size_t used = 0;  // bytes formed and not yet handed over
  const auto handover = [&] {
    out.direct(std::string_view(formed.data(), used));
    used = 0;
  };
  for (std::int64_t k = 1; k <= m; ++k) {
    do {
      if (!in.next()) fail(testfile.string() + ": " + num(k - 1) + " candidates for the " + num(m) + " of the cycle");
    } while (in.blank());
    const std::string_view line = in.line();
    const std::int64_t want = sel.starttestindiv + k - 1;
    // The id, then the codes, each written into its field with the row's sum of scaled code times
    // solution. A line in the simulator's layout (the id in 20 columns, then a blank and a digit
    // per locus) is taken as it stands; any other line word by word, which also names its faults.
    std::optional<std::int64_t> id;
    double sum = 0.0;
    if (line.size() == 20 + 2 * static_cast<std::size_t>(n) && core::fields_in_layout(line.substr(20), 9)) {
      id = parse_i64(trim(line.substr(0, 20)));
      if (id && *id == want) {
        id20.clear();
        fmt::put_i(id20, *id, 20);
        std::memcpy(formed.data() + used, id20.data(), 20);
        used += 20;
        for (std::size_t j0 = 0; j0 < static_cast<std::size_t>(n); j0 += kPieceLoci) {
          const std::size_t j1 = std::min(static_cast<std::size_t>(n), j0 + kPieceLoci);
          sum = put_fields(ls, line.data() + 21, j0, j1, sol.data(), formed.data() + used, sum);
          used += 40 * (j1 - j0);
          if (used >= kHandOver) handover();
        }
        formed[used++] = '\n';
      } else {
        id.reset();
      }
    }
    if (!id) {
      w = split_blanks(line);
      if (static_cast<std::int64_t>(w.size()) != n + 1)
        in.fail(num(static_cast<std::int64_t>(w.size()) - 1) + " genotypes for the " + num(n) + " loci of the chip");
      id = parse_i64(w[0]);
      if (!id || *id != want) in.fail(quoted_value(w[0]) + " where candidate " + num(want) + " belongs");
      row.assign(20 + 40 * static_cast<std::size_t>(n), ' ');
      char* field = row.data() + 20;
      for (std::int64_t j = 1; j <= n; ++j, field += 40) {
        const auto jj = static_cast<std::size_t>(j - 1);
        const std::string_view word = w[jj + 1];
        if (word.size() == 1 && word[0] >= '0' && word[0] <= '9') {
          const std::size_t q = ls.slot(jj, static_cast<std::size_t>(std::min(word[0] - '0', 3)));
          std::memcpy(field, ls.text.data() + 40 * q, 40);
          sum += static_cast<double>(ls.value[q]) * sol[jj];
        } else {
          const float z = scaled(ls.locus[jj], code(word, in, j));
          value.clear();
          fmt::put_f(value, static_cast<double>(z), 40, 30);
          std::memcpy(field, value.data(), 40);
          sum += static_cast<double>(z) * sol[jj];
        }
      }
      id20.clear();
      fmt::put_i(id20, *id, 20);
      std::memcpy(row.data(), id20.data(), 20);
      handover();
      out.a(row).nl();
    }
    ebv[static_cast<std::size_t>(k - 1)] = sum;
    ebvout.i(*id, 20).f(sum, 20, 10).nl();
  }
  handover();
  out.close();
  ebvout.close();
  return ebv;
}

std::vector<std::string> external_solution_files(const core::Settings& g) {
  std::vector<std::string> names = {"SnpSolutions.txt", "AlleleFreqTrain.txt", "FixedSnp.txt", "SelectionPhenTrain.txt"};
  if (g.recombselonoff) {
    names.emplace_back("SnpSolutionsRecomb.txt");
    names.emplace_back("SelectionPhenRecombTrain.txt");
  }
  return names;
}

void check_external_solutions(const core::Settings& g, std::optional<std::int64_t> nloci) {
  const std::vector<std::string> names = external_solution_files(g);
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
  const std::string asks = "UseExternalSnpSolutionsYesNo,Yes in VexmoorSpec.txt takes the training results (" + all +
                           ") from the run's folder";
  for (const std::string& name : names)
    if (!fs::is_regular_file(name))
      fail("./" + name + " does not exist: " + asks + "; put them there, or give UseExternalSnpSolutionsYesNo,No");
  // Without a count the settings give (QTN added to the chip with de-novo mutations, which only the
  // founders decide), the flags give the loci, and the other files must agree with them.
  std::int64_t n = 0;
  if (nloci) {
    n = *nloci;
  } else {
    DataReader in(DataFile::FixedSnp, "FixedSnp.txt");
    while (in.next_record()) ++n;
  }
  try {
    training_results(g, n, ".", 1, false);
    if (g.recombselonoff) training_results(g, n, ".", 1, true);
  } catch (const Stop& stop) {
    if (stop.kind() != StopKind::Error) throw;
    fail(error_text(stop) + " (" + asks + ", one line per locus of the selection chip, " + num(n) +
         " loci: mend the file, or give UseExternalSnpSolutionsYesNo,No)");
  }
}

}  // namespace vx::evaluation
