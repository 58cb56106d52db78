// The choice of the SNP chips and QTN of one chromosome from random orders of its included sites.
#include <algorithm>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/chips/choosers.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/sort.hpp"

namespace vx::chips {

namespace {

std::string ldint(std::int64_t v) {
  std::string s;
  fmt::put_ld_i(s, v);
  return s;
}

bool in_window(double p, double lo, double hi) { return lo <= p && p <= hi; }

// Every de-novo mutation site of the chromosome, ascending: these are QTN of both sets whatever
// their frequency.
std::vector<std::int64_t> mutation_sites(const SiteTables& t, std::int64_t nsnponarray) {
  std::vector<std::int64_t> list;
  list.reserve(static_cast<std::size_t>(nsnponarray));
  for (std::int64_t s = 1; s <= t.nsites(); ++s)
    if (t.is_mutation(s)) list.push_back(s);
  return list;
}

// Slides the mark of site i to the first unmarked site on its right; the mark is lost when there
// is none.
void slide_mark(Array1<std::int64_t>& isqtvpos, std::int64_t i) {
  isqtvpos(i) = 0;
  for (std::int64_t k = i + 1; k <= isqtvpos.hi(); ++k) {
    if (isqtvpos(k) == 0) {
      isqtvpos(k) = 1;
      return;
    }
  }
}

}  // namespace

SiteTables site_tables(const core::Chromosome& c, const Array1<double>& minorallelefreq,
                      const Array1<std::int64_t>& snponarrays) {
  return SiteTables{c.chrom, c.nblock, minorallelefreq, snponarrays, c.inclphysicalmap, c.inclmutindicator,
                    c.inclmutindicatorindivid};
}

void write_site_set(const SiteTables& t, std::span<std::int64_t> sites,
                  const std::filesystem::path& information, const std::filesystem::path& summary,
                  bool mutationfields) {
  const auto n = static_cast<std::int64_t>(sites.size());
  core::hpsort(n, sites);
  double sum = 0.0;
  for (const auto s : sites) {
    const double p = t.minorallelefreq(s);
    const double q = 1.0 - p;
    sum += 1.0 - (p * p + q * q);
  }
  // An empty set (a chromosome without recombination-trait QTN) has no heterozygosity to average.
  const double mean = n > 0 ? sum / static_cast<double>(n) : 0.0;
  TextOut sum_out(summary, TextOut::Mode::Atomic);
  sum_out.ld().ldr(mean).nl();
  TextOut info(information, TextOut::Mode::Atomic);
  for (std::int64_t i = 1; i <= n; ++i) {
    const auto s = sites[static_cast<std::size_t>(i - 1)];
    info.i(i, 20).i(s, 20).f(t.minorallelefreq(s), 20, 10).f(t.inclphysicalmap(s), 20, 10);
    if (mutationfields) info.i(t.inclmutindicator(s), 20).i(t.inclmutindicatorindivid(s), 20);
    info.nl();
  }
  sum_out.close();
  info.close();
}

std::int64_t make_array(const SiteTables& t, std::int64_t chip, std::int64_t nsnponarray,
                       double minsnpfreq, double maxsnpfreq) {
  const auto n = t.nsites();
  std::vector<std::int64_t> thisarray;
  thisarray.reserve(static_cast<std::size_t>(nsnponarray));
  std::int64_t lastsnppos = 0;
  for (std::int64_t p = 1; p <= n; ++p) {
    const auto s = t.snponarrays(p);
    if (!t.is_mutation(s) && in_window(t.minorallelefreq(s), minsnpfreq, maxsnpfreq))
      thisarray.push_back(s);
    if (static_cast<std::int64_t>(thisarray.size()) == nsnponarray) {
      lastsnppos = p;
      break;
    }
  }
  if (lastsnppos == 0)
    stop_code(110013, {"ERROR: Not Enough SNP Segregating on SNP array " + ldint(chip),
                       ldint(n) + ldint(static_cast<std::int64_t>(thisarray.size())) + ldint(nsnponarray)});
  const auto c = std::to_string(chip);
  write_site_set(t, thisarray, core::files::chromosome_file(t.chrom, "Chip" + c + "SnpInformation.txt"),
               core::files::chromosome_file(t.chrom, "Chip" + c + "Summary.txt"), false);
  return lastsnppos;
}

void choose_qtn_unrestricted(const SiteTables& t, std::int64_t nsnponarray, std::int64_t firstqtnpos) {
  auto list = mutation_sites(t, nsnponarray);
  // The walk stops as soon as the set is full, also before its first position when the mutation
  // sites alone fill it.
  for (std::int64_t p = firstqtnpos; p <= t.nsites() && static_cast<std::int64_t>(list.size()) < nsnponarray; ++p) {
    const auto k = t.snponarrays(p);
    if (!t.is_mutation(k)) list.push_back(k);
  }
  if (static_cast<std::int64_t>(list.size()) < nsnponarray)
    stop_code(110028, {"ERROR: Not Enough QTN Segregating on chromosome" + ldint(t.chrom)});
  write_site_set(t, list, core::files::chromosome_file(t.chrom, "UnRestrictedQtnInformation.txt"),
               core::files::chromosome_file(t.chrom, "UnrestrictedQtnSummary.txt"), true);
}

namespace {

// Sites that may be restricted QTN: no de-novo mutation, frequency inside the window.
std::vector<char> qualifying(const SiteTables& t, double minqtnfreq, double maxqtnfreq,
                             std::int64_t& count) {
  std::vector<char> flags(static_cast<std::size_t>(t.nsites() + 1), 0);
  count = 0;
  for (std::int64_t s = 1; s <= t.nsites(); ++s) {
    if (!t.is_mutation(s) && in_window(t.minorallelefreq(s), minqtnfreq, maxqtnfreq)) {
      flags[static_cast<std::size_t>(s)] = 1;
      ++count;
    }
  }
  return flags;
}

}  // namespace

void choose_qtn_restricted(const SiteTables& t, std::int64_t nsnponarray, std::int64_t firstqtnpos,
                         double minqtnfreq, double maxqtnfreq) {
  std::int64_t nqualifying = 0;
  const auto flags = qualifying(t, minqtnfreq, maxqtnfreq, nqualifying);
  if (nqualifying < nsnponarray)
    stop_code(110026, {"ERROR: Not enough segregating sites for QTN model 3",
                       ldint(t.nsites()) + ldint(nsnponarray) + ldint(nqualifying)});
  auto list = mutation_sites(t, nsnponarray);
  for (std::int64_t p = firstqtnpos; p <= t.nsites() && static_cast<std::int64_t>(list.size()) < nsnponarray; ++p) {
    const auto k = t.snponarrays(p);
    if (flags[static_cast<std::size_t>(k)] == 1) list.push_back(k);
  }
  if (static_cast<std::int64_t>(list.size()) < nsnponarray)
    stop_code(110027, {"ERROR: Not enough QTN segregating on chromosome" + ldint(t.chrom)});
  write_site_set(t, list, core::files::chromosome_file(t.chrom, "RestrictedQtnInformation.txt"),
               core::files::chromosome_file(t.chrom, "RestrictedQtnSummary.txt"), true);
}

void choose_qtn_unrestricted_clusters(core::Ran1& rng, const SiteTables& t, std::int64_t nsnponarray,
                                   std::int64_t lastsnp) {
  auto list = mutation_sites(t, nsnponarray);
  Array1<std::int64_t> isqtvpos(1, t.nsites(), 0);
  get_qtv_positions(rng, nsnponarray, core::nlociperblock, t.nblock, t.chrom, isqtvpos, t.snponarrays, lastsnp, true);
  // Walk the marks in site order; a mark on a mutation site (already a QTN) slides to the right.
  for (std::int64_t i = 1; i <= t.nsites() && static_cast<std::int64_t>(list.size()) < nsnponarray; ++i) {
    if (isqtvpos(i) != 1) continue;
    if (t.is_mutation(i))
      slide_mark(isqtvpos, i);
    else
      list.push_back(i);
  }
  if (static_cast<std::int64_t>(list.size()) < nsnponarray)
    stop_code(110027, {"ERROR: Not enough QTN segregating on chromosome" + ldint(t.chrom)});
  write_site_set(t, list, core::files::chromosome_file(t.chrom, "UnRestrictedQtnInformation.txt"),
               core::files::chromosome_file(t.chrom, "UnrestrictedQtnSummary.txt"), true);
}

void choose_qtn_restricted_clusters(core::Ran1& rng, const SiteTables& t, std::int64_t nsnponarray,
                                 double minqtnfreq, double maxqtnfreq, std::int64_t lastsnp) {
  Array1<std::int64_t> isqtvpos(1, t.nsites(), 0);
  get_qtv_positions(rng, nsnponarray, core::nlociperblock, t.nblock, t.chrom, isqtvpos, t.snponarrays, lastsnp, false);
  std::int64_t nqualifying = 0;
  const auto flags = qualifying(t, minqtnfreq, maxqtnfreq, nqualifying);
  if (nqualifying < nsnponarray) stop_code(110026, {"ERROR: Not enough segregating sites for QTN model 3"});
  auto list = mutation_sites(t, nsnponarray);
  const auto nmutation = static_cast<std::int64_t>(list.size());
  // Marks on mutation sites and on sites outside the window slide right until they rest on a
  // qualifying site, possibly beyond the user's region.
  for (std::int64_t i = 1; i <= t.nsites() && static_cast<std::int64_t>(list.size()) < nsnponarray; ++i) {
    if (isqtvpos(i) != 1) continue;
    if (flags[static_cast<std::size_t>(i)] == 1)
      list.push_back(i);
    else
      slide_mark(isqtvpos, i);
  }
  const auto remaining = nsnponarray - static_cast<std::int64_t>(list.size());
  if (remaining > 0) {
    std::string l1 = "WARNING: Could only identify ";
    fmt::put_i(l1, static_cast<std::int64_t>(list.size()) - nmutation, 6);
    l1 += " restricted QTN segregating on chromosome ";
    fmt::put_i(l1, t.chrom, 4);
    std::string l2 = "within specified clusters. The remaining ";
    fmt::put_i(l2, remaining, 6);
    l2 += " frequency-restricted QTN";
    say_exact(l1);
    say_exact(l2);
    say("will now be chosen at random.");
    say("");
    // Completion: the qualifying sites without a mark, in ascending site order, are put in a
    // random order drawn from the run's stream (one order of all candidates), and the first
    // `remaining` of that order complete the set.
    std::vector<std::int64_t> candidates;
    for (std::int64_t s = 1; s <= t.nsites(); ++s)
      if (flags[static_cast<std::size_t>(s)] == 1 && isqtvpos(s) == 0) candidates.push_back(s);
    std::vector<std::int64_t> order(candidates.size());
    rng.randomorder(order);
    for (std::int64_t j = 0; j < remaining; ++j)
      list.push_back(candidates[static_cast<std::size_t>(order[static_cast<std::size_t>(j)] - 1)]);
  }
  write_site_set(t, list, core::files::chromosome_file(t.chrom, "RestrictedQtnInformation.txt"),
               core::files::chromosome_file(t.chrom, "RestrictedQtnSummary.txt"), true);
}

void choose_qtn_recombination(const SiteTables& t, std::int64_t nsnponarray) {
  if (nsnponarray > t.nsites())
    stop_code(110025, {"ERROR: Not Enough QTN Segregating on chromosome" + ldint(t.chrom)});
  std::vector<std::int64_t> list(t.snponarrays.begin(), t.snponarrays.begin() + nsnponarray);
  write_site_set(t, list, core::files::chromosome_file(t.chrom, "RecombinationQtnInformation.txt"),
               core::files::chromosome_file(t.chrom, "RecombinationQtnSummary.txt"), false);
}

void create_snp_chips_and_qtn_arrays(const core::Settings& g, const core::GenomeLayout& layout, core::Ran1& rng,
                                const core::Chromosome& chromosome, const Array1<double>& minorallelefreq) {
  const std::int64_t chrom = chromosome.chrom;
  Array1<std::int64_t> snponarrays(1, core::nlociperblock * chromosome.nblock);
  const auto t = site_tables(chromosome, minorallelefreq, snponarrays);
  const auto neworder = [&] { rng.randomorder(snponarrays.span()); };

  neworder();
  // Nested chips all walk one order, so a smaller chip is a subset of every larger one; chips that
  // are not nested each walk an order of their own.
  const bool nested = !core::word_is(g.chipsarenested, "no");
  std::int64_t furthest = 0;
  for (std::int64_t h = 1; h <= g.nchip; ++h) {
    if (!nested) neworder();
    furthest = std::max(furthest, make_array(t, h, layout.nsnponthischipchrom(h, chrom), g.minsnpfreq, g.maxsnpfreq));
  }

  // QTN may share sites with the chips ("yes"; "random" after a fresh order), or start one
  // position past the furthest position any chip reached ("no").
  if (g.chipincludesqtn == core::ChipIncludesQtn::Random) neworder();
  const std::int64_t firstqtnpos = g.chipincludesqtn == core::ChipIncludesQtn::No ? furthest + 1 : 1;

  const auto nqtn = layout.nqtnonthischrom(chrom);
  if (g.qtnclustersonoff) {
    choose_qtn_unrestricted_clusters(rng, t, nqtn, firstqtnpos - 1);
    choose_qtn_restricted_clusters(rng, t, nqtn, g.minqtnfreq, g.maxqtnfreq, firstqtnpos - 1);
  } else {
    choose_qtn_unrestricted(t, nqtn, firstqtnpos);
    choose_qtn_restricted(t, nqtn, firstqtnpos, g.minqtnfreq, g.maxqtnfreq);
  }

  if (g.recombselonoff) {
    neworder();
    choose_qtn_recombination(t, layout.nqtnrecombonthischrom(chrom));
  }
}

}  // namespace vx::chips
