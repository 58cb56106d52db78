#include "quenrathp/params.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "common/settingwords.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrathp/rng.hpp"
#include "quenrathp/screen.hpp"

namespace vx::quenrathp {

namespace {

// The file holds, besides the column lines, a title, the analysis kind, the file names and the
// nineteen keyed lines.
constexpr int kKeyedLines = 19;
constexpr int kFixedLines = 3 + kKeyedLines;

struct Line {
  std::string text;
  std::int64_t no;
};

// A list-directed read takes its items from one line here: every record of the file is one line,
// and a line that lacks items is an error naming it rather than a read that silently runs on into
// the next line and shifts every later setting.
class ParamReader {
 public:
  explicit ParamReader(const std::filesystem::path& path) : file_(path.string()) {
    LineReader in(path);
    while (in.next()) {
      refuse_bare_carriage_returns(in);
      if (in.blank()) continue;
      // A line of separators alone (a lone comma) holds null items only; it still counts as a line.
      lines_.push_back({std::string(in.line()), in.line_no()});
    }
  }
  std::size_t count() const { return lines_.size(); }
  const Line& at(std::size_t i) const { return lines_[i]; }
  Fields fields(std::size_t i) const { return Fields(lines_[i].text, file_, lines_[i].no); }
  const std::string& file() const { return file_; }
  // Number of items on a line after its label (null items at the end of the line are none).
  std::size_t items_after_label(std::size_t i) const {
    Fields f = fields(i);
    std::string label;
    f.next(label);
    f.for_key(label);
    return f.remaining();
  }

