#include "quenrath/spec.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/datalines.hpp"
#include "common/fsutil.hpp"
#include "common/settingwords.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrath/blas.hpp"

namespace vx::quenrath {

namespace fs = std::filesystem;

fs::path in_dir(const Globalzarn& z, std::string_view name) {
  const fs::path p(name);
  return p.is_absolute() ? p : z.dir / p;
}

std::int32_t read_seed(const Globalzarn& z) {
  const auto seed = static_cast<std::int32_t>(vx::read_seed(z.dir / "Seed.txt", true));
  warn_if_seed_not_negative(seed, "Seed.txt");
  return seed;
}

void initiate_seed(Globalzarn& z, std::int32_t seed) {
  const fs::path path = z.dir / "Seed.txt";
  z.rng.idum = seed;
  z.rng.gasdev();
  const std::int32_t next = -std::abs(z.rng.idum);
  TextOut out(path, TextOut::Mode::Atomic);
  out.ld().ldi(next).nl();
  out.close();
  z.rng.idum = next;
}

namespace {

// The labels the simulator writes. Only the order of the records gives them their meaning, so a
// label of the user's own passes; but a label that names another record, or one given twice,
// is a record deleted, doubled or moved, and stops the run (check_label_order).
constexpr std::array<std::string_view, 16> kLabels = {"GenotypeTraining",
                                                      "GenotypeTesting",
                                                      "PhenotypeTraining",
                                                      "TbvTesting",
                                                      "FixedSnpFile",
                                                      "nSnp",
                                                      "nAnisTraining",
                                                      "nAnisTest",
                                                      "nRound",
                                                      "nBurn",
                                                      "VarA",
                                                      "VarE",
                                                      "NumberOfProcessors",
                                                      "ScalingOption",
                                                      "MissingGenoCode",
                                                      "MarkerSolver"};
constexpr std::array<std::string_view, 2> kSolvers = {"Ridge", "BayesA"};
constexpr std::size_t kSolverRecord = 16;

class SpecReader {
 public:
  explicit SpecReader(const fs::path& path) : in_(path) {
    // Every line that holds something is a record; its first item is its label.
    std::vector<LabelledLine> lines;
    LineReader all(path);
    while (all.next()) {
      refuse_bare_carriage_returns(all);
      if (all.blank()) continue;
      Fields f(all);
      std::string label;
      f.next(label);
      lines.push_back({label, all.line_no()});
    }
    check_label_order(path.string(), kLabels, lines, lines);
  }

  // Moves to record n (1..16), the next line that is not blank, and reads over its label.
  Fields& record(int n) {
    do {
      if (!in_.next())
        fail_at(in_.path().string(), in_.line_no() + 1,
                "the file ends before record " + std::to_string(n) + " (" +
                    std::string(kLabels[static_cast<std::size_t>(n - 1)]) + "); it needs 16 records");
    } while (in_.blank());
    what_ = std::string(kLabels[static_cast<std::size_t>(n - 1)]);
    fields_.emplace(in_).for_key(what_);
    lines_[static_cast<std::size_t>(n - 1)] = in_.line_no();
    fields_->text("the label of record " + std::to_string(n));
    return *fields_;
  }
  // The value of the current record, which must be the last item on its line: a second value
  // would otherwise be dropped without a word, and it is more likely a mistake than a comment.
  std::string text() { return last(fields_->text(what_)); }
  // A file name: a slash is part of it (folders, an absolute path), quoted or not.
  std::string path() { return last(fields_->path(what_)); }
  // A choice word of the current record; an empty value is a word that is none of them.
  std::string word(std::span<const std::string_view> allowed) {
    std::string w;
    fields_->next(w);
    return std::string(last(choose(in_.path().string(), in_.line_no(), what_, w, allowed)));
  }
  std::int32_t i32() { return last(fields_->i32(what_)); }
  // An integer of [lo, hi]; `why` tells what the range comes from.
  std::int32_t i32(std::int32_t lo, std::int32_t hi, std::string_view why) {
    const std::int32_t v = i32();
    if (v < lo || v > hi)
      fail_here("'" + std::to_string(v) + "' is outside the range " + std::to_string(lo) + " to " +
                std::to_string(hi) + " (" + std::string(why) + ")");
    return v;
  }
  // A real within kMaxMagnitude.
  float f32() {
    const float v = fields_->f32(what_);
    if (!(std::fabs(v) <= kMaxMagnitude))
      fail_here("'" + fmt::shortest(v) + "' is beyond the largest magnitude taken, " + fmt::shortest(kMaxMagnitude));
    return last(v);
  }
  [[noreturn]] void fail_here(std::string_view message) const {
    in_.fail(what_ + ": " + std::string(message));
  }
  // Ends the run with a message about record n (1..16), read earlier.
  [[noreturn]] void fail_at_record(int n, std::string_view message) const {
    fail_at(in_.path().string(), lines_[static_cast<std::size_t>(n - 1)],
            std::string(kLabels[static_cast<std::size_t>(n - 1)]) + ": " + std::string(message));
  }
  std::int64_t line_of(int n) const { return lines_[static_cast<std::size_t>(n - 1)]; }
  // After the 16 records only blank lines may follow.
  void expect_end() {
    while (in_.next())
      if (!in_.blank()) in_.fail("the file holds more than its 16 records");
  }

