#include "quenrathp/data.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/params.hpp"
#include "quenrathp/program.hpp"
#include "quenrathp/screen.hpp"

namespace vx::quenrathp {

namespace {

// The records of the data file, one per line.
struct Records {
  std::int32_t n = 0;
  std::vector<std::int64_t> line;                // line number of each record
  std::vector<std::array<std::int32_t, 3>> ped;  // animal, sire, dam
  Array2<std::int32_t> cls;                      // (record, class column): text columns, then integer ones
  Array2<double> real;                           // (record, real column)
  Array2<std::string> text;                      // (record, text column)
};

// Genotypes of the genotype file, one line per animal.
struct Genotypes {
  std::vector<std::int32_t> ids;
  std::vector<std::int64_t> line;
  std::vector<std::array<std::int32_t, 2>> breeds;
  // The covariates of each line, nsnp * nbreed per row: held row by row, so that the matrix is
  // never copied whole and no growing block is reallocated while the file is read.
  std::vector<std::vector<double>> rows;
  std::unordered_map<std::int32_t, std::int32_t> row_of;
};

struct ColumnIndex {
  std::vector<std::size_t> text, integer, real;  // positions in the column table
  std::int32_t text_count() const { return static_cast<std::int32_t>(text.size()); }
  // Class columns: the text columns, then the integer ones.
  std::int32_t class_count() const { return static_cast<std::int32_t>(text.size() + integer.size()); }
  std::int32_t real_count() const { return static_cast<std::int32_t>(real.size()); }
};

ColumnIndex index_columns(const ModelSpec& ms) {
  ColumnIndex ci;
  for (std::size_t i = 0; i < ms.columns.size(); ++i) {
    const auto& c = ms.columns[i].code;
    if (c == "!A") ci.text.push_back(i);
    if (c == "!I") ci.integer.push_back(i);
    if (c == "!R") ci.real.push_back(i);
  }
  return ci;
}

// Value k of a data or genotype line, a real within kMaxMagnitude.
double read_real(const DataReader& in, const DataLine& line, std::size_t k, const std::string& what) {
  const double v = line.real(k);
  if (!(std::fabs(v) <= kMaxMagnitude))
    in.fail(what + ": " + fmt::shortest(v) + " is beyond the largest magnitude taken, " + fmt::shortest(kMaxMagnitude));
  return v;
}

}  // namespace

void sized(std::string_view what, std::uint64_t bytes, const std::function<void()>& acquire) {
  try {
    acquire();
  } catch (const std::bad_alloc&) {
    fail("out of memory: " + std::string(what) + " ask for " + std::to_string(bytes) + " bytes");
  } catch (const std::length_error&) {
    fail("out of memory: " + std::string(what) + " ask for " + std::to_string(bytes) + " bytes");
  }
}

namespace {

Records read_records(const State& st, const ColumnIndex& ci, const std::filesystem::path& path) {
  const std::int32_t na = static_cast<std::int32_t>(ci.text.size());
  const std::int32_t ni = static_cast<std::int32_t>(ci.integer.size());
  const std::int32_t nr = static_cast<std::int32_t>(ci.real.size());
  Records r;
  std::vector<std::string> texts;
  std::vector<std::int32_t> ints;
  std::vector<double> reals;
  DataReader in(DataFile::ModelData, path);
  GivenIds given(in);
  // After the three !P columns, the !A, !I and !R columns in that order, as the column lines give
  // them.
  const MoreValues columns[] = {{static_cast<std::size_t>(na), ValueType::Word},
                                {static_cast<std::size_t>(ni), ValueType::Integer},
                                {static_cast<std::size_t>(nr), ValueType::Real}};
  const std::string given_by = "the column lines of " + st.ms.paramfile.filename().string();
  DataLine line;
  while (in.next_record()) {
    if (static_cast<std::int64_t>(r.ped.size()) == kMaxRecords) {
      in.fail("more than " + std::to_string(kMaxRecords) +
              " records: the recoded pedigree numbers its entries in 32 bits, and each record may add two "
              "phantom parents");
    }
    line.read(in, columns, given_by);
    std::array<std::int32_t, 3> p{};
    for (std::size_t k = 0; k < 3; ++k) p[k] = line.integer32(k + 1);
    given.give(p[0]);
    r.ped.push_back(p);
    std::size_t k = 4;
    for (std::int32_t j = 0; j < na; ++j) texts.emplace_back(line.text(k++));
    for (std::int32_t j = 0; j < ni; ++j) ints.push_back(line.integer32(k++));
    for (std::int32_t j = 0; j < nr; ++j)
      reals.push_back(read_real(in, line, k++, st.ms.columns[ci.real[static_cast<std::size_t>(j)]].name));
    r.line.push_back(in.line_no());
  }
  r.n = static_cast<std::int32_t>(r.ped.size());
  r.cls.assign(1, r.n, 1, na + ni, 0);
  r.real.assign(1, r.n, 1, nr, 0.0);
  r.text.assign(1, r.n, 1, na);
  for (std::int32_t i = 1; i <= r.n; ++i) {
    for (std::int32_t j = 1; j <= na; ++j)
      r.text(i, j) = std::move(texts[static_cast<std::size_t>((i - 1) * na + (j - 1))]);
    for (std::int32_t j = 1; j <= ni; ++j) r.cls(i, na + j) = ints[static_cast<std::size_t>((i - 1) * ni + (j - 1))];
    for (std::int32_t j = 1; j <= nr; ++j) r.real(i, j) = reals[static_cast<std::size_t>((i - 1) * nr + (j - 1))];
  }
  return r;
}

// The genotype file: the animal id, with several breeds the breeds of origin of the first and the
// second alleles, then the covariates (XmatFormat) or two allele codes per SNP.
Genotypes read_genotypes(const State& st, const Records& rec) {
  const auto& gg = st.gg;
  const auto& ms = st.ms;
  const std::filesystem::path path = st.dir / ms.genofile;
  const std::string paramfile = ms.paramfile.string();
  if (ms.genoformat == kUnknown) {
    fail_at(paramfile, ms.files_line,
            "the genotype format must be XmatFormat, OrderedAlleleFormatA or OrderedAlleleFormatB");
  }
  if (gg.nbreed > 1 && ms.genoformat == 1) {
    say("Error Genotype format is incorrect");
    fail_at(paramfile, ms.files_line, "XmatFormat holds one breed; use OrderedAlleleFormatA or B");
  }
  const std::int32_t nsnp = ms.numbersnp;
  const std::int64_t ncol = static_cast<std::int64_t>(nsnp) * gg.nbreed;
  // The values every line holds: the id, with several breeds the two breeds of origin, then one
  // covariate per SNP and breed, or two allele codes per SNP.
  const std::int64_t width = 1 + (gg.nbreed > 1 ? 2 : 0) + (ms.genoformat == 1 ? ncol : 2 * static_cast<std::int64_t>(nsnp));
  Genotypes g;
  DataReader in(DataFile::ModelGenotypes, path);
  GivenIds given(in);
  // After the id: with several breeds the two breeds of origin, then a covariate per SNP and breed
  // or two allele codes per SNP.
  const MoreValues genotypes[] = {
      {gg.nbreed > 1 ? std::size_t{2} : std::size_t{0}, ValueType::Integer},
      {static_cast<std::size_t>(width - 1 - (gg.nbreed > 1 ? 2 : 0)),
       ms.genoformat == 1 ? ValueType::Real : ValueType::Integer}};
  // A line of another count of values stops before any row is sized by NumberSnp.
  const std::string given_by = std::string(gg.nbreed > 1 ? "the breeds and " : "") + "NumberSnp (" + paramfile +
                               ", line " + std::to_string(ms.numbersnp_line) + ")";
  DataLine line;
  while (in.next_record()) {
    line.read(in, genotypes, given_by);
    const std::int32_t id = line.integer32(1);
    if (id <= gg.ngroups || id < 1) {
      in.fail("animal " + std::to_string(id) + " is not an animal of the data file " + ms.datafile);
    }
    // Every genotype line belongs to a record: an id that none has is a slip (a mistyped id leaves
    // its animal's record without genotypes as well).
    if (id > rec.n) {
      in.fail("animal " + std::to_string(id) + " is in no record of the data file " + ms.datafile + ", which holds animals 1 to " +
              std::to_string(rec.n));
    }
    given.give(id);
    const auto row = static_cast<std::int32_t>(g.ids.size());
    g.row_of.emplace(id, row);
    std::size_t k = 2;
    std::array<std::int32_t, 2> b{1, 1};
    if (gg.nbreed > 1) {
      b[0] = line.integer32(k++);
      b[1] = line.integer32(k++);
      for (auto x : b) {
        if (x < 1 || x > gg.nbreed) in.fail("breed " + std::to_string(x) + " is outside 1.." + std::to_string(gg.nbreed));
      }
    }
    std::vector<double> vals;
    sized("the covariates of genotype line " + std::to_string(in.line_no()) + " over NumberSnp = " +
              std::to_string(nsnp) + (gg.nbreed > 1 ? " SNPs and " + std::to_string(gg.nbreed) + " breeds" : " SNPs"),
          static_cast<std::uint64_t>(ncol) * sizeof(double), [&] { vals.assign(static_cast<std::size_t>(ncol), 0.0); });
    const std::size_t base = 0;
    if (ms.genoformat == 1) {
      for (std::int64_t c = 0; c < ncol; ++c) vals[base + static_cast<std::size_t>(c)] = read_real(in, line, k++, "a SNP covariate");
    } else {
      // The frequencies count the alleles coded 1 among all alleles: any other code would give a
      // frequency outside 0..1.
      auto allele = [&]() {
        const std::int64_t a = line.integer(k++);
        if (a != 0 && a != 1) in.fail("allele code " + std::to_string(a) + " is neither 0 nor 1");
        return static_cast<std::int32_t>(a);
      };
      for (std::int32_t j = 0; j < nsnp; ++j) {
        const std::int32_t a1 = allele();
        const std::int32_t a2 = allele();
        vals[base + static_cast<std::size_t>((b[0] - 1) * nsnp + j)] += a1;
        vals[base + static_cast<std::size_t>((b[1] - 1) * nsnp + j)] += a2;
      }
      // Format B centres the allele counts: alleles 0/1 give -1, 0, 1.
      if (ms.genoformat == 3) {
        for (std::int64_t c = 0; c < ncol; ++c) vals[base + static_cast<std::size_t>(c)] -= 1.0;
      }
    }
    g.ids.push_back(id);
    g.line.push_back(in.line_no());
    g.breeds.push_back(b);
    g.rows.push_back(std::move(vals));
  }
  return g;
}

// Positions (1-based, within the class columns) of the class column named `name`; the last one
// of that name counts.
std::int32_t find_class(const ModelSpec& ms, const ColumnIndex& ci, const std::string& name) {
  std::int32_t found = 0;
  for (std::size_t j = 0; j < ci.text.size(); ++j) {
    if (ms.columns[ci.text[j]].name == name) found = static_cast<std::int32_t>(j + 1);
  }
  for (std::size_t j = 0; j < ci.integer.size(); ++j) {
    if (ms.columns[ci.integer[j]].name == name) found = static_cast<std::int32_t>(ci.text.size() + j + 1);
  }
  return found;
}

std::int32_t find_real(const ModelSpec& ms, const ColumnIndex& ci, const std::string& name) {
  std::int32_t found = 0;
  for (std::size_t j = 0; j < ci.real.size(); ++j) {
    if (ms.columns[ci.real[j]].name == name) found = static_cast<std::int32_t>(j + 1);
  }
  return found;
}

}  // namespace

std::vector<std::int32_t> parse_out_alpha(const std::vector<std::string>& texts, const std::string& missingtext,
                                        std::int32_t missingcode) {
  std::unordered_map<std::string, std::int32_t> level;
  std::vector<std::int32_t> codes(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == missingtext) {
      codes[i] = missingcode;
      continue;
    }
    const auto it = level.emplace(texts[i], static_cast<std::int32_t>(level.size() + 1)).first;
    codes[i] = it->second;
  }
  return codes;
}

