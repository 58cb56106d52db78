#include "vexmoor/founders/extract.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "common/binrec.hpp"
#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/founders/store.hpp"

namespace vx::founders {

namespace fs = std::filesystem;

namespace {

// The site counts of every chromosome extracted so far.
constexpr std::string_view sitecountsfile = "NbOfSegSitesPerChrom.txt";
// A chromosome's report files of the map, which nothing reads back.
constexpr std::string_view uncompressedmapfile = "PhysicalMapInputUncompressed.txt";
constexpr std::string_view compressedmapfile = "PhysicalMapInputCompressed.txt";

// A slot without a map position yet.
constexpr double unplaced = -999.0;

std::string ld_int(std::int64_t v) {
  std::string s;
  fmt::put_ld_i(s, v);
  return s;
}

template <class T>
std::span<T> first(Array1<T>& a, std::int64_t n) {
  return std::span<T>(a.data(), static_cast<std::size_t>(n));
}

// The converter's site count: the first value of "SegSites.txt".
std::int64_t read_site_count(const fs::path& file) {
  LineReader in(file);
  while (in.next()) {
    if (in.blank()) continue;
    Fields f(in);
    const std::int64_t n = f.i64("number of segregating sites");
    if (n < 0) in.fail("the number of segregating sites is negative");
    return n;
  }
  fail(file.string() + ": the file holds no number of segregating sites");
}

// One free-format line holding a count, replacing the file whole.
void write_count(const fs::path& file, std::int64_t n) {
  TextOut out(file, TextOut::Mode::Atomic);
  out.ld().ldi(n).nl();
  out.close();
}

// The converter's site positions: exactly `n` fractions of the chromosome, ascending (in any line
// layout). Later phases map crossovers onto them in order, so a position outside [0, 1] or one
// below its predecessor is a corrupt file, not a site.
std::vector<double> read_positions(const fs::path& file, std::int64_t n) {
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(n));
  LineReader in(file);
  while (in.next()) {
    Fields f(in);
    while (!f.at_end()) {
      if (static_cast<std::int64_t>(v.size()) == n)
        in.fail("more positions than the " + std::to_string(n) + " segregating sites");
      const double p = f.f64("site position");
      if (!(p >= 0.0 && p <= 1.0)) in.fail("a site position outside 0..1");
      if (!v.empty() && p < v.back()) in.fail("the site positions decrease");
      v.push_back(p);
    }
  }
  if (static_cast<std::int64_t>(v.size()) != n)
    fail(file.string() + ": " + std::to_string(v.size()) + " positions for " + std::to_string(n) +
         " segregating sites");
  return v;
}

// The general form of a haplotype row: values separated by any run of blanks, tabs or commas (an
// empty value between two commas is none), each of which must be a single 0 or 1. Allele k (from 0)
// goes to row[2k], the place it has in the converter's own layout.
void read_row_by_values(const LineReader& in, std::int64_t n, std::string& row) {
  row.assign(n > 0 ? static_cast<std::size_t>(2 * n - 1) : 0, ' ');
  std::int64_t k = 0;
  Fields f(in);
  for (std::string_view v;;) {
    const Fields::Item item = f.next(v);
    if (item == Fields::Item::End) break;
    if (item == Fields::Item::Null) continue;
    if (v.size() != 1 || (v[0] != '0' && v[0] != '1'))
      in.fail("an allele other than 0 or 1: \"" + shown_value(v) + "\"");
    if (++k > n) in.fail("more than the " + std::to_string(n) + " alleles of the segregating sites");
    row[static_cast<std::size_t>(2 * (k - 1))] = v[0];
  }
  if (k < n) in.fail(std::to_string(k) + " alleles for " + std::to_string(n) + " segregating sites");
}

// Eight characters of a row from an even place of the converter's layout, as a little-endian
// word: each even byte '0' (0x30) or '1' (0x31), each odd byte a blank (0x20). A word is in the
// layout when (word & kLayoutMask) == kLayout; the last seven characters of a block use the masks
// without their top byte.
constexpr std::uint64_t kLayoutMask = 0xFFFEFFFEFFFEFFFEULL;
constexpr std::uint64_t kLayout = 0x2030203020302030ULL;
constexpr std::uint64_t kLayoutMask7 = kLayoutMask & 0x00FFFFFFFFFFFFFFULL;
constexpr std::uint64_t kLayout7 = kLayout & kLayoutMask7;

// True when line[from..to) holds what the converter's layout has there: '0' or '1' at even places,
// a blank at odd ones. Eight characters at a time from an even place.
bool layout_between(const char* line, std::size_t from, std::size_t to) {
  std::size_t i = from;
  if (i < to && i % 2 == 1) {
    if (line[i] != ' ') return false;
    ++i;
  }
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t bad = 0;
    for (; i + 8 <= to; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, line + i, 8);
      bad |= (w & kLayoutMask) ^ kLayout;
    }
    if (bad != 0) return false;
  }
  for (; i < to; ++i) {
    const char c = line[i];
    if (i % 2 == 0 ? (c != '0' && c != '1') : c != ' ') return false;
  }
  return true;
}

