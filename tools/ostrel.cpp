/*
 * Turns a folder's settings and genotype file into a relationship matrix written back to that
 * folder. run_ostrel drives the steps in order: settings first, because they give the genotype
 * file's name and locus count, then genotypes, allele frequencies, matrix and output. Genotypes
 * are held one individual after another and frequencies one per locus, and the arithmetic indexes
 * both without checks, so the readers enforce the sizes. The order of individuals in the genotype
 * file carries through to the rows and columns of the result. Frequencies come either from the
 * genotypes just read or from a file that one cycle's folder keeps for the others.
 */
#include "tools/ostrel.hpp"

#include <cblas.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "tools/blasbuffer.hpp"
#include "tools/settings.hpp"

namespace vx::tools {

namespace fs = std::filesystem;

namespace {

// Compares only the first word of the value, ignoring case, so "YES 1" matches "yes" while an
// empty value matches nothing.
bool is_word(std::string_view value, std::string_view word) {
  const auto words = split_blanks(value);
  if (words.empty() || words[0].size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(words[0][i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

// What each key may say: the inputs and options this program reads, the two that ask for what it
// builds, and those that ask for what it does not build (which must say No).
enum class Key { Genotypes, Snps, Previous, Cycle, Build, NotBuilt, Ignored };

// The transparent comparator std::less<> lets a string_view be looked up without building a
// string.
const std::map<std::string, Key, std::less<>>& ostrel_keys() {
  static const std::map<std::string, Key, std::less<>> keys = {
      {"GenotypeFile", Key::Genotypes},
      {"PedigreeFile", Key::Ignored},
      {"WeightFile", Key::Ignored},
      {"NumberOfTraits", Key::Ignored},
      {"NumberOfSnp", Key::Snps},
      {"InversionOfG", Key::Ignored},
      {"DiagonalFudgeFactor", Key::Ignored},  // belongs to an inversion, which is not built
      {"MakeG", Key::Build},
      {"MakeGinverse", Key::NotBuilt},
      {"MakeA", Key::NotBuilt},
      {"MakeAinverse", Key::NotBuilt},
      {"MakeH", Key::NotBuilt},
      {"MakeHinverse", Key::NotBuilt},
      {"UseAlleleFreqFromAPreviousSelCycleOnOff", Key::Previous},
      {"UseAlleleFreqFromThisSelCycle", Key::Cycle},
      {"VanRadenGFullMat", Key::Build},
      {"VanRadenGIJA", Key::NotBuilt},
      {"InverseVanRadenGFullMat", Key::NotBuilt},
      {"InverseVanRadenGIJA", Key::NotBuilt},
      {"AmatFullMat", Key::NotBuilt},
      {"AmatIJA", Key::NotBuilt},
      {"InverseAmatFullMat", Key::NotBuilt},
      {"InverseAmatIJA", Key::NotBuilt},
      {"HmatFullMat", Key::NotBuilt},
      {"HmatIJA", Key::NotBuilt},
      {"InverseHmatFullMat", Key::NotBuilt},
      {"InverseHmatIJA", Key::NotBuilt},
  };
  return keys;
}

std::int64_t positive(const LineReader& in, std::string_view key, std::string_view value) {
  const auto v = parse_i64(value);
  if (!v || *v < 1) in.fail(std::string(key) + " must be a whole number of 1 or more, not " + quoted_value(value));
  return *v;
}

// The selection cycle of a folder named "SelectionFolder<s>", if it is one.
std::optional<std::int64_t> folder_cycle(const fs::path& folder) {
  // Resolving the path first gives "." or a link the real folder's name. If that fails the name is
  // empty and no cycle is found.
  std::error_code ec;
  const std::string name = fs::canonical(folder, ec).filename().string();
  constexpr std::string_view stem = "SelectionFolder";
  if (!name.starts_with(stem)) return std::nullopt;
  return parse_i64(std::string_view(name).substr(stem.size()));
}

}  // namespace

OstrelSpec read_ostrel_spec(const fs::path& path) {
  OstrelSpec spec;
  // Settings may come in any order, so what is missing can be judged only after the last line;
  // these flags record what was seen.
  bool genotypes = false, snps = false, makeg = false, fullmat = false;
  read_settings<Key>(path, ostrel_keys(), [&](const LineReader& in, Key kind, std::string_view key,
                                             std::string_view value) {
    switch (kind) {
      case Key::Genotypes:
        if (value.empty() || is_word(value, "none"))
          in.fail("GenotypeFile names no genotype file; this program builds G from genotypes only");
        spec.genotypefile = value;
        genotypes = true;
        break;
      case Key::Snps:
        spec.nsnp = positive(in, key, value);
        snps = true;
        break;
      case Key::Previous:
        if (is_word(value, "on"))
          spec.previousfrequencies = true;
        else if (is_word(value, "off"))
          spec.previousfrequencies = false;
        else
          in.fail(std::string(key) + " must be On or Off, not " + quoted_value(value));
        break;
      // Taken even when previous frequencies are Off; run_ostrel looks at it only when they are
      // On.
      case Key::Cycle: spec.frequencycycle = positive(in, key, value); break;
      case Key::Build:
        // A No is well formed and passes here, but it leaves its flag false, and the check after
        // the last line then stops the run just as if the line were absent.
        if (!is_word(value, "yes") && !is_word(value, "no"))
          in.fail(std::string(key) + " must be Yes or No, not " + quoted_value(value));
        (key == "MakeG" ? makeg : fullmat) = is_word(value, "yes");
        break;
      case Key::NotBuilt:
        // Only a Yes is refused; other values, an empty one included, count as not asking for the
        // matrix.
        if (is_word(value, "yes"))
          in.fail(std::string(key) + " Yes: this program builds the full genomic relationship matrix only");
        break;
      case Key::Ignored: break;
    }
  });
  if (!genotypes) fail(path.string() + ": no GenotypeFile line");
  if (!snps) fail(path.string() + ": no NumberOfSnp line");
  if (!makeg || !fullmat) fail(path.string() + ": MakeG and VanRadenGFullMat must both be Yes: nothing else is built");
  return spec;
}

Genotypes read_genotypes(const fs::path& path, std::int64_t nsnp) {
  Genotypes geno;
  geno.nsnp = nsnp;
  const auto m = static_cast<std::size_t>(nsnp);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A row needs at least 2m + 1 bytes: one for the id, then a blank and a digit per locus. The
  // quotient therefore bounds the rows of a well-formed file, with one row added to spare. For
  // 1,000 loci and a file of 2,011,000 bytes that is 1,004 + 1 rows, or 1,005,000 codes. The cap
  // of 2^34 bytes limits what a huge file can claim up front; beyond it, or when the size is
  // unknown, the vector grows as needed.
  if (!ec) geno.codes.reserve(std::min<std::uintmax_t>(size / (2 * m + 1) * m + m, std::uintmax_t{1} << 34));
  LineReader in(path);
  while (in.next()) {
    if (in.blank()) continue;
    const std::string_view line = in.line();
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    geno.ids.emplace_back(line.substr(i, j - i));
    std::size_t count = 0;
    for (std::size_t k = j; k < line.size(); ++k) {
      const char c = line[k];
      if (c == ' ' || c == '\t') continue;
      // A code must stand alone between blanks, so "12" or "0.5" is refused instead of being read
      // as several codes.
      const bool single = k + 1 == line.size() || line[k + 1] == ' ' || line[k + 1] == '\t';
      if (c < '0' || c > '2' || !single) {
        std::size_t e = k;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
        in.fail("genotype code " + quoted_value(line.substr(k, e - k)) + " of " + geno.ids.back() +
                " is not 0, 1 or 2");
      }
      // Surplus codes are counted but not stored, so the message below can give the row's true
      // length.
      if (count < m) geno.codes.push_back(static_cast<std::uint8_t>(c - '0'));
      ++count;
    }
    // Keeps codes at exactly ids.size() x nsnp, the size allele_frequencies and vanraden index by.
    if (count != m)
      in.fail("the row of " + geno.ids.back() + " holds " + std::to_string(count) + " codes; NumberOfSnp is " +
              std::to_string(nsnp));
  }
  // With no individuals, the frequencies and the block size in vanraden would both divide by zero.
  if (geno.ids.empty()) fail(path.string() + ": no genotype rows");
  return geno;
}

std::vector<double> allele_frequencies(const Genotypes& geno) {
  const auto m = static_cast<std::size_t>(geno.nsnp);
  std::vector<std::int64_t> sums(m, 0);
  // Walks the codes in memory order, adding each row to all loci at once; the integer sums are
  // exact.
  for (std::size_t r = 0; r < geno.ids.size(); ++r) {
    const std::uint8_t* row = geno.codes.data() + r * m;
    for (std::size_t j = 0; j < m; ++j) sums[j] += row[j];
  }
  std::vector<double> p(m);
  // Each individual carries two alleles per locus: codes 0, 1, 2, 1 sum to 4 over 8 alleles, a
  // frequency of 0.5.
  const double twon = 2.0 * static_cast<double>(geno.n());
  for (std::size_t j = 0; j < m; ++j) p[j] = static_cast<double>(sums[j]) / twon;
  return p;
}

void write_frequencies(const fs::path& path, std::span<const double> p) {
  // run_ostrel takes an existing file as the settled base, so a half-written one must not appear
  // under this name.
  TextOut out(path, TextOut::Mode::Atomic);
  out.i(static_cast<std::int64_t>(p.size())).nl();
  for (const double v : p) out.a(fmt::shortest(v)).nl();
  out.close();
}

std::vector<double> read_frequencies(const fs::path& path, std::int64_t nsnp) {
  LineReader in(path);
  in.next_record("the number of loci");
  Fields head(in);
  const std::int64_t count = head.i64("the number of loci");
  if (count != nsnp)
    in.fail("the kept allele frequencies are of " + std::to_string(count) + " loci; this genotype file has " +
            std::to_string(nsnp));
  std::vector<double> p;
  p.reserve(static_cast<std::size_t>(nsnp));
  // Stops after nsnp values; lines beyond them are not read.
  while (static_cast<std::int64_t>(p.size()) < nsnp) {
    in.next_record("an allele frequency");
    Fields f(in);
    const double v = f.f64("the allele frequency");
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(v >= 0.0 && v <= 1.0)) in.fail("an allele frequency must lie in 0..1");
    p.push_back(v);
  }
  return p;
}

// Two individuals with codes 0 and 2 at a single locus with p = 0.5 centre to -1 and 1. The
// divisor is 2 x 0.25 = 0.5, so the diagonal is 2 and the off-diagonal -2. The caller must supply
// one frequency per locus.
std::vector<double> vanraden(const Genotypes& geno, std::span<const double> p) {
  const auto n = static_cast<std::size_t>(geno.n());
  const auto m = static_cast<std::size_t>(geno.nsnp);
  double denom = 0.0;
  for (const double v : p) denom += v * (1.0 - v);
  denom *= 2.0;
  if (!(denom > 0.0)) fail("every locus is fixed (2 Σ p(1-p) = 0): no genomic relationship can be formed");

  // Loci in blocks of some 32 MB of centred values, each block a rank-k update of the lower
  // triangle; blocks in a fixed order, so the sum is the same whatever the thread count.
  const std::size_t block = std::max<std::size_t>(1, std::min<std::size_t>(m, (std::size_t{4} << 20) / n));
  // For 2,000 individuals a block is 4,194,304 / 2,000 = 2,097 loci. Above 4,194,304 individuals
  // the quotient is 0, and the lower bound of 1 keeps the block loop advancing.
  std::vector<double> z(n * block);
  std::vector<double> g(n * n, 0.0);
  std::vector<double> twop(m);
  for (std::size_t j = 0; j < m; ++j) twop[j] = 2.0 * p[j];
  for (std::size_t j0 = 0; j0 < m; j0 += block) {
    // The last block may be narrower; its columns still start n apart, so the leading dimension
    // stays n.
    const std::size_t b = std::min(block, m - j0);
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint8_t* row = geno.codes.data() + r * m + j0;
      // Codes lie by individual but z by locus: individual r at the block's locus k is at r + n k,
      // the column-major layout the call below is told to expect.
      for (std::size_t k = 0; k < b; ++k) z[r + n * k] = static_cast<double>(row[k]) - twop[j0 + k];
    }
    // The second factor of 1.0 adds each block to what g already holds, which is why g must start
    // at zero. Entries above the diagonal stay zero until the mirroring.
    cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(b), 1.0,
                z.data(), static_cast<blasint>(n), 1.0, g.data(), static_cast<blasint>(n));
  }
  // Column-major lower triangle: element (i, j), i >= j, at i + n j. Scaled, and mirrored so that
  // row i is contiguous and both halves hold the same bits.
  constexpr std::size_t tile = 64;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = j; i < n; ++i) g[i + n * j] /= denom;
  // Copies the lower triangle upward in 64 x 64 tiles, which keeps the strided side of the copy
  // within a small stretch of memory. Starting at j + 1 skips the diagonal. It must follow the
  // scaling, which touches the lower half only.
  for (std::size_t jb = 0; jb < n; jb += tile)
    for (std::size_t ib = jb; ib < n; ib += tile)
      for (std::size_t j = jb; j < std::min(n, jb + tile); ++j)
        for (std::size_t i = std::max(ib, j + 1); i < std::min(n, ib + tile); ++i) g[j + n * i] = g[i + n * j];
  return g;
}

void write_matrix(const fs::path& path, const std::vector<std::string>& ids, std::span<const double> g) {
  const std::size_t n = ids.size();
  TextOut out(path, TextOut::Mode::Atomic);
  std::string line;
  // The shortest form of a double needs at most 24 characters, so the conversion always fits.
  char buf[32];
  for (std::size_t i = 0; i < n; ++i) {
    line.assign(ids[i]);
    for (std::size_t j = 0; j < n; ++j) {
      line += ' ';
      // Indexed by row, although vanraden filled g by column; the two agree because the matrix is
      // mirrored.
      const auto r = std::to_chars(buf, buf + sizeof buf, g[i * n + j]);
      line.append(buf, r.ptr);
    }
    out.a(line).nl();
  }
  out.close();
}

void run_ostrel(const fs::path& folder) {
  const fs::path matrix = folder / ostrel_matrix_file;
  // A matrix left by an earlier run must not outlive a failure of this one.
  if (!fsx::remove_file(matrix)) fail("cannot remove the earlier " + matrix.string());
  hold_blas_buffer();
  const OstrelSpec spec = read_ostrel_spec(folder / ostrel_spec_file);
  say("Ostrel: reading " + spec.genotypefile);
  const Genotypes geno = read_genotypes(folder / spec.genotypefile, spec.nsnp);
  std::vector<double> p;
  if (spec.previousfrequencies) {
    const fs::path kept =
        folder / ".." / ("SelectionFolder" + std::to_string(spec.frequencycycle)) / ostrel_frequency_file;
    // A kept file is preferred even in the base cycle's own folder, so a repeated run there reuses
    // the first run's frequencies instead of computing new ones.
    const auto here = folder_cycle(folder);
    if (fs::exists(kept)) {
      p = read_frequencies(kept, spec.nsnp);
      say("Ostrel: allele frequencies of selection cycle " + std::to_string(spec.frequencycycle));
    } else if (here && *here == spec.frequencycycle) {
      // Reached only in the folder named for the base cycle, where this folder's file and the kept
      // path are the same place. Any other folder stops instead, since its own genotypes would
      // give a different base.
      p = allele_frequencies(geno);
      write_frequencies(folder / ostrel_frequency_file, p);
      say("Ostrel: allele frequencies of this cycle kept for later cycles");
    } else {
      fail("the allele frequencies of selection cycle " + std::to_string(spec.frequencycycle) + " (" + kept.string() +
           ") are missing: they are kept by the first run with UseAlleleFreqFromAPreviousSelCycleOnOff On there");
    }
  } else {
    p = allele_frequencies(geno);
  }
  say("Ostrel: " + std::to_string(geno.n()) + " individuals, " + std::to_string(spec.nsnp) + " loci");
  // Either source has given p one value per locus: computed from these genotypes, or read with its
  // count checked against NumberOfSnp.
  const std::vector<double> g = vanraden(geno, p);
  write_matrix(matrix, geno.ids, g);
  say("Ostrel: " + std::string(ostrel_matrix_file) + " written");
}

}  // namespace vx::tools
