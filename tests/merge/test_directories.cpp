// The merge of run directories through the built program, on runs that the simulator makes: a base
// run of the two burn-in generations, and two runs that each continued a copy of it with two
// generations of selection on true breeding values, with their own seeds. Every merged record is
// checked against its source's, the merged data set against itself (Mendelian inheritance,
// frequencies, means, variances), and against a run that continues it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/farray.hpp"
#include "tests/faults/runs.hpp"
#include "tests/merge/basedamage.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

using namespace vxtest;
using vx::core::files::chromosome_file;

constexpr std::int64_t kSize = 40;  // individuals per generation of the runs
constexpr std::int64_t kChrom = 3;
constexpr std::int64_t kBaseGens = 2;
constexpr std::int64_t kGens = 4;

std::string spec(std::vector<std::pair<std::string, std::string>> more) {
  more.insert(more.begin(), {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                             {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2"},
                             {"NumberGenerationsSelection", "NumberGenerationsSelection,2"}});
  return small_vexmoor_spec(more);
}

std::string mergespec(std::int64_t runs, std::vector<std::pair<std::string, std::string>> more = {}) {
  more.insert(more.begin(), {{"MergeTypes", "MergeTypes,Directories"},
                             {"NumberOfMergeRuns", "NumberOfMergeRuns," + std::to_string(runs)},
                             {"MergeFiles", "MergeFiles,list.txt"}});
  return spec(more);
}

// A folder merging `list` (folder names under the root, the base first).
Ran merge(const fs::path& dir, const std::vector<std::string>& list, const fs::path& logs) {
  fs::create_directories(dir);
  write_text(dir / "Seed.txt", "-3\n");
  write_text(dir / "VexmoorSpec.txt", mergespec(static_cast<std::int64_t>(list.size()) - 1));
  std::string text;
  for (const auto& d : list) text += "../" + d + "\n";
  write_text(dir / "list.txt", text);
  return run_program("vexmoor", dir, logs);
}

struct Runs {
  TempDir root{"dirmerge_runs"};
  fs::path base = root.path() / "base", r1 = root.path() / "r1", r2 = root.path() / "r2";
  fs::path merged = root.path() / "merged", single = root.path() / "single";
  fs::path logs = root.path() / "logs";
  Ran merge2, merge1;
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
      write_text(dir / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,3,4"}}));
      must_run(dir, r->logs);
    }
    r->merge2 = merge(r->merged, {"base", "r1", "r2"}, r->logs);
    r->merge1 = merge(r->single, {"base", "r1"}, r->logs);
    return true;
  }();
  (void)ready;
  return made;
}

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

// Where merged individual n comes from, worked out from the layout of the runs: generations 1 and 2
// are the base's 80, generation 3 is r1's 40 then r2's 40, generation 4 likewise.
struct From {
  std::string run;
  std::int64_t id;
  std::int64_t generation;
};
From source(std::int64_t n) {
  if (n <= kBaseGens * kSize) return {"base", n, (n - 1) / kSize + 1};
  const std::int64_t k = n - kBaseGens * kSize - 1;
  const std::int64_t gen = kBaseGens + 1 + k / (2 * kSize);
  const std::int64_t within = k % (2 * kSize);
  return {within < kSize ? "r1" : "r2", (gen - 1) * kSize + within % kSize + 1, gen};
}
// The new id of individual `id` of `run`.
std::int64_t newid(const std::string& run, std::int64_t id) {
  if (id <= kBaseGens * kSize) return id;
  const std::int64_t gen = (id - 1) / kSize + 1;
  return kBaseGens * kSize + (gen - kBaseGens - 1) * 2 * kSize + (run == "r2" ? kSize : 0) + (id - 1) % kSize + 1;
}
constexpr std::int64_t kTotal = kBaseGens * kSize + (kGens - kBaseGens) * 2 * kSize;

TEST(DirectoryMerge, SucceedsAndSaysWhatTheContinuingRunGives) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  EXPECT_NE(r.merge2.out.find(" Merge has been successful! Please run Vexmoor from the next generation.\n"),
            std::string::npos);
  EXPECT_NE(r.merge2.out.find(" NumberOfIndividualsInEachGeneration,Variable,40,40,80,80\n"), std::string::npos)
      << r.merge2.out;
  EXPECT_FALSE(fs::exists(r.merged / "MergeStaging.vx-partial"));
}

// The lines of files, read once.
struct Files {
  std::map<fs::path, std::vector<std::string>> cache;
  const std::vector<std::string>& operator()(const fs::path& p) {
    auto it = cache.find(p);
    if (it == cache.end()) it = cache.emplace(p, lines(p)).first;
    return it->second;
  }
};

TEST(DirectoryMerge, EveryMergedRecordIsItsSourcesRecordUnderItsNewIdAndParents) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  Files file;
  // Pedigree: the source row with the new id and the new ids of its parents; the Path as written.
  const auto& ped = file(r.merged / "SimulatedData/Pedigree.txt");
  ASSERT_EQ(ped.size(), static_cast<std::size_t>(1 + kTotal));
  EXPECT_EQ(ped[0], file(r.base / "SimulatedData/Pedigree.txt")[0]);
  std::vector<std::pair<std::int64_t, std::int64_t>> parents(kTotal + 1);
  for (std::int64_t n = 1; n <= kTotal; ++n) {
    SCOPED_TRACE(n);
    const From f = source(n);
    const auto src = words(file(r.dir(f.run) / "SimulatedData/Pedigree.txt")[static_cast<std::size_t>(f.id)]);
    const auto got = words(ped[static_cast<std::size_t>(n)]);
    ASSERT_EQ(got.size(), 6u);
    const auto parent = [&](const std::string& p) { return std::to_string(p == "0" ? 0 : newid(f.run, std::stoll(p))); };
    EXPECT_EQ(got, (std::vector<std::string>{std::to_string(f.generation), src[1], std::to_string(n), parent(src[3]),
                                             parent(src[4]), src[5]}));
    parents[static_cast<std::size_t>(n)] = {std::stoll(got[3]), std::stoll(got[4])};
  }
  // Whole-run rows: (file, header lines, lines per individual, columns replaced).
  struct Table {
    std::string name;
    std::size_t header, per, idcolumns;
  };
  const Table tables[] = {{"SimulatedData/UnrestrictedQtnIndivGenotypes.txt", 0, 1, 20},
                          {"SimulatedData/RestrictedQtnIndivGenotypes.txt", 0, 1, 20},
                          {"SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt", 0, 1, 20},
                          {"SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", 0, 2, 20},
                          {"SimulatedData/PedigreeTbvTdvTpv.txt", 1, 1, 40},
                          {"SimulatedData/Gender.txt", 1, 1, 40}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    const auto& merged = file(r.merged / t.name);
    ASSERT_EQ(merged.size(), t.header + t.per * static_cast<std::size_t>(kTotal));
    for (std::int64_t n = 1; n <= kTotal; ++n) {
      const From f = source(n);
      const auto& src = file(r.dir(f.run) / t.name);
      for (std::size_t l = 0; l < t.per; ++l) {
        const std::string& got = merged[t.header + t.per * static_cast<std::size_t>(n - 1) + l];
        const std::string& want = src[t.header + t.per * static_cast<std::size_t>(f.id - 1) + l];
        EXPECT_EQ(rest(got, t.idcolumns), rest(want, t.idcolumns)) << "merged individual " << n;
        if (t.idcolumns == 20) {
          EXPECT_EQ(got.substr(0, 20), i20(n));
        } else if (t.name.ends_with("Gender.txt")) {
          EXPECT_EQ(got.substr(0, 40), i20(f.generation) + i20(n));
        } else {
          const auto [s, d] = parents[static_cast<std::size_t>(n)];
          EXPECT_EQ(got.substr(0, 40), i10(f.generation) + i10(n) + i10(s) + i10(d));
        }
      }
    }
  }
  const auto& counts = file(r.merged / "SimulatedData/RecombinationCount.txt");
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kTotal));
  for (std::int64_t n = 1; n <= kTotal; ++n) {
    const From f = source(n);
    const auto sc = words(file(r.dir(f.run) / "SimulatedData/RecombinationCount.txt")[static_cast<std::size_t>(f.id - 1)]);
    EXPECT_EQ(words(counts[static_cast<std::size_t>(n - 1)]), (std::vector<std::string>{std::to_string(n), sc[1], sc[2]}));
  }
  // Per chromosome: tracking records, every generation's chip and QTN files and genome rows.
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    SCOPED_TRACE("chromosome " + std::to_string(c));
    const auto& tracking = file(chromosome_file(c, "RecombinationTracking.txt", r.merged));
    ASSERT_EQ(tracking.size(), static_cast<std::size_t>(2 * kTotal));
    for (std::int64_t n = 1; n <= kTotal; ++n) {
      const From f = source(n);
      const auto& src = file(chromosome_file(c, "RecombinationTracking.txt", r.dir(f.run)));
      for (std::size_t l = 0; l < 2; ++l)
        EXPECT_EQ(tracking[2 * static_cast<std::size_t>(n - 1) + l], i20(n) + rest(src[2 * static_cast<std::size_t>(f.id - 1) + l], 20));
    }
    const std::int64_t nblock = std::stoll(words(lines(chromosome_file(c, "SegSitesIncluded.txt", r.base))[0])[0]) / 60;
    std::int64_t first = 1;
    for (std::int64_t gen = 1; gen <= kGens; ++gen) {
      const std::int64_t size = gen <= kBaseGens ? kSize : 2 * kSize;
      const std::string g = std::to_string(gen);
      for (const auto& set : kSets)
        for (const auto& [kind, per] : {std::pair{std::string("Genotype"), 1}, std::pair{std::string("Phase"), 2}}) {
          const auto& merged = file(chromosome_file(c, set + kind + "Generation" + g + ".txt", r.merged));
          ASSERT_EQ(merged.size(), static_cast<std::size_t>(per * size)) << set << kind << gen;
          for (std::int64_t n = first; n < first + size; ++n) {
            const From f = source(n);
            const auto& src = file(chromosome_file(c, set + kind + "Generation" + g + ".txt", r.dir(f.run)));
            const std::int64_t pos = (f.id - 1) % kSize;
            for (int l = 0; l < per; ++l)
              EXPECT_EQ(merged[static_cast<std::size_t>(per * (n - first) + l)],
                        i20(n) + rest(src[static_cast<std::size_t>(per * pos + l)], 20));
          }
        }
      vx::Array3<std::int64_t> merged, src;
      vx::genedrop::read_genome_file(chromosome_file(c, "GenomeGeneration" + g + ".txt", r.merged), size, nblock, merged);
      for (const std::string run : {"base", "r1", "r2"}) {
        if ((run == "base") != (gen <= kBaseGens)) continue;
        vx::genedrop::read_genome_file(chromosome_file(c, "GenomeGeneration" + g + ".txt", r.dir(run)), kSize, nblock, src);
        for (std::int64_t k = 1; k <= kSize; ++k) {
          const std::int64_t row = newid(run, (gen - 1) * kSize + k) - first + 1;
          for (std::int64_t h = 1; h <= 2; ++h)
            for (std::int64_t b = 1; b <= nblock; ++b) ASSERT_EQ(merged(row, b, h), src(k, b, h)) << run << " " << k;
        }
      }
      first += size;
    }
    EXPECT_FALSE(fs::exists(chromosome_file(c, "GenomeGeneration5.txt", r.merged)));
  }
}