// True when `line` is exactly the converter's layout of n >= 1 alleles: "a b c ..." with single
// blanks, 2n - 1 characters.
bool converter_layout(std::string_view line, std::int64_t n) {
  return n >= 1 && line.size() == static_cast<std::size_t>(2 * n - 1) && layout_between(line.data(), 0, line.size());
}

// Bit 0 of characters 0, 2, 4 and 6 of `w` (the alleles of four sites) as four bits, the first the
// highest: one multiplication carries the bits at 0, 16, 32 and 48 to 51, 50, 49 and 48 without
// overlapping.
std::uint64_t four_alleles(std::uint64_t w) {
  return (((w & 0x0001000100010001ULL) * 0x0008000400020001ULL) >> 48) & 0xFU;
}

// A block of 60 consecutive sites (119 characters from an even place), copied to `out` eight
// characters at a time; the places that break the converter's layout are added to `bad`, and the
// alleles are returned as the block's word, the first the highest. Nothing past the block's last
// allele is touched.
std::uint64_t block_by_words(const char* p, char* out, std::uint64_t& bad) {
  static_assert(core::nlociperblock == 60);
  std::uint64_t word = 0;
  for (int q = 0; q < 14; ++q) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * q, 8);
    std::memcpy(out + 8 * q, &w, 8);
    bad |= (w & kLayoutMask) ^ kLayout;
    word = (word << 4) | four_alleles(w);
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p + 112, 7);
  std::memcpy(out + 112, &w, 7);
  bad |= (w & kLayoutMask7) ^ kLayout7;
  return (word << 4) | four_alleles(w);
}

// The same with 512-bit vectors: two loads and two stores, and one byte permutation over both
// loads that puts the alleles last to first into one vector, so that the bits of its odd digits
// are the word as it stands.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint64_t block_512(const char* p, char* out,
                                                                                std::uint64_t& bad) {
  static_assert(core::nlociperblock == 60);
  constexpr __mmask64 tail = (std::uint64_t{1} << 55) - 1;  // characters 64..118
  const __m512i lo = _mm512_loadu_si512(p);
  const __m512i hi = _mm512_maskz_loadu_epi8(tail, p + 64);
  _mm512_storeu_si512(out, lo);
  _mm512_mask_storeu_epi8(out + 64, tail, hi);
  const __m512i mask = _mm512_set1_epi16(static_cast<short>(kLayoutMask & 0xFFFF));
  const __m512i layout = _mm512_set1_epi16(static_cast<short>(kLayout & 0xFFFF));
  bad |= _mm512_cmpneq_epi8_mask(_mm512_and_si512(lo, mask), layout) |
         _mm512_mask_cmpneq_epi8_mask(tail, _mm512_and_si512(hi, mask), layout);
  // Lane i takes the character of site 59 - i (place 118 - 2i); lanes 60..63 take place 1 (a
  // blank), and their bits are cleared in any case.
  alignas(64) static constexpr auto index = [] {
    std::array<std::uint8_t, 64> a{};
    for (int i = 0; i < 64; ++i) a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i < 60 ? 118 - 2 * i : 1);
    return a;
  }();
  const __m512i alleles = _mm512_permutex2var_epi8(lo, _mm512_load_si512(index.data()), hi);
  return _mm512_test_epi8_mask(alleles, _mm512_set1_epi8(1)) & ((std::uint64_t{1} << 60) - 1);
}

bool vectors_512(core::BitWay way) {
  static const bool yes = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return way == core::BitWay::Best && yes;
}

// Where the sites of each block of a row come from, worked out once for all rows: a block whose
// 60 sites are consecutive converter sites (most of them, unless the sites are thinned) is taken
// from the row as it stands, in whole words.
std::vector<char> consecutive_blocks(std::span<const std::int64_t> source) {
  const std::size_t nblock = source.size() / core::nlociperblock;
  std::vector<char> consecutive(nblock, 0);
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t b = 0; b < nblock; ++b) {
      const std::int64_t* src = source.data() + b * core::nlociperblock;
      bool run = src[0] != no_site && src[0] % 2 == 0;
      for (std::int64_t k = 1; run && k < core::nlociperblock; ++k) run = src[k] == src[0] + 2 * k;
      consecutive[b] = run;
    }
  }
  return consecutive;
}