 private:
  std::string file_;
  std::vector<Line> lines_;
};

// The words of the file's choices. Each takes exactly its words, in any letter case; the reader
// keeps the word as written here, so that every later comparison sees one spelling.
constexpr std::array<std::string_view, 4> kAnalyses = {"Blup", "VarComp", "VarCompSnp", "VarCompSnpMultiBreed"};
constexpr std::array<std::string_view, 3> kFormats = {"XmatFormat", "OrderedAlleleFormatA", "OrderedAlleleFormatB"};
constexpr std::array<std::string_view, 2> kGroupKinds = {"F", "R"};
constexpr std::array<std::string_view, 4> kColumnCodes = {"!P", "!A", "!I", "!R"};
// Each SnpSolver name with its solver, in the order a user's guide lists them.
struct SolverName {
  std::string_view name;
  SnpSolver solver;
};
constexpr std::array<SolverName, 8> kSolverNames = {{{"BayesA", SnpSolver::BayesA},
                                                     {"BayesB", SnpSolver::BayesB},
                                                     {"BayesLasso", SnpSolver::BayesLasso},
                                                     {"SnpBlup", SnpSolver::SnpBlup},
                                                     {"BayesBFast", SnpSolver::BayesBFast},
                                                     {"NoSnp", SnpSolver::NoSnp},
                                                     {"BayesCPi", SnpSolver::BayesCPi},
                                                     {"BayesLasso2", SnpSolver::BayesLasso2}}};
// The names alone, the words the SnpSolver line takes.
constexpr std::array<std::string_view, kSolverNames.size()> kSolvers = [] {
  std::array<std::string_view, kSolverNames.size()> v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = kSolverNames[i].name;
  return v;
}();
constexpr std::array<std::string_view, 2> kYesNo = {"Yes", "No"};
// The positional lines, as their stops name them.
constexpr std::string_view kAnalysisLine = "line 2";
constexpr std::string_view kFilesLine = "line 3";
constexpr std::string_view kColumnLine = "a column line";

// The labels of the nineteen keyed lines, in their order, as the simulator writes them.
constexpr std::array<std::string_view, kKeyedLines> kKeys = {
    "MissingValue",       "nIterations",           "nBurnIn",
    "OutputIterationNumber", "nBlupIterations",    "FixedEffects",
    "FixedRegression",    "Yvariable",             "SnpSolver",
    "NumberSnp",          "TotalGeneticVariance",  "StartValueSnpVariance",
    "StartValuePolygenicVariance", "StartValueResidualVariance", "StartValueGeneticGroupVariance",
    "PolygenicFixed",     "ResidualFixed",         "GeneticGroupVarianceFixed",
    "PosteriorMeanOnly"};
// Positions of the keyed lines among the nineteen, in the order of kKeys.
enum Key : std::size_t {
  kMissingValueKey = 0,
  kIterationsKey,
  kBurnInKey,
  kOutputIterationKey,
  kBlupIterationsKey,
  kFixedEffectsKey,
  kFixedRegressionKey,
  kYvariableKey,
  kSnpSolverKey,
  kNumberSnpKey,
  kTotalGeneticVarianceKey,
  kSnpVarianceKey,
  kPolygenicVarianceKey,
  kResidualVarianceKey,
  kGroupVarianceKey,
  kPolygenicFixedKey,
  kResidualFixedKey,
  kGroupVarianceFixedKey,
  kPosteriorMeanOnlyKey,
};
static_assert(kPosteriorMeanOnlyKey + 1 == kKeyedLines);

std::int32_t analysis_code(std::string_view word) {
  if (word == "VarComp") return kVarComp;
  if (word == "VarCompSnp") return kVarCompSnp;
  if (word == "Blup") return kBlup;
  if (word == "VarCompSnpMultiBreed") return kVarCompSnp;
  return kUnknown;
}

std::int32_t format_code(std::string_view word) {
  if (word == "XmatFormat") return 1;
  if (word == "OrderedAlleleFormatA") return 2;
  if (word == "OrderedAlleleFormatB") return 3;
  return kUnknown;
}

int code_group(std::string_view code) {
  const auto i = find_word(code, kColumnCodes);
  return i ? static_cast<int>(*i) : -1;
}

// The word of a choice, as kept in the lists above; a word that is none of them shows the operator
// the program's message for it and stops, naming the file, line, word and the words taken.
std::string choice(std::string_view file, std::int64_t line, std::string_view key, std::string_view word,
                   std::span<const std::string_view> allowed, const std::string& message) {
  if (!find_word(word, allowed)) say(message);
  return std::string(choose(file, line, key, word, allowed, message));
}

// The next item of a line as a word; a null or missing one is the empty word.
std::string next_word(Fields& f) {
  std::string w;
  f.next(w);
  return w;
}

// The columns must be declared as the data file holds them: animal, sire and dam first, then the
// text classes, the integer classes and the reals; a record is read by these counts.
void check_columns(std::span<const Column> cols, const std::string& file) {
  int last = 0;
  int npedigree = 0;
  for (const auto& c : cols) {
    const int g = code_group(c.code);
    if (g < 0) {
      fail_at(file, c.line_no, "column \"" + shown_value(c.name) + "\" has the code \"" + shown_value(c.code) +
                                   "\"; the codes are !P, !A, !I and !R");
    }
    if (g < last) {
      fail_at(file, c.line_no, "column \"" + shown_value(c.name) +
                                   "\" is out of order: the column lines list the !P columns, then !A, "
                                   "then !I, then !R");
    }
    last = g;
    if (g == 0) ++npedigree;
  }
  if (npedigree != 3) {
    fail_at(file, cols.front().line_no,
            "the data file needs exactly three !P columns (animal, sire, dam); found " +
                std::to_string(npedigree));
  }
}

// A real setting within kMaxMagnitude.
double read_real(Fields& f, std::string_view what) {
  const double v = f.f64(what);
  if (!(std::fabs(v) <= kMaxMagnitude))
    f.fail(std::string(what) + ": " + fmt::shortest(v) + " is beyond the largest magnitude taken, " +
           fmt::shortest(kMaxMagnitude));
  return v;
}

std::vector<double> read_reals(Fields& f, std::int32_t n, std::string_view what) {
  std::vector<double> v;
  for (std::int32_t b = 1; b <= n; ++b) v.push_back(read_real(f, what));
  return v;
}


}  // namespace

SnpSolver solver_code(std::string_view name) {
  for (const auto& s : kSolverNames) {
    if (name == s.name) return s.solver;
  }
  return SnpSolver::Unknown;
}

std::string_view solver_name(SnpSolver solver) {
  for (const auto& s : kSolverNames) {
    if (solver == s.solver) return s.name;
  }
  return {};
}

std::vector<Setting> settings() {
  std::vector<Setting> v = {{"line 2: the analysis", kAnalyses},
                            {"line 3, item 3: the genotype format", kFormats},
                            {"column lines, item 2: the column code", kColumnCodes},
                            {"first column line, item 4: the genetic-group indicator", kGroupKinds}};
  for (std::size_t i = 0; i < kKeys.size(); ++i) v.push_back({kKeys[i], {}});
  v[4 + kSnpSolverKey].words = kSolvers;
  for (std::size_t i = kPolygenicFixedKey; i < kKeys.size(); ++i) v[4 + i].words = kYesNo;
  return v;
}

void require_inputs(const State& st, bool seed) {
  const auto& ms = st.ms;
  const std::string files = " on line " + std::to_string(ms.files_line) + " of " + std::string(kParameterFile);
  std::vector<NeededFile> needed{{st.dir / ms.datafile, "the data file named" + files}};
  if (st.gg.varcompblup == kVarCompSnp && solver_code(st.gg.snpsolver) != SnpSolver::NoSnp)
    needed.push_back({st.dir / ms.genofile, "the genotype file named" + files});
  // A missing seed file alone is named where a sampling analysis checks its seed, after the data.
  bool gone = false;
  for (const auto& f : needed) {
    std::error_code ec;
    gone = gone || !fsx::exists(f.path) || std::filesystem::is_directory(f.path, ec);
  }
  if (!gone) return;
  if (seed && st.gg.varcompblup != kBlup) needed.push_back({st.dir / kSeedFile, "the seed file of the sampling analyses"});
  require_files(needed);
}

namespace {

// The parameter file must be there; a missing seed file is named with it.
void require_parameter_file(const std::filesystem::path& paramfile, const std::filesystem::path& dir) {
  if (fsx::exists(paramfile)) return;
  std::vector<NeededFile> needed{{paramfile, "the parameter file"}};
  if (!fsx::exists(dir / kSeedFile)) needed.push_back({dir / kSeedFile, "the seed file of the sampling analyses"});
  require_files(needed);
}

// The file needs its fixed lines and at least one column line; the keyed lines are the last
// nineteen, and a column line declares a column by a code after its name, so a line whose first
// item is a key is taken for a keyed line unless a code follows.
void check_line_layout(const ParamReader& pr) {
  const std::string& file = pr.file();
  if (pr.count() < static_cast<std::size_t>(kFixedLines + 1)) {
    fail_at(file, pr.count() == 0 ? 1 : pr.at(pr.count() - 1).no,
            "the file ends here, after " + std::to_string(pr.count()) +
                " non-blank lines; the file needs a title, the analysis, the file names, at least one "
                "column line and the nineteen keyed lines");
  }
  std::vector<LabelledLine> all, placed;
  for (std::size_t i = 3; i < pr.count(); ++i) {
    Fields f = pr.fields(i);
    LabelledLine l{next_word(f), pr.at(i).no};
    f.for_key(l.label);
    l.foreign = next_word(f).starts_with('!');
    if (!l.foreign) all.push_back(l);
    if (i + kKeyedLines >= pr.count()) placed.push_back(l);
  }
  check_label_order(file, kKeys, all, placed);
}

// The nineteen keyed lines, by their position among them (0..18).
class KeyedLines {
 public:
  KeyedLines(const ParamReader& pr, std::size_t first) : pr_(pr), first_(first) {}
  std::int64_t line_no(std::size_t key) const { return pr_.at(first_ + key).no; }
  std::size_t items_after_label(std::size_t key) const { return pr_.items_after_label(first_ + key); }
  const std::string& file() const { return pr_.file(); }
  // The items of the line after its label; a line without a label is an error naming `label_what`.
  Fields fields(std::size_t key, std::string_view label_what) const {
    Fields f = pr_.fields(first_ + key);
    f.for_key(kKeys[key]).text(label_what);
    return f;
  }