// The phase lines of generation g of a folder: per id, the two haplotypes' codes.
std::map<std::int64_t, std::pair<std::string, std::string>> phases(const fs::path& dir, std::int64_t c,
                                                                   const std::string& set, std::int64_t gen) {
  std::map<std::int64_t, std::pair<std::string, std::string>> out;
  const auto l = lines(chromosome_file(c, set + "PhaseGeneration" + std::to_string(gen) + ".txt", dir));
  for (std::size_t k = 0; k + 1 < l.size(); k += 2) out[std::stoll(l[k].substr(0, 20))] = {rest(l[k], 20), rest(l[k + 1], 20)};
  return out;
}

// Every individual of generations from..to carries, at every chip SNP and QTN, one of its sire's
// alleles on haplotype 1 and one of its dam's on haplotype 2.
void expectmendelian(const fs::path& dir, std::int64_t from, std::int64_t to) {
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> parents;
  const auto ped = lines(dir / "SimulatedData/Pedigree.txt");
  for (std::size_t k = 1; k < ped.size(); ++k) {
    const auto w = words(ped[k]);
    parents[std::stoll(w[2])] = {std::stoll(w[3]), std::stoll(w[4])};
  }
  for (std::int64_t c = 1; c <= kChrom; ++c)
    for (const auto& set : kSets) {
      std::map<std::int64_t, std::pair<std::string, std::string>> all;
      for (std::int64_t gen = 1; gen <= to; ++gen) all.merge(phases(dir, c, set, gen));
      for (std::int64_t gen = from; gen <= to; ++gen)
        for (const auto& [id, haps] : phases(dir, c, set, gen)) {
          const auto [sire, dam] = parents.at(id);
          ASSERT_TRUE(all.contains(sire) && all.contains(dam)) << id;
          const auto& s = all.at(sire);
          const auto& d = all.at(dam);
          for (std::size_t q = 1; q < haps.first.size(); q += 2) {
            ASSERT_TRUE(haps.first[q] == s.first[q] || haps.first[q] == s.second[q])
                << set << " chromosome " << c << " individual " << id << " locus " << q / 2 + 1;
            ASSERT_TRUE(haps.second[q] == d.first[q] || haps.second[q] == d.second[q])
                << set << " chromosome " << c << " individual " << id << " locus " << q / 2 + 1;
          }
        }
    }
}

TEST(DirectoryMerge, TheMergedDataSetInheritsAndCountsConsistently) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  expectmendelian(r.merged, 2, kGens);
  // The generation-size table is the merged genders' count.
  const auto genders = lines(r.merged / "SimulatedData/Gender.txt");
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> count;
  for (std::size_t k = 1; k < genders.size(); ++k) {
    const auto w = words(genders[k]);
    auto& [m, f] = count[std::stoll(w[0])];
    (w[2] == "1" ? m : f) += 1;
  }
  const auto sizes = lines(r.merged / "SimulatedData/NbOfIndivInEachGen.txt");
  ASSERT_EQ(sizes.size(), static_cast<std::size_t>(1 + kGens));
  for (std::int64_t gen = 1; gen <= kGens; ++gen) {
    const auto [m, f] = count[gen];
    EXPECT_EQ(words(sizes[static_cast<std::size_t>(gen)]),
              (std::vector<std::string>{std::to_string(gen), std::to_string(m + f), std::to_string(m), std::to_string(f)}));
  }
}