// Packs one row `a` (its alleles at the even places, as source gives them) into its blocks
// words[0], words[stride], ..., the first site of a block in the highest of its 60 bits, and writes
// its included alleles into out[2j] (out[2j + 1] are blanks already). With Check, the row of
// `size` characters is also checked to be in the converter's layout everywhere, in the same pass
// as the copy where a block is consecutive: false when it is not (`out` and `words` then hold
// nothing of use).
template <bool Check>
bool pack_row(const char* a, std::size_t size, std::span<const std::int64_t> source, const std::vector<char>& consecutive,
              char* out, std::int64_t* words, std::size_t stride, core::BitWay way) {
  static_assert(core::nlociperblock == 60);
  std::uint64_t bad = 0;
  const bool wide = vectors_512(way);
  std::size_t checked = 0;  // characters [0, checked) checked or to be checked in a block
  const std::int64_t* src = source.data();
  for (std::size_t b = 0; b < consecutive.size(); ++b, src += core::nlociperblock, out += 2 * core::nlociperblock) {
    std::uint64_t word = 0;
    if (consecutive[b]) {
      // The row's characters, alleles and the blanks between them, are the line's own.
      const auto from = static_cast<std::size_t>(src[0]);
      const char* p = a + from;
      if constexpr (Check) {
        if (!layout_between(a, checked, from)) return false;
        checked = std::max(checked, from + 2 * core::nlociperblock - 1);
      }
      word = wide ? block_512(p, out, bad) : block_by_words(p, out, bad);
    } else {
      // The bits are set independently of each other (not shifted in one after another), so
      // that the sites of a block are gathered in parallel; the row is checked whole at the end.
      for (std::int64_t k = 0; k < core::nlociperblock; ++k) {
        const char c = src[k] == no_site ? '0' : a[src[k]];
        out[2 * k] = c;
        word |= static_cast<std::uint64_t>(c & 1) << (core::nlociperblock - 1 - k);
      }
    }
    words[b * stride] = static_cast<std::int64_t>(word);
  }
  if constexpr (Check) return bad == 0 && layout_between(a, checked, size);
  return true;
}

// Atomic founder-store outputs stay open until the whole chromosome has been read, so that a fault
// in the converter's files leaves no part of the store behind.
TextOut store_file(const fs::path& dir, std::string_view name) { return TextOut(dir / name, TextOut::Mode::Atomic); }

}  // namespace

namespace {

// Moves to the line of founder haplotype h, the next that holds anything.
void next_haplotype_line(LineReader& in, std::int64_t h) {
  do {
    if (!in.next()) fail(in.path().string() + ": the file ends before founder haplotype " + std::to_string(h));
  } while (in.blank());
}

}  // namespace

std::string_view read_haplotype_row(LineReader& in, std::int64_t h, std::int64_t n, std::string& row) {
  next_haplotype_line(in, h);
  if (converter_layout(in.line(), n)) return in.line();
  read_row_by_values(in, n, row);
  return row;
}

namespace {

// The packing of pack_haplotype_rows. Each row's included alleles go to room(), 2 * nincl bytes
// whose odd places are blanks (and stay so), at its odd places; done() follows once the row is
// whole. With `regular`, the file is taken to hold nothing but rows in the converter's layout,
// each ending with a bare line feed (2 * nsites bytes): the first line that is not such a row, or
// the end of the file before the last row, returns false instead of stopping the run.
bool pack_rows(LineReader& in, std::int64_t nhaplos, std::int64_t nsites, std::span<const std::int64_t> source,
               core::FounderHaplotypes& haplotypes, const std::function<char*()>& room, const std::function<void()>& done,
               bool regular, core::BitWay way = core::BitWay::Best) {
  const std::vector<char> consecutive = consecutive_blocks(source);
  const auto stride = static_cast<std::size_t>(haplotypes.hi1() - haplotypes.lo1() + 1);
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(2 * nsites - 1, 0));
  const std::int64_t nblock = static_cast<std::int64_t>(consecutive.size());
  std::int64_t dummy = 0;  // the words of a row when there is no block
  std::string row;
  for (std::int64_t h = 1; h <= nhaplos; ++h) {
    std::int64_t* const words = nblock > 0 ? &haplotypes(h, 1) : &dummy;
    // A row in the converter's layout is found without a search for its end and checked as it is
    // packed (which also shows that it holds no line feed).
    char* const out = room() + 1;
    const auto line = nsites >= 1 ? in.peek_line(size) : std::nullopt;
    const bool taken = line && pack_row<true>(line->data(), size, source, consecutive, out, words, stride, way);
    if (taken) in.take_peeked(size);
    if (regular) {
      if (!taken || in.offset() != static_cast<std::uintmax_t>(2 * nsites * h)) return false;
    } else if (!taken) {
      // Any other row is rebuilt in that layout and packed again over what the check left.
      next_haplotype_line(in, h);
      if (in.line().size() != size || nsites < 1 ||
          !pack_row<true>(in.line().data(), size, source, consecutive, out, words, stride, way)) {
        read_row_by_values(in, nsites, row);
        pack_row<false>(row.data(), size, source, consecutive, out, words, stride, way);
      }
    }
    done();
  }
  return true;
}

}  // namespace

