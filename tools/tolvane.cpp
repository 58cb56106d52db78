/*
 * Chooses how much each breeding candidate contributes to the next generation, trading merit
 * against coancestry, and turns the choice into a list of matings. The specification, candidates,
 * relationship matrix and seed are read and checked first. Ipopt then finds the least coancestry,
 * which fixes the limit under which merit is maximised. The contributions are rounded to whole
 * offspring slots, and the slots are paired at random from the seed. Candidates keep the order of
 * the gender file throughout, so one index serves ids, values, matrix rows, contributions and
 * slots. Results are written only after all of this has succeeded.
 */
#include "tools/tolvane.hpp"

#include <IpIpoptApplication.hpp>
#include <IpTNLP.hpp>
#include <cblas.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>

#include "common/fsutil.hpp"
#include "common/relmatrix.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "tools/blasbuffer.hpp"
#include "tools/settings.hpp"

namespace vx::tools {

namespace fs = std::filesystem;

namespace {

// Gender is accepted but decides nothing, and SolverSetting stands for two keys whose numbers are
// checked and then dropped. A new enumerator needs an entry in tolvane_keys and a case in
// read_tolvane_spec.
enum class Key { Matrix, Values, Gender, GenderFile, Males, Females, Individuals, Matings, Delta, SolverSetting };

const std::map<std::string, Key, std::less<>>& tolvane_keys() {
  // Built once, on the first call, and returned by reference. The transparent comparison
  // std::less<> lets read_settings look up a string_view without making a string of it.
  static const std::map<std::string, Key, std::less<>> keys = {
      {"RelationshipMatrixFile", Key::Matrix},
      {"BreedingValueFile", Key::Values},
      {"PerformMatingsConsideringTheGender", Key::Gender},
      {"GenderFile", Key::GenderFile},
      {"NumberOfMales", Key::Males},
      {"NumberOfFemales", Key::Females},
      {"NumberOfIndividuals", Key::Individuals},
      {"NumberOfMatings", Key::Matings},
      {"PercentageDifferenceInbreeding", Key::Delta},
      // Settings of an evolutionary search, which this solver has no use for.
      {"SizeOfPopulationOfXvectors", Key::SolverSetting},
      {"MaximumNumberOfGenerations", Key::SolverSetting},
  };
  return keys;
}

// Text that is no whole number and a number below `least` stop the run with the same message. The
// callers pass 0 for males, females and the solver settings, and 1 for individuals and matings.
std::int64_t count_value(const LineReader& in, std::string_view key, std::string_view value, std::int64_t least) {
  const auto v = parse_i64(value);
  if (!v || *v < least)
    in.fail(std::string(key) + " must be a whole number of at least " + std::to_string(least) + ", not " +
            quoted_value(value));
  return *v;
}

// The result is a view of the same characters as `value`, so the caller has to store it before the
// line it came from goes away.
std::string_view required_name(const LineReader& in, std::string_view key, std::string_view value) {
  if (value.empty()) in.fail(std::string(key) + " names no file");
  return value;
}

// y = G x on one thread (the same bits whatever the machine).
void gtimes(const std::vector<double>& g, const double* x, double* y, std::size_t n) {
  // With beta at 0.0 the old content of y is not used, so y needs no clearing. G is stored row by
  // row, hence n as the leading dimension.
  cblas_dgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(n), 1.0, g.data(),
              static_cast<blasint>(n), x, 1, 0.0, y, 1);
}

// The two problems for Ipopt. Minimum: min c'Gc/2 subject to the group sums and c >= 0. Merit:
// min -b'c subject to the group sums, c'Gc/2 <= limit and c >= 0. The Hessian is left to the
// limited-memory approximation: the exact one is the dense G.
class Contributions : public Ipopt::TNLP {
 public:
  // `cand` and `groups` are held by reference and must outlive the object, while the start is
  // taken over. x_ begins as NaN, which equals nothing, so the first call of product cannot
  // mistake the empty gx_ for a finished result.
  Contributions(const Candidates& cand, const Groups& groups, bool merit, double limit, std::vector<double> start,
                bool exact)
      : cand_(cand), groups_(groups), merit_(merit), exact_(exact), limit_(limit), start_(std::move(start)),
        n_(static_cast<std::size_t>(cand.n())), gx_(n_), x_(n_, std::nan("")) {}