TEST(DirectoryMerge, TheMergedGenerationsTablesAreRecomputedAndTheBasesKept) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  // The base's information files and summaries, and its own generations' frequency files, stay.
  for (std::int64_t c = 1; c <= kChrom; ++c)
    for (const char* name : {"UnRestrictedQtnInformation.txt", "RestrictedQtnInformation.txt", "Chip1SnpInformation.txt",
                             "UnrestrictedQtnSummary.txt", "Chip1Summary.txt", "UnrestrictedQtnAlleleFreqGeneration1.txt",
                             "RestrictedQtnAlleleFreqGeneration2.txt"})
      EXPECT_EQ(bytes(chromosome_file(c, name, r.merged)), bytes(chromosome_file(c, name, r.base))) << name;
  for (const char* name : {"UnrestrictedQtnInformation.txt", "Chip1SnpInformation.txt"})
    EXPECT_EQ(bytes(r.merged / "SimulatedData" / name), bytes(r.base / "SimulatedData" / name)) << name;
  // The merged generations' QTN frequencies are the shares of alleles coded 1 in their genotypes.
  for (std::int64_t c = 1; c <= kChrom; ++c)
    for (const std::string set : {"UnrestrictedQtn", "RestrictedQtn"})
      for (std::int64_t gen = kBaseGens + 1; gen <= kGens; ++gen) {
        const std::string g = std::to_string(gen);
        const auto geno = lines(chromosome_file(c, set + "GenotypeGeneration" + g + ".txt", r.merged));
        const auto freq = lines(chromosome_file(c, set + "AlleleFreqGeneration" + g + ".txt", r.merged));
        const auto want = lines(chromosome_file(c, set + "AlleleFreqGeneration" + g + ".txt", r.r1));
        ASSERT_EQ(freq.size(), want.size());
        for (std::size_t q = 0; q < freq.size(); ++q) {
          double sum = 0;
          for (const auto& l : geno) sum += l[21 + 2 * q] - '0';
          EXPECT_EQ(rest(freq[q], 0).substr(0, 40), want[q].substr(0, 40));
          EXPECT_NEAR(std::stod(words(freq[q])[2]), sum / (2.0 * static_cast<double>(geno.size())), 1e-9);
        }
      }
  // Means: the base's rows, then each merged generation's mean true breeding value per model and
  // trait (4 models, 2 traits); variances: the base's rows, then genetic variances that are the
  // sample variances of the merged true values.
  const auto tv = lines(r.merged / "SimulatedData/PedigreeTbvTdvTpv.txt");
  std::map<std::pair<std::int64_t, std::size_t>, std::vector<double>> column;  // (generation, column)
  for (std::size_t k = 1; k < tv.size(); ++k) {
    const auto w = words(tv[k]);
    for (std::size_t col = 4; col < w.size(); ++col) column[{std::stoll(w[0]), col}].push_back(std::stod(w[col]));
  }
  const auto means = lines(r.merged / "SimulatedData/GeneticMeansPerGeneration.txt");
  const auto basemeans = lines(r.base / "SimulatedData/GeneticMeansPerGeneration.txt");
  ASSERT_EQ(means.size(), static_cast<std::size_t>(1 + 8 * kGens));
  for (std::size_t k = 0; k <= 8 * kBaseGens; ++k) EXPECT_EQ(means[k], basemeans[k]);
  for (std::size_t k = 1 + 8 * kBaseGens; k < means.size(); ++k) {
    const auto w = words(means[k]);
    const std::int64_t gen = std::stoll(w[0]), m = std::stoll(w[1]), t = std::stoll(w[2]);
    EXPECT_EQ(gen, kBaseGens + 1 + static_cast<std::int64_t>(k - 1 - 8 * kBaseGens) / 8);
    const auto& v = column.at({gen, static_cast<std::size_t>(4 + (t - 1) * 4 + (m - 1))});
    double sum = 0;
    for (const double x : v) sum += x;
    EXPECT_NEAR(std::stod(w[3]), sum / static_cast<double>(v.size()), 1e-9);
  }
  const auto var = lines(r.merged / "SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt");
  const auto basevar = lines(r.base / "SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt");
  ASSERT_EQ(var.size(), static_cast<std::size_t>(1 + 4 * kGens));
  for (std::size_t k = 0; k <= 4 * kBaseGens; ++k) EXPECT_EQ(var[k], basevar[k]);
  for (std::size_t k = 1 + 4 * kBaseGens; k < var.size(); ++k) {
    const auto w = words(var[k]);
    ASSERT_EQ(w.size(), 2u + 4u * 2u);
    const std::int64_t gen = std::stoll(w[0]), m = std::stoll(w[1]);
    for (std::int64_t t = 1; t <= 2; ++t) {
      const auto& v = column.at({gen, static_cast<std::size_t>(4 + (t - 1) * 4 + (m - 1))});
      double mean = 0, ss = 0;
      for (const double x : v) mean += x;
      mean /= static_cast<double>(v.size());
      for (const double x : v) ss += (x - mean) * (x - mean);
      EXPECT_NEAR(std::stod(w[static_cast<std::size_t>(2 + 2 * 2 + t - 1)]), ss / static_cast<double>(v.size() - 1), 1e-8)
          << "generation " << gen << " model " << m << " trait " << t;
    }
  }
  // Genic variances of the merged generations, from their definition: over the QTN of the
  // model's set, the additive one sums 2pq a^2 and the dominance one (2pq d)^2, with p the QTN's
  // frequency in the merged generation's frequency file and a, d its base effects for the trait.
  // Models 1 and 3 use the unrestricted QTN, 2 and 4 the restricted; 1 and 2 the normal effects
  // (the first two value columns of an effect row), 3 and 4 the gamma ones (the next two).
  struct Qtn {
    std::int64_t chromosome;
    std::size_t onchromosome;  // 0-based row in the chromosome's frequency file
    std::vector<double> alpha, dom;
  };
  const auto effectrows = [&](const std::string& set) {
    const auto subst = lines(r.merged / "SimulatedData" / (set + "QtnAverAlleleSubstEffects.txt"));
    const auto domin = lines(r.merged / "SimulatedData" / (set + "QtnDominEffects.txt"));
    EXPECT_EQ(subst.size(), domin.size());
    std::vector<Qtn> out;
    std::map<std::int64_t, std::size_t> seen;
    for (std::size_t k = 1; k < subst.size() && k < domin.size(); ++k) {
      const auto a = words(subst[k]), d = words(domin[k]);
      EXPECT_EQ(a.size(), 3u + 4u);
      Qtn q{std::stoll(a[1]), seen[std::stoll(a[1])]++, {}, {}};
      for (std::size_t col = 3; col < a.size(); ++col) q.alpha.push_back(std::stod(a[col]));
      for (std::size_t col = 3; col < d.size(); ++col) q.dom.push_back(std::stod(d[col]));
      out.push_back(q);
    }
    return out;
  };
  const std::map<std::string, std::vector<Qtn>> qtn = {{"Unrestricted", effectrows("Unrestricted")},
                                                       {"Restricted", effectrows("Restricted")}};
  for (std::size_t k = 1 + 4 * kBaseGens; k < var.size(); ++k) {
    const auto w = words(var[k]);
    const std::int64_t gen = std::stoll(w[0]), m = std::stoll(w[1]);
    const std::string set = m % 2 == 1 ? "Unrestricted" : "Restricted";
    std::map<std::int64_t, std::vector<std::string>> freq;  // per chromosome
    for (std::int64_t c = 1; c <= kChrom; ++c)
      freq[c] = lines(chromosome_file(c, set + "QtnAlleleFreqGeneration" + std::to_string(gen) + ".txt", r.merged));
    for (std::size_t t = 0; t < 2; ++t) {
      double additive = 0, dominance = 0;
      for (const Qtn& q : qtn.at(set)) {
        const auto& f = freq.at(q.chromosome);
        EXPECT_LT(q.onchromosome, f.size());
        if (q.onchromosome >= f.size()) break;
        const double p = std::stod(words(f[q.onchromosome])[2]);
        const std::size_t col = (m <= 2 ? 0 : 2) + t;
        additive += 2 * p * (1 - p) * q.alpha[col] * q.alpha[col];
        dominance += std::pow(2 * p * (1 - p) * q.dom[col], 2);
      }
      EXPECT_NEAR(std::stod(w[2 + t]), additive, 1e-9 + 1e-9 * additive) << "generation " << gen << " model " << m;
      EXPECT_NEAR(std::stod(w[2 + 2 + t]), dominance, 1e-9 + 1e-9 * dominance) << "generation " << gen << " model " << m;
      EXPECT_GT(additive, 0.0);
    }
  }
}

// The base with one run gives that run back: its per-individual tables, generation, frequency,
// tracking and genome files, and its means and variances to their printed precision.
TEST(DirectoryMerge, TheBaseWithOneRunGivesThatRun) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge1.result.ok()) << describe(r.merge1);
  for (const auto& sub : {"Chromosomes", "SimulatedData"}) {
    const auto got = files_under(r.single / sub), want = files_under(r.r1 / sub);
    for (const auto& [name, text] : want) {
      SCOPED_TRACE(name);
      if (name.ends_with("GeneticMeansPerGeneration.txt") || name.ends_with("VariancesPerGeneration.txt")) {
        const auto g = lines(r.single / sub / name), w = lines(r.r1 / sub / name);
        ASSERT_EQ(g.size(), w.size());
        for (std::size_t k = 0; k < g.size(); ++k) {
          const auto gw = words(g[k]), ww = words(w[k]);
          ASSERT_EQ(gw.size(), ww.size());
          for (std::size_t f = 0; f < gw.size(); ++f)
            if (gw[f].find('.') != std::string::npos) {
              EXPECT_NEAR(std::stod(gw[f]), std::stod(ww[f]), 2e-10) << k << " " << f;
            } else {
              EXPECT_EQ(gw[f], ww[f]);
            }
        }
        continue;
      }
      // What the merge takes from the base rather than the run: the summaries and information
      // files describe the base population; files of the run's selection describe its cycles.
      if (name.find("Summary") != std::string::npos || name.find("Information") != std::string::npos) continue;
      if (!got.contains(name)) continue;
      EXPECT_EQ(got.at(name), text);
    }
    // Every per-individual and per-generation file is there.
    for (const auto& [name, text] : want) {
      if (name.find("Generation") != std::string::npos || name.find("AllIndividuals") != std::string::npos ||
          name.ends_with("Pedigree.txt") || name.ends_with("Gender.txt") || name.ends_with("Tracking.txt")) {
        EXPECT_TRUE(got.contains(name)) << name;
      }
    }
  }
}

