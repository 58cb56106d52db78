#include "quenrath/data.hpp"

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrath/random.hpp"
#include "quenrath/spec.hpp"

namespace vx::quenrath {

namespace fs = std::filesystem;

namespace {

// One data file, read record by record (one record per line; blank lines are skipped), checked
// against the count the specification gives for it.
class DataFile {
 public:
  DataFile(const fs::path& path, std::string_view count_name, std::int32_t count)
      : in_(path), count_name_(count_name), count_(count) {}

  // Reads the whole file once, checking that it holds as many records as the specification
  // counts, so that nothing is sized by a count the file does not bear out. Reading stops at the
  // first record beyond the count.
  void check_count() const {
    LineReader in(in_.path());
    std::int32_t records = 0;
    while (in.next()) {
      if (in.blank()) continue;
      if (records == count_) fail_more(in);
      ++records;
    }
    if (records < count_) fail_short(in, records);
  }
  Fields next_record() {
    do {
      if (!in_.next()) fail_short(in_, read_);
    } while (in_.blank());
    ++read_;
    return Fields(in_);
  }
  // After the counted records nothing but blank lines may follow.
  void expect_end() {
    while (in_.next())
      if (!in_.blank()) fail_more(in_);
  }
  const LineReader& reader() const { return in_; }

 private:
  LineReader in_;
  std::string count_name_;
  std::int32_t count_;
  std::int32_t read_ = 0;

