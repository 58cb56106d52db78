// Edits and homing on packed haplotypes, and the hooks through which the gene drop of a selection
// generation applies them.
#include <cassert>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "common/stop.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/editing/editing.hpp"

namespace vx::editing {

std::pair<std::int64_t, std::int64_t> genome_edition(std::int64_t nloci, std::int64_t blockidins, std::int64_t blockidind,
                                                    std::int64_t mutationloc, std::int64_t posneg) {
  assert(mutationloc >= 1 && mutationloc <= nloci);
  const auto bit = static_cast<std::int64_t>(std::uint64_t{1} << (nloci - mutationloc));
  if (posneg == 1) return {blockidins | bit, blockidind | bit};
  if (posneg == 0) return {blockidins & ~bit, blockidind & ~bit};
  return {blockidins, blockidind};
}

void gene_drive_edit(std::int64_t phasewithgenedrive, std::int64_t site, std::span<std::int64_t> hap1,
                   std::span<std::int64_t> hap2) {
  if (phasewithgenedrive != 1 && phasewithgenedrive != 2) fail("MAJOR ERROR IN GENE DRIVE");
  const auto b = static_cast<std::size_t>(core::site_block(site) - 1);
  assert(b < hap1.size() && b < hap2.size());
  const std::int64_t pos = core::site_in_block(site);
  std::int64_t& to = phasewithgenedrive == 1 ? hap2[b] : hap1[b];
  const std::int64_t from = phasewithgenedrive == 1 ? hap1[b] : hap2[b];
  to = genome_edition(core::nlociperblock, to, to, pos, core::allele(from, pos)).first;
}

void plan_edits(const core::Settings& g, const EditState& state, pedigree::ParentPlan& plan) {
  if (!g.geneditonoff || !state.idofgenomeeditinds.allocated()) return;
  for (std::int64_t k = 1; k <= g.nindedited; ++k) {
    const std::int64_t parent = state.idofgenomeeditinds(k);
    if (parent < 1) continue;
    for (std::int64_t j = 1; j <= g.ngeneditsperind; ++j)
      plan.add_edit({parent, state.genomeeditqtnchrom(k, j), state.genomeeditqtnpos(k, j), state.genomeeditqtnposneg(k, j)});
  }
}

void hook_chromosome(const core::Settings& g, const core::Population& pop, EditState& state,
                     const pedigree::ParentPlan& plan, genedrop::Meiosis& meiosis, std::int64_t chrom) {
  meiosis.edited = nullptr;
  meiosis.edit = nullptr;
  meiosis.homing = nullptr;
  meiosis.inherit = nullptr;
  meiosis.doubledhaploid = nullptr;
  // The plan's edits of this chromosome by edited parent, each parent's in the plan's order.
  struct Edit {
    std::int64_t site, posneg;
  };
  auto edits = std::make_shared<std::map<std::int64_t, std::vector<Edit>>>();
  for (const pedigree::ParentEdit& e : plan.edits())
    if (e.chrom == chrom) (*edits)[e.parent].push_back({e.site, e.posneg});
  if (!edits->empty()) {
    meiosis.edited = [edits](std::int64_t parent) { return edits->count(parent) > 0; };
    meiosis.edit = [edits](std::int64_t parent, std::span<std::int64_t> hap1, std::span<std::int64_t> hap2) {
      const auto at = edits->find(parent);
      if (at == edits->end()) return;
      for (const Edit& e : at->second) {
        const auto b = static_cast<std::size_t>(core::site_block(e.site) - 1);
        std::tie(hap1[b], hap2[b]) =
            genome_edition(core::nlociperblock, hap1[b], hap2[b], core::site_in_block(e.site), e.posneg);
      }
    };
  }
  if (g.genedriveonoff && state.genedriveqtnpresence.allocated()) {
    DriveMarks& marks = state.genedriveqtnpresence;
    if (!marks.placed()) marks.place(state.qtnidsortedbyabsval, state.qtnidsortedbyabsvalchrom, state.qtnidsortedbyabsvalrecodedid);
    // Offspring of the selection generations inherit their parents' marks with the gamete.
    const std::int64_t lastburnin = pop.cumindivnbtogen(g.ngen);
    meiosis.inherit = [&marks, lastburnin, chrom](std::int64_t individ, std::int64_t side, std::int64_t parent,
                                                  std::span<const std::int64_t> crossovers, std::int64_t firstpos) {
      if (individ > lastburnin) define_gene_drive_inheritance(marks, individ, side, parent, chrom, crossovers, firstpos);
    };
    // A doubled haploid carries its sire gamete's marks on both haplotypes.
    meiosis.doubledhaploid = [&marks](std::int64_t individ) {
      if (individ <= marks.nindiv()) marks.copy_haplotype(individ, 1, 2);
    };
    meiosis.homing = [chrom, &marks](std::int64_t firstid, Array3<std::int64_t>& genome) {
      const std::int64_t nblock = genome.hi2();
      std::vector<std::int64_t> row(2 * static_cast<std::size_t>(nblock));
      const std::span<std::int64_t> hap1(row.data(), static_cast<std::size_t>(nblock));
      const std::span<std::int64_t> hap2(row.data() + nblock, static_cast<std::size_t>(nblock));
      std::vector<std::pair<std::int64_t, std::int64_t>> drive;  // (QTN, haplotype) of this chromosome
      for (std::int64_t k = 1; k <= genome.hi1(); ++k) {
        const std::int64_t id = firstid + k - 1;
        if (id > marks.nindiv()) continue;
        drive.clear();
        marks.for_each(id, [&](std::int64_t q, std::int64_t h) {
          if (marks.where(q).chrom == chrom) drive.emplace_back(q, h);
        });
        // Each QTN from haplotype 1 first, then from haplotype 2 (which by then agrees at the site).
        for (const auto& [q, m] : drive) {
          // Only the block of the QTN changes: it alone is taken out and put back.
          const std::int64_t site = marks.where(q).site;
          const std::int64_t b = core::site_block(site);
          hap1[static_cast<std::size_t>(b - 1)] = genome(k, b, 1);
          hap2[static_cast<std::size_t>(b - 1)] = genome(k, b, 2);
          gene_drive_edit(m, site, hap1, hap2);
          genome(k, b, 1) = hap1[static_cast<std::size_t>(b - 1)];
          genome(k, b, 2) = hap2[static_cast<std::size_t>(b - 1)];
          marks.set(id, q, 1, true);
          marks.set(id, q, 2, true);
        }
      }
    };
  }
}

}  // namespace vx::editing