 private:
  const ParamReader& pr_;
  std::size_t first_;
};


// Line 2: the analysis, and for the multi-breed form the number of breeds.
void read_analysis(const ParamReader& pr, const KeyedLines& keyed, Globalgibbs& gg) {
  Fields f = pr.fields(1);
  f.for_key(kAnalysisLine);
  const std::string word = choice(pr.file(), pr.at(1).no, "the analysis", next_word(f), kAnalyses,
                                  "Error in second line of parameter file VarComp/BLUP");
  gg.varcompblup = analysis_code(word);
  if (word != "VarCompSnpMultiBreed") f.end_of_key(kAnalysisLine, 0, "the analysis");
  if (word == "VarCompSnpMultiBreed") {
    gg.nbreed = f.i32("the number of breeds");
    if (gg.nbreed < 1) f.fail("the number of breeds must be at least 1");
    // Every per-breed array is sized by this count: it must not exceed the values that the
    // TotalGeneticVariance line gives, one per breed, before anything is sized by it.
    const std::size_t given = keyed.items_after_label(kTotalGeneticVarianceKey);
    if (static_cast<std::size_t>(gg.nbreed) > given) {
      f.fail(std::to_string(gg.nbreed) + " breeds, but the TotalGeneticVariance line (line " +
             std::to_string(keyed.line_no(kTotalGeneticVarianceKey)) + ") gives " + std::to_string(given) +
             " values, one per breed");
    }
    f.end_of_key(kAnalysisLine, 0, "the analysis and the number of breeds");
  }
}

// Line 3: the data file, and for an analysis with SNPs the genotype file and its format.
void read_file_names(const ParamReader& pr, std::int32_t analysis, ModelSpec& ms) {
  ms.files_line = pr.at(2).no;
  Fields f = pr.fields(2);
  f.for_key(kFilesLine);
  // File names may hold folders, or be absolute: a slash is part of a name here.
  ms.datafile = f.path("the data file name");
  // The analyses without SNP read the data file alone; the simulator's pedigree-BLUP file for the
  // recombination trait names a genotype file and its format there too, which such an analysis
  // passes over. Anything else after the data file is a slip.
  const bool snp_form = analysis != kVarCompSnp && f.remaining() == 2;
  if (analysis == kVarCompSnp || snp_form) {
    const std::string genofile = f.path("the genotype file name");
    const std::string format =
        choice(pr.file(), ms.files_line, "the genotype format", next_word(f), kFormats, "Error  Genotype format is incorrect");
    if (analysis == kVarCompSnp) {
      ms.genofile = genofile;
      ms.genoformat = format_code(format);
    }
  }
  f.end_of_key(kFilesLine, 0,
               analysis == kVarCompSnp ? "the data file, the genotype file and its format"
                                       : "the data file, or the data file, a genotype file and its format, which this "
                                         "analysis does not read");
}

// The column lines: name and code of each column; the first also gives the number of genetic
// groups and whether they are random.
void read_column_lines(const ParamReader& pr, std::size_t ncolumns, ModelSpec& ms, Globalgibbs& gg) {
  ms.columns.clear();
  for (std::size_t i = 0; i < ncolumns; ++i) {
    Fields f = pr.fields(3 + i);
    f.for_key(kColumnLine);
    Column c;
    c.name = f.text("the column name");
    const std::string line_of = "the column line of " + c.name;
    f.for_key(line_of);
    c.code = f.text("the column code");
    c.line_no = pr.at(3 + i).no;
    if (const auto g = find_word(c.code, kColumnCodes)) c.code = kColumnCodes[*g];
    if (i == 0) {
      gg.ngroups = f.i32("the number of genetic groups");
      if (gg.ngroups < 0) f.fail("the number of genetic groups cannot be negative");
      const std::string kind = choice(pr.file(), c.line_no, "the genetic-group indicator", next_word(f), kGroupKinds,
                                      "Genetic Group Parameter Not Specified Correctly");
      gg.randomgeneticgroups = kind == "R" ? 1 : 0;
    }
    f.end_of_key(line_of, 0,
                 i == 0 ? "the name, the code, the number of genetic groups and F or R" : "the name and the code");
    ms.columns.push_back(std::move(c));
  }
}

void read_missing_value(const KeyedLines& keyed, Globalgibbs& gg) {
  Fields f = keyed.fields(kMissingValueKey, "the MissingValue label");
  gg.cmissingvalue = f.text("the missing value");
  const auto v = parse_f64(gg.cmissingvalue);
  if (!v) f.fail("the missing value \"" + shown_value(gg.cmissingvalue) + "\" " + real_fault(gg.cmissingvalue));
  if (!(std::fabs(*v) <= kMaxMagnitude))
    f.fail("the missing value " + gg.cmissingvalue + " is beyond the largest magnitude taken, " +
           fmt::shortest(kMaxMagnitude));
  f.end_of_key(kKeys[kMissingValueKey]);
  gg.missingvalue = *v;
}

// The sampling analyses run these; a BLUP solve takes none of them.
void read_iterations(const KeyedLines& keyed, Globalgibbs& gg) {
  const bool sampled = gg.varcompblup != kBlup;
  // Each message names the key and its value before what is wrong with it.
  const auto bad = [](const Fields& f, std::size_t key, std::int32_t v, const std::string& why) {
    f.fail(std::string(kKeys[key]) + ": " + std::to_string(v) + "; " + why);
  };
  Fields fi = keyed.fields(kIterationsKey, "the nIterations label");
  gg.niterations = fi.i32("the number of iterations");
  fi.end_of_key(kKeys[kIterationsKey]);
  if (sampled && gg.niterations < 1) bad(fi, kIterationsKey, gg.niterations, "the number of iterations must be at least 1");
  Fields fb = keyed.fields(kBurnInKey, "the nBurnIn label");
  gg.nburnin = fb.i32("the number of burn-in iterations");
  fb.end_of_key(kKeys[kBurnInKey]);
  if (sampled && (gg.nburnin < 0 || gg.nburnin >= gg.niterations)) {
    bad(fb, kBurnInKey, gg.nburnin,
        "the burn-in must be at least 0 and below the " + std::to_string(gg.niterations) +
            " iterations (nIterations, line " + std::to_string(keyed.line_no(kIterationsKey)) +
            "): the posterior means average the iterations after it");
  }
  Fields fo = keyed.fields(kOutputIterationKey, "the OutputIterationNumber label");
  gg.outputiterationnumber = fo.i32("the output interval");
  fo.end_of_key(kKeys[kOutputIterationKey]);
  if (sampled && gg.outputiterationnumber < 1)
    bad(fo, kOutputIterationKey, gg.outputiterationnumber, "the output interval must be at least 1");
  // Every posterior mean divides by the number of stored iterations: a run that would store none
  // has nothing to report.
  if (sampled && stored_iterations(gg) < 1) {
    fo.fail("no iteration would be stored: iterations after the burn-in of " + std::to_string(gg.nburnin) +
            " up to " + std::to_string(gg.niterations) + " hold no multiple of the output interval " +
            std::to_string(gg.outputiterationnumber));
  }
  Fields f = keyed.fields(kBlupIterationsKey, "the nBlupIterations label");
  gg.nblupiterations = f.i32("the number of BLUP iterations");
  f.end_of_key(kKeys[kBlupIterationsKey]);
  if (sampled && gg.nblupiterations < 0)
    bad(f, kBlupIterationsKey, gg.nblupiterations, "the number of BLUP iterations cannot be negative");
}

// The SnpBlup rounds come first, and the chosen solver samples from round nBlupIterations on: a
// count above nIterations would leave it without a round, and its results would be SnpBlup's.
void check_solver_rounds(const KeyedLines& keyed, const Globalgibbs& gg, bool snps) {
  if (!snps || gg.snpsolver == "SnpBlup" || gg.nblupiterations <= gg.niterations) return;
  fail_at(keyed.file(), keyed.line_no(kBlupIterationsKey),
          "nBlupIterations: " + std::to_string(gg.nblupiterations) + " is above nIterations " +
              std::to_string(gg.niterations) + " (line " + std::to_string(keyed.line_no(kIterationsKey)) +
              "): every round would solve the SNP effects by SnpBlup and " + gg.snpsolver +
              " would never run; give nBlupIterations at most nIterations");
}

// A term named twice in a list of model terms would be fitted twice.
void check_terms_once(const Fields& f, std::string_view key, std::span<const std::string> names) {
  for (std::size_t j = 1; j < names.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (names[i] == names[j]) {
        f.fail(std::string(key) + ": the term " + names[j] + " is named twice (values " + std::to_string(i + 1) +
               " and " + std::to_string(j + 1) + "); name each term once");
      }
    }
  }
}

// The model terms: the fixed effects (the dense one first, the sparse ones follow), the
// covariates ("None" for none) and the response.
void read_model_terms(const KeyedLines& keyed, ModelSpec& ms) {
  {
    const std::size_t nnames = keyed.items_after_label(kFixedEffectsKey);
    ms.fixedeffects_line = keyed.line_no(kFixedEffectsKey);
    Fields f = keyed.fields(kFixedEffectsKey, "the FixedEffects label");
    ms.densename = f.text("the dense fixed effect");
    ms.sparsenames.clear();
    for (std::size_t j = 1; j < nnames; ++j) ms.sparsenames.push_back(f.text("a sparse fixed effect"));
    std::vector<std::string> all{ms.densename};
    all.insert(all.end(), ms.sparsenames.begin(), ms.sparsenames.end());
    check_terms_once(f, kKeys[kFixedEffectsKey], all);
  }
  {
    const std::size_t nnames = keyed.items_after_label(kFixedRegressionKey);
    ms.fixedregression_line = keyed.line_no(kFixedRegressionKey);
    Fields f = keyed.fields(kFixedRegressionKey, "the FixedRegression label");
    ms.regnames.clear();
    for (std::size_t j = 0; j < nnames; ++j) ms.regnames.push_back(f.text("a covariate"));
    check_terms_once(f, kKeys[kFixedRegressionKey], ms.regnames);
    if (ms.regnames.size() == 1 && ms.regnames[0] == "None") ms.regnames.clear();
  }
  ms.yvariable_line = keyed.line_no(kYvariableKey);
  Fields fy = keyed.fields(kYvariableKey, "the Yvariable label");
  ms.yvariable = fy.text("the response column");
  fy.end_of_key(kKeys[kYvariableKey]);
}

// The Pi value of each breed, for the solvers that take one. `snps`: the model holds SNP effects.
void read_pi_values(Fields& f, const Globalgibbs& gg, bool snps, Array1<double>& pi) {
  const auto v = read_reals(f, gg.nbreed, "a Pi value per breed");
  const std::string range = gg.snpsolver + " takes a Pi (the share of SNP without effect) from 0 up to below 1";
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
    double p = v[static_cast<std::size_t>(b - 1)];
    const std::string given = "SnpSolver: Pi " + fmt::shortest(p) + (gg.nbreed > 1 ? " of breed " + std::to_string(b) : "");
    // Pi is a probability; the logarithms of Pi and 1 - Pi enter the samplers. The operator's
    // message is shown, and the run stops at once, naming the value and the range.
    if (!(p >= 0.0 && p <= 1.0)) {
      say("Must include a Pi value for this Solver");
      f.fail(given + " lies outside [0, 1]; " + range);
    }
    // BayesCPi and BayesBFast divide their prior constants by 1 - Pi, and BayesB would propose
    // nothing but zero variances: with Pi 1 no SNP has an effect, the SNP model fits nothing.
    if (snps && p == 1.0) f.fail(given + ": a Pi value of 1 leaves no SNP with an effect; " + range);
    // A Pi of exactly 0 would make the log-odds of the samplers infinite.
    if (p == 0.0) p = static_cast<double>(1.0e-9f);
    pi(b) = p;
  }
}