  bool get_nlp_info(Ipopt::Index& n, Ipopt::Index& m, Ipopt::Index& nnz_jac_g, Ipopt::Index& nnz_h_lag,
                    IndexStyleEnum& index_style) override {
    n = static_cast<Ipopt::Index>(n_);
    // The group sums take the first rows and the coancestry limit the last one, m - 1. The bounds,
    // the constraint values, the Jacobian and the multiplier in eval_h all rely on this layout.
    m = groups_.count + (merit_ ? 1 : 0);
    // Each candidate belongs to one group, so the group rows hold n entries together. The
    // coancestry row is dense and adds n more: 5 candidates give 5 entries in the minimum and 10
    // in the merit problem.
    nnz_jac_g = static_cast<Ipopt::Index>(merit_ ? 2 * n_ : n_);
    // A lower triangle with its diagonal: 3 candidates give 3 * 4 / 2 = 6 entries. The
    // limited-memory attempt supplies no Hessian and so announces none.
    nnz_h_lag = exact_ ? static_cast<Ipopt::Index>(n_ * (n_ + 1) / 2) : 0;
    index_style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Ipopt::Index n, Ipopt::Number* x_l, Ipopt::Number* x_u, Ipopt::Index m, Ipopt::Number* g_l,
                       Ipopt::Number* g_u) override {
    for (Ipopt::Index i = 0; i < n; ++i) {
      x_l[i] = 0.0;
      // Ipopt by default takes bounds beyond 1e19 in size as infinite, so 2e19 means no upper
      // bound here, and -2e19 below means no lower bound on the coancestry.
      x_u[i] = 2e19;
    }
    // Equal lower and upper bounds make the constraint an equality: each group has to use up its
    // total exactly.
    for (int k = 0; k < groups_.count; ++k) g_l[k] = g_u[k] = groups_.total();
    if (merit_) {
      g_l[m - 1] = -2e19;
      g_u[m - 1] = limit_;
    }
    return true;
  }

  bool get_starting_point(Ipopt::Index n, bool init_x, Ipopt::Number* x, bool, Ipopt::Number*, Ipopt::Number*,
                          Ipopt::Index, bool, Ipopt::Number*) override {
    // Only the contributions are filled in. The multipliers, whose parameters are left unnamed,
    // get no starting values from here.
    if (init_x) std::copy(start_.begin(), start_.begin() + n, x);
    return true;
  }

  bool eval_f(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Number& obj_value) override {
    if (merit_) {
      // Ipopt minimises, so merit enters with its sign turned, and the gradient below must be
      // turned as well.
      obj_value = -std::inner_product(x, x + n_, cand_.value.begin(), 0.0);
    } else {
      product(x);
      obj_value = 0.5 * std::inner_product(x, x + n_, gx_.begin(), 0.0);
    }
    return true;
  }

  bool eval_grad_f(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Number* grad_f) override {
    if (merit_) {
      for (std::size_t i = 0; i < n_; ++i) grad_f[i] = -cand_.value[i];
    } else {
      // The gradient of c'Gc/2 is Gc because G is symmetric, which read_candidates checks. The
      // product made by eval_f for the same point is used again here.
      product(x);
      std::copy(gx_.begin(), gx_.end(), grad_f);
    }
    return true;
  }

  bool eval_g(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Index m, Ipopt::Number* g) override {
    // The sums are built up in Ipopt's own array, so the group rows have to be cleared before
    // anything is added.
    for (int k = 0; k < groups_.count; ++k) g[k] = 0.0;
    for (std::size_t i = 0; i < n_; ++i) g[groups_.of[i]] += x[i];
    if (merit_) {
      product(x);
      g[m - 1] = 0.5 * std::inner_product(x, x + n_, gx_.begin(), 0.0);
    }
    return true;
  }

  bool eval_jac_g(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Index m, Ipopt::Index, Ipopt::Index* irow,
                  Ipopt::Index* jcol, Ipopt::Number* values) override {
    // Ipopt asks for the positions of the entries with a null `values` and for the numbers in
    // later calls. Both branches must list the entries in the same order: first the n group
    // entries, then the n of the coancestry row.
    if (values == nullptr) {
      for (std::size_t i = 0; i < n_; ++i) {
        irow[i] = groups_.of[i];
        jcol[i] = static_cast<Ipopt::Index>(i);
      }
      if (merit_)
        for (std::size_t i = 0; i < n_; ++i) {
          irow[n_ + i] = m - 1;
          jcol[n_ + i] = static_cast<Ipopt::Index>(i);
        }
      return true;
    }
    // A group sum is linear with coefficient 1 for each member. Only the coancestry row changes
    // with the point; its entries are Gc.
    for (std::size_t i = 0; i < n_; ++i) values[i] = 1.0;
    if (merit_) {
      product(x);
      std::copy(gx_.begin(), gx_.end(), values + n_);
    }
    return true;
  }

