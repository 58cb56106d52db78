// Training results applied to the candidates without a prediction run: their genotypes scaled as
// the genomic prediction program scales its own, times the stored SNP solutions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace vx::evaluation {

namespace {

namespace fs = std::filesystem;

std::string num(std::int64_t v) { return std::to_string(v); }

// The second item of each record of a file of index-value records (the index is not used), exactly
// `count` of them; `what` names them in errors.
std::vector<double> secondcolumn(const fs::path& path, std::int64_t count, std::string_view what) {
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(count));
  LineReader in(path);
  while (in.next()) {
    if (in.blank()) continue;
    if (static_cast<std::int64_t>(v.size()) == count)
      in.fail("more " + std::string(what) + " than the " + num(count) + " expected");
    Fields f(in);
    f.i64("the index");
    v.push_back(f.f64(what));
  }
  if (static_cast<std::int64_t>(v.size()) < count)
    fail(path.string() + ": " + num(static_cast<std::int64_t>(v.size())) + " " + std::string(what) + " for the " +
         num(count) + " expected");
  return v;
}

// Per locus: the flag (1 = segregating) and, for a flagged locus, its training frequency.
struct Locus {
  bool used = false;
  float twop = 0.0F;
  float d = 1.0F;
  // The texts of the scaled codes 0, 1 and 2 and of a missing code (F40.30), formed once, and
  // the scaled values they show.
  std::array<std::array<char, 40>, 4> text{};
  std::array<float, 4> value{};
};

float scaled(const Locus& l, float x) {
  if (!l.used) return 0.0F;
  if (x < -0.1F || x > 2.1F) x = l.twop;
  return (x - l.twop) / l.d;
}

std::vector<Locus> loci(const core::Global& g, const fs::path& folder, std::int64_t t) {
  const std::int64_t n = g.nsnpforsel;
  std::vector<Locus> out(static_cast<std::size_t>(n));
  const fs::path flags = folder / traitfilename("FixedSnp", g.ntraits, t);
  {
    LineReader in(flags);
    std::int64_t j = 0;
    while (j < n && in.next()) {
      if (in.blank()) continue;
      Fields f(in);
      ++j;
      out[static_cast<std::size_t>(j - 1)].used = f.i64("the flag of locus " + num(j)) == 1;
    }
    if (j < n) fail(flags.string() + ": " + num(j) + " flags for the " + num(n) + " loci of the selection chip");
  }
  std::int64_t nflagged = 0;
  for (const Locus& l : out) nflagged += l.used ? 1 : 0;
  // The k-th frequency belongs to the k-th flagged locus.
  const fs::path freqfile = folder / traitfilename("AlleleFreqTrain", g.ntraits, t);
  LineReader in(freqfile);
  std::int64_t k = 0;
  for (Locus& l : out) {
    if (!l.used) continue;
    do {
      if (!in.next())
        fail(freqfile.string() + ": " + num(k) + " frequencies for the " + num(nflagged) + " loci flagged 1 in " +
             flags.filename().string());
    } while (in.blank());
    ++k;
    Fields f(in);
    f.i64("the locus number");
    const float p = f.f32("the allele frequency");
    if (!(p >= 0.0F && p <= 1.0F)) in.fail("the allele frequency " + fmt::shortest(p) + " lies outside 0..1");
    l.twop = p + p;
    const float v = 2.0F * (1.0F - p) * p + 0.00001F;
    l.d = std::sqrt(v);
  }
  while (in.next())
    if (!in.blank()) in.fail("more frequencies than the " + num(nflagged) + " loci flagged 1 in " + flags.filename().string());
  // Every code outside -0.1..2.1 is missing and scales as 9 does. A missing code and every code of
  // a locus not flagged scale to 0, whose text is formed once.
  std::string text, zero;
  fmt::put_f(zero, 0.0, 40, 30);
  for (Locus& l : out)
    for (std::size_t x = 0; x < 4; ++x) {
      l.value[x] = scaled(l, x < 3 ? static_cast<float>(x) : 9.0F);
      if (l.value[x] == 0.0F && !std::signbit(l.value[x])) {
        std::memcpy(l.text[x].data(), zero.data(), 40);
        continue;
      }
      text.clear();
      fmt::put_f(text, static_cast<double>(l.value[x]), 40, 30);
      std::memcpy(l.text[x].data(), text.data(), 40);
    }
  return out;
}

// A genotype code of the test file: one character "0".."2" is the common case.
float code(std::string_view w, LineReader& in, std::int64_t j) {
  if (w.size() == 1 && w[0] >= '0' && w[0] <= '9') return static_cast<float>(w[0] - '0');
  const auto v = parse_f32(w);
  if (!v) in.fail("the genotype of locus " + num(j) + " is not a number: '" + std::string(w) + "'");
  return *v;
}

}  // namespace

