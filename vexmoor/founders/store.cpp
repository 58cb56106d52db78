/*
 * Reads back the founder data stored in the chromosome folders and fills the layout, chromosome
 * and haplotype arrays from it. The layout reader goes through the chromosomes one by one, taking
 * counts first because they decide how many mutation records to read, and forms the run totals
 * after the last chromosome. The per-chromosome reader needs the chromosome number and its
 * included-site count set beforehand; it derives the haplotype count that a caller can pass on to
 * the reader of the packed haplotypes. For a continued run, a separate check compares the stored
 * counts with the settings and stops at the first difference.
 */
#include "vexmoor/founders/store.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "common/binrec.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/words.hpp"

namespace vx::founders {

using core::QtnOnSelectionChip;

namespace fs = std::filesystem;

namespace {

// Gives the array the wanted bounds and the fill value, but leaves an array that already has these
// bounds untouched, old values included. A caller that does not overwrite every element therefore
// sees what was there before.
template <class T>
void ensure(Array1<T>& a, std::int64_t lo, std::int64_t hi, const T& fill) {
  if (!a.allocated() || a.lo() != lo || a.hi() != hi) a.assign(lo, hi, fill);
}

template <class T>
void ensure(Array2<T>& a, std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, const T& fill) {
  if (!a.allocated() || a.lo1() != lo1 || a.hi1() != hi1 || a.lo2() != lo2 || a.hi2() != hi2)
    a.assign(lo1, hi1, lo2, hi2, fill);
}

template <class T>
void ensure(Array3<T>& a, std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, std::int64_t lo3,
            std::int64_t hi3, const T& fill) {
  if (!a.allocated() || a.lo1() != lo1 || a.hi1() != hi1 || a.lo2() != lo2 || a.hi2() != hi2 || a.lo3() != lo3 ||
      a.hi3() != hi3)
    a.assign(lo1, hi1, lo2, hi2, lo3, hi3, fill);
}

// One line of the counts file: QTN (or recombination-trait QTN), included mutations, SNP per chip.
void read_counts_line(LineReader& in, std::int64_t nchip, core::GenomeLayout& g, std::int64_t h, std::int64_t& first,
                      std::string_view what) {
  // With the recombination trait this runs twice for the same chromosome, and both calls store
  // into the same mutation and SNP cells, so the values of the second line are the ones that
  // remain. Only the QTN count goes to a different place, through `first`.
  in.next_record(what);
  Fields f(in);
  first = f.i64("number of QTN");
  g.nmutinclglobal(h) = f.i64("number of included mutations");
  for (std::int64_t k = 1; k <= nchip; ++k) g.nsnponthischipchrom(k, h) = f.i64("number of SNP of a chip");
}

}  // namespace

// With 60 sites to a block, 130 sites give 2 blocks and leave 10 sites out; a negative count gives
// 0.
std::int64_t block_count(std::int64_t nsites) { return nsites < 0 ? 0 : nsites / core::nlociperblock; }

// Assigns unconditionally, unlike the reader, so earlier contents are lost. The bounds are those
// the reader asks for with the same settings and `nindivp`, so a read that follows keeps these
// arrays instead of making new ones.
void allocate_segsites_data_from_all_chrom(const core::Settings& st, std::int64_t nindivp, core::GenomeLayout& g) {
  g.nsegreginclglobal.assign(1, st.nchrom);
  g.nmutinclglobal.assign(1, st.nchrom);
  g.denovoinfo.assign(1, st.nchrom, 1, st.ndenovomutperchr, 1, 5, -99);
  g.indivmutindicator.assign(1, st.nchrom, 1, nindivp);
  g.nqtnonthischrom.assign(1, st.nchrom);
  g.nqtnrecombonthischrom.assign(1, st.nchrom);
  g.nsnponthischipchrom.assign(1, st.nchip, 1, st.nchrom);
}

// Covers the same seven arrays as the allocation and the reader's `ensure` calls; an array added
// to one of the three belongs in the others too.
void release_segsites_data_from_all_chrom(core::GenomeLayout& g) {
  g.nsegreginclglobal.clear();
  g.nmutinclglobal.clear();
  g.denovoinfo.clear();
  g.indivmutindicator.clear();
  g.nqtnonthischrom.clear();
  g.nqtnrecombonthischrom.clear();
  g.nsnponthischipchrom.clear();
}

void read_segsites_data_from_all_chrom(const core::Settings& st, std::int64_t nindivp, core::GenomeLayout& g) {
  ensure(g.nsegreginclglobal, 1, st.nchrom, std::int64_t{0});
  ensure(g.nqtnonthischrom, 1, st.nchrom, std::int64_t{0});
  ensure(g.nmutinclglobal, 1, st.nchrom, std::int64_t{0});
  ensure(g.nqtnrecombonthischrom, 1, st.nchrom, std::int64_t{0});
  ensure(g.nsnponthischipchrom, 1, st.nchip, 1, st.nchrom, std::int64_t{0});
  ensure(g.denovoinfo, 1, st.nchrom, 1, st.ndenovomutperchr, 1, 5, std::int64_t{-99});
  ensure(g.indivmutindicator, 1, st.nchrom, 1, nindivp, std::int64_t{0});

  for (std::int64_t h = 1; h <= st.nchrom; ++h) {
    const fs::path dir = core::files::chromosome_folder(h);
    {
      LineReader in(dir / core::files::segsitesincluded);
      in.next_record("the number of included sites");
      Fields f(in);
      g.nsegreginclglobal(h) = f.i64("number of included sites");
    }
    {
      LineReader in(dir / core::files::nbofqtnmutationsandsnp);
      read_counts_line(in, st.nchip, g, h, g.nqtnonthischrom(h), "the QTN, mutation and SNP counts");
      if (st.recombselonoff)
        read_counts_line(in, st.nchip, g, h, g.nqtnrecombonthischrom(h), "the counts of the recombination trait");
    }
    const std::int64_t nmut = g.nmutinclglobal(h);
    // The count becomes the upper bound of the second index of `denovoinfo`, which has
    // `ndenovomutperchr` rows per chromosome, so it is checked before any record is stored.
    if (nmut < 0 || nmut > st.ndenovomutperchr)
      fail((dir / core::files::nbofqtnmutationsandsnp).string() + ": " + std::to_string(nmut) +
           " included mutations, but a chromosome holds at most " + std::to_string(st.ndenovomutperchr));
    if (nmut > 0) {
      LineReader in(dir / core::files::mutdenovoinfo);
      for (std::int64_t j = 1; j <= nmut; ++j) {
        in.next_record("the record of mutation " + std::to_string(j));
        Fields f(in);
        // The order is that of the columns in the file and of the third index of `denovoinfo`:
        // column k is described by names[k - 1].
        static constexpr std::string_view names[] = {"mutation slot", "carrier", "haplotype of the carrier",
                                                      "block", "included site"};
        for (std::int64_t k = 1; k <= 5; ++k) g.denovoinfo(h, j, k) = f.i64(names[k - 1]);
      }
    }
    const fs::path carriers = dir / core::files::mutindivindicator;
    // Skipping leaves the flags of this chromosome as `ensure` left them: zero in a new array, the
    // earlier values in one that was kept.
    if (!fs::exists(carriers)) continue;
    // The run that made the store had a row for each of its individuals; a run continuing it may
    // have fewer (fewer selection generations), whose rows beyond it must carry no mutation.
    const std::int64_t rows = core::count_lines(carriers);
    LineReader in(carriers);
    for (std::int64_t i = 1; i <= rows; ++i) {
      in.next_record("the row of individual " + std::to_string(i));
      Fields f(in);
      // The id must be a readable number but is otherwise dropped; the position of the row decides
      // which individual the flag belongs to.
      f.i64("individual id");
      const std::int64_t flag = f.i64("carrier flag");
      // With 500 rows in the file and `nindivp` 400, rows 1 to 400 are stored and rows 401 to 500
      // must have flag 0. If the file has fewer rows than the run has individuals, the flags past
      // its end stay unchanged.
      if (i <= nindivp) {
        g.indivmutindicator(h, i) = flag;
      } else if (flag != 0) {
        in.fail("individual " + std::to_string(i) + " carries a mutation, but the run has " +
                std::to_string(nindivp) + " individuals");
      }
    }
  }

  // The totals start afresh here, so reading a second time does not add to the earlier sums. The
  // gamma total starts from the setting `nqtngamma`, to which the included mutations of the
  // chromosomes are added.
  g.ntotqtn = 0;
  g.ntotqtngamma = st.nqtngamma;
  for (std::int64_t h = 1; h <= st.nchrom; ++h) {
    g.ntotqtn += g.nqtnonthischrom(h);
    g.ntotqtngamma += g.nmutinclglobal(h);
  }
  // Without the trait, `ntotqtnrecomb` keeps whatever value it had.
  if (st.recombselonoff) {
    g.ntotqtnrecomb = 0;
    for (std::int64_t h = 1; h <= st.nchrom; ++h) g.ntotqtnrecomb += g.nqtnrecombonthischrom(h);
  }
  g.nsnp = 0;
  for (std::int64_t h = 1; h <= st.nchrom; ++h) g.nsnp += g.nsnponthischipchrom(st.tmpchip, h);
  // With 2000 SNP on the selection chip and 300 QTN in total, the appended case gives 2300;
  // otherwise the count stays 2000.
  g.nsnpforsel =
      (st.usesnpchiponoff && st.qtnonselectionchip == QtnOnSelectionChip::Appended) ? g.nsnp + g.ntotqtn : g.nsnp;
}

// With the recombination trait on, `layout.ntotqtnrecomb` must already hold the run's total, since
// it is compared per chromosome. The divisions by `nchrom` stand inside the loop over chromosomes,
// so they are not reached when there are none.
void check_continued_counts(const core::Settings& g, const core::GenomeLayout& layout, std::string_view keep) {
  const auto num = [](std::int64_t v) { return std::to_string(v); };
  for (std::int64_t h = 1; h <= g.nchrom; ++h) {
    const fs::path file = core::files::chromosome_file(h, core::files::nbofqtnmutationsandsnp);
    LineReader in(file);
    // Takes the line number from the reader at the moment of the call, so the message points to
    // the line read last.
    const auto changed = [&](const std::string& setting, const std::string& earlier) {
      fail(setting + ", but the run being continued has " + earlier + " (" + file.string() + ", line " +
           num(in.line_no()) + "); " + std::string(keep));
    };
    // A line: the QTN count (of the chromosome's de-novo mutations too), the mutation count, and
    // a SNP count per chip.
    const auto counts = [&](std::string_view what) {
      in.next_record(what);
      Fields f(in);
      std::vector<std::int64_t> v;
      while (!f.at_end()) v.push_back(f.i64("count"));
      if (v.size() < 3)
        in.fail("the line holds " + num(static_cast<std::int64_t>(v.size())) +
                " counts; it must hold the QTN count, the count of included mutations and a SNP count per chip");
      return v;
    };
    const std::vector<std::int64_t> first = counts("the QTN, mutation and SNP counts");
    // Two counts precede the chips, so a line "103 3 50 60" means 2 chips. This comparison has to
    // come before the loop over chips, which relies on the line having `nchip` SNP counts.
    const auto chips = static_cast<std::int64_t>(first.size()) - 2;
    if (chips != g.nchip) changed("NumberOfSnpChips is " + num(g.nchip), num(chips) + (chips == 1 ? " chip" : " chips"));
    // Taking off the mutations leaves the QTN the setting speaks of: "103 3 50 60" gives 100,
    // which matches `nqtn` 1000 over 10 chromosomes.
    const std::int64_t qtn = first[0] - first[1];
    if (qtn != g.nqtn / g.nchrom)
      changed("numberofqtnperchromosomenormaldist is " + num(g.nqtn / g.nchrom),
              num(qtn) + " QTN on chromosome " + num(h));
    for (std::int64_t k = 1; k <= g.nchip; ++k) {
      const std::int64_t snp = first[static_cast<std::size_t>(k + 1)];
      // With the chip setting off, the store must show exactly one SNP per chip on a chromosome;
      // otherwise the number set for that chip must match.
      if (!g.usesnpchiponoff && snp != 1)
        changed("usesnpchiponoff is Off", num(snp) + " SNP of chip " + num(k) + " on chromosome " + num(h));
      if (g.usesnpchiponoff && snp != g.nsnpperchipperchrom(k))
        changed("nSnpPerChipPerChromosme is " + num(g.nsnpperchipperchrom(k)) + " for chip " + num(k),
                num(snp) + " SNP of chip " + num(k) + " on chromosome " + num(h));
    }
    // The recombination trait's QTN have a line of their own.
    bool more = false;
    while (!more && in.next()) more = !in.blank();
    // `more` is true once a line that is not blank follows the first one, so blank lines at the
    // end of the file do not count as a recombination trait. The reader then stands on that line,
    // which is where the fields below are taken from.
    if (!g.recombselonoff && more) changed("RecombinationOnOff is Off", "the recombination trait");
    if (g.recombselonoff && !more) changed("RecombinationOnOff is On", "no recombination trait");
    if (g.recombselonoff) {
      Fields f(in);
      const std::int64_t recomb = f.i64("number of QTN of the recombination trait");
      if (recomb != layout.ntotqtnrecomb / g.nchrom)
        changed("NumberOfQtnPerChromForRecombination is " + num(layout.ntotqtnrecomb / g.nchrom),
                num(recomb) + " QTN of the recombination trait on chromosome " + num(h));
    }
  }
}

// Expects `chrom` and `nsegregincl` to be set. Rows are stored by their position in the file; the
// site number that opens a row is parsed but not compared with that position.
void read_segsites_data_per_chrom(core::Chromosome& s) {
  const std::int64_t chrom = s.chrom;
  const std::int64_t n = s.nsegregincl;
  ensure(s.inclsnpid, 1, n, std::int64_t{0});
  ensure(s.inclphysicalmap, 1, n, 0.0);
  ensure(s.inclmutindicator, 1, n, std::int64_t{0});
  ensure(s.inclmutindicatorindivid, 1, n, std::int64_t{0});
  const fs::path dir = core::files::chromosome_folder(chrom);
  {
    LineReader in(dir / core::files::physicalmapincluded);
    for (std::int64_t i = 1; i <= n; ++i) {
      in.next_record("the row of included site " + std::to_string(i));
      Fields f(in);
      f.i64("included-site number");
      s.inclsnpid(i) = f.i64("site slot");
      s.inclphysicalmap(i) = f.f64("map position");
      s.inclmutindicator(i) = f.i64("mutation flag");
      s.inclmutindicatorindivid(i) = f.i64("carrier");
    }
  }
  s.nhaplos = founder_haplotype_count(chrom, block_count(n));
}

std::int64_t founder_haplotype_count(std::int64_t chrom, std::int64_t nblock) {
  const fs::path dir = core::files::chromosome_folder(chrom);
  const fs::path packed = dir / core::files::macshaplotypesinblocks;
  // The packed record holds nhaplos x nblock words and its framing gives its size, so its counts
  // alone give the count. Without a whole block the record is empty and only the converter's rows count.
  if (nblock > 0 && fs::exists(packed)) {
    // For 50 blocks a haplotype takes 50 words of 8 bytes, 400 bytes, so a record of 80000 bytes
    // means 200 haplotypes.
    BinIn in(packed);
    const std::size_t bytes = in.begin();
    const auto perhaplo = static_cast<std::size_t>(nblock) * sizeof(std::int64_t);
    if (bytes % perhaplo != 0)
      fail(packed.string() + ": a record of " + std::to_string(bytes) + " bytes is no whole number of haplotypes of " +
           std::to_string(nblock) + " blocks");
    return static_cast<std::int64_t>(bytes / perhaplo);
  }
  return core::count_lines(dir / core::files::macshaplotypes);
}

void read_founder_haplotypes(std::int64_t chrom, std::int64_t nhaplos, std::int64_t nblock,
                           core::FounderHaplotypes& haplotypes) {
  // The record below fills every word, or the run stops.
  haplotypes.assign_for_overwrite(1, nhaplos, 1, nblock);
  // The record goes straight into the array's storage without reordering, so the array's memory
  // order and the order of the words in the file must stay the same.
  BinIn in(core::files::chromosome_file(chrom, core::files::macshaplotypesinblocks));
  in.record(std::span<std::int64_t>(haplotypes.data(), haplotypes.size()));
}

}  // namespace vx::founders