  // The Hessian of the Lagrangian: G times the weight of the quadratic (the objective's in the
  // minimum, the constraint's multiplier in the merit problem); lower triangle, row by row.
  bool eval_h(Ipopt::Index, const Ipopt::Number*, bool, Ipopt::Number obj_factor, Ipopt::Index m,
              const Ipopt::Number* lambda, bool, Ipopt::Index, Ipopt::Index* irow, Ipopt::Index* jcol,
              Ipopt::Number* values) override {
    // Without the exact Hessian nnz_h_lag is 0, so there is no room for entries and the callback
    // refuses.
    if (!exact_) return false;
    std::size_t k = 0;
    if (values == nullptr) {
      for (std::size_t i = 0; i < n_; ++i)
        for (std::size_t j = 0; j <= i; ++j, ++k) {
          irow[k] = static_cast<Ipopt::Index>(i);
          jcol[k] = static_cast<Ipopt::Index>(j);
        }
      return true;
    }
    // Merit and the group sums are linear and add nothing to the second derivatives, so one weight
    // times G is the whole Hessian. The loops below must run in the same order as those that gave
    // the positions.
    const double w = merit_ ? lambda[m - 1] : obj_factor;
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t j = 0; j <= i; ++j, ++k) values[k] = w * cand_.g[i * n_ + j];
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn, Ipopt::Index n, const Ipopt::Number* x, const Ipopt::Number*,
                         const Ipopt::Number*, Ipopt::Index, const Ipopt::Number*, const Ipopt::Number*,
                         Ipopt::Number, const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    // The array belongs to Ipopt, so the point is copied out. A point stored here need not be a
    // solution, which is why attempt looks at the status as well as at the size.
    result.assign(x, x + n);
  }

  // Stays empty until Ipopt hands over a final point; attempt reads an unexpected size as no
  // solution.
  std::vector<double> result;
  std::int64_t products = 0;

 private:
  // G x for the latest point, kept while Ipopt asks again about the same point.
  void product(const double* x) {
    // The comparison replaces Ipopt's own flag for a new point, which the callbacks ignore. It
    // costs n steps where the product costs n * n, and it keeps gx_ in step with x_ whichever
    // callback comes first.
    if (std::equal(x, x + n_, x_.begin())) return;
    std::copy(x, x + n_, x_.begin());
    gtimes(cand_.g, x, gx_.data(), n_);
    ++products;
  }

  const Candidates& cand_;
  const Groups& groups_;
  bool merit_;
  bool exact_;
  double limit_;
  std::vector<double> start_;
  // Has to stay declared before gx_ and x_, since members are initialised in the order of
  // declaration and both vectors take their size from it.
  std::size_t n_;
  std::vector<double> gx_, x_;
};

// Clipped at 0, each group rescaled to its total, and measured.
Solution finish(const Candidates& cand, const Groups& groups, std::vector<double> c, std::int64_t products) {
  // Clipping comes before summing, so the scale makes up for what was cut off. With a group total
  // of 1, the values 0.3, -0.1 and 0.1 become 0.3, 0 and 0.1, sum to 0.4 and are scaled by 2.5 to
  // 0.75, 0 and 0.25. Each group needs a positive sum, as it is the divisor.
  std::vector<double> sums(static_cast<std::size_t>(groups.count), 0.0);
  for (std::size_t i = 0; i < c.size(); ++i) {
    c[i] = std::max(c[i], 0.0);
    sums[static_cast<std::size_t>(groups.of[i])] += c[i];
  }
  for (std::size_t i = 0; i < c.size(); ++i) c[i] *= groups.total() / sums[static_cast<std::size_t>(groups.of[i])];
  Solution s;
  s.c = std::move(c);
  // Measured on the rescaled vector, so the reported coancestry and merit belong to the
  // contributions returned and may differ slightly from the solver's own figures.
  s.coancestry = coancestry_of(cand.g, s.c);
  s.merit = merit_of(cand.value, s.c);
  s.products = products;
  return s;
}

// The iterations of the limited-memory attempt. TOLVANE_LIMITED_ITERATIONS sets another number,
// for the tests that make the attempt fail and the exact Hessian take over.
int limited_iterations() {
  // A value that is no whole number or lies outside 0..1000000 is passed over silently, and the
  // default of 400 applies.
  if (const char* v = std::getenv("TOLVANE_LIMITED_ITERATIONS"))
    if (const auto n = parse_i64(v); n && *n >= 0 && *n <= 1000000) return static_cast<int>(*n);
  return 400;
}

// Why an attempt ended without a solution, in words.
std::string why_stopped(Ipopt::ApplicationReturnStatus status, int iterations) {
  std::string why;
  switch (status) {
    case Ipopt::Maximum_Iterations_Exceeded: why = "it reached its limit of " + std::to_string(iterations) + (iterations == 1 ? " iteration" : " iterations");
      break;
    case Ipopt::Restoration_Failed: why = "its restoration phase failed"; break;
    case Ipopt::Error_In_Step_Computation: why = "it could not compute a step"; break;
    case Ipopt::Search_Direction_Becomes_Too_Small: why = "its search direction became too small"; break;
    case Ipopt::Infeasible_Problem_Detected: why = "it took the problem for infeasible"; break;
    case Ipopt::Diverging_Iterates: why = "its iterates diverged"; break;
    // A success can arrive here because attempt also rejects a result whose size is not the number
    // of candidates.
    case Ipopt::Solve_Succeeded:
    case Ipopt::Solved_To_Acceptable_Level: why = "it returned no point"; break;
    default: why = "it stopped"; break;
  }
  return why + " (Ipopt status " + std::to_string(static_cast<int>(status)) + ")";
}