// The SNP solver and the values that follow its name. Returns whether the model holds SNP effects:
// such an analysis reads the genotypes and sizes its SNP arrays by NumberSnp.
bool read_snp_solver(const KeyedLines& keyed, Globalgibbs& gg, Globalarrays& ga, ModelSpec& ms) {
  ms.snpsolver_line = keyed.line_no(kSnpSolverKey);
  Fields f = keyed.fields(kSnpSolverKey, "the SnpSolver label");
  // Every analysis takes one of the solvers' names, even one that runs without SNP effects.
  const std::string word = next_word(f);
  gg.snpsolver = choice(keyed.file(), ms.snpsolver_line, kKeys[kSnpSolverKey], word, kSolvers,
                        "Error --- Snp Solver is incorrectly specified " + word);
  const bool snps = gg.varcompblup == kVarCompSnp && solver_code(gg.snpsolver) != SnpSolver::NoSnp;
  if (gg.varcompblup == kVarCompSnp && gg.snpsolver == "BayesLasso2") {
    say("This Solver Is Not Functional at the moment");
    f.fail("the SNP solver BayesLasso2 is not available; choose BayesLasso");
  }
  if (gg.snpsolver == "BayesBFast" || gg.snpsolver == "BayesB" || gg.snpsolver == "BayesCPi") {
    read_pi_values(f, gg, snps, ga.pi);
  } else if (gg.snpsolver == "SnpBlup") {
    const auto v = read_reals(f, gg.nbreed, "a SNP variance per breed");
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      ga.blupsnpvar(b) = v[static_cast<std::size_t>(b - 1)];
      if (snps && !(ga.blupsnpvar(b) > 0.0))
        f.fail("SnpSolver: SNP variance " + fmt::shortest(ga.blupsnpvar(b)) +
               "; the SNP variance of SnpBlup must be positive");
    }
  }
  f.end_of_key(kKeys[kSnpSolverKey]);
  return snps;
}