std::vector<double> scaledtestebv(const core::Global& g, const core::GlobalSelection& sel,
                                  std::int64_t selectioncycle, std::int64_t selectedtrait, std::int64_t runid,
                                  const fs::path& root) {
  const std::int64_t t = selectedtrait;
  const std::int64_t n = g.nsnpforsel;
  const std::int64_t m = g.ntestindiv;
  const bool recomb = runid == 2;
  const fs::path folder = core::files::selectionfolder(selectioncycle, root);
  const std::string h = num(g.tmpchip);

  // The training phenotypes are only counted: solutions fitted on fewer than two say nothing.
  const fs::path phen = folder / (recomb ? std::string("SelectionPhenRecombTrain.txt")
                                         : traitfilename("SelectionPhenTrain", g.ntraits, t));
  {
    LineReader in(phen);
    std::int64_t count = 0;
    while (in.next())
      if (!in.blank()) ++count;
    if (count < 2) stop_code(140001, {"ERROR: " + phen.string() + " holds fewer than two training phenotypes"});
  }

  const std::vector<Locus> locus = loci(g, folder, t);
  const fs::path solfile =
      folder / (recomb ? std::string("SnpSolutionsRecomb.txt") : traitfilename("SnpSolutions", g.ntraits, t));
  // Solutions of another chip would be paired with the wrong loci.
  const std::vector<double> sol = secondcolumn(solfile, n, "SNP solutions");

  const fs::path testfile = folder / ("TmpChip" + h + "GenotypeTest.txt");
  LineReader in(testfile);
  TextOut out(folder / ("TmpChip" + h + "GenotypeTestScaled" + (recomb ? "Recomb" : "") + ".txt"),
              TextOut::Mode::Atomic);
  // Some 40 bytes a value, and nothing reads it again: it is sent to the disk as it is written
  // instead of filling the cache.
  out.write_behind();
  TextOut ebvout(folder / (recomb ? "EbvRecomb.txt" : "Ebv.txt"), TextOut::Mode::Atomic);
  std::vector<double> ebv(static_cast<std::size_t>(m), 0.0);
  // A row: the id in 20 columns, 40 per locus (the texts are copied whole, a fixed 40 bytes).
  std::string row(20 + 40 * static_cast<std::size_t>(n), ' ');
  std::string value, id20;
  std::vector<std::string_view> w;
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
    const auto put = [&](char* field, const Locus& l, std::size_t c, std::int64_t j) {
      std::memcpy(field, l.text[c].data(), 40);
      sum += static_cast<double>(l.value[c]) * sol[static_cast<std::size_t>(j - 1)];
    };
    bool done = false;
    if (line.size() == 20 + 2 * static_cast<std::size_t>(n)) {
      id = parse_i64(trim(line.substr(0, 20)));
      if (id && *id == want) {
        done = true;
        char* field = row.data() + 20;
        for (std::int64_t j = 1; j <= n && done; ++j, field += 40) {
          const char blank = line[static_cast<std::size_t>(18 + 2 * j)], digit = line[static_cast<std::size_t>(19 + 2 * j)];
          done = blank == ' ' && digit >= '0' && digit <= '9';
          // A code of one digit: 0, 1, 2, or missing.
          if (done) put(field, locus[static_cast<std::size_t>(j - 1)], static_cast<std::size_t>(std::min(digit - '0', 3)), j);
        }
      }
    }
    if (!done) {
      w = split_blanks(line);
      if (static_cast<std::int64_t>(w.size()) != n + 1)
        in.fail(num(static_cast<std::int64_t>(w.size()) - 1) + " genotypes for the " + num(n) + " loci of the chip");
      id = parse_i64(w[0]);
      if (!id || *id != want) in.fail("'" + std::string(w[0]) + "' where candidate " + num(want) + " belongs");
      sum = 0.0;
      char* field = row.data() + 20;
      for (std::int64_t j = 1; j <= n; ++j, field += 40) {
        const Locus& l = locus[static_cast<std::size_t>(j - 1)];
        const std::string_view word = w[static_cast<std::size_t>(j)];
        if (word.size() == 1 && word[0] >= '0' && word[0] <= '9') {
          put(field, l, static_cast<std::size_t>(std::min(word[0] - '0', 3)), j);
        } else {
          const float z = scaled(l, code(word, in, j));
          value.clear();
          fmt::put_f(value, static_cast<double>(z), 40, 30);
          std::memcpy(field, value.data(), 40);
          sum += static_cast<double>(z) * sol[static_cast<std::size_t>(j - 1)];
        }
      }
    }
    id20.clear();
    fmt::put_i(id20, *id, 20);
    std::memcpy(row.data(), id20.data(), 20);
    out.a(row).nl();
    ebv[static_cast<std::size_t>(k - 1)] = sum;
    ebvout.i(*id, 20).f(sum, 20, 10).nl();
  }
  out.close();
  ebvout.close();
  return ebv;
}

}  // namespace vx::evaluation