// A NOTE in the log and, when the simulator keeps its screen open to this program (VX_SCREEN_FD),
// on the screen as well, at once: a user whose run goes quiet for minutes learns why. The
// simulator names the part of the run in VX_SCREEN_LABEL ("selection cycle 4").
void note(const std::string& text) {
  std::string line = "NOTE: ";
  // An unset label and an empty one are treated alike: the note then goes without the name of the
  // part.
  if (const char* label = std::getenv("VX_SCREEN_LABEL"); label != nullptr && *label != '\0')
    line += std::string(label) + ": ";
  line += text;
  say(line);
  if (const char* fd = std::getenv("VX_SCREEN_FD")) {
    const auto n = parse_i64(fd);
    // Descriptors 0 to 2 are the standard streams and are refused, so the variable can only lead
    // to a descriptor opened in addition to them.
    if (n && *n > 2 && *n < 1024) {
      const std::string shown = ld_line(line);
      // A screen that cannot be written to loses the note; the log keeps it.
      [[maybe_unused]] const auto written = ::write(static_cast<int>(*n), shown.data(), shown.size());
    }
  }
}

// One attempt: the Hessian by the limited-memory approximation (cheap per iteration: the exact one
// is the dense G, whose factorisation costs O(n^3)), or exact. Returns false when the solver stops
// without a solution.
bool attempt(const Candidates& cand, const Groups& groups, bool merit, double limit, const std::vector<double>& start,
             bool exact, Solution& out, std::int64_t& products) {
  // Held by a counted pointer of its own, so the object survives OptimizeTNLP and its result and
  // product count can still be read afterwards.
  Ipopt::SmartPtr<Contributions> nlp = new Contributions(cand, groups, merit, limit, start, exact);
  Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
  auto& o = *app->Options();
  o.SetStringValue("hessian_approximation", exact ? "exact" : "limited-memory");
  // Without it hundreds of contributions of -1e-8 buy merit that is not there.
  o.SetNumericValue("bound_relax_factor", 0.0);
  o.SetNumericValue("tol", 1e-10);
  // A point that the solver can only bring to 1e-8 (a fallback after a failed restoration on a
  // degenerate minimum) is taken, and said so in the log.
  o.SetNumericValue("acceptable_tol", 1e-8);
  const int iterations = exact ? 3000 : limited_iterations();
  o.SetIntegerValue("max_iter", iterations);
  // The adaptive barrier update stalls on the singular minimum-coancestry problem (G 1 = 0).
  o.SetStringValue("mu_strategy", "monotone");
  // Ipopt is silent unless TOLVANE_DEBUG is set to anything at all; the option "sb" below
  // suppresses its banner.
  o.SetIntegerValue("print_level", std::getenv("TOLVANE_DEBUG") ? 5 : 0);
  o.SetStringValue("sb", "yes");
  // No options file of the folder ("ipopt.opt") may change the solution.
  if (app->Initialize("") != Ipopt::Solve_Succeeded) fail("Tolvane: the solver could not be set up");
  const Ipopt::ApplicationReturnStatus status = app->OptimizeTNLP(Ipopt::SmartPtr<Ipopt::TNLP>(GetRawPtr(nlp)));
  // Added before the outcome is known, so the count in the final Solution includes the products of
  // a failed first attempt. The message further down gives those of this attempt alone.
  products += nlp->products;
  const std::string what = merit ? "the greatest merit within the target" : "the least coancestry";
  const std::string how = exact ? " (exact Hessian)" : " (limited-memory Hessian)";
  const bool acceptable = status == Ipopt::Solved_To_Acceptable_Level;
  if ((status != Ipopt::Solve_Succeeded && !acceptable) || nlp->result.size() != cand.ids.size()) {
    say("Tolvane: no solution for " + what + how + ", Ipopt status " + std::to_string(static_cast<int>(status)));
    if (!exact) {
      const std::string n = std::to_string(cand.n());
      // Eight bytes for each of the n * n entries, in millions of bytes and rounded up: 1200
      // candidates give 11.52 and are shown as 12.
      const auto megabytes = static_cast<long long>(std::ceil(8.0 * static_cast<double>(cand.n()) *
                                                              static_cast<double>(cand.n()) / 1e6));
      note("the mate-allocation program found no solution for " + what +
           " with the limited-memory Hessian: " + why_stopped(status, iterations) +
           ". It solves the problem again with the exact Hessian, the whole " + n + " x " + n +
           " relationship matrix (" + std::to_string(megabytes) +
           " MB) factorised in every iteration: its time grows with the cube of the number of candidates and "
           "its memory, several times the matrix, with the square");
    }
    // `out` is left untouched on this path. The note above is held back for the exact attempt,
    // because no further attempt follows it.
    return false;
  }
  if (acceptable) say("Tolvane: " + what + " solved to the acceptable level only (1e-8)");
  say("Tolvane: " + what + how + " after " + std::to_string(nlp->products) + " products G·c");
  out = finish(cand, groups, nlp->result, products);
  return true;
}