TEST(DirectoryMerge, MergingAgainGivesTheSameBytes) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const auto before = data_under(r.merged);
  const auto again = run_program("vexmoor", r.merged, r.logs);
  ASSERT_TRUE(again.result.ok()) << describe(again);
  expect_same_files(data_under(r.merged), before);
}

TEST(DirectoryMerge, AFollowUpRunFromTheNextGenerationKeepsTheMergedRowsAndInheritsFromThem) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir follow("dirmerge_follow");
  fs::copy(r.merged, follow.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  write_text(follow.path() / "VexmoorSpec.txt",
             spec({{"NumberGenerationsSelection", "NumberGenerationsSelection,3"},
                   {"StartStopGeneration", "StartStopGeneration,5,5"},
                   {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Variable,40,40,80,80,40"}}));
  const auto before = files_under(r.merged);
  const auto ran = run_program("vexmoor", follow.path(), r.logs);
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  for (const char* name : {"SimulatedData/Pedigree.txt", "SimulatedData/Gender.txt", "SimulatedData/PedigreeTbvTdvTpv.txt",
                           "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", "Chromosomes/Chromosome1/RecombinationTracking.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(bytes(follow.path() / name).starts_with(before.at(name)));
  }
  const auto ped = lines(follow.path() / "SimulatedData/Pedigree.txt");
  ASSERT_EQ(ped.size(), static_cast<std::size_t>(1 + kTotal + kSize));
  // The new generation's parents are merged individuals of generation 4.
  for (std::size_t k = 1 + kTotal; k < ped.size(); ++k) {
    const auto w = words(ped[k]);
    for (const std::size_t p : {3u, 4u}) {
      EXPECT_GT(std::stoll(w[p]), kTotal - 2 * kSize);
      EXPECT_LE(std::stoll(w[p]), kTotal);
    }
  }
  expectmendelian(follow.path(), kGens + 1, kGens + 1);
}

// A run moved after it ran still merges: its records are read from the listed folder, not from
// the folder its pedigree's Path column names.
TEST(DirectoryMerge, RunsMovedAfterTheyRanStillMerge) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir dir("dirmerge_moved");
  for (const auto& [from, to] : {std::pair{r.base, "b"}, std::pair{r.r1, "x"}, std::pair{r.r2, "y"}}) {
    fs::copy(from, dir.path() / "was", fs::copy_options::recursive);
    fs::rename(dir.path() / "was", dir.path() / to);
  }
  // The folders that the Path columns name are gone too.
  for (const char* run : {"b", "x", "y"}) {
    const fs::path p = dir.path() / run / "SimulatedData/Pedigree.txt";
    auto text = lines(p);
    std::string out = text[0] + "\n";
    for (std::size_t k = 1; k < text.size(); ++k) out += text[k].substr(0, 101) + "/nowhere/" + run + "\n";
    write_text(p, out);
    relist(dir.path() / run);
  }
  const auto ran = merge(dir.path() / "m", {"b", "x", "y"}, r.logs);
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  auto got = files_under(dir.path() / "m");
  auto want = files_under(r.merged);
  for (auto* m : {&got, &want})
    // The list of the files holds the hash of the pedigree.
    for (const char* name : {"Seed.txt", "SeedOld.txt", "SimulatedData/Pedigree.txt", "list.txt", "RunFiles.txt"})
      m->erase(name);
  expect_same_files(got, want);
}

// A true-value row of 24 values written wide (720 columns) and a tracking record of 30 crossovers
// are copied whole.
TEST(DirectoryMerge, LongRecordsAreCopiedWhole) {
  const Runs& r = runs();
  const TempDir dir("dirmerge_long");
  fs::create_directory_symlink(r.base, dir.path() / "base");
  fs::copy(r.r1, dir.path() / "r", fs::copy_options::recursive);
  std::string values;
  for (int k = 1; k <= 24; ++k) values += "          1234.56789012345678" + std::to_string(k % 10);
  // First position, the number of crossovers, and the site of each.
  std::string crossovers = "   1        30";
  for (int k = 1; k <= 30; ++k) crossovers += " " + std::to_string(1000 + 17 * k);
  const auto edit = [&](const fs::path& p, std::size_t line, std::size_t keep, const std::string& tail) {
    auto text = lines(p);
    text[line] = text[line].substr(0, keep) + tail;
    std::string out;
    for (const auto& l : text) out += l + "\n";
    write_text(p, out);
  };
  // Individual 100 of the run: generation 3, merged as 100.
  edit(dir.path() / "r/SimulatedData/PedigreeTbvTdvTpv.txt", 100, 40, values);
  edit(chromosome_file(2, "RecombinationTracking.txt", dir.path() / "r"), 2 * 99 + 1, 20, crossovers);
  relist(dir.path() / "r");
  const fs::path m = dir.path() / "m";
  fs::create_directories(m);
  write_text(m / "Seed.txt", "-3\n");
  write_text(m / "VexmoorSpec.txt", mergespec(1));
  write_text(m / "list.txt", "../base\n../r\n");
  const auto ran = run_program("vexmoor", m, r.logs);
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  EXPECT_EQ(rest(lines(m / "SimulatedData/PedigreeTbvTdvTpv.txt")[100], 40), values);
  EXPECT_EQ(lines(chromosome_file(2, "RecombinationTracking.txt", m))[2 * 99 + 1], i20(100) + crossovers);
}

// Rows laid out otherwise than the simulator writes them (ends of line with a carriage return, an
// id not right-aligned or with leading zeros, a last line without its end of line) are merged to
// the rows of the runs as written: the data set is the one merged from them.
TEST(DirectoryMerge, RowsLaidOutOtherwiseMergeToTheSameDataSet) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir dir("dirmerge_layout");
  for (const char* run : {"base", "r1"}) fs::create_directory_symlink(r.dir(run), dir.path() / run);
  fs::copy(r.r2, dir.path() / "r2", fs::copy_options::recursive);
  // (file of r2, how each of its lines is rewritten: line number from 0 and text to text)
  using Rewrite = std::function<std::string(std::size_t, const std::string&)>;
  const auto crlf = [](std::size_t, const std::string& l) { return l + "\r"; };
  const auto leftid = [](std::size_t k, const std::string& l) {
    if (k % 7 != 3) return l;
    const std::string id = std::to_string(std::stoll(l.substr(0, 20)));
    return id + std::string(20 - id.size(), ' ') + l.substr(20);
  };
  const auto zeros = [](std::size_t k, const std::string& l) {
    if (k % 5 != 0) return l;
    const std::string id = std::to_string(std::stoll(l.substr(0, 20)));
    return std::string(20 - id.size() - 3, ' ') + "000" + id + l.substr(20);
  };
  const std::vector<std::tuple<fs::path, Rewrite, bool>> edits = {
      {chromosome_file(1, "Chip1PhaseGeneration3.txt", dir.path() / "r2"), crlf, false},
      {chromosome_file(2, "UnrestrictedQtnGenotypeGeneration4.txt", dir.path() / "r2"), leftid, false},
      {chromosome_file(3, "RestrictedQtnPhaseGeneration4.txt", dir.path() / "r2"), zeros, true},
      {chromosome_file(2, "RecombinationTracking.txt", dir.path() / "r2"), leftid, false},
      {dir.path() / "r2/SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", crlf, true},
      {dir.path() / "r2/SimulatedData/UnrestrictedQtnIndivGenotypes.txt", zeros, false},
  };
  for (const auto& [p, rewrite, unterminated] : edits) {
    const auto text = lines(p);
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) out += rewrite(k, text[k]) + "\n";
    if (unterminated) out.pop_back();
    write_text(p, out);
    ASSERT_NE(bytes(p), bytes(r.r2 / fs::relative(p, dir.path() / "r2"))) << p;
  }
  relist(dir.path() / "r2");
  const auto ran = merge(dir.path() / "m", {"base", "r1", "r2"}, r.logs);
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  for (const char* sub : {"SimulatedData", "Chromosomes"})
    expect_same_files(files_under(dir.path() / "m" / sub), files_under(r.merged / sub));
}

// Bad input stops with a message naming the folder, line or file, and leaves the working folder
// as it was: a merged data set stays that data set.
TEST(DirectoryMerge, BadInputStopsAndLeavesTheWorkingFolderAsItWas) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  struct Case {
    const char* name;
    std::string list;
    std::int64_t runs;
    std::function<void(const fs::path&)> spoil;  // on a copy of r2, named "spoilt"
    const char* said;
    std::vector<std::pair<std::string, std::string>> edits = {};
  };
  const std::string good = "../base\n../r1\n../spoilt\n";
  const Case cases[] = {
      {"a missing folder", "../base\n../r1\n../nowhere\n", 2, {}, "list.txt, line 3: the run folder ../nowhere does not exist"},
      {"a short list", "../base\n../r1\n", 2, {}, "list.txt: the list names 2 folders; NumberOfMergeRuns 2"},
      // One run more than the setting: merging the first only would drop the other.
      {"a long list", good, 1, {},
       "NumberOfMergeRuns is 1, but the merge list list.txt names 2 run folders after the base run's (line 3 is the "
       "first past the setting's 2)"},
      {"a long list after blank lines", "../base\n../r1\n\n../spoilt\n\n", 1, {},
       "names 2 run folders after the base run's (line 4 is the first"},
      // Blank lines are no run, wherever they are.
      {"a short list ending in blank lines", "../base\n../r1\n\n\n", 2, {}, "list.txt: the list names 2 folders"},
      {"NumberOfMergeRuns 0", good, 0, {}, "NumberOfMergeRuns: 0, so there is nothing to merge"},
      {"a run that did not continue from the base", good, 2,
       [](const fs::path& d) {
         // Individual 50 of the base's generation 2 with its sire and dam swapped.
         auto text = lines(d / "SimulatedData/Pedigree.txt");
         text[50] = text[50].substr(0, 60) + text[50].substr(80, 20) + text[50].substr(60, 20) + text[50].substr(100);
         std::string out;
         for (const auto& l : text) out += l + "\n";
         write_text(d / "SimulatedData/Pedigree.txt", out);
       },
       "../spoilt (merge list line 3) did not continue from the base run ../base: its pedigree row of individual 50"},
      {"a run with other sites", good, 2,
       [](const fs::path& d) { write_text(d / "Chromosomes/Chromosome2/Chip1SnpInformation.txt", "1 5 0.5 0.5 1\n"); },
       "did not continue from the base run ../base: "},
      {"other chromosomes", good, 2, {}, "NumberOfChromosomes is 2, but the base run ../base has 3 chromosome folders",
       {{"NumberOfChromosomes", "NumberOfChromosomes,2"}}},
      {"other generations", good, 2, {}, "holds 4 generations, more than the 3",
       {{"NumberGenerationsSelection", "NumberGenerationsSelection,1"}, {"StartStopGeneration", "StartStopGeneration,1,3"}}},
      {"a missing source file", good, 2,
       [](const fs::path& d) { fs::remove(d / "Chromosomes/Chromosome3/RestrictedQtnPhaseGeneration4.txt"); },
       "spoilt/Chromosomes/Chromosome3/RestrictedQtnPhaseGeneration4.txt does not exist"},
      {"a compressed source file", good, 2,
       [](const fs::path& d) {
         fs::rename(d / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt",
                    d / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt.gz");
       },
       "Chip1Genotype.txt was compressed at the end of its run"},
      {"a short source file", good, 2,
       [](const fs::path& d) {
         const fs::path f = d / "Chromosomes/Chromosome2/Chip1GenotypeGeneration3.txt";
         auto text = lines(f);
         std::string out;
         for (std::size_t k = 0; k + 1 < text.size(); ++k) out += text[k] + "\n";
         write_text(f, out);
       },
       "Chip1GenotypeGeneration3.txt: the file ends before the lines of individual 120"},
      // A specification that leaves out what the runs hold would leave the base's rows in the
      // tables it does not merge.
      {"a run with a chip the specification leaves out", good, 2,
       [](const fs::path& d) {
         fs::copy_file(d / "Chromosomes/Chromosome1/Chip1SnpInformation.txt", d / "Chromosomes/Chromosome1/Chip2SnpInformation.txt");
       },
       "NumberOfSnpChips is 1, but the run ../spoilt (merge list line 3) has chip 2"},
      {"a run with the recombination trait", good, 2,
       [](const fs::path& d) {
         fs::copy_file(d / "Chromosomes/Chromosome1/RestrictedQtnInformation.txt",
                       d / "Chromosomes/Chromosome1/RecombinationQtnInformation.txt");
       },
       "RecombinationOnOff is Off, but the run ../spoilt (merge list line 3) has the recombination trait"},
      {"a run that wrote the full sequence", good, 2,
       [](const fs::path& d) { write_text(d / "SimulatedData/FullSequenceGenotype.txt.gz", "x"); },
       "WriteFullSequenceOutOnOff is Off, but the run ../spoilt (merge list line 3) wrote the full sequence"},
      {"dominance off for runs that drew it", good, 2, {},
       "includedominanceeffectsonoff is Off, but the run ../base (merge list line 1) drew its QTN effects with dominance",
       {{"includedominanceeffectsonoff", "includedominanceeffectsonoff,Off"}}},
      {"a run that edited genomes", good, 2,
       [](const fs::path& d) { write_text(d / "SimulatedData/FixedQtn.txt", "x\n"); },
       "GeneEditingOnOff is Off, but the run ../spoilt (merge list line 3) edited genomes"},
      {"one trait of the runs' two", good, 2, {},
       "PedigreeTbvTdvTpv.txt, line 2: the row holds 24 values, but NumberOfTraits 1 with 4 QTN models",
       with_one_trait()},
      {"a short genome file", good, 2,
       [](const fs::path& d) {
         const fs::path f = d / "Chromosomes/Chromosome1/GenomeGeneration4.txt";
         const auto t = bytes(f);
         write_text(f, t.substr(0, t.size() / 2));
       },
       "Chromosome1/GenomeGeneration4.txt"},
  };
  const TempDir root("dirmerge_bad");
  fs::create_directory_symlink(r.base, root.path() / "base");
  fs::create_directory_symlink(r.r1, root.path() / "r1");
  const fs::path spoilt = root.path() / "spoilt", work = root.path() / "work";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(spoilt);
    if (c.spoil) {
      fs::copy(r.r2, spoilt, fs::copy_options::recursive);
      c.spoil(spoilt);
      relist(spoilt);
    } else {
      fs::create_directory_symlink(r.r2, spoilt);
    }
    fs::remove_all(work);
    fs::copy(r.merged, work, fs::copy_options::recursive);
    auto edits = c.edits;
    edits.insert(edits.begin(), {{"MergeTypes", "MergeTypes,Directories"},
                                 {"NumberOfMergeRuns", "NumberOfMergeRuns," + std::to_string(c.runs)},
                                 {"MergeFiles", "MergeFiles,list.txt"}});
    write_text(work / "VexmoorSpec.txt", spec(edits));
    write_text(work / "list.txt", c.list);
    expect_stop_leaving_folder(work, r.logs, c.said, true);
  }
}

// The last row of a source file cut in half (a file truncated, a copy that ended early), in every
// kind of file the merge copies: the merge stops naming the run and its list line, the file and the
// line, and the working folder (here one that holds a merged data set) and its seed files keep
// every byte. The last rows of r2's files are those of its last individual, which the merge copies.
TEST(DirectoryMerge, EveryFileKindCutShortStopsNamingTheRunTheFileAndTheLine) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir root("dirmerge_cut");
  fs::create_directory_symlink(r.base, root.path() / "base");
  fs::create_directory_symlink(r.r1, root.path() / "r1");
  const fs::path spoilt = root.path() / "spoilt", work = root.path() / "work";
  fs::copy(r.merged, work, fs::copy_options::recursive);
  write_text(work / "list.txt", "../base\n../r1\n../spoilt\n");
  const std::string kinds[] = {
      "Chromosomes/Chromosome1/Chip1PhaseGeneration4.txt",
      "Chromosomes/Chromosome1/Chip1GenotypeGeneration4.txt",
      "Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration4.txt",
      "Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration4.txt",
      "Chromosomes/Chromosome3/RestrictedQtnPhaseGeneration4.txt",
      "Chromosomes/Chromosome3/RestrictedQtnGenotypeGeneration4.txt",
      "Chromosomes/Chromosome2/RecombinationTracking.txt",
      // Cut inside its sire's column: the rest of a pedigree row is its path and the blanks after it.
      "SimulatedData/Pedigree.txt",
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
    // Half of the last line is left, without its end of line.
    const std::size_t cut = cut_last_line(r.r2, spoilt, rel,
                                          rel.ends_with("/Pedigree.txt") ? std::optional<std::size_t>(70) : std::nullopt);
    const auto before = files_under(work);
    const auto ran = run_program("vexmoor", work, r.logs);
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    EXPECT_NE(ran.err.find("ERROR: ../spoilt/" + rel + ", line " + std::to_string(cut) + ": the row "),
              std::string::npos)
        << describe(ran);
    EXPECT_NE(ran.err.find("the file of the run ../spoilt (merge list line 3) was cut short"), std::string::npos)
        << describe(ran);
    expect_same_files(files_under(work), before);
  }
  // A genome file, whose records are binary, cut inside its last record.
  expect_cut_genome_stops_merge(r.r2, spoilt, "Chromosomes/Chromosome2/GenomeGeneration4.txt", work, r.logs);
}

