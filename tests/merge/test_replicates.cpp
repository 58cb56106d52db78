// The merge of replicate runs through the built program, on runs that the simulator makes: a base
// run of generations 1 and 2 and two replicates that continued it over generation 3 with other
// seeds. Every merged record is checked against its source run's files, the merged data set
// against itself, and a run that continues it from generation 2.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "common/farray.hpp"
#include "common/stop.hpp"
#include "tests/faults/runs.hpp"
#include "tests/merge/basedamage.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/relist.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/merge/shared.hpp"

namespace {

using namespace vxtest;
using vx::core::files::chromosome_file;

// One chosen individual: the run (as the list names it) and its id there.
struct Chosen {
  std::string run;
  std::int64_t id;
};

constexpr std::int64_t kSize = 40;  // individuals per generation of the runs
constexpr std::int64_t kChrom = 3;

// Ids 7 then 3 and 1 of one run, one individual twice, one run in two separate groups,
// generations 1..3, and the base itself as a source.
std::vector<Chosen> chosen() {
  std::vector<Chosen> c = {{"r1", 7},  {"r1", 3},   {"r1", 1},    {"r1", 95},   {"r2", 60},
                           {"r2", 60}, {"r2", 120}, {"base", 75}, {"base", 40}, {"r1", 50}};
  for (std::int64_t id = 81; id <= 100; ++id) c.push_back({"r2", id});
  return c;
}
constexpr std::int64_t kGroups = 5;

std::string spec(std::vector<std::pair<std::string, std::string>> more) {
  more.insert(more.begin(), {"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"});
  return small_vexmoor_spec(more);
}

std::string listtext(const std::vector<Chosen>& picks, const std::string& base = "base") {
  std::string text = "../" + base + "\n";
  for (const auto& p : picks) {
    const std::string id = std::to_string(p.id);
    text += merge_list_line(id, "../" + p.run);
  }
  return text;
}

std::string mergespec(std::int64_t groups) {
  return spec({{"MergeTypes", "MergeTypes,Ids"},
               {"NumberOfMergeRuns", "NumberOfMergeRuns," + std::to_string(groups)},
               {"MergeFiles", "MergeFiles,list.txt"}});
}

// The runs and the merged folder, made once for all the tests here.
struct Runs {
  TempDir root{"merge_runs"};
  fs::path base = root.path() / "base", r1 = root.path() / "r1", r2 = root.path() / "r2";
  fs::path merged = root.path() / "merged";
  fs::path logs = root.path() / "logs";
  Ran merge;
  fs::path dir(const std::string& run) const { return root.path() / run; }
};

const Runs& runs() {
  // Made on first use and removed, folder and all, when the test program ends.
  static Runs made;
  static const bool ready = [] {
    Runs* r = &made;
    fs::create_directories(r->logs);
    copy_example("basic", r->base);
    write_text(r->base / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,1,2"}}));
    must_run(r->base, r->logs);
    for (const auto& [dir, seed] : {std::pair{r->r1, "-7"}, std::pair{r->r2, "-11"}}) {
      fs::copy(r->base, dir, fs::copy_options::recursive);
      write_text(dir / "Seed.txt", std::string(seed) + "\n");
      write_text(dir / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,3,3"}}));
      must_run(dir, r->logs);
    }
    fs::create_directories(r->merged);
    write_text(r->merged / "Seed.txt", "-3\n");
    write_text(r->merged / "VexmoorSpec.txt", mergespec(kGroups));
    write_text(r->merged / "list.txt", listtext(chosen()));
    r->merge = run_program("vexmoor", r->merged, r->logs);
    return true;
  }();
  (void)ready;
  return made;
}

// Generation and position of an id of a run of kSize individuals per generation.
std::pair<std::int64_t, std::int64_t> place(std::int64_t id) { return {(id - 1) / kSize + 1, (id - 1) % kSize + 1}; }

std::string rest(const std::string& line, std::size_t from) { return line.size() > from ? line.substr(from) : ""; }

std::string i20(std::int64_t v) {
  const std::string s = std::to_string(v);
  return std::string(20 - s.size(), ' ') + s;
}

std::string i10(std::int64_t v) {
  const std::string s = std::to_string(v);
  return std::string(10 - s.size(), ' ') + s;
}

const std::vector<std::string> kSets = {"Chip1", "UnrestrictedQtn", "RestrictedQtn"};

TEST(ReplicateMerge, SucceedsAndSaysWhatTheContinuingRunGives) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  EXPECT_NE(r.merge.out.find(" Merge has been successful! Please re-run Vexmoor from generation two.\n"),
            std::string::npos);
  EXPECT_NE(r.merge.out.find(" NumberOfIndividualsInEachGeneration,Variable,30,40,40,40\n"), std::string::npos)
      << r.merge.out;
  EXPECT_FALSE(fs::exists(r.merged / "MergeStaging.vx-partial"));
}

TEST(ReplicateMerge, EveryMergedRecordIsItsSourcesRecordUnderItsNewId) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  const auto picks = chosen();
  const auto n = static_cast<std::int64_t>(picks.size());
  std::map<fs::path, std::vector<std::string>> cache;
  const auto file = [&](const fs::path& p) -> const std::vector<std::string>& {
    auto it = cache.find(p);
    if (it == cache.end()) it = cache.emplace(p, lines(p)).first;
    return it->second;
  };

  // Whole-run rows: (file, header lines, lines per individual, columns replaced by the new id).
  struct Table {
    std::string name;
    std::size_t header, per, idcolumns;
  };
  const Table tables[] = {{"SimulatedData/UnrestrictedQtnIndivGenotypes.txt", 0, 1, 20},
                          {"SimulatedData/RestrictedQtnIndivGenotypes.txt", 0, 1, 20},
                          {"SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt", 0, 1, 20},
                          {"SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", 0, 2, 20},
                          {"SimulatedData/PedigreeTbvTdvTpv.txt", 1, 1, 40}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    const auto& merged = file(r.merged / t.name);
    ASSERT_EQ(merged.size(), t.header + t.per * picks.size());
    for (std::int64_t k = 1; k <= n; ++k) {
      const Chosen& p = picks[static_cast<std::size_t>(k - 1)];
      const auto& source = file(r.dir(p.run) / t.name);
      for (std::size_t l = 0; l < t.per; ++l) {
        const std::string& got = merged[t.header + t.per * static_cast<std::size_t>(k - 1) + l];
        const std::string& want = source[t.header + t.per * static_cast<std::size_t>(p.id - 1) + l];
        EXPECT_EQ(rest(got, t.idcolumns), rest(want, t.idcolumns)) << "merged individual " << k;
        if (t.idcolumns == 20) {
          EXPECT_EQ(got.substr(0, 20), i20(k));
        } else {
          EXPECT_EQ(words(got.substr(0, 40)), (std::vector<std::string>{"1", std::to_string(k), "0", "0"}));
        }
      }
    }
  }
  // Pedigree, genders and crossover counts.
  const auto& ped = file(r.merged / "SimulatedData/Pedigree.txt");
  const auto& gender = file(r.merged / "SimulatedData/Gender.txt");
  const auto& counts = file(r.merged / "SimulatedData/RecombinationCount.txt");
  ASSERT_EQ(ped.size(), picks.size() + 1);
  ASSERT_EQ(gender.size(), picks.size() + 1);
  ASSERT_EQ(counts.size(), picks.size());
  EXPECT_EQ(ped[0], lines(r.base / "SimulatedData/Pedigree.txt")[0]);
  for (std::int64_t k = 1; k <= n; ++k) {
    SCOPED_TRACE(k);
    const Chosen& p = picks[static_cast<std::size_t>(k - 1)];
    const auto kk = static_cast<std::size_t>(k);
    EXPECT_EQ(words(ped[kk]), (std::vector<std::string>{"1", std::to_string(p.id), std::to_string(k), "0", "0",
                                                        fs::canonical(r.merged).string()}));
    const auto sg = words(file(r.dir(p.run) / "SimulatedData/Gender.txt")[static_cast<std::size_t>(p.id)]);
    EXPECT_EQ(gender[kk], i20(1) + i20(k) + i20(std::stoll(sg[2])));
    const auto sc = words(file(r.dir(p.run) / "SimulatedData/RecombinationCount.txt")[static_cast<std::size_t>(p.id - 1)]);
    EXPECT_EQ(words(counts[kk - 1]), (std::vector<std::string>{std::to_string(k), sc[1], sc[2]}));
  }
  // Every chromosome's generation-1 chip and QTN files from the source's file of the individual's
  // own generation at its position there; the tracking records and the genome rows likewise.
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    SCOPED_TRACE("chromosome " + std::to_string(c));
    for (const auto& set : kSets) {
      for (const auto& [kind, per] : {std::pair{std::string("Genotype"), 1}, std::pair{std::string("Phase"), 2}}) {
        const auto& merged = file(chromosome_file(c, set + kind + "Generation1.txt", r.merged));
        ASSERT_EQ(merged.size(), static_cast<std::size_t>(per) * picks.size()) << set << kind;
        for (std::int64_t k = 1; k <= n; ++k) {
          const Chosen& p = picks[static_cast<std::size_t>(k - 1)];
          const auto [gen, pos] = place(p.id);
          const auto& source = file(chromosome_file(c, set + kind + "Generation" + std::to_string(gen) + ".txt", r.dir(p.run)));
          for (int l = 0; l < per; ++l) {
            const std::string& got = merged[static_cast<std::size_t>(per * (k - 1) + l)];
            EXPECT_EQ(got, i20(k) + rest(source[static_cast<std::size_t>(per * (pos - 1) + l)], 20)) << set << kind << k;
          }
        }
      }
    }
    const auto& tracking = file(chromosome_file(c, "RecombinationTracking.txt", r.merged));
    ASSERT_EQ(tracking.size(), 2 * picks.size());
    for (std::int64_t k = 1; k <= n; ++k) {
      const Chosen& p = picks[static_cast<std::size_t>(k - 1)];
      const auto& source = file(chromosome_file(c, "RecombinationTracking.txt", r.dir(p.run)));
      for (std::size_t l = 0; l < 2; ++l)
        EXPECT_EQ(tracking[2 * static_cast<std::size_t>(k - 1) + l],
                  i20(k) + rest(source[2 * static_cast<std::size_t>(p.id - 1) + l], 20));
    }
    const std::int64_t nblock = std::stoll(words(lines(chromosome_file(c, "SegSitesIncluded.txt", r.base))[0])[0]) / 60;
    vx::Array3<std::int64_t> merged, source;
    vx::genedrop::read_genome_file(chromosome_file(c, "GenomeGeneration1.txt", r.merged), n, nblock, merged);
    for (std::int64_t k = 1; k <= n; ++k) {
      const Chosen& p = picks[static_cast<std::size_t>(k - 1)];
      const auto [gen, pos] = place(p.id);
      vx::genedrop::read_genome_file(chromosome_file(c, "GenomeGeneration" + std::to_string(gen) + ".txt", r.dir(p.run)), kSize,
                                   nblock, source);
      for (std::int64_t h = 1; h <= 2; ++h)
        for (std::int64_t b = 1; b <= nblock; ++b) ASSERT_EQ(merged(k, b, h), source(pos, b, h)) << k << " " << b;
    }
    // No file of a generation after the first is left from the base, and no chip frequency file
    // appears that a run never writes.
    EXPECT_FALSE(fs::exists(chromosome_file(c, "GenomeGeneration2.txt", r.merged)));
    EXPECT_FALSE(fs::exists(chromosome_file(c, "Chip1GenotypeGeneration2.txt", r.merged)));
    EXPECT_FALSE(fs::exists(chromosome_file(c, "ChipAlleleFreqGeneration1.txt", r.merged)));
    EXPECT_EQ(lines(chromosome_file(c, "MutIndivIndicator.txt", r.merged)).size(), picks.size());
  }
}