// The limited-memory Hessian first; where it stalls (it can, on a low-rank G near a degenerate
// face) the exact one, which converges in a few dozen iterations at O(n^3) each.
Solution solve(const Candidates& cand, const Groups& groups, bool merit, double limit, const std::vector<double>& start) {
  // Both attempts begin from the same start; nothing of the failed one is carried over except its
  // product count.
  Solution s;
  std::int64_t products = 0;
  for (const bool exact : {false, true})
    if (attempt(cand, groups, merit, limit, start, exact, s, products)) return s;
  fail(std::string("Tolvane: the solver found no solution for ") +
       (merit ? "the greatest merit within the target" : "the least coancestry"));
}

// Reads the first field of the first record. run_tolvane reads the seed before the solver starts,
// so a bad seed file stops the run early.
std::int64_t read_seed(const fs::path& path) {
  LineReader in(path);
  in.next_record("the seed");
  Fields f(in);
  return f.i64("the seed");
}

}  // namespace

// The lines may come in any order, because what is missing or needed together is judged after the
// last one. A key given twice keeps its last value. The naming of a GenderFile is what switches on
// matings by gender.
TolvaneSpec read_tolvane_spec(const fs::path& path) {
  TolvaneSpec spec;
  // These record which lines were seen, so a missing line can be told from one that gives a value
  // such as 0.
  bool matrix = false, values = false, matings = false, delta = false, males = false, females = false,
       individuals = false;
  read_settings<Key>(path, tolvane_keys(), [&](const LineReader& in, Key kind, std::string_view key,
                                             std::string_view value) {
    switch (kind) {
      case Key::Matrix:
        spec.matrixfile = required_name(in, key, value);
        matrix = true;
        break;
      case Key::Values:
        spec.valuefile = required_name(in, key, value);
        values = true;
        break;
      case Key::Gender: break;  // what decides is whether the gender file is named
      case Key::GenderFile:
        spec.genderfile = required_name(in, key, value);
        spec.genders = true;
        break;
      case Key::Males:
        spec.nmales = count_value(in, key, value, 0);
        males = true;
        break;
      case Key::Females:
        spec.nfemales = count_value(in, key, value, 0);
        females = true;
        break;
      case Key::Individuals:
        spec.nindividuals = count_value(in, key, value, 1);
        individuals = true;
        break;
      case Key::Matings:
        spec.nmatings = count_value(in, key, value, 1);
        matings = true;
        break;
      case Key::Delta: {
        const auto v = parse_f64(value);
        // Written as !(*v >= 0.0) so that NaN, which fails every comparison, is refused too;
        // isfinite then refuses infinity.
        if (!v || !(*v >= 0.0) || !std::isfinite(*v))
          in.fail("PercentageDifferenceInbreeding must be a number of at least 0, not " + quoted_value(value));
        spec.deltac = *v;
        delta = true;
        break;
      }
      case Key::SolverSetting: count_value(in, key, value, 0); break;
    }
  });
  const std::string file = path.string();
  if (!matrix) fail(file + ": no RelationshipMatrixFile line");
  if (!values) fail(file + ": no BreedingValueFile line: there is no merit to maximise");
  if (!matings) fail(file + ": no NumberOfMatings line");
  if (!delta) fail(file + ": no PercentageDifferenceInbreeding line");
  if (spec.genders) {
    if (!males || !females) fail(file + ": with a GenderFile, NumberOfMales and NumberOfFemales must be given");
    // With genders the two counts decide, and a NumberOfIndividuals line is overwritten: 20 males
    // and 100 females make 120 candidates.
    spec.nindividuals = spec.nmales + spec.nfemales;
  } else if (!individuals) {
    fail(file + ": without a GenderFile, NumberOfIndividuals must be given");
  }
  return spec;
}