void pack_haplotype_rows(LineReader& in, std::int64_t nhaplos, std::int64_t nsites, std::span<const std::int64_t> source,
                         core::FounderHaplotypes& haplotypes, const std::function<void(std::string_view)>& each_row,
                         core::BitWay way) {
  std::string alleles(2 * source.size(), ' ');
  pack_rows(
      in, nhaplos, nsites, source, haplotypes, [&] { return alleles.data(); }, [&] { each_row(alleles); }, false, way);
}

bool compression_in_effect(const core::Settings& settings) {
  return settings.genomecompressiononoff && settings.genomecompression < 100.0;
}

namespace {

// The working arrays of one chromosome's extraction, released when it is done.
Held hold_extraction(const core::Settings& settings, SiteSlots& s) {
  const bool comp = compression_in_effect(settings);
  s.mutsitesid.assign(1, settings.ndenovomutperchr);
  s.tmpwrk.assign(1, s.nsegreg);
  s.mutindicator.assign(1, s.nsegreg);
  s.allphysicalmap.assign(1, s.nsegreg);
  s.randomsegreg.assign(1, comp ? s.nsegregcomp : s.nsegreg);
  if (comp) {
    s.tmpwrkcomp.assign(1, s.nsegregcomp);
    s.allphysicalmapcomp.assign(1, s.nsegregcomp);
  }
  return Held([&s] {
    s.mutsitesid.clear();
    s.tmpwrk.clear();
    s.mutindicator.clear();
    s.allphysicalmap.clear();
    s.randomsegreg.clear();
    s.tmpwrkcomp.clear();
    s.allphysicalmapcomp.clear();
  });
}

}  // namespace

void insert_mutations(const core::Settings& settings, core::Ran1& rng, SiteSlots& s, std::int64_t chrom) {
  const fs::path dir = core::files::chromosome_folder(chrom);
  const std::int64_t nsegreg = s.nsegreg;
  const std::int64_t ntmp = s.nsegregtmp;
  const bool comp = compression_in_effect(settings);

  // A random permutation whose first ntmp entries, sorted, are the slots of the converter's sites
  // and whose last nmut entries, sorted, are the mutation slots: a uniformly random set of slots.
  rng.randomorder(first(s.tmpwrk, nsegreg));
  std::sort(s.tmpwrk.data(), s.tmpwrk.data() + ntmp);
  std::sort(s.tmpwrk.data() + ntmp, s.tmpwrk.data() + nsegreg);

  std::fill(s.mutindicator.begin(), s.mutindicator.end(), 0);
  for (std::int64_t j = 1; j <= s.nmut; ++j) {
    const std::int64_t slot = s.tmpwrk(ntmp + j);
    s.mutindicator(slot) = 1;
    s.mutsitesid(j) = slot;
  }

  if (comp) {
    std::int64_t k = 0;
    for (std::int64_t i = 1; i <= nsegreg; ++i)
      if (i > ntmp || s.compressindicator(i) == 1) s.tmpwrkcomp(++k) = s.tmpwrk(i);
    std::sort(s.tmpwrkcomp.begin(), s.tmpwrkcomp.end());
  }

  std::fill(s.allphysicalmap.begin(), s.allphysicalmap.end(), unplaced);
  const auto positions = read_positions(dir / core::files::physicalmapinput, ntmp);
  for (std::int64_t i = 1; i <= ntmp; ++i) s.allphysicalmap(s.tmpwrk(i)) = positions[static_cast<std::size_t>(i - 1)];

  // A mutation slot lies halfway between its left neighbour (the slot before it, placed already)
  // and the next converter site to its right; a run of mutation slots that reaches the end of the
  // chromosome halves its way towards the chromosome's end at 1.0, and the last slot sits at 1.0.
  std::vector<double> right(static_cast<std::size_t>(nsegreg + 1), 1.0);
  {
    double next = 1.0;
    for (std::int64_t slot = nsegreg; slot >= 1; --slot) {
      right[static_cast<std::size_t>(slot)] = next;
      if (s.mutindicator(slot) == 0) next = s.allphysicalmap(slot);
    }
  }
  for (std::int64_t j = 1; j <= s.nmut; ++j) {
    const std::int64_t slot = s.mutsitesid(j);
    if (slot == 1)
      s.allphysicalmap(slot) = 0.0;
    else if (slot == nsegreg)
      s.allphysicalmap(slot) = 1.0;
    else
      s.allphysicalmap(slot) = (right[static_cast<std::size_t>(slot)] + s.allphysicalmap(slot - 1)) * 0.5;
  }

  // Report files of the map, which nothing reads back: every slot with its own mutation flag, and
  // under compression the slots that may be included.
  TextOut unc(dir / uncompressedmapfile, TextOut::Mode::Atomic);
  for (std::int64_t i = 1; i <= nsegreg; ++i) unc.i(i, 10).f(s.allphysicalmap(i), 20, 10).i(s.mutindicator(i), 10).nl();
  unc.close();
  TextOut cmp(dir / compressedmapfile, TextOut::Mode::Atomic);
  if (comp) {
    for (std::int64_t k = 1; k <= s.nsegregcomp; ++k) {
      const std::int64_t slot = s.tmpwrkcomp(k);
      s.allphysicalmapcomp(k) = s.allphysicalmap(slot);
      cmp.i(k, 10).i(slot, 10).f(s.allphysicalmapcomp(k), 20, 10).i(s.mutindicator(slot), 10).nl();
    }
    s.compressindicator.clear();
  }
  cmp.close();
}