  [[noreturn]] void fail_short(const LineReader& in, std::int32_t records) const {
    fail_at(in.path().string(), in.line_no() + 1,
            "the file ends here: it holds " + std::to_string(records) + " records, but " + count_name_ +
                " in QuenrathSpec.txt is " + std::to_string(count_));
  }
  [[noreturn]] void fail_more(const LineReader& in) const {
    in.fail("more records than " + count_name_ + " = " + std::to_string(count_) + " in QuenrathSpec.txt");
  }
};

// A real of a data line within kMaxMagnitude, and the last value of its line.
float last_real(Fields& f, std::string_view what) {
  const float v = f.f32(what);
  if (!(std::fabs(v) <= kMaxMagnitude))
    f.fail(std::string(what) + " " + fmt::shortest(v) + " is beyond the largest magnitude taken, " +
           fmt::shortest(kMaxMagnitude));
  if (!f.at_end()) f.fail("the line holds more than the id and " + std::string(what));
  return v;
}

// Reads the genotype values of one line into row i of `geno`, keeping the masked-in columns.
void read_genotypes(Globalzarn& z, Fields& f, const LineReader& in, GenoMatrix& geno, std::int32_t i) {
  const std::string count = " in QuenrathSpec.txt is " + std::to_string(z.nsnpexternal);
  std::string v;
  std::int32_t k = 0;
  for (std::int32_t col = 1; col <= z.nsnpexternal; ++col) {
    const Fields::Item item = f.next(v);
    if (item == Fields::Item::End)
      in.fail("the line holds " + std::to_string(col - 1) + " genotype values, but nSnp" + count);
    const auto x = item == Fields::Item::Value ? parse_f32(v) : std::nullopt;
    if (!x) in.fail("genotype value " + std::to_string(col) + " '" + v + "' is not a number");
    if (z.fixedsnp(col) == 1) geno(i, ++k) = *x;
  }
  if (f.next(v) != Fields::Item::End) in.fail("the line holds more genotype values than nSnp" + count);
}

bool observed(float x) { return x > -0.1f && x < 2.1f; }
bool missing(float x) { return x < -0.1f || x > 2.1f; }

void divide_column(float* x, std::int64_t n, float divisor) {
  for (std::int64_t i = 0; i < n; ++i) x[i] /= divisor;
}

}  // namespace

void standardisephenotypes(Globalzarn& z) {
  const Moments m = momentr4(z.phen.span());
  if (!(m.var > 0.0f))
    fail(in_dir(z, z.phenotrfile).string() + ": the training phenotypes have no variance (all equal " +
         fmt::shortest(z.phen(1)) + "); they cannot be standardised");
  for (float& p : z.phen) p = (p - m.ave) / m.sdev;
  z.vary = m.var;
}

void scalegenotypes(Globalzarn& z) {
  const std::int64_t ntr = z.nanistr, nte = z.naniste;
  z.allelefreq.assign(1, z.nsnp, 0.0f);
  z.sum2pq = 0.0f;
  float t = 0.0f;
  for (std::int32_t k = 1; k <= z.nsnp; ++k) {
    float* xtr = z.genostr.column(k).data();
    float* xte = nte > 0 ? z.genoste.column(k).data() : nullptr;
    float sum = 0.0f;
    std::int32_t count = 0;
    for (std::int64_t i = 0; i < ntr; ++i)
      if (observed(xtr[i])) {
        sum += xtr[i];
        ++count;
      }
    const float p = count > 0 ? 0.5f * sum / static_cast<float>(count) : 0.0f;
    z.allelefreq(k) = p;
    const float twop = 2.0f * p;
    for (std::int64_t i = 0; i < ntr; ++i)
      if (missing(xtr[i])) xtr[i] = twop;
    for (std::int64_t i = 0; i < nte; ++i)
      if (missing(xte[i])) xte[i] = twop;
    const float w = (1.0f - p) * 2.0f * p + 1e-5f;
    z.sum2pq += w;
    t += z.vary + 1e-5f;
    for (std::int64_t i = 0; i < ntr; ++i) xtr[i] -= twop;
    for (std::int64_t i = 0; i < nte; ++i) xte[i] -= twop;
    if (z.scalingopt == 2 || z.scalingopt == 3) {
      const float divisor = z.scalingopt == 2 ? std::sqrt(w) : std::sqrt(z.vary + 1e-5f);
      divide_column(xtr, ntr, divisor);
      if (nte > 0) divide_column(xte, nte, divisor);
    }
  }
  if ((z.scalingopt == 4 || z.scalingopt == 5) && z.nsnp > 0) {
    const float divisor = std::sqrt((z.scalingopt == 4 ? z.sum2pq : t) / static_cast<float>(z.nsnp));
    divide_column(z.genostr.data(), static_cast<std::int64_t>(z.genostr.size()), divisor);
    divide_column(z.genoste.data(), static_cast<std::int64_t>(z.genoste.size()), divisor);
  }
}

void writeallelefreq(const Globalzarn& z) {
  TextOut out(z.dir / "AlleleFreq.txt", TextOut::Mode::Atomic);
  for (std::int32_t k = 1; k <= z.nsnp; ++k) out.ld().ldi(k).ldr4(z.allelefreq(k)).nl();
  out.close();
}

void acquiredataarrays(Globalzarn& z) {
  const auto out_of_memory = [&z] {
    const auto ntr = static_cast<std::uint64_t>(z.nanistr), nte = static_cast<std::uint64_t>(z.naniste);
    const auto nsnp = static_cast<std::uint64_t>(z.nsnp);
    const std::uint64_t bytes = (ntr + nte) * nsnp * sizeof(float) + (2 * ntr + nsnp) * sizeof(float) +
                                nte * (2 * sizeof(float) + sizeof(std::int64_t));
    fail("out of memory for the data: nAnisTraining = " + std::to_string(z.nanistr) + " and nAnisTest = " +
         std::to_string(z.naniste) + " individuals over " + std::to_string(z.nsnp) +
         " kept SNP (nSnp in QuenrathSpec.txt) ask for " + std::to_string(bytes) + " bytes");
  };
  try {
    z.genostr.assign(1, z.nanistr, 1, z.nsnp);
    z.genoste.assign(1, z.naniste, 1, z.nsnp);
    z.genoteid.assign(1, z.naniste);
    z.phen.assign(1, z.nanistr);
    z.e.assign(1, z.nanistr);
    z.g.assign(1, z.nsnp);
    z.tbv.assign(1, z.naniste);
    z.ebv.assign(1, z.naniste);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (const std::length_error&) {
    out_of_memory();
  }
}

void readdata(Globalzarn& z) {
  DataFile genotr(in_dir(z, z.genotrfile), "nAnisTraining", z.nanistr);
  DataFile phentr(in_dir(z, z.phenotrfile), "nAnisTraining", z.nanistr);
  DataFile genote(in_dir(z, z.genotefile), "nAnisTest", z.naniste);
  DataFile tbvte(in_dir(z, z.tbvfile), "nAnisTest", z.naniste);
  for (const DataFile* f : {&genotr, &phentr, &genote, &tbvte}) f->check_count();

  z.snpposition.assign(1, z.nsnp);
  for (std::int32_t i = 1, k = 0; i <= z.nsnpexternal; ++i)
    if (z.fixedsnp(i) == 1) z.snpposition(++k) = i;
  acquiredataarrays(z);

  for (std::int32_t i = 1; i <= z.nanistr; ++i) {
    Fields fg = genotr.next_record();
    fg.text("the id");
    read_genotypes(z, fg, genotr.reader(), z.genostr, i);
    Fields fp = phentr.next_record();
    fp.text("the id");
    z.phen(i) = last_real(fp, "the phenotype");
  }
  genotr.expect_end();
  phentr.expect_end();
  for (std::int32_t i = 1; i <= z.naniste; ++i) {
    Fields fg = genote.next_record();
    z.genoteid(i) = fg.i64("the id");
    read_genotypes(z, fg, genote.reader(), z.genoste, i);
    Fields ft = tbvte.next_record();
    // The correlation pairs each true breeding value with the EBV of the same line of the testing
    // genotypes, so the two files must list the same individuals in the same order.
    const std::int64_t id = ft.i64("the id");
    if (id != z.genoteid(i))
      ft.fail("id " + std::to_string(id) + ", but line " + std::to_string(genote.reader().line_no()) + " of " +
              genote.reader().path().string() + " holds id " + std::to_string(z.genoteid(i)) +
              ": the true breeding values must list the testing individuals in the order of the testing genotypes");
    z.tbv(i) = last_real(ft, "the true breeding value");
  }
  genote.expect_end();
  tbvte.expect_end();

  standardisephenotypes(z);
  scalegenotypes(z);
  writeallelefreq(z);
}

}  // namespace vx::quenrath