// The gender file comes first because it sets the ids and their order. The breeding values and the
// matrix records must then follow that order line for line; they are compared and not sorted. The
// gender field must be 1 or 2 even when matings do not go by gender.
Candidates read_candidates(const fs::path& folder, const TolvaneSpec& spec) {
  Candidates cand;
  {
    LineReader in(folder / spec.genderfile);
    while (in.next()) {
      if (in.blank()) continue;
      Fields f(in);
      cand.ids.push_back(f.i64("the id"));
      const auto gender = f.i64("the gender");
      if (gender != 1 && gender != 2) in.fail("the gender must be 1 (male) or 2 (female)");
      cand.gender.push_back(static_cast<int>(gender));
    }
  }
  const std::string genderpath = (folder / spec.genderfile).string();
  const std::int64_t n = cand.n();
  if (n != spec.nindividuals)
    fail(genderpath + " holds " + std::to_string(n) + " candidates; the specification says " +
         std::to_string(spec.nindividuals));
  if (spec.genders) {
    // The genders were limited to 1 and 2 while reading, so whoever is not male counts as female.
    const auto males = std::count(cand.gender.begin(), cand.gender.end(), 1);
    if (males != spec.nmales || n - males != spec.nfemales)
      fail(genderpath + " holds " + std::to_string(males) + " males and " + std::to_string(n - males) +
           " females; the specification says " + std::to_string(spec.nmales) + " and " + std::to_string(spec.nfemales));
    if (males == 0 || males == n) fail(genderpath + ": matings by gender need a male and a female candidate");
  }

  {
    LineReader in(folder / spec.valuefile);
    std::size_t k = 0;
    while (in.next()) {
      if (in.blank()) continue;
      // Checked before ids[k] is read, which would otherwise run past the end on a surplus line.
      if (k == cand.ids.size()) in.fail("more breeding values than candidates (" + std::to_string(n) + ")");
      Fields f(in);
      const auto id = f.i64("the id");
      if (id != cand.ids[k])
        in.fail("id " + std::to_string(id) + " where the gender file has " + std::to_string(cand.ids[k]));
      cand.value.push_back(f.f64("the breeding value"));
      if (!std::isfinite(cand.value.back())) in.fail("the breeding value is not a finite number");
      ++k;
    }
    if (k != cand.ids.size())
      fail((folder / spec.valuefile).string() + " holds " + std::to_string(k) + " breeding values for " +
           std::to_string(n) + " candidates");
  }

  const auto un = static_cast<std::size_t>(n);
  cand.g.resize(un * un);
  RelMatrixReader matrix(folder / spec.matrixfile, n);
  std::string label;
  for (std::size_t i = 0; i < un; ++i) {
    matrix.next(label, std::span<double>(cand.g).subspan(i * un, un));
    // Compared as text with the id in plain decimal form, so a label "007" does not match the id
    // 7.
    if (label != std::to_string(cand.ids[i]))
      fail_at(matrix.path().string(), matrix.line_no(),
              "the record of " + quoted_value(label) + " where the gender file has " + std::to_string(cand.ids[i]));
    // Has to come before the symmetry test: a difference with NaN is not greater than 1e-9 and
    // would pass there unnoticed.
    for (std::size_t j = 0; j < un; ++j)
      if (!std::isfinite(cand.g[i * un + j]))
        fail_at(matrix.path().string(), matrix.line_no(), "a relationship of " + label + " is not a finite number");
    // Row i is compared with the rows above it, which are already in memory, so each pair of
    // entries is checked once, as soon as its second half arrives.
    for (std::size_t j = 0; j < i; ++j)
      if (std::abs(cand.g[i * un + j] - cand.g[j * un + i]) > 1e-9)
        fail_at(matrix.path().string(), matrix.line_no(),
                "the matrix is not symmetric: entries (" + std::to_string(i + 1) + "," + std::to_string(j + 1) +
                    ") and (" + std::to_string(j + 1) + "," + std::to_string(i + 1) + ") differ");
  }
  matrix.finish();
  return cand;
}

Groups groups_of(const Candidates& cand, bool genders) {
  Groups groups;
  // With genders, males (1) form group 0 and females (2) group 1; pair_slots relies on group 0
  // being the sires. Otherwise all candidates share group 0.
  groups.count = genders ? 2 : 1;
  groups.of.resize(cand.ids.size(), 0);
  if (genders)
    for (std::size_t i = 0; i < cand.ids.size(); ++i) groups.of[i] = cand.gender[i] - 1;
  return groups;
}

// Computes c'Gc/2, the same quantity as the solver's quadratic. With G the 2 x 2 identity and c =
// (0.5, 0.5), Gc is (0.5, 0.5), the inner product 0.5 and the result 0.25.
double coancestry_of(std::span<const double> g, std::span<const double> c) {
  const std::size_t n = c.size();
  std::vector<double> gc(n);
  cblas_dgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(n), 1.0, g.data(),
              static_cast<blasint>(n), c.data(), 1, 0.0, gc.data(), 1);
  return 0.5 * std::inner_product(c.begin(), c.end(), gc.begin(), 0.0);
}

// Runs over the length of b, so c must hold at least as many entries.
double merit_of(std::span<const double> b, std::span<const double> c) {
  return std::inner_product(b.begin(), b.end(), c.begin(), 0.0);
}

Solution minimum_coancestry(const Candidates& cand, const Groups& groups) {
  // Equal contributions within each group: inside the bounds and on the group sums.
  std::vector<double> members(static_cast<std::size_t>(groups.count), 0.0);
  // Counts the members of each group. Only groups that occur in `of` are used as divisors below,
  // so none of the counts divided by is 0.
  for (const int k : groups.of) members[static_cast<std::size_t>(k)] += 1.0;
  std::vector<double> start(cand.ids.size());
  for (std::size_t i = 0; i < start.size(); ++i)
    start[i] = groups.total() / members[static_cast<std::size_t>(groups.of[i])];
  // The 0.0 is a placeholder: the limit is not read when `merit` is false.
  return solve(cand, groups, false, 0.0, start);
}