void restrict_segsites(const core::Settings& settings, std::int64_t ncarriers, core::GenomeLayout& g, core::Ran1& rng,
                      SiteSlots& s, core::Chromosome& c) {
  const std::int64_t chrom = c.chrom;
  const fs::path dir = core::files::chromosome_folder(chrom);
  const bool comp = compression_in_effect(settings);
  const std::int64_t nincl = c.nsegregincl;
  c.inclsnpid.assign(1, nincl);
  c.inclmutindicator.assign(1, nincl);
  c.inclmutindicatorindivid.assign(1, nincl);
  c.inclphysicalmap.assign(1, nincl);

  TextOut segsitesincl = store_file(dir, core::files::segsitesincluded);
  TextOut denovo = store_file(dir, core::files::mutdenovoinfo);
  TextOut indicator = store_file(dir, core::files::mutindivindicator);
  TextOut map = store_file(dir, core::files::physicalmapincluded);
  std::optional<TextOut> included;

  segsitesincl.ld().ldi(nincl).nl();

  // The included sites: the first nincl entries of a random permutation of the slots that may be
  // included (all slots, or under compression the retained converter sites and every mutation slot).
  const std::int64_t ncand = comp ? s.nsegregcomp : s.nsegreg;
  rng.randomorder(first(s.randomsegreg, ncand));
  for (std::int64_t i = 1; i <= nincl; ++i) c.inclsnpid(i) = comp ? s.tmpwrkcomp(s.randomsegreg(i)) : s.randomsegreg(i);
  std::sort(c.inclsnpid.data(), c.inclsnpid.data() + nincl);

  std::int64_t nmutincl = 0;
  for (std::int64_t i = 1; i <= nincl; ++i) {
    c.inclphysicalmap(i) = s.allphysicalmap(c.inclsnpid(i));
    c.inclmutindicator(i) = s.mutindicator(c.inclsnpid(i));
    nmutincl += c.inclmutindicator(i);
  }
  g.nmutinclglobal(chrom) = nmutincl;
  // The included sites are a random subset of the slots, so some de-novo mutations may be left out.
  say("      Included number of mutations" + ld_int(nmutincl) + " (of the " + std::to_string(s.nmut) +
      " de-novo mutations that numberofmutationsperchr asks for on this chromosome)");

  std::fill(g.denovoinfo.data(), g.denovoinfo.data() + g.denovoinfo.size(), -99);
  std::fill(g.indivmutindicator.data(), g.indivmutindicator.data() + g.indivmutindicator.size(), 0);
  std::fill(c.inclmutindicatorindivid.begin(), c.inclmutindicatorindivid.end(), 0);

  // Each included mutation arises in one individual of the run, on the gamete from its sire (1) or
  // from its dam (2); the gene drops add it to that gamete when the individual is formed.
  std::int64_t m = 0;
  for (std::int64_t i = 1; i <= nincl; ++i) {
    if (c.inclmutindicator(i) != 1) continue;
    ++m;
    const auto* slot = std::lower_bound(s.mutsitesid.data(), s.mutsitesid.data() + s.nmut, c.inclsnpid(i));
    g.denovoinfo(chrom, m, 1) = *slot;
    const double u1 = rng.ran1();
    const auto carrier = static_cast<std::int64_t>(static_cast<double>(ncarriers) * u1) + 1;
    g.denovoinfo(chrom, m, 2) = carrier;
    c.inclmutindicatorindivid(i) = carrier;
    g.indivmutindicator(chrom, carrier) = 1;
    const double u2 = rng.ran1();
    g.denovoinfo(chrom, m, 3) = static_cast<std::int64_t>(u2 + u2) + 1;
    g.denovoinfo(chrom, m, 4) = core::site_block(i);
    g.denovoinfo(chrom, m, 5) = i;
    for (std::int64_t k = 1; k <= 5; ++k) denovo.i(g.denovoinfo(chrom, m, k), 20);
    denovo.nl();
  }

  for (std::int64_t id = 1; id <= ncarriers; ++id) indicator.i(id, 10).i(g.indivmutindicator(chrom, id), 10).nl();

  for (std::int64_t i = 1; i <= nincl; ++i)
    map.i(i, 10)
        .i(c.inclsnpid(i), 10)
        .f(c.inclphysicalmap(i), 20, 10)
        .i(c.inclmutindicator(i), 10)
        .i(c.inclmutindicatorindivid(i), 10)
        .nl();

  // Where each included site finds its allele in a haplotype row: converter site k (from 0) is
  // character 2k of the row; a mutation slot has no allele there.
  std::vector<std::int64_t> site_of_slot(static_cast<std::size_t>(s.nsegreg + 1), no_site);
  for (std::int64_t k = 1; k <= s.nsegregtmp; ++k) site_of_slot[static_cast<std::size_t>(s.tmpwrk(k))] = 2 * (k - 1);
  std::vector<std::int64_t> source(static_cast<std::size_t>(nincl));
  for (std::int64_t j = 1; j <= nincl; ++j)
    source[static_cast<std::size_t>(j - 1)] = site_of_slot[static_cast<std::size_t>(c.inclsnpid(j))];

  // The founder haplotypes are the rows of the converter's haplotype file, one per line that holds
  // anything. A file of nothing but rows in the converter's own layout (the usual case) is read
  // once, its row count taken from its size and confirmed row by row as it is packed; any other
  // file is counted first and then read.
  const fs::path hapfile = dir / core::files::macshaplotypes;
  // The rows of up to a mebibyte are formed one after another in lines kept for all rows (their
  // blanks and line feeds set once) and handed to the included-alleles file as they stand, which
  // sends such pieces to the file from there.
  const auto linebytes = static_cast<std::size_t>(2 * nincl) + 1;
  const std::size_t batch = std::max<std::size_t>(1, (std::size_t{1} << 20) / linebytes);
  std::string lines(batch * linebytes, ' ');
  for (std::size_t k = 1; k <= batch; ++k) lines[k * linebytes - 1] = '\n';
  std::size_t held = 0;  // rows in `lines`
  const auto hand_over = [&] {
    included->lines(std::string_view(lines.data(), held * linebytes), static_cast<std::int64_t>(held));
    held = 0;
  };
  const auto room = [&] { return lines.data() + held * linebytes; };
  const auto done = [&] {
    if (++held == batch) hand_over();
  };
  const auto start = [&](std::int64_t nhaplos) {
    held = 0;
    c.nhaplos = nhaplos;
    // Every row's every block is packed below (the included sites are whole blocks), or the run
    // stops.
    c.haplotypes.assign_for_overwrite(1, c.nhaplos, 1, c.nblock);
    included.reset();
    included.emplace(store_file(dir, core::files::macshaplotypesincluded));
  };
  const std::int64_t rowbytes = 2 * s.nsegregtmp;
  std::error_code ec;  // a file that cannot be read is named by the reader below
  const std::uintmax_t hapbytes = fs::file_size(hapfile, ec);
  bool packed = false;
  if (!ec && rowbytes > 0 && hapbytes % static_cast<std::uintmax_t>(rowbytes) == 0) {
    start(static_cast<std::int64_t>(hapbytes / static_cast<std::uintmax_t>(rowbytes)));
    LineReader haps(hapfile);
    packed = pack_rows(haps, c.nhaplos, s.nsegregtmp, source, c.haplotypes, room, done, true);
  }
  if (!packed) {
    start(core::count_lines(hapfile));
    LineReader haps(hapfile);
    pack_rows(haps, c.nhaplos, s.nsegregtmp, source, c.haplotypes, room, done, false);
  }
  hand_over();
  // This was the rows' last reader in the run.
  drop_from_cache(hapfile);

  // The packed haplotypes appear last, when every other file of the chromosome is complete.
  BinOut blocks(dir / core::files::macshaplotypesinblocks, BinOut::Mode::Atomic);
  blocks.record(std::span<const std::int64_t>(c.haplotypes.data(), c.haplotypes.size()));
  segsitesincl.close();
  denovo.close();
  indicator.close();
  map.close();
  included->close();
  blocks.close();
}