TEST(ReplicateMerge, TheMergedDataSetIsConsistentInItself) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  const auto n = static_cast<std::int64_t>(chosen().size());
  std::vector<std::string> wholegeno(static_cast<std::size_t>(n), "");
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    SCOPED_TRACE("chromosome " + std::to_string(c));
    const std::int64_t nblock = std::stoll(words(lines(chromosome_file(c, "SegSitesIncluded.txt", r.merged))[0])[0]) / 60;
    vx::Array3<std::int64_t> genome;
    vx::genedrop::read_genome_file(chromosome_file(c, "GenomeGeneration1.txt", r.merged), n, nblock, genome);
    for (const auto& set : kSets) {
      SCOPED_TRACE(set);
      const auto geno = lines(chromosome_file(c, set + "GenotypeGeneration1.txt", r.merged));
      const auto phase = lines(chromosome_file(c, set + "PhaseGeneration1.txt", r.merged));
      const std::string info = set == "UnrestrictedQtn" ? "UnRestrictedQtnInformation.txt" : set + (set == "Chip1" ? "SnpInformation.txt" : "Information.txt");
      const auto infolines = lines(chromosome_file(c, info, r.merged));
      std::vector<std::int64_t> count(infolines.size(), 0);
      for (std::int64_t k = 1; k <= n; ++k) {
        const auto kk = static_cast<std::size_t>(k - 1);
        ASSERT_EQ(geno[kk].size(), 20 + 2 * infolines.size());
        for (std::size_t q = 0; q < infolines.size(); ++q) {
          const int a1 = phase[2 * kk][21 + 2 * q] - '0', a2 = phase[2 * kk + 1][21 + 2 * q] - '0';
          const int g = geno[kk][21 + 2 * q] - '0';
          // genotype = sum of the phase codes; the genome's words at the site give the phases
          ASSERT_EQ(g, a1 + a2) << k << " locus " << q + 1;
          const std::int64_t site = std::stoll(words(infolines[q])[1]);
          const std::int64_t b = (site - 1) / 60 + 1, s = (site - 1) % 60 + 1;
          ASSERT_EQ((genome(k, b, 1) >> (60 - s)) & 1, a1) << k << " site " << site;
          ASSERT_EQ((genome(k, b, 2) >> (60 - s)) & 1, a2) << k << " site " << site;
          count[q] += g;
        }
        if (set == "Chip1") wholegeno[kk] += rest(geno[kk], 20);
      }
      // The recomputed minor-allele frequencies are the merged genotypes' counts.
      for (std::size_t q = 0; q < infolines.size(); ++q) {
        const double p = static_cast<double>(count[q]) / (2.0 * static_cast<double>(n));
        EXPECT_NEAR(std::stod(words(infolines[q])[2]), std::min(p, 1.0 - p), 1e-6) << "locus " << q + 1;
      }
      if (set != "Chip1") {
        const auto freq = lines(chromosome_file(c, set + "AlleleFreqGeneration1.txt", r.merged));
        ASSERT_EQ(freq.size(), infolines.size());
        for (std::size_t q = 0; q < infolines.size(); ++q)
          EXPECT_NEAR(std::stod(words(freq[q])[2]), static_cast<double>(count[q]) / (2.0 * static_cast<double>(n)), 1e-6);
      }
    }
  }
  // The per-chromosome rows put together give the whole-genome row.
  const auto whole = lines(r.merged / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt");
  for (std::int64_t k = 1; k <= n; ++k)
    EXPECT_EQ(rest(whole[static_cast<std::size_t>(k - 1)], 20), wholegeno[static_cast<std::size_t>(k - 1)]) << k;
  // One generation of N.
  const auto genders = lines(r.merged / "SimulatedData/Gender.txt");
  std::int64_t males = 0;
  for (std::size_t k = 1; k < genders.size(); ++k) males += words(genders[k])[2] == "1" ? 1 : 0;
  const auto sizes = lines(r.merged / "SimulatedData/NbOfIndivInEachGen.txt");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(words(sizes[1]), (std::vector<std::string>{"1", std::to_string(n), std::to_string(males), std::to_string(n - males)}));
  // The reference frequencies stay the base's: only the minor-allele frequency column moves.
  for (const char* name : {"SimulatedData/UnrestrictedQtnInformation.txt", "SimulatedData/RestrictedQtnInformation.txt"}) {
    const auto got = lines(r.merged / name), base = lines(r.base / name);
    ASSERT_EQ(got.size(), base.size());
    EXPECT_EQ(got[0], base[0]);
    for (std::size_t k = 1; k < got.size(); ++k) {
      EXPECT_EQ(got[k].substr(0, 30), base[k].substr(0, 30));
      EXPECT_EQ(rest(got[k], 50), rest(base[k], 50));
    }
  }
  // The generation-1 means describe the merged individuals: the mean of their true breeding values.
  const auto tv = lines(r.merged / "SimulatedData/PedigreeTbvTdvTpv.txt");
  const auto means = lines(r.merged / "SimulatedData/GeneticMeansPerGeneration.txt");
  ASSERT_EQ(means.size(), 1u + 4u * 2u);  // 4 models, 2 traits
  for (std::size_t row = 1; row < means.size(); ++row) {
    const auto w = words(means[row]);
    const std::int64_t m = std::stoll(w[1]), t = std::stoll(w[2]);
    double sum = 0.0;
    for (std::size_t k = 1; k < tv.size(); ++k) sum += std::stod(words(tv[k])[static_cast<std::size_t>(4 + (t - 1) * 4 + (m - 1))]);
    EXPECT_EQ(w[0], "1");
    EXPECT_NEAR(std::stod(w[3]), sum / static_cast<double>(n), 1e-9);
  }
  EXPECT_EQ(lines(r.merged / "SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt").size(), 1u + 4u);
}