// Starting from the least-coancestry solution gives the solver a point on the group sums and, when
// the limit is not below that solution's coancestry, inside the limit too.
Solution maximum_merit(const Candidates& cand, const Groups& groups, double limit, const Solution& start) {
  return solve(cand, groups, true, limit, start.c);
}

// Without a coancestry limit merit is linear in the contributions, so giving each group's whole
// total to its best member is an optimum and no solver is needed. Equal values leave the earlier
// candidate in place. Every group must have a member, or its -1 would be used as an index;
// read_candidates sees to that.
Solution maximum_merit_vertex(const Candidates& cand, const Groups& groups) {
  std::vector<std::int64_t> best(static_cast<std::size_t>(groups.count), -1);
  for (std::size_t i = 0; i < cand.ids.size(); ++i) {
    auto& b = best[static_cast<std::size_t>(groups.of[i])];
    if (b < 0 || cand.value[i] > cand.value[static_cast<std::size_t>(b)]) b = static_cast<std::int64_t>(i);
  }
  std::vector<double> c(cand.ids.size(), 0.0);
  for (const auto b : best) c[static_cast<std::size_t>(b)] = groups.total();
  return finish(cand, groups, std::move(c), 0);
}

// Rounds by largest remainder, separately in each group, and `total` is the number of slots per
// group. Shares of 0.5, 0.3 and 0.2 with 7 slots give 3.5, 2.1 and 1.4; the whole parts 3, 2 and 1
// leave one slot, which goes to the remainder 0.5, making 4, 2 and 1.
std::vector<std::int64_t> offspring_slots(std::span<const double> c, const Groups& groups, std::int64_t total) {
  const std::size_t n = c.size();
  std::vector<std::int64_t> slots(n, 0);
  for (int k = 0; k < groups.count; ++k) {
    double share = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (groups.of[i] == k) share += c[i];
    std::vector<std::pair<double, std::size_t>> rest;
    std::int64_t given = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (groups.of[i] != k) continue;
      // Dividing by the group's own sum makes the result independent of the scale of c; a sum of 0
      // gives zeros instead of a division by zero.
      const double exact = share > 0.0 ? static_cast<double>(total) * c[i] / share : 0.0;
      const double whole = std::floor(exact);
      slots[i] = static_cast<std::int64_t>(whole);
      given += slots[i];
      rest.emplace_back(exact - whole, i);
    }
    // Largest remainders first; equal remainders to the lower position.
    std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The bound on r gives a candidate at most one extra slot.
    for (std::size_t r = 0; given < total && r < rest.size(); ++r, ++given) ++slots[rest[r].second];
  }
  return slots;
}

namespace {
// A draw in 0..bound-1 from the top bits of a 64-bit word (the same on every standard library).
std::size_t below(std::mt19937_64& rng, std::size_t bound) {
  // The 128-bit product keeps all bits, and its upper half is below `bound`: a word of 2^63 with a
  // bound of 10 gives 5.
  return static_cast<std::size_t>((static_cast<unsigned __int128>(rng()) * bound) >> 64);
}
// A Fisher-Yates shuffle from the end, written out because the standard leaves open how
// std::shuffle uses the generator. Changing the order or number of draws changes the matings a
// given seed yields.
void shuffle(std::vector<std::int64_t>& v, std::mt19937_64& rng) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(rng, i)]);
}
}  // namespace

// Returns pairs of candidate positions counted from 1. With two groups the slots of each must add
// up to `nmatings`, with one group to twice that, as offspring_slots is asked for in run_tolvane;
// the loops index the lists without checking.
std::vector<std::pair<std::int64_t, std::int64_t>> pair_slots(std::span<const std::int64_t> slots,
                                                             const Groups& groups, std::int64_t nmatings,
                                                             std::int64_t seed) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
  const auto N = static_cast<std::size_t>(nmatings);
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs(N);
  if (groups.count == 2) {
    std::vector<std::int64_t> sires, dams;
    for (std::size_t i = 0; i < slots.size(); ++i)
      for (std::int64_t k = 0; k < slots[i]; ++k)
        (groups.of[i] == 0 ? sires : dams).push_back(static_cast<std::int64_t>(i) + 1);
    // Shuffling one side is enough to make the pairing random; the sires stay in the order of
    // their positions.
    shuffle(dams, rng);
    for (std::size_t k = 0; k < N; ++k) pairs[k] = {sires[k], dams[k]};
    return pairs;
  }
  std::vector<std::int64_t> gametes;
  for (std::size_t i = 0; i < slots.size(); ++i)
    for (std::int64_t k = 0; k < slots[i]; ++k) gametes.push_back(static_cast<std::int64_t>(i) + 1);
  shuffle(gametes, rng);
  for (std::size_t k = 0; k < N; ++k) pairs[k] = {gametes[2 * k], gametes[2 * k + 1]};
  // A pair of one candidate with itself takes the sire of a pair free of that candidate.
  for (std::size_t k = 0; k < N; ++k) {
    // Slots 2, 1, 1 may be paired as (1,1) and (2,3); the exchange turns them into (1,2) and
    // (1,3). The other pair was free of x, so receiving x cannot make it a self-pairing. Where no
    // such pair exists, the pair stays as it is.
    const std::int64_t x = pairs[k].first;
    if (pairs[k].second != x) continue;
    for (std::size_t j = 0; j < N; ++j)
      if (pairs[j].first != x && pairs[j].second != x) {
        std::swap(pairs[k].second, pairs[j].first);
        break;
      }
  }
  return pairs;
}