void determine_nb_of_snp_and_qtn(const core::Settings& settings, core::GenomeLayout& layout, std::int64_t chrom,
                            std::int64_t nsegregincl) {
  const auto& st = settings;
  auto& g = layout;
  // Created before the checks: a run stopped here leaves the chromosome's counts file empty.
  TextOut out(core::files::chromosome_file(chrom, core::files::nbofqtnmutationsandsnp));
  for (std::int64_t k = 1; k <= st.nchip; ++k) {
    g.nsnponthischipchrom(k, chrom) = st.usesnpchiponoff ? st.nsnpperchipperchrom(k) : 1;
    if (st.usesnpchiponoff && g.nsnponthischipchrom(k, chrom) > nsegregincl)
      stop_code(110007, {"ERROR: There are not enough SNP segregating for chip " + ld_int(k),
                         "       Required number of segregating SNPs: " + ld_int(g.nsnponthischipchrom(k, chrom)),
                         "       Found number of segregating SNPs:    " + ld_int(nsegregincl),
                         "nSnpPerChipPerChromosme in VexmoorSpec.txt asks chip " + std::to_string(k) + " for " +
                             std::to_string(g.nsnponthischipchrom(k, chrom)) + " SNP of chromosome " +
                             std::to_string(chrom) + ", whose founders hold " + std::to_string(nsegregincl) +
                             " segregating sites: give at most " + std::to_string(nsegregincl) +
                             ", or simulate more sites (numberofhaplotypes, MutationRateMaCS, ChromosomeLengthBasesMaCS)"});
  }
  g.nqtnonthischrom(chrom) = st.nqtn / st.nchrom + g.nmutinclglobal(chrom);
  const auto too_few = [&](std::string_view key, std::int64_t asked) {
    return std::string(key) + " in VexmoorSpec.txt asks chromosome " + std::to_string(chrom) + " for " +
           std::to_string(asked) + " QTN, whose founders hold " + std::to_string(nsegregincl) +
           " segregating sites: give fewer, or simulate more sites (numberofhaplotypes, MutationRateMaCS, "
           "ChromosomeLengthBasesMaCS)";
  };
  if (g.nqtnonthischrom(chrom) > nsegregincl)
    stop_code(110008, {"ERROR: There are not enough QTN segregating",
                       too_few("numberofqtnperchromosomenormaldist (with the de-novo mutations)", g.nqtnonthischrom(chrom))});
  if (st.recombselonoff) {
    g.nqtnrecombonthischrom(chrom) = g.ntotqtnrecomb / st.nchrom;
    if (g.nqtnrecombonthischrom(chrom) > nsegregincl)
      stop_code(110009, {"ERROR: There are not enough QTN segregating",
                         too_few("NumberOfQtnPerChromForRecombination", g.nqtnrecombonthischrom(chrom))});
  }
  const auto line = [&](std::int64_t first_count) {
    out.i(first_count, 20).i(g.nmutinclglobal(chrom), 20);
    for (std::int64_t k = 1; k <= st.nchip; ++k) out.i(g.nsnponthischipchrom(k, chrom), 20);
    out.nl();
  };
  line(g.nqtnonthischrom(chrom));
  if (st.recombselonoff) line(g.nqtnrecombonthischrom(chrom));
  out.close();
}