 private:
  template <class T>
  T last(T v) {
    fields_->end_of_key(what_);
    return v;
  }
  std::array<std::int64_t, 16> lines_{};
  LineReader in_;
  std::optional<Fields> fields_;
  std::string what_;
};

void read_mask(Globalzarn& z) {
  z.fixedsnp.assign(1, z.nsnpexternal, 1);
  z.nsnp = z.nsnpexternal;
  if (z.filefixedsnp == "None") return;
  const fs::path path = in_dir(z, z.filefixedsnp);
  DataReader in(DataFile::PredictionMask, path);
  std::int32_t i = 0;
  z.nsnp = 0;
  while (in.next_record()) {
    if (i == z.nsnpexternal)
      in.fail("the SNP mask holds more entries than nSnp = " + std::to_string(z.nsnpexternal) +
              " in QuenrathSpec.txt");
    const std::int64_t v = DataLine(in).integer(1);
    if (v != 0 && v != 1) in.fail("mask entry " + std::to_string(v) + " is neither 0 nor 1");
    z.fixedsnp(++i) = static_cast<std::int32_t>(v);
    z.nsnp += static_cast<std::int32_t>(v);
  }
  if (i < z.nsnpexternal)
    in.fail_whole("it must hold one entry for each of the nSnp = " + std::to_string(z.nsnpexternal) +
                  " SNP of QuenrathSpec.txt");
  if (z.nsnp == 0)
    fail_at(path.string(), in.line_no(),
            "the mask keeps none of the " + std::to_string(z.nsnpexternal) + " SNP; at least one entry must be 1");
}

// nSnp must be the number of genotype values on the first line of the training genotype file
// (the line's values less its id). It is checked there, before the mask and the genotype
// matrices are sized by it; every later line is checked against it as it is read.
void check_snp_count(const Globalzarn& z) {
  DataReader in(DataFile::PredictionGenotypes, in_dir(z, z.genotrfile));
  if (!in.next_record()) in.fail_whole("it must hold the genotypes of the nAnisTraining training individuals");
  const MoreValues codes[] = {{static_cast<std::size_t>(std::max(z.nsnpexternal, 0)), ValueType::Real}};
  DataLine(in, codes, "nSnp in QuenrathSpec.txt");
}

}  // namespace

std::vector<SettingWords> settings() {
  std::vector<SettingWords> v;
  for (const auto label : kLabels) v.push_back({label, {}});
  v[kSolverRecord - 1].words = kSolvers;
  return v;
}

void read_param(Globalzarn& z, std::span<const NeededFile> also) {
  const fs::path specpath = z.dir / "QuenrathSpec.txt";
  std::vector<NeededFile> needed{{specpath, "the specification file"}};
  needed.insert(needed.end(), also.begin(), also.end());
  if (!fsx::exists(specpath)) require_files(needed);
  SpecReader s(specpath);
  s.record(1);
  z.genotrfile = s.path();
  s.record(2);
  z.genotefile = s.path();
  s.record(3);
  z.phenotrfile = s.path();
  s.record(4);
  z.tbvfile = s.path();
  s.record(5);
  z.filefixedsnp = s.path();
  // Every file the run reads, checked at once, so that a folder missing several names them all.
  const auto named = [&](int n, std::string_view what) {
    return "the " + std::string(what) + ", " + std::string(kLabels[static_cast<std::size_t>(n - 1)]) +
           " in QuenrathSpec.txt, line " + std::to_string(s.line_of(n));
  };
  needed.push_back({in_dir(z, z.genotrfile), named(1, "training genotypes")});
  needed.push_back({in_dir(z, z.genotefile), named(2, "testing genotypes")});
  needed.push_back({in_dir(z, z.phenotrfile), named(3, "training phenotypes")});
  needed.push_back({in_dir(z, z.tbvfile), named(4, "testing true breeding values")});
  if (z.filefixedsnp != "None")
    needed.push_back({in_dir(z, z.filefixedsnp),
                      named(5, "SNP mask") + (same_word(z.filefixedsnp, "None") ? "; for no mask write None, with a capital N" : "")});
  require_files(needed);
  s.record(6);
  z.nsnpexternal = s.i32();
  if (z.nsnpexternal < 1) s.fail_here(std::to_string(z.nsnpexternal) + " SNP: at least 1 is needed");
  check_snp_count(z);
  read_mask(z);
  s.record(7);
  z.nanistr = s.i32();
  if (z.nanistr < 2) s.fail_here(std::to_string(z.nanistr) + " training individuals: at least 2 are needed");
  s.record(8);
  z.naniste = s.i32();
  if (z.naniste < 0) s.fail_here(std::to_string(z.naniste) + "; the number of testing individuals must not be negative");
  s.record(9);
  z.nround = s.i32();
  if (z.nround < 1) s.fail_here(std::to_string(z.nround) + " rounds: at least 1 is needed");
  s.record(10);
  z.nburn = s.i32();
  if (z.nburn < 0) s.fail_here(std::to_string(z.nburn) + "; the number of burn-in rounds must not be negative");
  s.record(11);
  z.vara = s.f32();
  // Both solvers divide by it (the ridge shrinkage, the scale of the BayesA prior), and values
  // below the smallest normal single-precision number count as 0 in this program's arithmetic.
  if (!(z.vara >= 0.0f)) s.fail_here(fmt::shortest(z.vara) + "; the additive genetic variance must not be negative");
  s.record(12);
  z.vare = s.f32();
  if (z.vare < 0.0f) s.fail_here(fmt::shortest(z.vare) + "; the residual variance must not be negative");
  s.record(13);
  z.nprocessors =
      s.i32(1, kMaxProcessors, "threads of the linear-algebra library, which reserves memory for each");
  s.record(14);
  z.scalingopt = s.i32(0, 5, "0 and 1 centre the genotypes only, 2 to 5 also scale them");
  s.record(15);
  z.missinggenocode = s.i32();
  if (z.missinggenocode >= 0 && z.missinggenocode <= 2)
    s.fail_here(std::to_string(z.missinggenocode) + " is a genotype (0, 1 or 2): the missing code must be another number");
  s.record(16);
  z.markersolver = s.word(kSolvers);
  s.expect_end();
  if (z.markersolver == "Ridge") {
    // The shrinkage VarE / (VarA / nSnp): 0 would leave the effects undetermined, and a value
    // that overflows single precision sets every effect to 0.
    if (!(z.vare > 0.0f))
      s.fail_at_record(12, fmt::shortest(z.vare) + "; the residual variance must be positive for Ridge: it sets the shrinkage VarE / (VarA / nSnp)");
    const float lambda = z.vare / (z.vara / static_cast<float>(z.nsnp));
    // A training set without additive variance (the simulator writes 0 when it does not vary)
    // shrinks every effect to 0: its estimated values are all 0.
    if (z.vara == 0.0f)
      say("NOTE: VarA is 0, so the shrinkage is infinite and every SNP effect is 0");
    else if (!std::isfinite(lambda))
      s.fail_at_record(12, "the shrinkage VarE / (VarA / nSnp) = " + fmt::shortest(z.vare) + " / (" +
                               fmt::shortest(z.vara) + " / " + std::to_string(z.nsnp) +
                               ") overflows single precision");
  } else {
    // The prior's scale is proportional to VarA, and values below the smallest normal
    // single-precision number count as 0 in this program's arithmetic.
    if (z.vara < std::numeric_limits<float>::min())
      s.fail_at_record(11, fmt::shortest(z.vara) + "; the additive genetic variance must be positive for BayesA (at least " +
                               fmt::shortest(std::numeric_limits<float>::min()) + "): it scales the prior of the SNP effects");
    // The residual-variance draw has the shape nAnisTraining / 2 - 2 (in whole numbers), which
    // the gamma generator takes above 1 only; and the posterior means need a round after nBurn.
    if (z.nanistr < 8)
      s.fail_at_record(7, std::to_string(z.nanistr) +
                              " training individuals: BayesA needs at least 8 (the residual-variance draw has the "
                              "shape nAnisTraining / 2 - 2, which must be above 1)");
    if (z.nburn >= z.nround)
      s.fail_at_record(10, std::to_string(z.nburn) + " burn-in rounds of nRound = " + std::to_string(z.nround) +
                               ": BayesA averages the rounds after the burn-in, so at least one must follow it");
  }
  blas::set_threads(z.nprocessors);
}

}  // namespace vx::quenrath