void run_tolvane(const fs::path& folder) {
  const fs::path results = folder / "TolvaneResults";
  // Results of an earlier run must not outlive a failure of this one.
  if (!fsx::remove_tree(results)) fail("cannot remove the earlier " + results.string());
  // Set before the first matrix product, since the results are meant to have the same bits on any
  // machine.
  openblas_set_num_threads(1);
  hold_blas_buffer();
  const TolvaneSpec spec = read_tolvane_spec(folder / "TolvaneSpec.txt");
  const Candidates cand = read_candidates(folder, spec);
  const std::int64_t seed = read_seed(folder / "Seed.txt");
  const Groups groups = groups_of(cand, spec.genders);
  say("Tolvane: " + std::to_string(cand.n()) + " candidates, " + std::to_string(spec.nmatings) + " matings");

  const Solution least = minimum_coancestry(cand, groups);
  // The increase is added as it stands, in the units of c'Gc/2: a least coancestry of 0.12 and a
  // deltac of 0.01 give a limit of 0.13.
  const double limit = least.coancestry + spec.deltac;
  const Solution top = maximum_merit_vertex(cand, groups);
  Solution chosen;
  bool reached = true;
  // If even the best choice without a limit keeps within it, no other choice has more merit and
  // the solver is spared. This is tested before the zero increase, so it also decides the status
  // when both hold.
  if (top.coancestry <= limit) {
    chosen = top;
    reached = false;
    say("Tolvane: the most meritorious choice stays within the target: the target cannot be reached");
  } else if (spec.deltac == 0.0) {
    // With no increase allowed, the limit is the minimum itself and leaves the solver no room, so
    // the minimum is taken as it is.
    chosen = least;
  } else {
    chosen = maximum_merit(cand, groups, limit, least);
  }

  // With genders each mating takes one slot from each group, so each gets `nmatings`; a single
  // group supplies both parents and gets twice as many.
  const std::vector<std::int64_t> slots = offspring_slots(chosen.c, groups, groups.count == 2 ? spec.nmatings
                                                                                             : 2 * spec.nmatings);
  const auto pairs = pair_slots(slots, groups, spec.nmatings, seed);

  if (!fsx::make_dir(results)) fail("cannot create " + results.string());
  {
    TextOut out(results / "Frontier.txt", TextOut::Mode::Atomic);
    out.a("Point Increase Coancestry Merit Status").nl();
    out.a("1 0 " + fmt::shortest(least.coancestry) + " " + fmt::shortest(least.merit) + " Minimum").nl();
    // The increase shown is the one attained, not the one asked for; the status tells whether the
    // limit or the merit ended the search.
    out.a("2 " + fmt::shortest(chosen.coancestry - least.coancestry) + " " + fmt::shortest(chosen.coancestry) + " " +
          fmt::shortest(chosen.merit) + (reached ? " Target" : " MaxMeritTargetNotReached"))
        .nl();
    out.close();
  }
  {
    TextOut out(results / "Contributions.txt", TextOut::Mode::Atomic);
    out.a("Position Id Gender Value Contribution Slots").nl();
    for (std::size_t i = 0; i < cand.ids.size(); ++i)
      out.a(std::to_string(i + 1) + " " + std::to_string(cand.ids[i]) + " " + std::to_string(cand.gender[i]) + " " +
            fmt::shortest(cand.value[i]) + " " + fmt::shortest(chosen.c[i]) + " " + std::to_string(slots[i]))
          .nl();
    out.close();
  }
  {
    TextOut out(results / "MatingListFinal.txt", TextOut::Mode::Atomic);
    // Positions count from 1 and ids are indexed from 0, hence the - 1. A line gives both
    // positions first and then both ids.
    for (const auto& [sire, dam] : pairs)
      out.a(std::to_string(sire) + " " + std::to_string(dam) + " " +
            std::to_string(cand.ids[static_cast<std::size_t>(sire - 1)]) + " " +
            std::to_string(cand.ids[static_cast<std::size_t>(dam - 1)]))
          .nl();
    out.close();
  }
  say("Tolvane: coancestry " + fmt::shortest(least.coancestry) + " at least, " + fmt::shortest(chosen.coancestry) +
      " chosen; merit " + fmt::shortest(chosen.merit));
}

}  // namespace vx::tools