namespace {

// The settings checked before anything is written, then every chromosome's counts held.
Held start_extraction(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout) {
  if (settings.ndenovomutperchr < 0)
    fail("numberofmutationsperchr must be 0 or more, not " + std::to_string(settings.ndenovomutperchr));
  if (settings.ndenovomutperchr > 0 && nindivp < 1) fail("de-novo mutations need individuals to carry them");
  return hold_chromosome_counts(settings, nindivp, layout);
}

}  // namespace

// The carriers of de-novo mutations are drawn among all individuals of the run, so that every
// included mutation reaches the genome of the individual in which it arises.
Extraction::Extraction(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout,
                       core::Ran1& rng)
    : settings_(settings),
      layout_(layout),
      rng_(rng),
      heldcounts_(start_extraction(settings, nindivp, layout)),
      ncarriers_(nindivp) {}

void Extraction::chromosome(std::int64_t c) {
  const auto& st = settings_;
  auto& s = slots_;
  say("Extraction of segregating sites for chromosome " + ld_int(c));
  const fs::path dir = core::files::chromosome_folder(c);
  s.nsegregtmp = read_site_count(dir / core::files::segsites);
  s.nmut = st.ndenovomutperchr;
  s.nsegreg = s.nsegregtmp + s.nmut;
  core::Chromosome chr;
  chr.chrom = c;
  chr.nblock = block_count(s.nsegreg);

  if (compression_in_effect(st)) {
    s.compressindicator.assign(1, s.nsegregtmp, 0);
    s.nsegregtmpcomp = 0;
    for (std::int64_t i = 1; i <= s.nsegregtmp; ++i) {
      if (rng_.ran1() * 100.0 < st.genomecompression) {
        s.compressindicator(i) = 1;
        ++s.nsegregtmpcomp;
      }
    }
    s.nsegregcomp = s.nmut + s.nsegregtmpcomp;
    chr.nblock = block_count(s.nsegregcomp);
    write_count(dir / core::files::segsites, s.nsegregcomp);
  }
  chr.nsegregincl = core::nlociperblock * chr.nblock;
  layout_.nsegreginclglobal(c) = chr.nsegregincl;

  // The per-chromosome site counts; the middle column counts every slot before compression.
  rows_.push_back({c, s.nsegreg, chr.nsegregincl});
  TextOut counts(core::files::datafile(sitecountsfile), TextOut::Mode::Atomic);
  counts.ld_line("               ChromId          NbOfSegSites      NbOfInclSegSites");
  for (const auto& r : rows_) counts.ld().ldi(r[0]).ldi(r[1]).ldi(r[2]).nl();
  counts.close();

  const Held heldarrays = hold_extraction(st, s);
  insert_mutations(st, rng_, s, c);
  restrict_segsites(st, ncarriers_, layout_, rng_, s, chr);
  determine_nb_of_snp_and_qtn(st, layout_, c, chr.nsegregincl);
}