// The base's files that the merge copies as they are: one cut short, changed or unknown to the
// merge (what a killed write left among them) stops it naming the file, and the working folder
// (holding a merged data set) keeps every byte, its seed files too.
TEST(DirectoryMerge, ABaseFileItCopiesAsItIsStopsTheMergeWhenCutChangedOrUnknown) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir root("dirmerge_copied");
  fs::create_directory_symlink(r.r1, root.path() / "r1");
  fs::create_directory_symlink(r.r2, root.path() / "r2");
  const fs::path spoilt = root.path() / "spoilt", work = root.path() / "work";
  fs::copy(r.merged, work, fs::copy_options::recursive);
  write_text(work / "list.txt", "../spoilt\n../r1\n../r2\n");
  std::vector<BaseDamage> damages = base_damages();
  const std::string base = "ERROR: ../spoilt/Chromosomes/";
  damages.push_back({"the copy of the coalescent program cut short",
                     [](const fs::path& d) {
                       const fs::path f = d / "Chromosomes/Chromosome1/macs";
                       fs::resize_file(f, fs::file_size(f) / 2);
                     },
                     {base + "Chromosome1/macs: the executable holds"}});
  damages.push_back({"what a killed write left",
                     [](const fs::path& d) {
                       write_text(d / "Chromosomes/Chromosome1/SegSitesIncluded.txt.vx-partial", "  12");
                     },
                     {"../spoilt/Chromosomes/Chromosome1/SegSitesIncluded.txt.vx-partial is what a run killed while it "
                      "wrote a file left behind"}});
  expect_damages_stop_merge(damages, r.base, spoilt, work, r.logs);
}

