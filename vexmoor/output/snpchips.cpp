#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/continuefile.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"

namespace vx::output {

static_assert(std::endian::native == std::endian::little, "fields are handled as words, the blank in the low byte");

namespace fs = std::filesystem;

namespace {

const fs::path chipfolder = core::files::datafile(kChipFolder);

// Opens a whole-run file so that it keeps the rows of the generations before the window and the
// rows written next follow them: a window starting at generation 1 (or after generations without
// individuals) starts the file anew, beside it, under its name only once it is whole.
TextOut open_continued(const fs::path& file, std::int64_t firsttmpgen, std::int64_t keptrows, std::int64_t header_lines,
                       std::uintmax_t rowbytes, std::int64_t lastid, const std::string& what) {
  std::optional<std::uintmax_t> keep;
  if (firsttmpgen > 1 && keptrows != 0) keep = offset_after_rows(file, header_lines, keptrows, rowbytes, lastid, what);
  return continue_file(file, keep, TextOut::Mode::Atomic);
}

// The codes of a haplotype row as the whole-run rows hold them: n fields " c", c 0 or 1. A row in
// the writers' layout (the id in 20 columns, then the fields) is copied as it stands once checked,
// eight bytes at a time; any other spacing goes through the free-form reader. Either way a bad row
// stops naming the file and line.
bool id_field(std::string_view f) {
  std::size_t k = f.find_first_not_of(' ');
  if (k != std::string_view::npos && f[k] == '-') ++k;
  if (k >= f.size()) return false;
  for (; k < f.size(); ++k)
    if (f[k] < '0' || f[k] > '9') return false;
  return true;
}

void put_codes(const LineReader& r, std::size_t n, char* out, std::vector<std::int8_t>& scratch) {
  const std::string_view line = r.line();
  if (line.size() == 20 + 2 * n && id_field(line.substr(0, 20))) {
    const char* p = line.data() + 20;
    bool ok = true;
    std::size_t k = 0;
    // Four fields a word: the blanks at the even bytes, '0' or '1' at the odd ones.
    for (; k + 4 <= n; k += 4) {
      std::uint64_t w;
      std::memcpy(&w, p + 2 * k, 8);
      ok &= (w & 0xFEFFFEFFFEFFFEFFULL) == 0x3020302030203020ULL;
    }
    for (; k < n; ++k) ok &= p[2 * k] == ' ' && (p[2 * k + 1] == '0' || p[2 * k + 1] == '1');
    if (ok) {
      std::memcpy(out, p, 2 * n);
      return;
    }
  }
  scratch.resize(n);
  parse_code_row(line, scratch, 1, r.path().string(), r.line_no());
  for (std::size_t k = 0; k < n; ++k) {
    out[2 * k] = ' ';
    out[2 * k + 1] = static_cast<char>('0' + scratch[k]);
  }
}

// The genotype fields of two haplotypes' fields: " c" with c the sum of their codes. Each byte sum
// stays below 0x100, so words add without carries: blank + blank - blank is a blank, and
// ('0' + a) + ('0' + b) - '0' is the digit of a + b.
void add_codes(const char* a, const char* b, std::size_t n, char* out) {
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    std::uint64_t x, y;
    std::memcpy(&x, a + 2 * k, 8);
    std::memcpy(&y, b + 2 * k, 8);
    const std::uint64_t z = x + y - 0x3020302030203020ULL;
    std::memcpy(out + 2 * k, &z, 8);
  }
  for (; k < n; ++k) {
    out[2 * k] = ' ';
    out[2 * k + 1] = static_cast<char>(a[2 * k + 1] + b[2 * k + 1] - '0');
  }
}

// The whole-genome phase and genotype files of chip h for the generations of the window.
void write_chip_rows(const core::Global& g, std::int64_t h, std::int64_t firsttmpgen, std::int64_t lasttmpgen) {
  std::int64_t nh = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) nh += g.nsnponthischipchrom(h, c);

  const std::string name = "Chip" + std::to_string(h);
  const fs::path phasefile = chipfolder / (name + "Phase.txt");
  const fs::path genofile = chipfolder / (name + "Genotype.txt");
  const std::int64_t kept = core::generationids(g, core::GenRange{1, firsttmpgen - 1}).size();
  const std::string what = "the rows of generations 1.." + std::to_string(firsttmpgen - 1);
  const auto rowbytes = static_cast<std::uintmax_t>(21 + 2 * nh);
  TextOut phaseout = open_continued(phasefile, firsttmpgen, 2 * kept, 0, rowbytes, kept, what);
  TextOut genoout = open_continued(genofile, firsttmpgen, kept, 0, rowbytes, kept, what);
  // Nothing later in the run reads them again, unless it compresses them.
  if (!(g.fullseqoutonoff && core::word_is(g.zipseqoutputfiles, "yes"))) {
    phaseout.write_behind();
    genoout.write_behind();
  }