TEST(ReplicateMerge, MergingAgainGivesTheSameBytes) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  const auto before = data_under(r.merged);
  // The folder now holds a data set; the merge replaces it with the same one.
  const auto again = run_program("vexmoor", r.merged, r.logs);
  ASSERT_TRUE(again.result.ok()) << describe(again);
  expect_same_files(data_under(r.merged), before);
}

// The per-site alleles of the chip and QTN phase files of generation g of a folder, by id.
std::map<std::int64_t, std::pair<std::string, std::string>> phases(const fs::path& dir, std::int64_t c,
                                                                   const std::string& set, std::int64_t gen) {
  std::map<std::int64_t, std::pair<std::string, std::string>> out;
  const auto l = lines(chromosome_file(c, set + "PhaseGeneration" + std::to_string(gen) + ".txt", dir));
  for (std::size_t k = 0; k + 1 < l.size(); k += 2) out[std::stoll(l[k].substr(0, 20))] = {rest(l[k], 20), rest(l[k + 1], 20)};
  return out;
}

TEST(ReplicateMerge, AFollowUpRunFromGenerationTwoKeepsTheMergedRowsAndInheritsFromThem) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  const auto n = static_cast<std::int64_t>(chosen().size());
  const TempDir follow("merge_follow");
  fs::copy(r.merged, follow.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  write_text(follow.path() / "VexmoorSpec.txt",
             spec({{"StartStopGeneration", "StartStopGeneration,2,3"},
                   {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Variable,30,40,40,40"},
                   {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,3"},
                   {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,8"}}));
  const auto before = files_under(r.merged);
  const auto ran = run_program("vexmoor", follow.path(), r.logs);
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  // The merged rows stay as they were, the run's own follow them.
  for (const char* name : {"SimulatedData/Pedigree.txt", "SimulatedData/Gender.txt", "SimulatedData/PedigreeTbvTdvTpv.txt",
                           "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(bytes(follow.path() / name).starts_with(before.at(name)));
  }
  const auto ped = lines(follow.path() / "SimulatedData/Pedigree.txt");
  ASSERT_EQ(ped.size(), static_cast<std::size_t>(1 + n + 2 * 40));
  // Every generation-2 individual carries one of its sire's two alleles on haplotype 1 and one of
  // its dam's on haplotype 2, at every chip SNP and QTN.
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> parents;
  for (std::size_t k = 1 + static_cast<std::size_t>(n); k < ped.size(); ++k) {
    const auto w = words(ped[k]);
    parents[std::stoll(w[2])] = {std::stoll(w[3]), std::stoll(w[4])};
  }
  for (std::int64_t c = 1; c <= kChrom; ++c)
    for (const auto& set : kSets) {
      const auto gen1 = phases(follow.path(), c, set, 1), gen2 = phases(follow.path(), c, set, 2);
      ASSERT_EQ(gen2.size(), 40u);
      for (const auto& [id, haps] : gen2) {
        const auto [sire, dam] = parents.at(id);
        ASSERT_TRUE(gen1.contains(sire) && gen1.contains(dam)) << id;
        for (std::size_t q = 1; q < haps.first.size(); q += 2) {
          const auto& s = gen1.at(sire);
          const auto& d = gen1.at(dam);
          ASSERT_TRUE(haps.first[q] == s.first[q] || haps.first[q] == s.second[q]) << set << " " << id << " locus " << q / 2 + 1;
          ASSERT_TRUE(haps.second[q] == d.first[q] || haps.second[q] == d.second[q]) << set << " " << id << " locus " << q / 2 + 1;
        }
      }
    }
  // Breeding values are inherited on one scale: over generation 2 the mean of (child - mean of its
  // parents) is 0 within 4 standard errors, for every model and trait.
  const auto tv = lines(follow.path() / "SimulatedData/PedigreeTbvTdvTpv.txt");
  const auto value = [&](std::int64_t id, std::size_t col) { return std::stod(words(tv[static_cast<std::size_t>(id)])[col]); };
  for (std::size_t col = 4; col < 4 + 8; ++col) {
    std::vector<double> d;
    for (const auto& [id, sd] : parents) d.push_back(value(id, col) - 0.5 * (value(sd.first, col) + value(sd.second, col)));
    double mean = 0.0, ss = 0.0;
    for (const double x : d) mean += x;
    mean /= static_cast<double>(d.size());
    for (const double x : d) ss += (x - mean) * (x - mean);
    const double se = std::sqrt(ss / static_cast<double>(d.size() - 1) / static_cast<double>(d.size()));
    EXPECT_LT(std::abs(mean), 4.0 * se + 1e-12) << "column " << col;
  }
}

// Bad input stops with a non-zero exit and a message naming the line, folder or file, and leaves
// the working folder as it was, also one that already holds a data set.
TEST(ReplicateMerge, BadInputStopsNamingWhereAndLeavesTheFolderAsItWas) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  struct Case {
    const char* name;
    std::string list;        // the merge list (empty: none)
    std::int64_t groups;     // NumberOfMergeRuns
    std::function<void(const fs::path& spoilt)> spoil;  // changes a copy of run r1 (empty: r1 as it is)
    std::string said;        // words the message holds
    std::vector<std::pair<std::string, std::string>> edits = {};
    bool alsoonadataset = false;  // tried also in a folder that holds a merged data set
  };
  const std::string good = listtext({{"base", 4}, {"spoilt", 45}});
  const std::function<void(const fs::path&)> none;
  const std::vector<Case> cases = {
      {"missing list", "", 2, none, "the merge list list.txt does not exist"},
      {"no base line", "\n" + merge_list_line("4", "../base"), 1, none,
       "list.txt, line 2: no chosen individual follows this line, the base run's"},
      {"missing run folder", "../base\n" + merge_list_line("4", "../nowhere"), 1, none, "../nowhere does not exist"},
      {"malformed id field", "../base\n4 ../base\n", 1, none, "list.txt, line 2", {}, true},
      {"id 0", "../base\n" + merge_list_line("0", "../base"), 1, none, "list.txt, line 2: id 0 lies outside"},
      {"id beyond its run", good + merge_list_line("121", "../spoilt"), 2, none, "list.txt, line 4: id 121 lies outside"},
      {"group count", good, 3, none, "NumberOfMergeRuns is 3, but the merge list list.txt forms 2 groups", {}, true},
      {"no merged runs", good, 0, none, "NumberOfMergeRuns: 0"},
      {"a run of another base", good, 2,
       [](const fs::path& d) {
         auto l = lines(d / "Chromosomes/Chromosome2/Chip1SnpInformation.txt");
         l[3] = l[4];
         std::string t;
         for (const auto& x : l) t += x + "\n";
         write_text(d / "Chromosomes/Chromosome2/Chip1SnpInformation.txt", t);
       },
       "did not continue from the base run", {}, true},
      {"another chromosome count", good, 2, none, "NumberOfChromosomes is 2, but the base run",
       {{"NumberOfChromosomes", "NumberOfChromosomes,2"}}},
      {"compressed chip files", good, 2,
       [](const fs::path& d) {
         fs::rename(d / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt",
                    d / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt.gz");
       },
       "ZipSequenceOutputFilesYesNo"},
      {"no Chromosomes folder", good, 2, [](const fs::path& d) { fs::remove_all(d / "Chromosomes"); },
       "KeepChromosomesFolderYesNo"},
      {"missing source file", good, 2,
       [](const fs::path& d) { fs::remove(d / "Chromosomes/Chromosome3/RestrictedQtnPhaseGeneration2.txt"); },
       "Chromosome3/RestrictedQtnPhaseGeneration2.txt"},
      {"short source file", good, 2,
       [](const fs::path& d) {
         const auto t = bytes(d / "SimulatedData/RestrictedQtnIndivGenotypes.txt");
         write_text(d / "SimulatedData/RestrictedQtnIndivGenotypes.txt", t.substr(0, t.size() / 4));
       },
       "RestrictedQtnIndivGenotypes.txt: the file ends before the lines of individual 45", {}, true},
      {"a chip row of another width before the chosen one", good, 2,
       [](const fs::path& d) {
         auto l = lines(d / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt");
         l[9].resize(l[9].size() - 2);
         std::string t;
         for (const auto& x : l) t += x + "\n";
         write_text(d / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt", t);
       },
       "Chip1Genotype.txt, line 45: the line of individual 45"},
      {"genome record of the wrong size", good, 2,
       [](const fs::path& d) {
         // A whole record, one block of one haplotype short.
         const auto t = bytes(d / "Chromosomes/Chromosome2/GenomeGeneration2.txt");
         const std::string payload = t.substr(4, t.size() - 8 - 8);
         const auto nbytes = static_cast<std::uint32_t>(payload.size());
         std::string framing(4, '\0');
         for (int k = 0; k < 4; ++k) framing[static_cast<std::size_t>(k)] = static_cast<char>((nbytes >> (8 * k)) & 0xFF);
         write_text(d / "Chromosomes/Chromosome2/GenomeGeneration2.txt", framing + payload + framing);
       },
       "Chromosome2/GenomeGeneration2.txt", {}, true},
      // A run whose data set is not whole, whichever of its generations the list chooses from.
      {"a killed run's ledger", good, 2,
       [](const fs::path& d) { write_text(d / "ContinuedFiles.vx-partial", "K 0 SimulatedData/Pedigree.txt\n"); },
       "the run ../spoilt (merge list line 3) is not complete: it holds ../spoilt/ContinuedFiles.vx-partial, which a "
       "run or merge killed before its end leaves", {}, true},
      {"a pedigree short of the generation sizes", good, 2,
       [](const fs::path& d) {
         const auto l = lines(d / "SimulatedData/Pedigree.txt");
         std::string t;
         for (std::size_t k = 0; k <= 100; ++k) t += l[k] + "\n";
         write_text(d / "SimulatedData/Pedigree.txt", t);
       },
       "the run ../spoilt (merge list line 3) is not complete: its SimulatedData/NbOfIndivInEachGen.txt counts 120 "
       "individuals in generations 1..3, but ../spoilt/SimulatedData/Pedigree.txt holds 100 individuals"},
      {"an empty file of a generation not chosen", good, 2,
       [](const fs::path& d) { write_text(d / "Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration3.txt", ""); },
       "but the file of generation 3 ../spoilt/Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration3.txt is empty"},
      // The base is checked whole also when the list chooses nobody from it.
      {"a base with a killed run's ledger", "../spoilt\n" + merge_list_line("4", "../base"), 1,
       [](const fs::path& d) { write_text(d / "ContinuedFiles.vx-partial", "K 0 SimulatedData/Pedigree.txt\n"); },
       "the run ../spoilt (merge list line 1) is not complete: it holds ../spoilt/ContinuedFiles.vx-partial"},
  };
  const TempDir spoiltroot("merge_bad");
  const fs::path spoilt = spoiltroot.path() / "spoilt";
  for (const auto& folder : {std::string("empty"), std::string("merged")}) {
    for (const auto& c : cases) {
      if (folder == "merged" && !c.alsoonadataset) continue;
      SCOPED_TRACE(folder + ": " + c.name);
      fs::remove_all(spoilt);
      if (c.spoil) {
        fs::copy(r.r1, spoilt, fs::copy_options::recursive);
        c.spoil(spoilt);
        relist(spoilt);
      } else {
        fs::create_directory_symlink(r.r1, spoilt);
      }
      if (!fs::exists(spoiltroot.path() / "base")) fs::create_directory_symlink(r.base, spoiltroot.path() / "base");
      const fs::path dir = spoiltroot.path() / "work";
      fs::remove_all(dir);
      if (folder == "merged") {
        fs::copy(r.merged, dir, fs::copy_options::recursive);
      } else {
        fs::create_directories(dir);
        write_text(dir / "Seed.txt", "-3\n");
      }
      auto edits = c.edits;
      edits.insert(edits.begin(), {{"MergeTypes", "MergeTypes,Ids"},
                                   {"NumberOfMergeRuns", "NumberOfMergeRuns," + std::to_string(c.groups)},
                                   {"MergeFiles", "MergeFiles,list.txt"}});
      write_text(dir / "VexmoorSpec.txt", spec(edits));
      fs::remove(dir / "list.txt");
      if (!c.list.empty()) write_text(dir / "list.txt", c.list);
      expect_stop_leaving_folder(dir, r.logs, c.said, true);
    }
  }
}

// The last row of a source file cut in half (a file truncated, a copy that ended early), in every
// kind of file the merge copies rows from, with that row's individual (r1's last, 120) chosen: the
// merge stops naming the run and its list line, the file and the line, and the working folder
// (empty but for its seed and settings, or holding a merged data set) keeps every byte.
TEST(ReplicateMerge, EveryFileKindCutShortStopsNamingTheRunTheFileAndTheLine) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  const TempDir root("merge_cut");
  fs::create_directory_symlink(r.base, root.path() / "base");
  const fs::path spoilt = root.path() / "spoilt", work = root.path() / "work";
  fs::copy(r.merged, work, fs::copy_options::recursive);
  write_text(work / "VexmoorSpec.txt", mergespec(2));
  write_text(work / "list.txt", listtext({{"base", 4}, {"spoilt", 120}}));
  const std::string kinds[] = {
      "Chromosomes/Chromosome1/Chip1PhaseGeneration3.txt",
      "Chromosomes/Chromosome1/Chip1GenotypeGeneration3.txt",
      "Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration3.txt",
      "Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration3.txt",
      "Chromosomes/Chromosome3/RestrictedQtnPhaseGeneration3.txt",
      "Chromosomes/Chromosome3/RestrictedQtnGenotypeGeneration3.txt",
      "Chromosomes/Chromosome2/RecombinationTracking.txt",
      "SimulatedData/PedigreeTbvTdvTpv.txt",
      "SimulatedData/Gender.txt",
      "SimulatedData/RecombinationCount.txt",
      "SimulatedData/UnrestrictedQtnIndivGenotypes.txt",
      "SimulatedData/RestrictedQtnIndivGenotypes.txt",
      "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt",
      "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt",
  };
  for (const std::string& rel : kinds) {
    SCOPED_TRACE(rel);
    const std::size_t cut = cut_last_line(r.r1, spoilt, rel);
    const auto before = files_under(work);
    const auto ran = run_program("vexmoor", work, r.logs);
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    // A file of rows of one width is read where the row lies: its row cut short is past its end.
    const std::string line = std::to_string(cut);
    EXPECT_TRUE(ran.err.find("ERROR: ../spoilt/" + rel + ", line " + line + ": the row holds ") != std::string::npos ||
                ran.err.find("ERROR: ../spoilt/" + rel + ": the file ends before the lines of individual 120 (line " +
                             std::to_string(cut - (rel.find("Phase") != std::string::npos ? 1 : 0)) +
                             " on) end") != std::string::npos)
        << describe(ran);
    EXPECT_NE(ran.err.find("the file of the run ../spoilt (merge list line 3) was cut short"), std::string::npos)
        << describe(ran);
    expect_same_files(files_under(work), before);
  }
  // A genome file, whose records are binary, cut inside its last record.
  expect_cut_genome_stops_merge(r.r1, spoilt, "Chromosomes/Chromosome2/GenomeGeneration3.txt", work, r.logs);
}

// The files the merge copies as they are, from the base and from the first run's Selection/: one
// cut short, changed, unknown to the merge or a link that leads nowhere stops the merge naming it,
// and the working folder (holding a merged data set) keeps every byte, its seed files too.
TEST(ReplicateMerge, AFileItCopiesAsItIsStopsTheMergeWhenCutChangedOrUnknown) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  const TempDir root("merge_copied");
  fs::create_directory_symlink(r.r1, root.path() / "r1");
  const fs::path spoilt = root.path() / "spoilt", work = root.path() / "work";
  fs::copy(r.merged, work, fs::copy_options::recursive);
  write_text(work / "VexmoorSpec.txt", mergespec(2));
  // The base is the first run of the list too, whose Selection/ the merge copies.
  write_text(work / "list.txt", listtext({{"spoilt", 4}, {"r1", 45}}, "spoilt"));
  std::vector<BaseDamage> damages = base_damages();
  const std::string selection = "ERROR: ../spoilt/Selection/";
  damages.push_back({"a selection cycle's table cut inside its last line",
                     [](const fs::path& d) {
                       write_text(d / "Selection/AccuracyOfBreedingValueSelectionCycle1.txt",
                                  "             EBVacc             TBVmean             TBVvar\n"
                                  "             0.44677             0.04821             0.17");
                     },
                     {selection + "AccuracyOfBreedingValueSelectionCycle1.txt, line 2: the line is not ended"}});
  damages.push_back({"a link in Selection/ to itself",
                     [](const fs::path& d) {
                       fs::create_directories(d / "Selection/SelectionFolder1");
                       fs::create_symlink("Ebv.txt", d / "Selection/SelectionFolder1/Ebv.txt");
                     },
                     {"../spoilt/Selection/SelectionFolder1/Ebv.txt is a symbolic link (to Ebv.txt) that its run did "
                      "not write"}});
  expect_damages_stop_merge(damages, r.base, spoilt, work, r.logs);
  // The first run's Selection/, whole, is the merged data set's.
  fs::remove_all(spoilt);
  fs::copy(r.base, spoilt, fs::copy_options::recursive);
  const std::string accuracy = "     Trait              EBVacc\n         1             0.55484\n";
  write_text(spoilt / "Selection/SelectionFolder1/TolvaneResults/Frontier.txt",
             "Point Increase Coancestry Merit Status\n1 0 2.0e-17 -0.117 Minimum\n");
  write_text(spoilt / "Selection/AccuracyOfBreedingValueSelectionCycle1.txt", accuracy);
  relist(spoilt);
  const auto ran = run_program("vexmoor", work, r.logs);
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  EXPECT_EQ(bytes(work / "Selection/AccuracyOfBreedingValueSelectionCycle1.txt"), accuracy);
  EXPECT_EQ(bytes(work / "Selection/SelectionFolder1/TolvaneResults/Frontier.txt"),
            bytes(spoilt / "Selection/SelectionFolder1/TolvaneResults/Frontier.txt"));
}

// The last check before the working folder changes: every merged file that describes individuals
// or sites holds them. A merged data set passes; the same with one such file empty (or holding only
// its header line) stops, naming the file.
TEST(ReplicateMerge, AMergedFileWithoutItsIndividualsOrSitesStopsTheMerge) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge.result.ok()) << describe(r.merge);
  const auto base = vx::merge::detail::check_continued(r.base.string(), {}, kChrom, 1, false);
  const auto check = [&](const fs::path& stage) { vx::merge::detail::check_filled(stage, 1, base, 1, false, false); };
  const TempDir root("merge_filled");
  const fs::path stage = root.path() / "stage";
  fs::copy(r.merged, stage, fs::copy_options::recursive);
  EXPECT_NO_THROW(check(stage));
  const auto header = [](const fs::path& f) { write_text(f, lines(f)[0] + "\n"); };
  const auto empty = [](const fs::path& f) { write_text(f, ""); };
  struct Case {
    std::string file;
    std::function<void(const fs::path&)> spoil;
    std::string said;
  };
  const Case cases[] = {
      {"SimulatedData/Gender.txt", header, "the merged SimulatedData/Gender.txt holds no individual"},
      {"SimulatedData/RecombinationCount.txt", empty, "SimulatedData/RecombinationCount.txt holds no individual"},
      {"SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", empty, "Chip1Phase.txt holds no individual"},
      {"SimulatedData/NbOfIndivInEachGen.txt", header, "NbOfIndivInEachGen.txt holds no generation"},
      {"SimulatedData/UnrestrictedQtnInformation.txt", header, "UnrestrictedQtnInformation.txt holds 0 sites of"},
      {"Chromosomes/Chromosome3/Chip1SnpInformation.txt", empty, "Chromosome3/Chip1SnpInformation.txt holds 0 sites of"},
      {"Chromosomes/Chromosome1/PhysicalMapIncluded.txt", empty, "Chromosome1/PhysicalMapIncluded.txt holds fewer than the"},
      {"Chromosomes/Chromosome2/GenomeGeneration1.txt", empty, "Chromosome2/GenomeGeneration1.txt is empty"},
      {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration1.txt", empty, "RestrictedQtnPhaseGeneration1.txt is empty"},
      {"Chromosomes/Chromosome1/RecombinationTracking.txt", empty, "Chromosome1/RecombinationTracking.txt is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(stage);
    fs::copy(r.merged, stage, fs::copy_options::recursive);
    c.spoil(stage / c.file);
    try {
      check(stage);
      ADD_FAILURE() << "no stop";
    } catch (const vx::Stop& s) {
      EXPECT_NE(s.text().find(c.said), std::string::npos) << s.text();
    }
  }
}

// The summary a merge writes for a set of a chromosome: the mean over its loci of the share of
// individuals coded 1 (a single-precision quotient), recounted from the set's genotype file.
std::string observedheterozygosity(const fs::path& genotypes) {
  std::vector<std::int64_t> het;
  std::int64_t n = 0;
  for (const auto& l : lines(genotypes)) {
    const auto w = words(l);
    if (het.empty()) het.assign(w.size() - 1, 0);
    EXPECT_EQ(w.size(), het.size() + 1) << genotypes;
    for (std::size_t q = 0; q + 1 < w.size() && q < het.size(); ++q) het[q] += w[q + 1] == "1";
    ++n;
  }
  double sum = 0.0;
  for (const std::int64_t k : het) sum += static_cast<double>(static_cast<float>(k) / static_cast<float>(n));
  char text[64];
  std::snprintf(text, sizeof text, "%20.10f\n", het.empty() ? 0.0 : sum / static_cast<double>(het.size()));
  return text;
}

// The base's generation 1 listed whole and in order gives back the base's own generation-1 files,
// as the simulator wrote them: the merge's writers and recomputed frequencies are the simulator's.
// The summaries alone differ: a run's hold the mean expected heterozygosity, a merge's the mean
// observed share of heterozygotes.
TEST(ReplicateMerge, TheBasesOwnGenerationOneMergesBackToItsOwnFiles) {
  const Runs& r = runs();
  const TempDir dir("merge_identity");
  fs::create_directory_symlink(r.base, dir.path() / "base");
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  write_text(work / "Seed.txt", "-3\n");
  write_text(work / "VexmoorSpec.txt", mergespec(1));
  std::vector<Chosen> all;
  for (std::int64_t id = 1; id <= kSize; ++id) all.push_back({"base", id});
  write_text(work / "list.txt", listtext(all));
  const auto ran = run_program("vexmoor", work, r.logs);
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  // Every file is the base's, or for a file of the whole run its beginning up to the end of
  // generation 1; no file of the base's generation 2 is left.
  auto got = files_under(work / "Chromosomes");
  const auto want = files_under(r.base / "Chromosomes");
  static const std::regex kLater(".*Generation2\\.(txt|bin)");
  for (const auto& [name, text] : want) {
    SCOPED_TRACE(name);
    if (std::regex_match(name, kLater)) {
      EXPECT_FALSE(got.contains(name));
    } else if (name.ends_with("Summary.txt")) {
      const std::string set = name.substr(0, name.size() - std::string("Summary.txt").size());
      EXPECT_EQ(got[name], observedheterozygosity(work / "Chromosomes" / (set + "GenotypeGeneration1.txt")));
      EXPECT_NE(got[name], text);
    } else if (name.ends_with("MutIndivIndicator.txt") || name.ends_with("RecombinationTracking.txt")) {
      ASSERT_TRUE(got.contains(name));
      EXPECT_TRUE(text.starts_with(got.at(name)) && got.at(name).size() < text.size());
    } else {
      EXPECT_EQ(got[name], text);
    }
  }
  // The pedigree names this folder; the means and variances, recomputed from the values as the
  // tables print them, agree to the last printed digit.
  for (const char* name : {"Pedigree.txt", "GeneticMeansPerGeneration.txt", "TotalGenicAndGeneticVariancesPerGeneration.txt"}) {
    SCOPED_TRACE(name);
    const auto g = lines(work / "SimulatedData" / name), w = lines(r.base / "SimulatedData" / name);
    // Header and generation 1: 40 individuals, 4 models x 2 traits, 4 models.
    const std::size_t rows = std::string(name) == "Pedigree.txt" ? 40 : std::string(name).starts_with("Genetic") ? 8 : 4;
    ASSERT_EQ(g.size(), 1 + rows);
    EXPECT_EQ(g[0], w[0]);
    for (std::size_t k = 1; k < g.size(); ++k) {
      const auto gw = words(g[k]), ww = words(w[k]);
      ASSERT_EQ(gw.size(), ww.size());
      for (std::size_t f = 0; f < gw.size(); ++f) {
        if (std::string(name) == "Pedigree.txt" && f == 5) {
          EXPECT_EQ(gw[f], fs::canonical(work).string());
        } else if (gw[f].find('.') != std::string::npos) {
          EXPECT_NEAR(std::stod(gw[f]), std::stod(ww[f]), 2e-10) << k << " " << f;
        } else {
          EXPECT_EQ(gw[f], ww[f]) << k << " " << f;
        }
      }
    }
  }
  const std::set<std::string> special = {"Pedigree.txt", "GeneticMeansPerGeneration.txt",
                                         "TotalGenicAndGeneticVariancesPerGeneration.txt"};
  const std::set<std::string> wholerun = {"Gender.txt", "RecombinationCount.txt", "UnrestrictedQtnIndivGenotypes.txt",
                                          "RestrictedQtnIndivGenotypes.txt", "PedigreeTbvTdvTpv.txt",
                                          "NbOfIndivInEachGen.txt", "AllIndividualsSnpChips/Chip1Genotype.txt",
                                          "AllIndividualsSnpChips/Chip1Phase.txt"};
  got = files_under(work / "SimulatedData");
  for (const auto& [name, text] : files_under(r.base / "SimulatedData")) {
    SCOPED_TRACE(name);
    if (special.contains(name)) continue;
    // The record of the base's settings gives the base's generation sizes: the merged set has none.
    if (name == "SettingsUsed.txt") {
      EXPECT_FALSE(got.contains(name));
      continue;
    }
    ASSERT_TRUE(got.contains(name));
    if (wholerun.contains(name)) {
      EXPECT_TRUE(text.starts_with(got.at(name)) && got.at(name).size() < text.size());
    } else {
      EXPECT_EQ(got.at(name), text);
    }
  }
}

// Base run, one replicate, a merge of both and a run continuing the merged data set, under one
// change of the runs' settings.
struct Settings {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;
  std::vector<std::string> sets;  // the sets whose generation files are checked, besides the QTN
  bool recombination = false;
  bool sequence = false;
  // A merge specification that leaves out what the runs hold, and what its refusal says.
  std::vector<std::pair<std::string, std::string>> leftout = {};
  const char* said = "";
};

TEST(ReplicateMerge, ChipsMutationsTheRecombinationTraitAndSequencesAreCarriedThroughAMergeAndAFollowUpRun) {
  const Settings cases[] = {
      {"two chips",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,300,100"}},
       {"Chip1", "Chip2"},
       false,
       false,
       {{"NumberOfSnpChips", "NumberOfSnpChips,1"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,300"}},
       "NumberOfSnpChips is 1, but the run ../base (merge list line 1) has chip 2"},
      {"no chip", {{"usesnpchiponoff", "usesnpchiponoff,Off"}}, {"Chip1"}},
      {"de-novo mutations",
       {{"numberofmutationsperchr", "numberofmutationsperchr,3"},
        {"mutationalvarianceproportion", "mutationalvarianceproportion,0.1"}},
       {"Chip1"},
       false,
       false,
       with_one_trait(),
       "the row holds 24 values, but NumberOfTraits 1 with 4 QTN models"},
      // The recombination trait asks for one trait: the correlation matrices become one row each.
      {"the recombination trait",
       with_one_trait({{"RecombinationOnOff", "RecombinationOnOff,On"},
                       {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,5"}}),
       {"Chip1", "RecombinationQtn"},
       true,
       false,
       {{"RecombinationOnOff", "RecombinationOnOff,Off"}},
       "RecombinationOnOff is Off, but the run ../base (merge list line 1) has the recombination trait"},
      {"full-sequence output",
       {{"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On"}},
       {"Chip1"},
       false,
       true,
       {{"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"}},
       "WriteFullSequenceOutOnOff is Off, but the run ../base (merge list line 1) wrote the full sequence"},
  };
  const TempDir logs("merge_settings_logs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir root("merge_settings");
    const auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
      more.insert(more.end(), c.edits.begin(), c.edits.end());
      return spec(more);
    };
    const fs::path base = root.path() / "base", r1 = root.path() / "r1", m = root.path() / "m";
    copy_example("basic", base);
    write_text(base / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,1,1"}}));
    must_run(base, logs.path());
    fs::copy(base, r1, fs::copy_options::recursive);
    write_text(r1 / "Seed.txt", "-7\n");
    write_text(r1 / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,2,3"}}));
    must_run(r1, logs.path());
    std::vector<Chosen> picks = {{"base", 3}, {"base", 9}};
    for (std::int64_t id = 61; id <= 90; ++id) picks.push_back({"r1", id});
    // The carriers of de-novo mutations that the replicate holds, each once.
    for (std::int64_t chr = 1; chr <= kChrom; ++chr)
      for (const auto& l : lines(chromosome_file(chr, "MutDeNovoInfo.txt", base))) {
        const std::int64_t carrier = std::stoll(words(l)[1]);
        if (carrier >= 1 && carrier <= 3 * kSize && (carrier < 61 || carrier > 90)) picks.push_back({"r1", carrier});
      }
    const std::string n = std::to_string(picks.size());
    fs::create_directories(m);
    write_text(m / "Seed.txt", "-3\n");
    write_text(m / "VexmoorSpec.txt",
               with({{"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,2"}, {"MergeFiles", "MergeFiles,list.txt"}}));
    write_text(m / "list.txt", listtext(picks));
    if (!c.leftout.empty()) {
      // The same merge under a specification that leaves out what the runs hold stops before it
      // writes anything, rather than keep the base's rows in the tables it would not merge.
      const fs::path other = root.path() / "other";
      fs::create_directories(other);
      write_text(other / "Seed.txt", "-3\n");
      write_text(other / "list.txt", listtext(picks));
      std::vector<std::pair<std::string, std::string>> edits = {
          {"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,2"}, {"MergeFiles", "MergeFiles,list.txt"}};
      edits.insert(edits.end(), c.edits.begin(), c.edits.end());
      edits.insert(edits.end(), c.leftout.begin(), c.leftout.end());
      write_text(other / "VexmoorSpec.txt", spec(edits));
      expect_stop_leaving_folder(other, logs.path(), c.said);
    }
    if (c.sequence) {
      // A base whose chromosome map lacks its included sites cannot give the merged map of the
      // sequence tables' sites: the merge stops naming the base and the map, before anything changes.
      const fs::path emptymap = root.path() / "emptymap", other = root.path() / "mapless";
      fs::copy(base, emptymap, fs::copy_options::recursive);
      write_text(chromosome_file(2, "PhysicalMapIncluded.txt", emptymap), "");
      relist(emptymap);
      fs::create_directories(other);
      write_text(other / "Seed.txt", "-3\n");
      write_text(other / "VexmoorSpec.txt", bytes(m / "VexmoorSpec.txt"));
      std::string list = listtext(picks);
      list.replace(0, list.find('\n'), "../emptymap");
      write_text(other / "list.txt", list);
      expect_stop_leaving_folder(other, logs.path(),
                                 "the base run ../emptymap (merge list line 1) is not complete: "
                                 "../emptymap/Chromosomes/Chromosome2/PhysicalMapIncluded.txt holds 0 sites, but its "
                                 "SegSitesIncluded.txt counts ",
                                 true);
    }
    const auto merged = run_program("vexmoor", m, logs.path());
    ASSERT_TRUE(merged.result.ok()) << describe(merged);
    // Every chip's (and recombination-trait QTN set's) generation-1 rows are the sources' rows.
    for (const auto& set : c.sets)
      for (std::int64_t chr = 1; chr <= kChrom; ++chr) {
        const std::string name = set + "GenotypeGeneration";
        const auto got = lines(chromosome_file(chr, name + "1.txt", m));
        ASSERT_EQ(got.size(), picks.size());
        for (std::size_t k = 0; k < picks.size(); ++k) {
          const auto [gen, pos] = place(picks[k].id);
          const auto src = lines(chromosome_file(chr, name + std::to_string(gen) + ".txt", root.path() / picks[k].run));
          EXPECT_EQ(got[k], i20(static_cast<std::int64_t>(k) + 1) + rest(src[static_cast<std::size_t>(pos - 1)], 20));
        }
      }
    if (c.recombination) {
      const auto got = lines(m / "SimulatedData/PedigreeTbvRecombination.txt");
      ASSERT_EQ(got.size(), picks.size() + 1);
      for (std::size_t k = 0; k < picks.size(); ++k) {
        const auto src = lines(root.path() / picks[k].run / "SimulatedData/PedigreeTbvRecombination.txt");
        EXPECT_EQ(rest(got[k + 1], 40), rest(src[static_cast<std::size_t>(picks[k].id)], 40));
        EXPECT_EQ(words(got[k + 1].substr(0, 40)), (std::vector<std::string>{"1", std::to_string(k + 1), "0", "0"}));
      }
    }
    if (c.sequence) {
      for (const auto& [name, per] : {std::pair{std::string("FullSequenceGenotype.txt"), std::size_t{1}},
                                      std::pair{std::string("FullSequencePhase.txt"), std::size_t{2}}}) {
        const auto got = lines(m / "SimulatedData" / name);
        ASSERT_EQ(got.size(), 1 + per * picks.size());
        for (std::size_t k = 0; k < picks.size(); ++k) {
          const auto src = lines(root.path() / picks[k].run / "SimulatedData" / name);
          for (std::size_t l = 0; l < per; ++l)
            EXPECT_EQ(got[1 + per * k + l],
                      i20(static_cast<std::int64_t>(k) + 1) + rest(src[1 + per * static_cast<std::size_t>(picks[k].id - 1) + l], 20));
        }
      }
      // The merged tables hold rows of every site, and the merged map lists them: per chromosome,
      // each included site's index and map position from the chromosome's own map.
      const fs::path map = "SimulatedData/FullSequencePhysicalMapIncluded.txt";
      const auto maprows = lines(m / map);
      std::size_t row = 0;
      for (std::int64_t chr = 1; chr <= kChrom; ++chr) {
        const auto sites = lines(chromosome_file(chr, "PhysicalMapIncluded.txt", base));
        ASSERT_EQ(std::stoll(words(lines(chromosome_file(chr, "SegSitesIncluded.txt", base))[0])[0]),
                  static_cast<std::int64_t>(sites.size()));
        for (const auto& site : sites) {
          ASSERT_LT(row, maprows.size());
          const auto w = words(maprows[row++]), want = words(site);
          ASSERT_EQ(w.size(), 3u);
          EXPECT_EQ(w[0], std::to_string(chr));
          EXPECT_EQ(w[1], want[0]);
          EXPECT_NEAR(std::stod(w[2]), std::stod(want[2]), 5e-11);
        }
      }
      EXPECT_EQ(row, maprows.size());
      // As many sites as a row of the merged genotype table holds codes.
      const auto genotypes = lines(m / "SimulatedData/FullSequenceGenotype.txt");
      ASSERT_GE(genotypes.size(), 2u);
      EXPECT_EQ((genotypes[1].size() - 20) / 2, maprows.size());
      // The per-generation records: the source's record of the individual's generation and
      // position, under the new id.
      for (std::int64_t chr = 1; chr <= kChrom; ++chr) {
        const std::int64_t nsites = std::stoll(words(lines(chromosome_file(chr, "SegSitesIncluded.txt", base))[0])[0]) / 60 * 60;
        std::vector<std::int64_t> got(static_cast<std::size_t>(nsites) + 1), want(got.size());
        vx::BinIn mergedseq(chromosome_file(chr, "SequenceGenotypeGeneration1.bin", m));
        for (std::size_t k = 0; k < picks.size(); ++k) {
          const auto [gen, pos] = place(picks[k].id);
          vx::BinIn src(chromosome_file(chr, "SequenceGenotypeGeneration" + std::to_string(gen) + ".bin", root.path() / picks[k].run));
          src.seek_record(pos - 1, want.size() * sizeof(std::int64_t));
          src.record(std::span<std::int64_t>(want));
          mergedseq.record(std::span<std::int64_t>(got));
          want[0] = static_cast<std::int64_t>(k) + 1;
          ASSERT_EQ(got, want) << "merged individual " << k + 1;
        }
        EXPECT_TRUE(mergedseq.at_end());
      }
    }
    // A mutation's carrier is renamed to the merged individual that is the carrier, else 0; each
    // merged individual keeps its source's carrier flag.
    for (std::int64_t chr = 1; chr <= kChrom; ++chr) {
      const auto flags = lines(chromosome_file(chr, "MutIndivIndicator.txt", m)), srcflags = lines(chromosome_file(chr, "MutIndivIndicator.txt", base));
      ASSERT_EQ(flags.size(), picks.size());
      for (std::size_t k = 0; k < picks.size(); ++k)
        EXPECT_EQ(words(flags[k]), (std::vector<std::string>{std::to_string(k + 1), words(srcflags[static_cast<std::size_t>(picks[k].id - 1)])[1]}));
      const auto got = lines(chromosome_file(chr, "MutDeNovoInfo.txt", m)), src = lines(chromosome_file(chr, "MutDeNovoInfo.txt", base));
      ASSERT_EQ(got.size(), src.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        const std::int64_t carrier = std::stoll(words(src[k])[1]);
        std::int64_t want = 0;
        for (std::size_t p = 0; p < picks.size() && want == 0; ++p)
          if (picks[p].id == carrier) want = static_cast<std::int64_t>(p) + 1;
        EXPECT_EQ(std::stoll(words(got[k])[1]), want);
      }
    }
    const fs::path follow = root.path() / "f";
    fs::copy(m, follow, fs::copy_options::recursive);
    write_text(follow / "VexmoorSpec.txt",
               with({{"StartStopGeneration", "StartStopGeneration,2,3"},
                     {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Variable," + n + ",40,40,40"},
                     {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,3"},
                     {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,8"}}));
    const auto ran = run_program("vexmoor", follow, logs.path());
    EXPECT_TRUE(ran.result.ok()) << describe(ran);
  }
}

// With gene editing on, a run continuing the merged data set from generation 2 reads generation
// 1's rows of "FixedQtn.txt", and with gene drive on the drive marks of the individuals before it.
// The merged generation 1 is the chosen individuals: its rows say which QTN are fixed among them (a
// QTN is fixed exactly when its codes in the merged QTN genotype table sum to 0 or to twice the
// number of individuals), and its marks are the chosen individuals' marks in their runs, under
// their new ids, which the continuing run keeps as the first records of its own report.
TEST(ReplicateMerge, EditingAndDriveStateDescribesTheChosenIndividualsAndCarriesIntoTheFollowUpRun) {
  const std::vector<std::pair<std::string, std::string>> editing = with_one_trait(
      {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"},
       {"NumberGenerationsSelection", "NumberGenerationsSelection,2"},
       {"GeneEditingOnOff", "GeneEditingOnOff,On"},
       {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
       {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,2"}});
  const struct {
    const char* name;
    bool drive;
  } cases[] = {{"gene editing", false}, {"gene editing with a drive", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir root("merge_editing");
    const fs::path base = root.path() / "base", run = root.path() / "run", m = root.path() / "m";
    const fs::path logs = root.path() / "logs";
    fs::create_directories(logs);
    const auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
      more.insert(more.begin(), editing.begin(), editing.end());
      if (c.drive) more.push_back({"GeneDriveOnOff", "GeneDriveOnOff,On"});
      return spec(more);
    };
    copy_example("basic", base);
    write_text(base / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,1,1"}}));
    must_run(base, logs);
    fs::copy(base, run, fs::copy_options::recursive);
    write_text(run / "Seed.txt", "-5\n");
    write_text(run / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,2,3"}}));
    must_run(run, logs);
    // The run's generation 2, whose edited sires carry the marks, part of its generation 3, and a
    // few of the base's generation 1.
    std::vector<Chosen> picks;
    for (std::int64_t id = kSize + 1; id <= 2 * kSize + 10; ++id) picks.push_back({"run", id});
    for (std::int64_t id = 1; id <= 5; ++id) picks.push_back({"base", id});
    const auto n = static_cast<std::int64_t>(picks.size());
    fs::create_directories(m);
    write_text(m / "Seed.txt", "-3\n");
    write_text(m / "list.txt", listtext(picks));
    write_text(m / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,1,3"},
                                            {"MergeTypes", "MergeTypes,Ids"},
                                            {"NumberOfMergeRuns", "NumberOfMergeRuns,2"},
                                            {"MergeFiles", "MergeFiles,list.txt"}}));
    const auto merged = run_program("vexmoor", m, logs);
    ASSERT_TRUE(merged.result.ok()) << describe(merged);

    std::vector<std::int64_t> sum;
    for (const auto& line : lines(m / "SimulatedData/UnrestrictedQtnIndivGenotypes.txt")) {
      const auto w = words(line);
      sum.resize(w.size() - 1, 0);
      for (std::size_t q = 1; q < w.size(); ++q) sum[q - 1] += std::stoll(w[q]);
    }
    ASSERT_FALSE(sum.empty());
    const auto fixed = lines(m / "SimulatedData/FixedQtn.txt");
    ASSERT_EQ(fixed.size(), sum.size() + 1);
    EXPECT_EQ(fixed[0], lines(run / "SimulatedData/FixedQtn.txt")[0]);
    for (std::size_t q = 0; q < sum.size(); ++q)
      EXPECT_EQ(words(fixed[q + 1]), (std::vector<std::string>{"1", std::to_string(q + 1),
                                                               (sum[q] == 0 || sum[q] == 2 * n) ? "0" : "1"}))
          << "QTN " << q + 1;

    const fs::path report = "SimulatedData/GeneDriveQtnPresence.txt";
    if (!c.drive) {
      EXPECT_FALSE(fs::exists(m / report));
      continue;
    }
    const auto source = lines(run / report);
    std::vector<std::string> want = {source.at(0)};
    for (std::size_t k = 0; k < picks.size(); ++k) {
      if (picks[k].run != "run") continue;
      for (std::size_t l = 1; l < source.size(); ++l)
        if (std::stoll(words(source[l])[0]) == picks[k].id)
          want.push_back(i10(static_cast<std::int64_t>(k) + 1) + rest(source[l], 10));
    }
    ASSERT_GT(want.size(), 1U) << "the chosen individuals carry no marks";
    EXPECT_EQ(lines(m / report), want);

    // The run that continues from generation 2 reads the marks back and reports them again (in the
    // order of its own ranking of the QTN, which it makes when its selection phase starts), with
    // those of the parents it edits itself.
    write_text(m / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,2,3"},
                                            {"NumberOfIndividualsInEachGeneration",
                                             "NumberOfIndividualsInEachGeneration,Variable," + std::to_string(n) + "," +
                                                 std::to_string(kSize) + "," + std::to_string(kSize)}}));
    must_run(m, logs);
    std::set<std::string> again, lost;
    for (const auto& line : lines(m / report)) again.insert(line);
    for (std::size_t k = 1; k < want.size(); ++k)
      if (!again.contains(want[k])) lost.insert(want[k]);
    EXPECT_TRUE(lost.empty()) << "marks lost: " << testing::PrintToString(lost);
  }
}

// A file of a run changed after the check of the run's files, while the merge read the runs (here
// between the check and the sweep that ends the merge's reading): the merge stops naming the file
// and the run, before the working folder changes. Each change moves what the check noted of the
// file: its size, or with its size kept, its time of last change. The sweep goes over every run
// the merge took: the change is made in the last of three.
TEST(ReplicateMerge, AFileOfARunChangedWhileTheMergeReadItStopsIt) {
  const TempDir a("merge_changed_a"), b("merge_changed_b"), dir("merge_changed");
  const fs::path file = dir.path() / "Chromosomes/Chromosome1/RecombinationTracking.txt";
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a line added", [&] { std::ofstream(file, std::ios::binary | std::ios::app) << "3\n"; }},
      {"the same size, written later",
       [&] {
         const auto time = fs::last_write_time(file);
         std::ofstream(file, std::ios::binary) << "9\n";
         fs::last_write_time(file, time + std::chrono::seconds(1));
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    vx::merge::detail::TakenRuns taken;
    std::int64_t line = 0;
    for (const fs::path& run : {a.path(), b.path(), dir.path()}) {
      write_text(run / "SimulatedData/Pedigree.txt", "1\n");
      write_text(run / "Chromosomes/Chromosome1/RecombinationTracking.txt", "2\n");
      fs::create_directories(run / "Selection");
      relist(run);
      taken.check_whole({run.string(), ++line});
    }
    EXPECT_NO_THROW(taken.check_unchanged());
    change();
    expect_stop([&] { taken.check_unchanged(); },
                {.kind = vx::StopKind::Error,
                 .text_contains = {file.string() + ": the file of the run " + dir.path().string() +
                                   " (merge list line 3) was cut short or changed after its run wrote it"}});
  }
}

}  // namespace