void read_number_snp(const KeyedLines& keyed, bool snps, const std::string& solver, ModelSpec& ms) {
  ms.numbersnp_line = keyed.line_no(kNumberSnpKey);
  Fields f = keyed.fields(kNumberSnpKey, "the NumberSnp label");
  ms.numbersnp = f.i32("the number of SNPs");
  f.end_of_key(kKeys[kNumberSnpKey]);
  if (ms.numbersnp < 0) {
    f.fail("NumberSnp: " + std::to_string(ms.numbersnp) + "; the number of SNPs cannot be negative");
  }
  if (snps && ms.numbersnp < 1) {
    f.fail("NumberSnp: " + std::to_string(ms.numbersnp) + "; the number of SNPs must be at least 1 for the SNP solver " +
           solver);
  }
}

// One value per breed of a variance line, into `out` (1..nbreed). Variances that the SNP samplers
// divide by or take logarithms of must be positive.
void read_breed_variances(const KeyedLines& keyed, std::size_t key, std::string_view label_what,
                          std::string_view value_what, std::string_view what, bool snps, const Globalgibbs& gg,
                          Array1<double>& out) {
  Fields f = keyed.fields(key, label_what);
  const auto v = read_reals(f, gg.nbreed, value_what);
  f.end_of_key(kKeys[key]);
  if (snps && gg.snpsolver != "SnpBlup") {
    for (double x : v) {
      if (!(x > 0.0))
        f.fail(std::string(kKeys[key]) + ": " + fmt::shortest(x) + "; " + std::string(what) +
               " must be positive for the SNP solver " + gg.snpsolver);
    }
  }
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) out(b) = v[static_cast<std::size_t>(b - 1)];
}