  // The three rows of an individual: the id in 20 columns, then the fields of every chromosome.
  const auto width = static_cast<std::size_t>(20 + 2 * nh);
  std::string hap1(width, ' '), hap2(width, ' '), geno(width, ' '), id;
  std::vector<std::int8_t> scratch;
  for (std::int64_t gen = firsttmpgen; gen <= lasttmpgen; ++gen) {
    const core::IdRange ids = core::generationids(g, gen);
    const std::int64_t nind = ids.size();
    if (nind <= 0) continue;
    // Only this generation's files are open: one per chromosome.
    std::vector<std::unique_ptr<LineReader>> in;
    in.reserve(static_cast<std::size_t>(g.nchrom));
    for (std::int64_t c = 1; c <= g.nchrom; ++c)
      in.push_back(std::make_unique<LineReader>(
          core::files::chromosomefile(c, chips::setfiles(chips::SiteSet::Chip, h, gen).phase)));
    for (std::int64_t i = 1; i <= nind; ++i) {
      const std::int64_t individ = ids.first + i - 1;
      id.clear();
      if (!fmt::put_i(id, individ, 20)) fail("individual id " + std::to_string(individ) + " does not fit 20 columns");
      for (std::string* row : {&hap1, &hap2, &geno}) row->replace(0, 20, id);
      std::size_t at = 20;
      for (std::int64_t c = 1; c <= g.nchrom; ++c) {
        LineReader& r = *in[static_cast<std::size_t>(c - 1)];
        const auto n = static_cast<std::size_t>(g.nsnponthischipchrom(h, c));
        // The message is only formed when the row is not the next line.
        if (!r.next() || r.blank())
          next_row(r, "the first haplotype of individual " + std::to_string(i) + " of the generation");
        put_codes(r, n, hap1.data() + at, scratch);
        if (!r.next() || r.blank())
          next_row(r, "the second haplotype of individual " + std::to_string(i) + " of the generation");
        put_codes(r, n, hap2.data() + at, scratch);
        at += 2 * n;
      }
      add_codes(hap1.data() + 20, hap2.data() + 20, static_cast<std::size_t>(nh), geno.data() + 20);
      genoout.a(geno).nl();
      phaseout.a(hap1).nl();
      phaseout.a(hap2).nl();
    }
    for (auto& r : in) {
      while (r->next()) {
        if (!r->blank())
          r->fail("more rows than the " + std::to_string(nind) + " individuals of generation " + std::to_string(gen) +
                  " have");
      }
    }
  }
  phaseout.close();
  genoout.close();
}
// The chip's whole-genome SNP map from the chromosomes' SNP information files; written whole.
void write_chip_map(const core::Global& g, std::int64_t h) {
  const std::string name = chips::setfiles(chips::SiteSet::Chip, h, 0).information;
  TextOut out(core::files::datafile(name), TextOut::Mode::Atomic);
  out.a("SnpId", 20).a("ChromId", 20).a("SnpSeqIdOnChrom", 20).a("SnpFreq", 20).a("SnpPhysicalPosOnChrom", 24).nl();
  std::int64_t k = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    const std::int64_t n = g.nsnponthischipchrom(h, c);
    if (n <= 0) continue;
    LineReader in(core::files::chromosomefile(c, name));
    for (std::int64_t j = 1; j <= n; ++j) {
      next_row(in, "the row of SNP " + std::to_string(j));
      Fields f(in);
      f.i64("SNP number");
      const std::int64_t site = f.i64("site index");
      const double freq = f.f64("frequency");
      const double pos = f.f64("physical position");
      out.i(++k, 20).i(c, 20).i(site, 20).f(freq, 20, 10).f(pos, 20, 10).nl();
    }
  }
  out.close();
}

}  // namespace

void writeoutsnpchips(core::Run& run, std::int64_t firsttmpgen, std::int64_t lasttmpgen) {
  auto& g = run.global;
  checkoutputwindow(g, firsttmpgen, lasttmpgen);
  const Held heldcounts = founders::holdchromosomecounts(g);
  founders::readsegsitesdatafromallchrom(g);

  // A continuing run finds the folder there already.
  std::error_code ec;
  fs::create_directories(chipfolder, ec);
  if (ec) say("failure : Vexmoor : WriteOutSnpChips");

  for (std::int64_t h = 1; h <= g.nchip; ++h) {
    // An empty window leaves the whole-genome files as they are.
    if (firsttmpgen <= lasttmpgen) write_chip_rows(g, h, firsttmpgen, lasttmpgen);
    write_chip_map(g, h);
  }
}

}  // namespace vx::output