Moments moment(std::span<const double> data) {
  const auto n = static_cast<std::int64_t>(data.size());
  if (n < 2) fail("n must be at least 2 in moment: " + std::to_string(n) + " value(s)");
  Moments m;
  double s = 0.0;
  for (double x : data) s += x;
  m.ave = s / static_cast<double>(n);
  double ep = 0.0, ss = 0.0;
  for (double x : data) {
    const double d = x - m.ave;
    ep += d;
    ss += d * d;
  }
  return finish_moments(m.ave, ep, ss, n);
}

Moments finish_moments(double ave, double ep, double ss, std::int64_t n) {
  Moments m;
  m.ave = ave;
  if (n > 1) {
    m.var = (ss - ep * ep / static_cast<double>(n)) / static_cast<double>(n - 1);
    m.sdev = std::sqrt(m.var);
  }
  return m;
}

namespace {

// The missing-value code of the parameter file: a real datum within its band is missing, an integer
// datum or a level code is missing when it equals the code truncated.
struct Missing {
  double real = 0.0;
  std::int32_t integer = 0;
};

// Where the parser's messages point: the data file and the parameter file.
struct Sources {
  std::string datafile;
  std::string paramfile;
};

// The pedigree must follow the layout the recoding relies on: record x holds animal x (the first
// ngroups records are the genetic groups), and every parent is a group, unknown, or an animal
// listed before its offspring, so that one pass in entry order meets parents first.
void check_pedigree_order(const Records& rec, std::int32_t ng, std::int64_t group_line, const Sources& src) {
  if (rec.n < ng) {
    fail_at(src.paramfile, group_line,
            std::to_string(ng) + " genetic groups, but " + src.datafile + " holds " + std::to_string(rec.n) +
                " records; its first " + std::to_string(ng) + " records must be the genetic groups");
  }
  for (std::int32_t i = 1; i <= rec.n; ++i) {
    const auto& p = rec.ped[static_cast<std::size_t>(i - 1)];
    const std::int64_t ln = rec.line[static_cast<std::size_t>(i - 1)];
    if (p[0] != i) {
      fail_at(src.datafile, ln, "animal id " + std::to_string(p[0]) + " on record " + std::to_string(i) +
                                    "; animals must be numbered 1, 2, 3, ... in record order (each id once)");
    }
    for (std::size_t k = 1; k <= 2; ++k) {
      const char* who = k == 1 ? "sire" : "dam";
      if (p[k] < 0 || p[k] > rec.n) {
        fail_at(src.datafile, ln, std::string(who) + " " + std::to_string(p[k]) + " of animal " +
                                      std::to_string(p[0]) + " is not in the pedigree");
      }
      if (p[k] > ng && p[k] >= p[0]) {
        fail_at(src.datafile, ln, std::string(who) + " " + std::to_string(p[k]) + " of animal " +
                                      std::to_string(p[0]) + " must be listed before its offspring");
      }
    }
  }
}

// Text columns become level codes; the texts are not kept.
void code_text_columns(Records& rec, std::int32_t na, const std::string& missingtext, std::int32_t imiss) {
  for (std::int32_t j = 1; j <= na; ++j) {
    std::vector<std::string> col(static_cast<std::size_t>(rec.n));
    for (std::int32_t i = 1; i <= rec.n; ++i) col[static_cast<std::size_t>(i - 1)] = rec.text(i, j);
    const auto codes = parse_out_alpha(col, missingtext, imiss);
    for (std::int32_t i = 1; i <= rec.n; ++i) rec.cls(i, j) = codes[static_cast<std::size_t>(i - 1)];
  }
  rec.text.clear();
}

// A record left without data: every class and real becomes missing, the animal stays in the
// pedigree.
void blank_record(Records& rec, std::int32_t i, const ColumnIndex& ci, const Missing& miss) {
  for (std::int32_t j = 1; j <= ci.class_count(); ++j) rec.cls(i, j) = miss.integer;
  for (std::int32_t j = 1; j <= ci.real_count(); ++j) rec.real(i, j) = miss.real;
}

// SNP analyses use only animals with genotypes: the others stay in the pedigree without records.
// Records with a phenotype that are left out so are counted on the screen, with their first ids.
Genotypes read_genotypes_of_records(const State& st, Records& rec, const ColumnIndex& ci, std::int32_t ycol,
                                    const Missing& miss) {
  Genotypes geno = read_genotypes(st, rec);
  std::vector<std::int32_t> left_out;
  for (std::int32_t i = 1; i <= rec.n; ++i) {
    if (geno.row_of.contains(rec.ped[static_cast<std::size_t>(i - 1)][0])) continue;
    if (i > st.gg.ngroups && has_phenotype(rec.real(i, ycol), miss.real)) left_out.push_back(i);
    blank_record(rec, i, ci, miss);
  }
  if (!left_out.empty()) {
    constexpr std::size_t kShown = 10;
    std::string ids;
    for (std::size_t k = 0; k < std::min(kShown, left_out.size()); ++k) ids += (k > 0 ? ", " : "") + std::to_string(left_out[k]);
    if (left_out.size() > kShown) ids += ", ...";
    say("NOTE: " + std::to_string(left_out.size()) + " record(s) of " + st.ms.datafile + " with a phenotype have no line in " +
        st.ms.genofile + " and are left out of the analysis (the animals stay in the pedigree): animal(s) " + ids);
  }
  return geno;
}

// The records with a phenotype in the response column `ycol` (1 at their number); the others, and
// the genetic groups, are left without data.
std::vector<char> mark_phenotypes(Records& rec, std::int32_t ycol, std::int32_t ng, const ColumnIndex& ci,
                                  const Missing& miss, const std::string& datafile) {
  std::vector<char> phen(static_cast<std::size_t>(rec.n) + 1, 0);
  for (std::int32_t i = 1; i <= rec.n; ++i) {
    if (has_phenotype(rec.real(i, ycol), miss.real) && i <= ng) {
      // A group is not an animal: its row carries no observation into the equations.
      say("WARNING: the phenotype of genetic group " + std::to_string(i) + " (" + datafile + ", line " +
          std::to_string(rec.line[static_cast<std::size_t>(i - 1)]) + ") is ignored");
      blank_record(rec, i, ci, miss);
    }
    if (!has_phenotype(rec.real(i, ycol), miss.real)) {
      blank_record(rec, i, ci, miss);
    } else {
      phen[static_cast<std::size_t>(i)] = 1;
    }
  }
  return phen;
}

// The recoded pedigree: entries 1..ng are the groups, then the phantom parents, then the animals
// of the data file; each entry's sire and dam (0..nanis).
struct Recoded {
  std::int32_t nph = 0;
  std::int32_t nanis = 0;
  std::vector<std::int32_t> sire, dam;
};

// Phantom parents: an unknown parent of an animal with one known parent, and both unknown parents
// of an animal with a record, become base entries, so that every animal with a record has two
// parents in the pedigree. An animal whose two unknown parents belong to different groups gets
// them too: as a base entry its prior could be centred on one group only, while its expected
// value is the mean of both groups. Fills `indexped` (entry number, data-file id).
Recoded recode_pedigree(const Records& rec, std::span<const char> phen, std::int32_t ng,
                        Array2<std::int32_t>& indexped) {
  std::int32_t nphsire = 0, nphdam = 0, nphboth = 0;
  std::vector<char> marked(static_cast<std::size_t>(rec.n) + 1, 0);
  for (std::int32_t i = 1; i <= rec.n; ++i) {
    const auto& p = rec.ped[static_cast<std::size_t>(i - 1)];
    if (p[1] <= ng && p[2] > ng) ++nphsire;
    if (p[1] > ng && p[2] <= ng) ++nphdam;
    if (p[1] <= ng && p[2] <= ng && (phen[static_cast<std::size_t>(i)] || p[1] != p[2])) {
      ++nphboth;
      marked[static_cast<std::size_t>(i)] = 1;
    }
  }
  Recoded rp;
  const std::int32_t nph = nphsire + nphdam + 2 * nphboth;
  rp.nph = nph;
  rp.nanis = rec.n + nph;
  auto& esire = rp.sire;
  auto& edam = rp.dam;
  esire.assign(static_cast<std::size_t>(rp.nanis) + 1, 0);
  edam.assign(static_cast<std::size_t>(rp.nanis) + 1, 0);
  indexped.assign(1, rp.nanis, 1, 2, -99);
  for (std::int32_t g = 1; g <= ng; ++g) {
    indexped(g, 1) = g;
    indexped(g, 2) = g;
  }
  for (std::int32_t r = ng + 1; r <= ng + nph; ++r) {
    indexped(r, 1) = r;
    indexped(r, 2) = 0;
  }
  std::int32_t c = ng;
  std::int32_t e = ng + nph;
  for (std::int32_t i = 1; i <= rec.n; ++i) {
    const auto& p = rec.ped[static_cast<std::size_t>(i - 1)];
    if (p[0] <= ng) continue;
    ++e;
    indexped(e, 1) = e;
    indexped(e, 2) = p[0];
    const std::int32_t s = p[1], d = p[2];
    auto& es = esire[static_cast<std::size_t>(e)];
    auto& ed = edam[static_cast<std::size_t>(e)];
    if (s > ng && d > ng) {
      es = s + nph;
      ed = d + nph;
    } else if (s > ng) {
      es = s + nph;
      ed = c + 1;
      esire[static_cast<std::size_t>(c + 1)] = d;
      edam[static_cast<std::size_t>(c + 1)] = d;
      c += 1;
    } else if (d > ng) {
      es = c + 1;
      ed = d + nph;
      esire[static_cast<std::size_t>(c + 1)] = s;
      edam[static_cast<std::size_t>(c + 1)] = s;
      c += 1;
    } else if (marked[static_cast<std::size_t>(i)]) {
      es = c + 2;
      ed = c + 1;
      esire[static_cast<std::size_t>(c + 1)] = d;
      edam[static_cast<std::size_t>(c + 1)] = d;
      esire[static_cast<std::size_t>(c + 2)] = s;
      edam[static_cast<std::size_t>(c + 2)] = s;
      c += 2;
    } else {
      es = s;
      ed = d;
    }
  }
  return rp;
}

// The data of each entry of the recoded pedigree (1..nanis): a phantom parent has no record.
struct Entries {
  std::int32_t n = 0;
  Array2<std::int32_t> cls;
  Array2<double> real;
  std::vector<std::int64_t> line;  // the data-file line of the entry's record, 0 for none
  std::vector<char> phen;          // 1 for an entry with a phenotype
};

Entries entries_of_records(const Records& rec, std::span<const char> phen, const Array2<std::int32_t>& indexped,
                           std::int32_t nanis, const ColumnIndex& ci, const Missing& miss) {
  const std::int32_t nc = ci.class_count();
  const std::int32_t nr = ci.real_count();
  Entries en;
  en.n = nanis;
  en.cls.assign(1, nanis, 1, nc, miss.integer);
  en.real.assign(1, nanis, 1, nr, miss.real);
  en.line.assign(static_cast<std::size_t>(nanis) + 1, 0);
  en.phen.assign(static_cast<std::size_t>(nanis) + 1, 0);
  for (std::int32_t r = 1; r <= nanis; ++r) {
    const std::int32_t x = indexped(r, 2);
    if (x == 0) continue;
    for (std::int32_t j = 1; j <= nc; ++j) en.cls(r, j) = rec.cls(x, j);
    for (std::int32_t j = 1; j <= nr; ++j) en.real(r, j) = rec.real(x, j);
    en.line[static_cast<std::size_t>(r)] = rec.line[static_cast<std::size_t>(x - 1)];
    en.phen[static_cast<std::size_t>(r)] = phen[static_cast<std::size_t>(x)];
  }
  return en;
}

// Renumbers each class column: the codes in use, in ascending order, become 1..L. Gives L of each
// column (1..nc).
std::vector<std::int32_t> renumber_classes(Array2<std::int32_t>& cls, std::int32_t nanis, std::int32_t nc,
                                           std::int32_t imiss) {
  std::vector<std::int32_t> nlevels(static_cast<std::size_t>(nc) + 1, 0);
  for (std::int32_t j = 1; j <= nc; ++j) {
    std::vector<std::int32_t> used;
    for (std::int32_t r = 1; r <= nanis; ++r) {
      const std::int32_t v = cls(r, j);
      if (v != imiss && v != 0) used.push_back(v);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (std::int32_t r = 1; r <= nanis; ++r) {
      const std::int32_t v = cls(r, j);
      if (v == imiss || v == 0) continue;
      cls(r, j) = static_cast<std::int32_t>(std::lower_bound(used.begin(), used.end(), v) - used.begin()) + 1;
    }
    nlevels[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(used.size());
  }
  return nlevels;
}

// The class column of a fixed effect named on parameter-file line `line`. A record that enters
// the equations needs a level of every effect of the model.
std::int32_t class_of_effect(const std::string& name, std::int64_t line, const ModelSpec& ms, const ColumnIndex& ci,
                             const Entries& en, std::int32_t imiss, const Sources& src) {
  const std::int32_t j = find_class(ms, ci, name);
  if (j == 0) fail_at(src.paramfile, line, "the effect \"" + shown_value(name) + "\" is not a !A or !I column");
  for (std::int32_t r = 1; r <= en.n; ++r) {
    if (!en.phen[static_cast<std::size_t>(r)]) continue;
    const std::int32_t v = en.cls(r, j);
    if (v == imiss) {
      fail_at(src.datafile, en.line[static_cast<std::size_t>(r)],
              "the record has a phenotype but no value for the effect " + name);
    }
    if (v == 0) {
      fail_at(src.datafile, en.line[static_cast<std::size_t>(r)],
              "class code 0 of the effect " + name + "; class codes must be non-zero");
    }
  }
  return j;
}

// The model terms of each entry: the equation of each sparse effect and covariate (lev) with its
// value (val), the equation of the dense effect, and the response.
struct Terms {
  std::int32_t nsparse = 0;
  std::int32_t nreg = 0;
  std::int32_t ndfx = 0;
  Array2<std::int32_t> lev;
  Array2<double> val;
  std::vector<std::int32_t> lsparse;  // levels of each sparse effect (1..nsparse)
  std::int32_t ndlevs = 0;            // equations before the dense effect
  std::int32_t ncgs = 1;              // levels of the dense effect
  std::vector<std::int32_t> dense;
  std::vector<double> y;
};

// The sparse effects' equations come first, each effect's levels after the previous one's.
// Returns the equations they take.
std::int32_t place_sparse_effects(Terms& t, const ModelSpec& ms, const ColumnIndex& ci, const Entries& en,
                                  std::span<const std::int32_t> nlevels, std::int32_t imiss, const Sources& src) {
  std::int32_t offset = 0;
  for (std::int32_t k = 1; k <= t.nsparse; ++k) {
    const std::string& name = ms.sparsenames[static_cast<std::size_t>(k - 1)];
    std::int32_t lk = 1;
    if (name == "Mean") {
      for (std::int32_t r = 1; r <= en.n; ++r) t.lev(r, k) = 1;
    } else {
      const std::int32_t j = class_of_effect(name, ms.fixedeffects_line, ms, ci, en, imiss, src);
      lk = nlevels[static_cast<std::size_t>(j)];
      for (std::int32_t r = 1; r <= en.n; ++r) t.lev(r, k) = en.cls(r, j);
    }
    for (std::int32_t r = 1; r <= en.n; ++r) {
      if (t.lev(r, k) != imiss) t.lev(r, k) += offset;
    }
    t.lsparse[static_cast<std::size_t>(k)] = lk;
    offset += lk;
  }
  return offset;
}

// One equation per covariate, after `offset` equations. Returns the equations taken in all.
std::int32_t place_covariates(Terms& t, std::int32_t offset, const ModelSpec& ms, const ColumnIndex& ci,
                              const Entries& en, double mv, const Sources& src) {
  for (std::int32_t m = 1; m <= t.nreg; ++m) {
    const std::string& name = ms.regnames[static_cast<std::size_t>(m - 1)];
    const std::int32_t col = t.nsparse + m;
    ++offset;
    const std::int32_t rj = find_real(ms, ci, name);
    if (rj == 0) {
      fail_at(src.paramfile, ms.fixedregression_line, "the covariate \"" + shown_value(name) + "\" is not a !R column");
    }
    for (std::int32_t r = 1; r <= en.n; ++r) {
      t.lev(r, col) = offset;
      const double x = en.real(r, rj);
      if (en.phen[static_cast<std::size_t>(r)] && is_missing(x, mv)) {
        fail_at(src.datafile, en.line[static_cast<std::size_t>(r)],
                "the record has a phenotype but no value for the covariate " + name);
      }
      t.val(r, col) = x;
    }
  }
  return offset;
}

// The dense effect's equations follow the others.
void place_dense_effect(Terms& t, const ModelSpec& ms, const ColumnIndex& ci, const Entries& en,
                        std::span<const std::int32_t> nlevels, std::int32_t imiss, const Sources& src) {
  const std::int32_t p = t.ndlevs;
  t.dense.assign(static_cast<std::size_t>(en.n) + 1, 0);
  if (ms.densename == "Mean") {
    for (std::int32_t r = 1; r <= en.n; ++r) t.dense[static_cast<std::size_t>(r)] = p + 1;
  } else {
    const std::int32_t j = class_of_effect(ms.densename, ms.fixedeffects_line, ms, ci, en, imiss, src);
    t.ncgs = nlevels[static_cast<std::size_t>(j)];
    for (std::int32_t r = 1; r <= en.n; ++r) t.dense[static_cast<std::size_t>(r)] = en.cls(r, j) + p;
  }
}

// The response of each entry with a phenotype; an entry without one takes no equation.
void place_response(Terms& t, const Entries& en, std::int32_t ycol, const Missing& miss) {
  t.y.assign(static_cast<std::size_t>(en.n) + 1, miss.real);
  for (std::int32_t r = 1; r <= en.n; ++r) {
    if (en.phen[static_cast<std::size_t>(r)]) {
      t.y[static_cast<std::size_t>(r)] = en.real(r, ycol);
    } else {
      for (std::int32_t k = 1; k <= t.ndfx; ++k) {
        t.lev(r, k) = miss.integer;
        t.val(r, k) = miss.real;
      }
      t.dense[static_cast<std::size_t>(r)] = miss.integer;
    }
  }
}

Terms model_terms(const ModelSpec& ms, const ColumnIndex& ci, const Entries& en, std::span<const std::int32_t> nlevels,
                  std::int32_t ycol, const Missing& miss, const Sources& src) {
  Terms t;
  t.nsparse = static_cast<std::int32_t>(ms.sparsenames.size());
  t.nreg = static_cast<std::int32_t>(ms.regnames.size());
  t.ndfx = t.nsparse + t.nreg;
  t.lev.assign(1, en.n, 1, t.ndfx, 0);
  t.val.assign(1, en.n, 1, t.ndfx, 1.0);
  t.lsparse.assign(static_cast<std::size_t>(t.nsparse) + 1, 0);
  const std::int32_t sparse = place_sparse_effects(t, ms, ci, en, nlevels, miss.integer, src);
  t.ndlevs = place_covariates(t, sparse, ms, ci, en, miss.real, src);
  place_dense_effect(t, ms, ci, en, nlevels, miss.integer, src);
  place_response(t, en, ycol, miss);
  return t;
}

// "ParsedData.txt": per entry its data-file id, number, sire and dam, the equations and values of
// the sparse terms, the dense equation and the response.
void write_parsed_data(const std::filesystem::path& path, const Array2<std::int32_t>& indexped, const Recoded& rp,
                       const Terms& t) {
  TextOut out(path, TextOut::Mode::Atomic);
  for (std::int32_t r = 1; r <= rp.nanis; ++r) {
    out.ld().ldi(indexped(r, 2)).ldi(r).ldi(rp.sire[static_cast<std::size_t>(r)]).ldi(rp.dam[static_cast<std::size_t>(r)]);
    for (std::int32_t k = 1; k <= t.ndfx; ++k) out.ldi(t.lev(r, k));
    for (std::int32_t k = 1; k <= t.ndfx; ++k) out.ldr(t.val(r, k));
    out.ldi(t.dense[static_cast<std::size_t>(r)]).ldr(t.y[static_cast<std::size_t>(r)]).nl();
  }
  out.close();
}

// "ParsedGenotypes.txt": one row of covariates per animal with a record, in entry order.
void write_parsed_genotypes(const std::filesystem::path& path, const Array2<std::int32_t>& indexped, const Entries& en,
                            const Genotypes& geno, std::int32_t nbreed) {
  TextOut out(path, TextOut::Mode::Atomic);
  for (std::int32_t r = 1; r <= en.n; ++r) {
    if (!en.phen[static_cast<std::size_t>(r)]) continue;
    const std::int32_t id = indexped(r, 2);
    const auto it = geno.row_of.find(id);
    if (it == geno.row_of.end()) continue;
    const std::int32_t k = it->second + 1;
    out.ld().ldi(id).ldi(id);
    if (nbreed > 1) {
      out.ldi(geno.breeds[static_cast<std::size_t>(k - 1)][0]).ldi(geno.breeds[static_cast<std::size_t>(k - 1)][1]);
    }
    for (double x : geno.rows[static_cast<std::size_t>(k - 1)]) out.ldr(x);
    out.nl();
  }
  out.close();
}

// The name of each fixed-effect equation (1..nfx) and its number.
void name_fixed_effects(Globalarrays& ga, std::int32_t nfx, const ModelSpec& ms, const Terms& t) {
  ga.fixedeffectsnames.assign(1, nfx);
  ga.fixedeffectsnameslevels.assign(1, nfx, 0);
  std::int32_t e = 0;
  auto name = [&](const std::string& n) {
    ++e;
    ga.fixedeffectsnames(e) = n;
    ga.fixedeffectsnameslevels(e) = e;
  };
  for (std::int32_t k = 1; k <= t.nsparse; ++k) {
    for (std::int32_t l = 1; l <= t.lsparse[static_cast<std::size_t>(k)]; ++l) name(ms.sparsenames[static_cast<std::size_t>(k - 1)]);
  }
  for (const auto& rn : ms.regnames) name(rn);
  for (std::int32_t l = 1; l <= t.ncgs; ++l) name(ms.densename);
}

// The MODEL block of the screen: the response, the effects with their levels, the covariates.
void print_model(const ModelSpec& ms, const Terms& t) {
  auto levels = [](std::int32_t n) {
    std::string s;
    fmt::put_ld_i(s, n);
    return s + (n == 1 ? "Level" : "Levels");
  };
  say("     MODEL ");
  say("");
  say("     Y variable ---- " + ms.yvariable);
  say("");
  say("     Sparse Fixed Effects  ");
  if (t.nsparse == 0) say("         None");
  for (std::int32_t k = 1; k <= t.nsparse; ++k) {
    say("        " + ms.sparsenames[static_cast<std::size_t>(k - 1)] + "    " + levels(t.lsparse[static_cast<std::size_t>(k)]));
  }
  say("");
  say("     Sparse Fixed Regressions  ");
  if (t.nreg == 0) say("         None");
  for (const auto& rn : ms.regnames) say("        " + rn);
  say("");
  say("     Dense Fixed Effects  ");
  say("        " + ms.densename + "      " + levels(t.ncgs));
  say("");
}

// The data summary of the screen: count, range, mean and variance of the phenotypes (not empty).
void print_data_summary(std::span<const double> phen, const Moments& mo) {
  const double lo = *std::min_element(phen.begin(), phen.end());
  const double hi = *std::max_element(phen.begin(), phen.end());
  auto label_35 = [](std::string_view label) {
    std::string s;
    fmt::put_a(s, label, 35);
    return s;
  };
  say_exact("      Data Summary");
  {
    std::string s = label_35("      Number of Phenotypes    ---  ");
    fmt::put_i(s, static_cast<std::int32_t>(phen.size()), 6);
    say_exact(s);
  }
  const std::pair<std::string_view, double> rows[] = {{"      Minimum of Phenotypes   ---  ", lo},
                                                      {"      Maximum of Phenotypes   ---  ", hi},
                                                      {"      Mean of Phenotypes      ---  ", mo.ave},
                                                      {"      Variance of Phenotypes  ---  ", mo.var}};
  for (const auto& [label, v] : rows) {
    std::string s = label_35(label);
    fmt::put_f(s, v, 11, 4);
    say_exact(s);
  }
  say("");
}

// The records with a value in the response column `ycol`, the genetic groups' rows left aside.
std::int32_t count_phenotypes(const Records& rec, std::int32_t ycol, std::int32_t ng, const Missing& miss) {
  std::int32_t n = 0;
  for (std::int32_t i = ng + 1; i <= rec.n; ++i) n += has_phenotype(rec.real(i, ycol), miss.real) ? 1 : 0;
  return n;
}

// An animal that is the sire of one record and the dam of another is most often a mistyped id in
// animals; plants may well be both, so it is told, not refused: once, with the count and the first
// animals and their lines. A record whose sire is its dam (selfing, a doubled haploid) is normal in
// plant data and counts for neither role. The unknown-parent codes (0 and the genetic groups) are
// no animals.
void warn_sires_that_are_dams(const Records& rec, std::int32_t ng, const Sources& src) {
  std::vector<std::int64_t> as_sire(static_cast<std::size_t>(rec.n) + 1, 0), as_dam(static_cast<std::size_t>(rec.n) + 1, 0);
  for (std::int32_t i = 1; i <= rec.n; ++i) {
    const auto& p = rec.ped[static_cast<std::size_t>(i - 1)];
    if (p[1] == p[2]) continue;
    const std::int64_t ln = rec.line[static_cast<std::size_t>(i - 1)];
    if (p[1] > ng && as_sire[static_cast<std::size_t>(p[1])] == 0) as_sire[static_cast<std::size_t>(p[1])] = ln;
    if (p[2] > ng && as_dam[static_cast<std::size_t>(p[2])] == 0) as_dam[static_cast<std::size_t>(p[2])] = ln;
  }
  constexpr int kShown = 10;
  int both = 0;
  std::string shown;
  for (std::int32_t a = ng + 1; a <= rec.n; ++a) {
    const auto s = as_sire[static_cast<std::size_t>(a)], d = as_dam[static_cast<std::size_t>(a)];
    if (s == 0 || d == 0) continue;
    if (++both <= kShown) {
      shown += (both > 1 ? ", " : "") + std::to_string(a) + " (sire on line " + std::to_string(s) + ", dam on line " +
               std::to_string(d) + ")";
    }
  }
  if (both == 0) return;
  if (both > kShown) shown += ", ...";
  say("WARNING: " + std::to_string(both) + " animal(s) of " + src.datafile +
      " are the sire of one record and the dam of another, and are taken as both: " + shown);
}

}  // namespace

void parse_data(State& st, bool sampling) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const auto& ms = st.ms;
  const ColumnIndex ci = index_columns(ms);
  const std::filesystem::path datapath = st.dir / ms.datafile;
  const Sources src{datapath.string(), ms.paramfile.string()};
  const Missing miss{gg.missingvalue, static_cast<std::int32_t>(std::trunc(gg.missingvalue))};
  const std::int32_t ng = gg.ngroups;

  Records rec = read_records(st, ci, datapath);
  if (rec.n == 0) fail(src.datafile + ": the data file holds no record; there is nothing to analyse");
  check_pedigree_order(rec, ng, ms.columns.front().line_no, src);
  warn_sires_that_are_dams(rec, ng, src);
  code_text_columns(rec, ci.text_count(), gg.cmissingvalue, miss.integer);
  const std::int32_t ycol = find_real(ms, ci, ms.yvariable);
  if (ycol == 0) {
    fail_at(src.paramfile, ms.yvariable_line, "the response \"" + shown_value(ms.yvariable) + "\" is not a !R column");
  }
  const std::int32_t with_response = count_phenotypes(rec, ycol, ng, miss);
  if (with_response == 0) {
    fail(src.datafile + ": no record has a value in the response column " + ms.yvariable + " (Yvariable, " +
         src.paramfile + ", line " + std::to_string(ms.yvariable_line) + "): every one holds the MissingValue " +
         gg.cmissingvalue + "; there is nothing to analyse");
  }
  Genotypes geno;
  if (gg.varcompblup == kVarCompSnp && solver_code(gg.snpsolver) != SnpSolver::NoSnp) {
    geno = read_genotypes_of_records(st, rec, ci, ycol, miss);
  }
  const std::vector<char> phen = mark_phenotypes(rec, ycol, ng, ci, miss, src.datafile);
  const Recoded rp = recode_pedigree(rec, phen, ng, ga.indexped);
  Entries en = entries_of_records(rec, phen, ga.indexped, rp.nanis, ci, miss);
  const std::vector<std::int32_t> nlevels = renumber_classes(en.cls, rp.nanis, ci.class_count(), miss.integer);
  Terms t = model_terms(ms, ci, en, nlevels, ycol, miss, src);

  set_solver_code(st);

  std::vector<double> phenvec;
  for (std::int32_t r = 1; r <= rp.nanis; ++r) {
    if (en.phen[static_cast<std::size_t>(r)]) phenvec.push_back(t.y[static_cast<std::size_t>(r)]);
  }
  if (phenvec.empty()) t.ncgs = 0;
  gg.nanis = rp.nanis;
  gg.ndfx = t.ndfx;
  gg.naniswithphengen = static_cast<std::int32_t>(phenvec.size());
  gg.ncgs = t.ncgs;
  gg.ndlevs = t.ndlevs;
  gg.nfx = t.ndlevs + t.ncgs;
  // The fixed-effect results give each equation's number five digits: with more equations a run
  // would do all its work and then be unable to write them.
  if (gg.nfx > 99999)
    fail(src.datafile + ": its records give " + std::to_string(gg.nfx) + " fixed-effect equations; " +
         std::string(kFixedFile) + " numbers them in five digits, so a run takes at most 99999");
  gg.nsnp = ms.numbersnp;
  gg.vara = gg.startvaluepolygenicvariance;
  gg.vare = gg.startvalueresidualvariance;
  gg.vargrp = gg.startvaluegeneticgroupvariance;

  // The phenotypes' spread needs two of them; those the genotype file left out were counted above.
  if (phenvec.size() < 2) {
    fail(src.datafile + ": " + std::to_string(phenvec.size()) + " record(s) with a value in the response column " +
         ms.yvariable + (phenvec.size() < static_cast<std::size_t>(with_response)
                             ? " and a line in the genotype file " + ms.genofile
                             : std::string()) +
         "; the analysis needs at least 2");
  }
  if (sampling && gg.varcompblup != kBlup) {
    check_gibbs(st);
  }
  // Written once the data are known to make an analysis.
  write_parsed_data(st.dir / kParsedData, ga.indexped, rp, t);
  if (gg.varcompblup == kVarCompSnp && snp_method(gg.snpsolvingoption).has_effects()) {
    write_parsed_genotypes(st.dir / kParsedGenotypes, ga.indexped, en, geno, gg.nbreed);
  }
  const Moments mo = moment(phenvec);
  name_fixed_effects(ga, gg.nfx, ms, t);
  print_model(ms, t);
  print_data_summary(phenvec, mo);
}

}  // namespace vx::quenrathp