// The equations take the variances as the ratio residual / polygenic: one that underflows to 0 or
// overflows leaves the animal effects undetermined or forced to 0.
void check_variance_ratio(const Fields& f, double residual, double v, std::string_view what) {
  const double r = residual / v;
  if (v > 0.0 && !std::isnormal(r)) {
    f.fail("the ratio of the residual to the " + std::string(what) + " variance, " + fmt::shortest(residual) +
           " / " + fmt::shortest(v) + ", is beyond the range of double precision");
  }
}

// The start values of the polygenic, residual and genetic-group variances. A polygenic or group
// variance of 0 is taken (those effects drop out, with a warning); a negative one is no variance.
// The residual variance divides every variance ratio.
void read_start_variances(const KeyedLines& keyed, Globalgibbs& gg) {
  Fields fa = keyed.fields(kPolygenicVarianceKey, "the StartValuePolygenicVariance label");
  gg.startvaluepolygenicvariance = read_real(fa, "the polygenic variance");
  fa.end_of_key(kKeys[kPolygenicVarianceKey]);
  const auto bad = [](const Fields& f, std::size_t key, double v, const std::string& why) {
    f.fail(std::string(kKeys[key]) + ": " + fmt::shortest(v) + "; " + why);
  };
  if (gg.startvaluepolygenicvariance < 0.0)
    bad(fa, kPolygenicVarianceKey, gg.startvaluepolygenicvariance, "the polygenic variance must not be negative");
  // Genetic groups reach the records only through the animals' values, which a polygenic variance
  // of 0 holds at 0: the groups would be lost with them, and every fixed effect taken without them.
  if (gg.startvaluepolygenicvariance == 0.0 && gg.ngroups > 0) {
    fa.fail("a polygenic variance of 0 leaves the " + std::to_string(gg.ngroups) +
            " genetic group(s) without effect; give a positive one, or no genetic groups");
  }
  Fields fe = keyed.fields(kResidualVarianceKey, "the StartValueResidualVariance label");
  gg.startvalueresidualvariance = read_real(fe, "the residual variance");
  fe.end_of_key(kKeys[kResidualVarianceKey]);
  if (!(gg.startvalueresidualvariance > 0.0))
    bad(fe, kResidualVarianceKey, gg.startvalueresidualvariance, "the residual variance must be positive");
  check_variance_ratio(fe, gg.startvalueresidualvariance, gg.startvaluepolygenicvariance, "polygenic");
  Fields fg = keyed.fields(kGroupVarianceKey, "the StartValueGeneticGroupVariance label");
  gg.startvaluegeneticgroupvariance = read_real(fg, "the genetic-group variance");
  fg.end_of_key(kKeys[kGroupVarianceKey]);
  if (gg.startvaluegeneticgroupvariance < 0.0)
    bad(fg, kGroupVarianceKey, gg.startvaluegeneticgroupvariance, "the genetic-group variance must not be negative");
  if (gg.randomgeneticgroups == 1)
    check_variance_ratio(fg, gg.startvalueresidualvariance, gg.startvaluegeneticgroupvariance, "genetic-group");
}