void Extraction::finish() {
  const auto& st = settings_;
  const auto& g = layout_;
  std::int64_t nqtn = 0, nmut = 0, nrecomb = 0;
  for (std::int64_t c = 1; c <= st.nchrom; ++c) {
    nqtn += g.nqtnonthischrom(c);
    nmut += g.nmutinclglobal(c);
    if (st.recombselonoff) nrecomb += g.nqtnrecombonthischrom(c);
  }
  say("Total number of QTN with normal effect" + ld_int(nqtn));
  // The gamma subset is drawn one QTN larger for every de-novo mutation, among all the QTN; without
  // gamma QTN it holds only those, and their gamma effects are 0, for no model has gamma effects.
  std::string gamma = "Total number of QTN with Gamma effect" + ld_int(nmut + st.nqtngamma);
  if (nmut > 0) {
    gamma += ": it counts the " + std::to_string(nmut) + " de-novo mutations with the " + std::to_string(st.nqtngamma) +
             " gamma QTN";
    if (st.nqtngamma == 0) gamma += "; without gamma QTN no QTN model has gamma effects";
  }
  say(gamma);
  if (st.recombselonoff) say("Total number of recombination QTN" + ld_int(nrecomb));
  say_exact("     ");
}

void extract_segsites(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout, core::Ran1& rng) {
  Extraction extraction(settings, nindivp, layout, rng);
  for (std::int64_t c = 1; c <= settings.nchrom; ++c) extraction.chromosome(c);
  extraction.finish();
}

void undo_extraction(std::int64_t chrom) {
  const fs::path dir = core::files::chromosome_folder(chrom);
  // The converter's own count, which compression replaced.
  if (fsx::exists(dir / "FinishedMacs.txt")) fsx::copy_file_over(dir / "FinishedMacs.txt", dir / core::files::segsites);
  for (const std::string_view name :
       {uncompressedmapfile, compressedmapfile, core::files::segsitesincluded, core::files::mutdenovoinfo,
        core::files::mutindivindicator, core::files::physicalmapincluded, core::files::macshaplotypesincluded,
        core::files::macshaplotypesinblocks, core::files::nbofqtnmutationsandsnp})
    fsx::remove_file(dir / name);
  fsx::remove_file(core::files::datafile(sitecountsfile));
}

}  // namespace vx::founders