// A symbolic link in a source run, where the run wrote a file or nowhere (a run writes no link), is
// named with where it leads, even one that cannot be followed (one of a loop of links, one that leads
// to a folder holding it), with what to do, and the working folder keeps every byte.
TEST(DirectoryMerge, ALinkLoopInASourceIsNamedWithWhatToDo) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir root("dirmerge_loop");
  const fs::path work = root.path() / "work";
  fs::copy(r.merged, work, fs::copy_options::recursive);
  struct Case {
    const char* name;
    std::string list;
    std::function<void(const fs::path&)> spoil;  // on a copy, "spoilt", of the base or of r2
    bool base;
    std::string said;
  };
  const Case cases[] = {
      {"a folder link to a folder that holds it", "../spoilt\n../r1\n../r2\n",
       [](const fs::path& d) { fs::create_directory_symlink("..", d / "Chromosomes/Chromosome1/up"); }, true,
       "../spoilt/Chromosomes/Chromosome1/up is a symbolic link (to ..) that its run did not write"},
      {"a file link to itself in the base", "../spoilt\n../r1\n../r2\n",
       [](const fs::path& d) { fs::create_symlink("extra.txt", d / "SimulatedData/extra.txt"); }, true,
       "../spoilt/SimulatedData/extra.txt is a symbolic link (to extra.txt) that its run did not write"},
      {"two links to each other in a run", "../base\n../r1\n../spoilt\n",
       [](const fs::path& d) {
         const fs::path f = d / "Chromosomes/Chromosome3/RestrictedQtnPhaseGeneration4.txt";
         fs::remove(f);
         fs::create_symlink("other.txt", f);
         fs::create_symlink("RestrictedQtnPhaseGeneration4.txt", d / "Chromosomes/Chromosome3/other.txt");
       },
       false, "RestrictedQtnPhaseGeneration4.txt is a symbolic link (to other.txt), where the run wrote a file"},
  };
  fs::create_directory_symlink(r.base, root.path() / "base");
  fs::create_directory_symlink(r.r1, root.path() / "r1");
  fs::create_directory_symlink(r.r2, root.path() / "r2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root.path() / "spoilt");
    fs::copy(c.base ? r.base : r.r2, root.path() / "spoilt", fs::copy_options::recursive);
    c.spoil(root.path() / "spoilt");
    write_text(work / "list.txt", c.list);
    const auto before = files_under(work);
    const auto ran = run_program("vexmoor", work, r.logs);
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << describe(ran);
    EXPECT_EQ(ran.err.find("filesystem error"), std::string::npos) << describe(ran);
    EXPECT_LT(ran.err.size(), 600u) << describe(ran);
    expect_same_files(files_under(work), before);
  }
}