// A switch: Yes or No, in any letter case.
std::string read_switch(const KeyedLines& keyed, std::size_t key) {
  Fields f = keyed.fields(key, "the label");
  const std::string word(choose(keyed.file(), keyed.line_no(key), kKeys[key], next_word(f), kYesNo));
  f.end_of_key(kKeys[key]);
  return word;
}

// A variance that is sampled starts from its start value: the first round's equations divide by
// it, and a variance of 0 or below has no scaled inverse chi-square to sample from.
void check_sampled_start_values(const KeyedLines& keyed, const Globalgibbs& gg) {
  if (gg.varcompblup == kBlup) return;
  auto sampled_positive = [&](const std::string& setting, double v, std::size_t key, std::string_view what,
                              std::string_view switchkey) {
    if (setting == "No" && !(v > 0.0)) {
      fail_at(keyed.file(), keyed.line_no(key),
              "the start value of the " + std::string(what) + " variance, " + fmt::shortest(v) +
                  ", must be positive: it is sampled (" + std::string(switchkey) + " No)");
    }
  };
  sampled_positive(gg.polygenicfixed, gg.startvaluepolygenicvariance, kPolygenicVarianceKey, "polygenic",
                   "PolygenicFixed");
  if (gg.randomgeneticgroups == 1 && gg.ngroups > 0) {
    sampled_positive(gg.geneticgroupvariancefixed, gg.startvaluegeneticgroupvariance, kGroupVarianceKey,
                     "genetic-group", "GeneticGroupVarianceFixed");
  }
}

