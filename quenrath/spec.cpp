#include "quenrath/spec.hpp"

#include <array>
#include <cstdlib>
#include <string>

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

void initiateseed(Globalzarn& z) {
  const fs::path path = z.dir / "Seed.txt";
  std::int32_t seed = 0;
  {
    LineReader in(path);
    while (in.next() && in.blank()) {
    }
    if (in.line_no() == 0 || in.blank()) fail(path.string() + " holds no seed");
    Fields f(in);
    seed = f.i32("the seed");
  }
  if (seed >= 0)
    say("WARNING: the seed in Seed.txt is not negative; every such seed gives the same random stream "
        "(write a negative seed for a stream of its own)");
  z.rng.idum = seed;
  z.rng.gasdev();
  const std::int32_t next = -std::abs(z.rng.idum);
  TextOut out(path, TextOut::Mode::Atomic);
  out.ld().ldi(next).nl();
  out.close();
  z.rng.idum = next;
}

namespace {

// The labels the simulator writes; they name the records in messages, but are never checked.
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

class SpecReader {
 public:
  explicit SpecReader(const fs::path& path) : in_(path) {}

  // Moves to record n (1..16), the next line that is not blank, and reads over its label.
  Fields& record(int n) {
    do {
      if (!in_.next())
        fail(in_.path().string() + " ends before record " + std::to_string(n) + " (" +
             std::string(kLabels[static_cast<std::size_t>(n - 1)]) + "); it needs 16 records");
    } while (in_.blank());
    fields_.emplace(in_);
    what_ = std::string(kLabels[static_cast<std::size_t>(n - 1)]);
    fields_->text("the label of record " + std::to_string(n));
    return *fields_;
  }
  std::string text() { return fields_->text(what_); }
  std::int32_t i32() { return fields_->i32(what_); }
  float f32() { return fields_->f32(what_); }
  [[noreturn]] void fail_here(std::string_view message) const {
    in_.fail(what_ + ": " + std::string(message));
  }

 private:
  LineReader in_;
  std::optional<Fields> fields_;
  std::string what_;
};

void readmask(Globalzarn& z) {
  z.fixedsnp.assign(1, z.nsnpexternal, 1);
  z.nsnp = z.nsnpexternal;
  if (z.filefixedsnp == "None") return;
  const fs::path path = in_dir(z, z.filefixedsnp);
  LineReader in(path);
  std::int32_t i = 0;
  z.nsnp = 0;
  while (in.next()) {
    if (in.blank()) continue;
    if (i == z.nsnpexternal)
      in.fail("the SNP mask holds more entries than nSnp = " + std::to_string(z.nsnpexternal) +
              " in QuenrathSpec.txt");
    Fields f(in);
    const std::int32_t v = f.i32("the mask entry");
    if (v != 0 && v != 1) in.fail("mask entry " + std::to_string(v) + " is neither 0 nor 1");
    z.fixedsnp(++i) = v;
    z.nsnp += v;
  }
  if (i < z.nsnpexternal)
    fail(path.string() + " holds " + std::to_string(i) + " mask entries, but nSnp in QuenrathSpec.txt is " +
         std::to_string(z.nsnpexternal));
}

}  // namespace

void readparam(Globalzarn& z) {
  SpecReader s(z.dir / "QuenrathSpec.txt");
  s.record(1);
  z.genotrfile = s.text();
  s.record(2);
  z.genotefile = s.text();
  s.record(3);
  z.phenotrfile = s.text();
  s.record(4);
  z.tbvfile = s.text();
  s.record(5);
  z.filefixedsnp = s.text();
  s.record(6);
  z.nsnpexternal = s.i32();
  if (z.nsnpexternal < 0) s.fail_here("the number of SNP must not be negative");
  readmask(z);
  s.record(7);
  z.nanistr = s.i32();
  if (z.nanistr < 2) s.fail_here(std::to_string(z.nanistr) + " training individuals: at least 2 are needed");
  s.record(8);
  z.naniste = s.i32();
  if (z.naniste < 0) s.fail_here("the number of testing individuals must not be negative");
  s.record(9);
  z.nround = s.i32();
  s.record(10);
  z.nburn = s.i32();
  if (z.nburn < 0) s.fail_here("the number of burn-in rounds must not be negative");
  s.record(11);
  z.vara = s.f32();
  if (z.vara < 0.0f) s.fail_here("the additive genetic variance must not be negative");
  s.record(12);
  z.vare = s.f32();
  if (z.vare < 0.0f) s.fail_here("the residual variance must not be negative");
  s.record(13);
  z.nprocessors = s.i32();
  s.record(14);
  z.scalingopt = s.i32();
  s.record(15);
  z.missinggenocode = s.i32();
  s.record(16);
  z.markersolver = s.text();
  if (z.markersolver != "Ridge" && z.markersolver != "BayesA")
    s.fail_here("'" + z.markersolver + "' is not a marker solver; use Ridge or BayesA");
  blas::set_threads(z.nprocessors);
}

}  // namespace vx::quenrath