// A listed run whose data set is not whole stops the merge naming the run and what is missing,
// before anything changes: the working folder (here one that holds a merged data set) and its seed
// files keep every byte. The run is a copy of r2 made incomplete as a run that ended early leaves
// it, or a real run whose window ended a generation early.
TEST(DirectoryMerge, AnIncompleteRunStopsNamingItAndWhatIsMissing) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir root("dirmerge_incomplete");
  fs::create_directory_symlink(r.base, root.path() / "base");
  fs::create_directory_symlink(r.r1, root.path() / "r1");
  const auto cut = [](const fs::path& file, std::size_t keep) {
    const auto text = lines(file);
    std::string out;
    for (std::size_t k = 0; k < keep && k < text.size(); ++k) out += text[k] + "\n";
    write_text(file, out);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;  // on a copy of r2
    std::string said;
  };
  const std::string run = "the run ../spoilt (merge list line 3) is not complete: ";
  const std::string counted = run + "its SimulatedData/NbOfIndivInEachGen.txt counts 160 individuals in generations 1..4, but ";
  const Case cases[] = {
      // What a run killed while it worked leaves, until the next run in its folder puts it back.
      {"a killed run's ledger", [](const fs::path& d) { write_text(d / "ContinuedFiles.vx-partial", "K 0 SimulatedData/Pedigree.txt\n"); },
       run + "it holds ../spoilt/ContinuedFiles.vx-partial, which a run or merge killed before its end leaves"},
      {"a killed merge's folder", [](const fs::path& d) { fs::create_directories(d / "MergeStaging.vx-partial/New"); },
       run + "it holds ../spoilt/MergeStaging.vx-partial"},
      // A run stopped before its end: its sizes count generations whose rows or files are not there.
      {"a pedigree without the last generation", [&](const fs::path& d) { cut(d / "SimulatedData/Pedigree.txt", 121); },
       counted + "../spoilt/SimulatedData/Pedigree.txt holds 120 individuals"},
      {"no files of the last generation",
       [](const fs::path& d) {
         for (std::int64_t c = 1; c <= kChrom; ++c)
           for (const auto& e : fs::directory_iterator(chromosome_file(c, "", d)))
             if (e.path().filename().string().find("Generation4.") != std::string::npos) fs::remove(e.path());
       },
       counted + "the file of generation 4 ../spoilt/Chromosomes/Chromosome1/"},
      {"an empty file of an early generation", [](const fs::path& d) { write_text(chromosome_file(2, "Chip1GenotypeGeneration1.txt", d), ""); },
       counted + "the file of generation 1 ../spoilt/Chromosomes/Chromosome2/Chip1GenotypeGeneration1.txt is empty"},
      {"an empty tracking file", [](const fs::path& d) { write_text(chromosome_file(3, "RecombinationTracking.txt", d), ""); },
       counted + "../spoilt/Chromosomes/Chromosome3/RecombinationTracking.txt is empty"},
  };
  const fs::path spoilt = root.path() / "spoilt", work = root.path() / "work";
  fs::copy(r.merged, work, fs::copy_options::recursive);
  write_text(work / "list.txt", "../base\n../r1\n../spoilt\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(spoilt);
    fs::copy(r.r2, spoilt, fs::copy_options::recursive);
    c.spoil(spoilt);
    relist(spoilt);
    expect_stop_leaving_folder(work, r.logs, c.said, true);
  }
  // A real run whose window ended at generation 3 of the 4 its settings and the merge's give:
  // merged, generation 4 would hold r1's 40 individuals only.
  fs::remove_all(spoilt);
  fs::copy(r.base, spoilt, fs::copy_options::recursive);
  write_text(spoilt / "Seed.txt", "-11\n");
  write_text(spoilt / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,3,3"}}));
  must_run(spoilt, r.logs);
  expect_stop_leaving_folder(work, r.logs,
                             "../spoilt (merge list line 3) is not complete: it holds generations 1..3, but the merged data "
                             "set has 4 (NumberGenerationsBurnIn + NumberGenerationsSelection), and generation 4 would "
                             "hold the other runs' individuals only; run it on to generation 4 (StartStopGeneration 4,4)",
                             true);
  // Run on to its end, it merges.
  write_text(spoilt / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,4,4"}}));
  must_run(spoilt, r.logs);
  must_run(work, r.logs);
  EXPECT_EQ(lines(work / "SimulatedData/NbOfIndivInEachGen.txt").size(), 5u);
  EXPECT_EQ(words(lines(work / "SimulatedData/NbOfIndivInEachGen.txt")[4])[1], "80");
}

// A run killed at points spread over its length (a copy of the base continued as r2 was): the
// merge that lists it either stops naming it, leaving the working folder and its seed files as
// they were, or, when the kill came after the run's end, merges it whole. The early kills find it
// in the middle of its work.
TEST(DirectoryMerge, ARunKilledAnywhereIsRefusedOrMergedWhole) {
  const Runs& r = runs();
  ASSERT_TRUE(r.merge2.result.ok()) << describe(r.merge2);
  const TempDir root("dirmerge_killed");
  fs::create_directory_symlink(r.base, root.path() / "base");
  fs::create_directory_symlink(r.r1, root.path() / "r1");
  const fs::path killed = root.path() / "killed", work = root.path() / "work", logs = root.path() / "logs";
  fs::create_directories(logs);
  fs::copy(r.merged, work, fs::copy_options::recursive);
  write_text(work / "list.txt", "../base\n../r1\n../killed\n");
  const auto layout = [&] {
    fs::remove_all(killed);
    fs::copy(r.base, killed, fs::copy_options::recursive);
    write_text(killed / "Seed.txt", "-11\n");
    write_text(killed / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,3,4"}}));
  };
  layout();
  const auto start = std::chrono::steady_clock::now();
  must_run(killed, logs);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  int refused = 0;
  for (const double share : {0.05, 0.15, 0.3, 0.5, 0.8}) {
    SCOPED_TRACE("killed after " + std::to_string(share) + " of a run");
    layout();
    {
      Started run("vexmoor", killed, logs);
      std::this_thread::sleep_for(seconds * share);
      run.kill_all();
      run.wait();
    }
    const auto before = files_under(work);
    const auto merged = run_program("vexmoor", work, logs);
    if (merged.result.exit_code == 0) {
      // The kill came after the end: the whole run merges.
      EXPECT_FALSE(fs::exists(killed / "ContinuedFiles.vx-partial"));
      EXPECT_EQ(words(lines(work / "SimulatedData/NbOfIndivInEachGen.txt").at(4))[1], "80");
      fs::remove_all(work);
      fs::copy(r.merged, work, fs::copy_options::recursive);
      write_text(work / "list.txt", "../base\n../r1\n../killed\n");
      continue;
    }
    ++refused;
    EXPECT_EQ(merged.result.signal, 0) << describe(merged);
    EXPECT_NE(merged.err.find("../killed (merge list line 3) "), std::string::npos) << describe(merged);
    expect_same_files(files_under(work), before);
  }
  EXPECT_GT(refused, 0) << "every kill came after the run's end";
}

using Edits = std::vector<std::pair<std::string, std::string>>;

// In `root`: a base run of generations 1 and 2, a run that continued a copy of it over generations
// 3..`last`, both with the specification that `with` makes of a window, and a folder "m" set to
// merge the two.
struct OneRun {
  fs::path base, run, m, logs;
};
OneRun baseandrun(const fs::path& root, const std::function<std::string(Edits)>& with, std::int64_t last) {
  OneRun o{root / "base", root / "run", root / "m", root / "logs"};
  fs::create_directories(o.logs);
  copy_example("basic", o.base);
  write_text(o.base / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,1,2"}}));
  must_run(o.base, o.logs);
  fs::copy(o.base, o.run, fs::copy_options::recursive);
  write_text(o.run / "Seed.txt", "-5\n");
  write_text(o.run / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,3," + std::to_string(last)}}));
  must_run(o.run, o.logs);
  fs::create_directories(o.m);
  write_text(o.m / "Seed.txt", "-3\n");
  write_text(o.m / "VexmoorSpec.txt", with({{"MergeTypes", "MergeTypes,Directories"},
                                            {"NumberOfMergeRuns", "NumberOfMergeRuns,1"},
                                            {"MergeFiles", "MergeFiles,list.txt"}}));
  write_text(o.m / "list.txt", "../base\n../run\n");
  return o;
}

// Under 256 open descriptors a merge of 60 generations of 10 chromosomes with 2 chips goes through
// and gives back the run merged with its base.
TEST(DirectoryMerge, SixtyGenerationsOfTenChromosomesMergeUnderTwoHundredFiftySixDescriptors) {
  const TempDir root("dirmerge_limit");
  const OneRun o = baseandrun(root.path(), [](Edits more) {
    more.insert(more.begin(), {{"NumberOfChromosomes", "NumberOfChromosomes,10"},
                               {"NumberOfSnpChips", "NumberOfSnpChips,2"},
                               {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,30,20"},
                               {"NumberGenerationsSelection", "NumberGenerationsSelection,0"},
                               {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,10"},
                               {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,2"},
                               {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,5"},
                               {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,60"}});
    return spec(more);
  }, 60);
  const fs::path logs = o.logs, run = o.run, m = o.m;
  vx::Redirect redirect{.stdout_path = logs / "stdout.txt", .stderr_path = logs / "stderr.txt"};
  const auto r = vx::run_process("/usr/bin/prlimit", {"--nofile=256", "--", (kBin / "vexmoor").string()}, m, redirect);
  ASSERT_TRUE(r.ok()) << r.describe() << bytes(logs / "stdout.txt") << bytes(logs / "stderr.txt");
  expect_same_files(files_under(m / "Chromosomes"), files_under(run / "Chromosomes"));
  EXPECT_EQ(bytes(m / "SimulatedData/PedigreeTbvTdvTpv.txt"), bytes(run / "SimulatedData/PedigreeTbvTdvTpv.txt"));
}

// With the recombination trait and full-sequence output on, the base with one run still gives
// that run's per-individual and per-generation files, those of the trait and the sequences too,
// rows of a whole genome of tens of millions of sites included.
TEST(DirectoryMerge, TheRecombinationTraitAndSequencesAreMergedLikeTheRest) {
  const TempDir root("dirmerge_settings");
  const OneRun o = baseandrun(root.path(), [](Edits more) {
    const auto settings = with_one_trait({{"RecombinationOnOff", "RecombinationOnOff,On"},
                                          {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,5"},
                                          {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On"}});
    more.insert(more.begin(), settings.begin(), settings.end());
    return spec(more);
  }, 4);
  const fs::path run = o.run, m = o.m;
  // A row of the sequence tables holds two bytes per site of the whole genome, so a genome of some
  // 33 million sites makes rows longer than the 64 MiB the shared line reader takes by default.
  // The last individual's genotype row is made that long here (by blanks after its codes, so that
  // it still holds a code per site of this genome): it must be copied like the others.
  {
    const fs::path seq = run / "SimulatedData/FullSequenceGenotype.txt";
    std::string text = bytes(seq);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    const std::string pad(std::size_t{68} << 20, ' ');
    text.insert(text.size() - 1, pad);
    write_text(seq, text);
    relist(run);
  }
  must_run(m, o.logs);
  expect_same_files(files_under(m / "Chromosomes"), files_under(run / "Chromosomes"));
  for (const char* name : {"PedigreeTbvRecombination.txt", "RecombinationQtnIndivGenotypes.txt", "FullSequenceGenotype.txt",
                           "FullSequencePhase.txt", "PedigreeTbvTdvTpv.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(run / "SimulatedData" / name));
    EXPECT_EQ(bytes(m / "SimulatedData" / name), bytes(run / "SimulatedData" / name));
  }
  // The base stopped before the last generation of its specification and wrote the map of the
  // sequence tables' sites whole all the same, as every window does; the merged tables hold every
  // generation, and the map is there: per chromosome, each included site's index and map position
  // from the chromosome's own map, as the run that reached the last generation wrote it.
  const fs::path map = "SimulatedData/FullSequencePhysicalMapIncluded.txt";
  EXPECT_EQ(bytes(o.base / map), bytes(run / map));
  const auto got = lines(m / map);
  std::size_t row = 0;
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    const auto sites = lines(chromosome_file(c, "PhysicalMapIncluded.txt", o.base));
    ASSERT_EQ(std::stoll(words(lines(chromosome_file(c, "SegSitesIncluded.txt", o.base))[0])[0]),
              static_cast<std::int64_t>(sites.size()));
    for (const auto& site : sites) {
      ASSERT_LT(row, got.size());
      const auto w = words(got[row++]), want = words(site);
      ASSERT_EQ(w.size(), 3u);
      EXPECT_EQ(w[0], std::to_string(c));
      EXPECT_EQ(w[1], want[0]);
      EXPECT_NEAR(std::stod(w[2]), std::stod(want[2]), 5e-11);
    }
  }
  EXPECT_EQ(row, got.size());
  EXPECT_EQ(bytes(m / map), bytes(run / map));
  // The files of the recombination trait and of the sequence, each cut inside its last row (a
  // binary file inside its last record): the merge stops naming the run, the file and the line or
  // record, and the merged data set stays as it was.
  const std::pair<std::string, std::string> cuts[] = {
      {"SimulatedData/PedigreeTbvRecombination.txt", ", line 161: the row holds "},
      {"SimulatedData/RecombinationQtnIndivGenotypes.txt", ", line 160: the row holds "},
      {"Chromosomes/Chromosome1/RecombinationQtnPhaseGeneration4.txt", ", line 80: the row holds "},
      {"SimulatedData/FullSequencePhase.txt", ", line 321: the row holds "},
      {"Chromosomes/Chromosome2/SequenceGenotypeGeneration4.bin", ": the file ends inside record 40"},
      {"Chromosomes/Chromosome1/SequencePhaseGeneration3.bin", ": the file ends inside record 80"},
  };
  for (const auto& [rel, said] : cuts) {
    SCOPED_TRACE(rel);
    const std::string whole = bytes(run / rel);
    const auto text = lines(run / rel);
    const std::size_t cut = rel.ends_with(".bin") ? 8 : (text.back().size() + 1) / 2 + 1;
    fs::resize_file(run / rel, whole.size() - cut);
    relist(run);
    const auto before = files_under(m);
    const auto ran = run_program("vexmoor", m, o.logs);
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    EXPECT_NE(ran.err.find("../run/" + rel + said), std::string::npos) << describe(ran).substr(0, 3000);
    EXPECT_NE(ran.err.find("the run ../run (merge list line 2)"), std::string::npos) << describe(ran).substr(0, 3000);
    expect_same_files(files_under(m), before);
    write_text(run / rel, whole);
    relist(run);
  }
}

// With gene editing on (and a gene drive), a data set merged from a base and one run that continued
// it is that run again, the state a continuing run reads back included: the rows of "FixedQtn.txt"
// of every generation and the drive marks. A run continuing it must then give what continuing the
// run itself gives, with the same seed.
TEST(DirectoryMerge, TheBaseWithOneRunContinuesLikeThatRunWithEditingOrDrive) {
  const Edits editing = with_one_trait({{"GeneEditingOnOff", "GeneEditingOnOff,On"},
                                        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
                                        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,2"}});
  const struct {
    const char* name;
    bool drive;
    std::vector<std::string> files;  // under SimulatedData/
  } cases[] = {
      {"gene editing", false, {"FixedQtn.txt", "UnrestrictedQtnIndivGenotypes.txt", "PedigreeTbvTdvTpv.txt"}},
      {"gene drive",
       true,
       {"FixedQtn.txt", "GeneDriveQtnPresence.txt", "UnrestrictedQtnIndivGenotypes.txt", "PedigreeTbvTdvTpv.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir root("dirmerge_editing");
    const auto with = [&](Edits more) {
      more.insert(more.begin(), editing.begin(), editing.end());
      if (c.drive) more.push_back({"GeneDriveOnOff", "GeneDriveOnOff,On"});
      return spec(more);
    };
    const OneRun o = baseandrun(root.path(), with, 4);
    must_run(o.m, o.logs);
    for (const std::string& f : c.files) {
      SCOPED_TRACE(f);
      const fs::path rel = fs::path("SimulatedData") / f;
      ASSERT_TRUE(fs::exists(o.run / rel));
      EXPECT_EQ(bytes(o.m / rel), bytes(o.run / rel));
    }
    if (c.drive) {
      // With a second run, every run's marks stand under the merged ids of their individuals, the
      // base's individuals' (which both runs may mark as edited parents) once.
      const fs::path run2 = root.path() / "run2", m2 = root.path() / "m2";
      fs::copy(o.base, run2, fs::copy_options::recursive);
      write_text(run2 / "Seed.txt", "-7\n");
      write_text(run2 / "VexmoorSpec.txt", with({{"StartStopGeneration", "StartStopGeneration,3,4"}}));
      must_run(run2, o.logs);
      fs::create_directories(m2);
      write_text(m2 / "Seed.txt", "-3\n");
      write_text(m2 / "VexmoorSpec.txt", with({{"MergeTypes", "MergeTypes,Directories"},
                                               {"NumberOfMergeRuns", "NumberOfMergeRuns,2"},
                                               {"MergeFiles", "MergeFiles,list.txt"}}));
      write_text(m2 / "list.txt", "../base\n../run\n../run2\n");
      must_run(m2, o.logs);
      const fs::path report = "SimulatedData/GeneDriveQtnPresence.txt";
      std::vector<std::pair<std::int64_t, std::string>> records;
      std::set<std::string> seen;
      for (const auto& [dir, name] : {std::pair{o.run, std::string("r1")}, std::pair{run2, std::string("r2")}}) {
        const auto source = lines(dir / report);
        for (std::size_t l = 1; l < source.size(); ++l) {
          const std::int64_t id = newid(name, std::stoll(words(source[l])[0]));
          if (seen.insert(i10(id) + rest(source[l], 10)).second) records.emplace_back(id, i10(id) + rest(source[l], 10));
        }
      }
      std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::string> want = {lines(o.run / report).at(0)};
      for (const auto& r : records) want.push_back(r.second);
      EXPECT_GT(records.back().first, newid("r1", kGens * kSize)) << "the second run's individuals carry no marks";
      EXPECT_EQ(lines(m2 / report), want);
    }
    // Generation 5 from the run and from the merged data set, with one seed.
    std::map<std::string, fs::path> cont;
    for (const auto& [name, from] : {std::pair{std::string("run"), o.run}, std::pair{std::string("merged"), o.m}}) {
      const fs::path dir = root.path() / ("cont-" + name);
      fs::copy(from, dir, fs::copy_options::recursive);
      write_text(dir / "Seed.txt", "-9\n");
      write_text(dir / "VexmoorSpec.txt",
                 with({{"NumberGenerationsSelection", "NumberGenerationsSelection,3"},
                       {"StartStopGeneration", "StartStopGeneration,5,5"}}));
      must_run(dir, o.logs);
      cont[name] = dir;
    }
    for (const std::string& f : c.files) {
      SCOPED_TRACE("continued: " + f);
      const fs::path rel = fs::path("SimulatedData") / f;
      EXPECT_EQ(bytes(cont["merged"] / rel), bytes(cont["run"] / rel));
    }
  }
}

}  // namespace