// The banner and the echo of the run: title, solver, files.
void print_run_echo(const Globalgibbs& gg, const ModelSpec& ms) {
  print_banner();
  say("     Analysis Title ---- " + gg.jobtitle);
  say("");
  if (gg.varcompblup == kVarCompSnp) {
    say("     Snp Effect Solver ---- " + gg.snpsolver);
    say("");
  }
  say("     Data File      ---- " + ms.datafile);
  if (gg.varcompblup == kVarCompSnp) say("     Genotype File  ---- " + ms.genofile);
  say("");
}

}  // namespace

void read_parameters(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  auto& ms = st.ms;
  ms.paramfile = st.dir / kParameterFile;
  require_parameter_file(ms.paramfile, st.dir);
  const ParamReader pr(ms.paramfile);
  check_line_layout(pr);
  const std::size_t ncolumns = pr.count() - kFixedLines;
  const KeyedLines keyed(pr, 3 + ncolumns);

  gg.nbreed = 1;
  // The title is free text, not a number or a word: a '/' in it (a date, a season) is part of it.
  gg.jobtitle = pr.fields(0).path("the title");
  read_analysis(pr, keyed, gg);
  ga.pi.assign(1, gg.nbreed, 0.0);
  ga.totalgeneticvariance.assign(1, gg.nbreed, 0.0);
  ga.blupsnpvar.assign(1, gg.nbreed, 0.0);
  ga.snpvar.assign(1, gg.nbreed, 0.0);
  read_file_names(pr, gg.varcompblup, ms);
  read_column_lines(pr, ncolumns, ms, gg);
  check_columns(ms.columns, pr.file());

  read_missing_value(keyed, gg);
  read_iterations(keyed, gg);
  read_model_terms(keyed, ms);
  const bool snps = read_snp_solver(keyed, gg, ga, ms);
  check_solver_rounds(keyed, gg, snps);
  read_number_snp(keyed, snps, gg.snpsolver, ms);
  read_breed_variances(keyed, kTotalGeneticVarianceKey, "the TotalGeneticVariance label",
                       "a total genetic variance per breed", "the total genetic variance", snps, gg,
                       ga.totalgeneticvariance);
  read_breed_variances(keyed, kSnpVarianceKey, "the StartValueSnpVariance label", "a SNP variance per breed",
                       "the start value of the SNP variance", snps, gg, ga.snpvar);
  read_start_variances(keyed, gg);
  gg.polygenicfixed = read_switch(keyed, kPolygenicFixedKey);
  gg.residualfixed = read_switch(keyed, kResidualFixedKey);
  gg.geneticgroupvariancefixed = read_switch(keyed, kGroupVarianceFixedKey);
  check_sampled_start_values(keyed, gg);
  gg.posteriormeanonly = read_switch(keyed, kPosteriorMeanOnlyKey) == "Yes" ? 1 : 0;

  print_run_echo(gg, ms);
}

void set_solver_code(State& st) {
  auto& gg = st.gg;
  gg.snpsolvingoption = solver_code(gg.snpsolver);
  if (gg.varcompblup == kVarComp) {
    gg.snpsolvingoption = SnpSolver::NoSnp;
    return;
  }
}

}  // namespace vx::quenrathp
