// Whole runs with gene editing and gene drive, checked against what their own tables imply: the gain
// tables recomputed from the effect table and the candidates' frequency files, the edited sires
// and their edits recomputed from the true values, genders and genotype files, the edited alleles
// in every gamete of an edited parent, the frequency change the edits predict, the carriers of the
// drive recomputed from the pedigree and the edit reports, and the presence report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/run/spec_fixture.hpp"
#include "tests/support/relist.hpp"
#include "tests/support/runprogram.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::bytes;
using vxtest::Edit;
using vxtest::edited;
using vxtest::lines;
using vxtest::TempDir;
using vxtest::words;

constexpr std::int64_t kBurnin = 2;
constexpr std::int64_t kSelection = 3;
constexpr std::int64_t kSize = 200;
constexpr std::int64_t kSires = 10;
constexpr std::int64_t kChromosomes = 2;
constexpr std::int64_t kQtnPerChromosome = 20;
constexpr std::int64_t kQtn = kChromosomes * kQtnPerChromosome;
constexpr std::int64_t kEdited = 5;
constexpr std::int64_t kEdits = 3;

using vxtest::RunResult;

RunResult run_program(const fs::path& dir) { return vxtest::run_built(dir, "vexmoor_cyclefolders"); }

// The gene-editing example made small: 2 burn-in and 3 selection generations of 200 animals (10
// sires, 50 dams) on 2 chromosomes of 20 QTN; 5 sires edited, 3 edits each.
std::string small_spec(std::vector<Edit> more = {}) {
  std::vector<Edit> edits = {
      {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn," + std::to_string(kBurnin)},
      {"NumberGenerationsSelection", "NumberGenerationsSelection," + std::to_string(kSelection)},
      {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant," + std::to_string(kSize)},
      {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant," + std::to_string(kSires)},
      {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,50"},
      {"StartStopGeneration", "StartStopGeneration,1," + std::to_string(kBurnin + kSelection)},
      {"NumberOfChromosomes", "NumberOfChromosomes," + std::to_string(kChromosomes)},
      {"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Specified,1.0"},
      {"numberofhaplotypes", "numberofhaplotypes,400"},
      {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,100"},
      {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"},
      {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals," + std::to_string(kEdited)},
      {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual," + std::to_string(kEdits)},
  };
  edits.insert(edits.end(), more.begin(), more.end());
  return edited(bytes(fs::path(VX_SOURCE_DIR) / "examples/gene-editing/VexmoorSpec.txt"), edits);
}

// QTN j may be edited when j % 3 != 0.
std::string userlist() {
  std::string s;
  for (std::int64_t j = 1; j <= kQtn; ++j) s += j % 3 == 0 ? "0\n" : "1\n";
  return s;
}
bool allowed(std::int64_t j) { return j % 3 != 0; }

struct Finished {
  explicit Finished(const std::string& spec, const std::string& seed = "-1") : dir("edit") {
    dir.write("VexmoorSpec.txt", spec);
    dir.write("Seed.txt", seed + "\n");
    dir.write("UserSelectedQtnToBeEdited.txt", userlist());
    result = run_program(dir.path());
  }
  TempDir dir;
  RunResult result;
};

fs::path chromfile(const fs::path& dir, std::int64_t c, const std::string& name, std::int64_t g) {
  return dir / ("Chromosomes/Chromosome" + std::to_string(c)) / (name + std::to_string(g) + ".txt");
}
fs::path cyclefile(const fs::path& dir, std::int64_t s, const std::string& name) {
  return dir / ("Selection/SelectionFolder" + std::to_string(s)) / name;
}

// What the run's files say, by id and global QTN id (index 0 unused).
struct Tables {
  std::vector<double> effect;                  // [j]
  std::vector<std::int64_t> gen, sire, dam, gender;
  std::vector<double> tbv;
  std::map<std::int64_t, std::vector<std::int64_t>> genotype;  // id -> [j], its generation's file
  std::map<std::int64_t, std::vector<double>> freq;             // generation -> [j]

  explicit Tables(const fs::path& dir) {
    effect.assign(kQtn + 1, 0.0);
    const auto e = lines(dir / "SimulatedData/UnrestrictedQtnAdditEffects.txt");
    for (std::int64_t j = 1; j <= kQtn; ++j) effect[static_cast<std::size_t>(j)] = std::stod(words(e[static_cast<std::size_t>(j)])[3]);
    const auto t = lines(dir / "SimulatedData/PedigreeTbvTdvTpv.txt");
    const auto gd = lines(dir / "SimulatedData/Gender.txt");
    const std::size_t n = t.size() - 1;
    gen = sire = dam = gender = std::vector<std::int64_t>(n + 1, 0);
    tbv.assign(n + 1, 0.0);
    for (std::size_t id = 1; id <= n; ++id) {
      const auto w = words(t[id]);
      gen[id] = std::stoll(w[0]);
      sire[id] = std::stoll(w[2]);
      dam[id] = std::stoll(w[3]);
      tbv[id] = std::stod(w[4]);
      gender[id] = std::stoll(words(gd[id])[2]);
    }
    for (std::int64_t g = 1; g <= kBurnin + kSelection; ++g) {
      auto& f = freq[g];
      f.assign(kQtn + 1, 0.0);
      for (std::int64_t c = 1; c <= kChromosomes; ++c) {
        const auto fl = lines(chromfile(dir, c, "UnrestrictedQtnAlleleFreqGeneration", g));
        for (std::int64_t l = 0; l < kQtnPerChromosome; ++l)
          f[static_cast<std::size_t>((c - 1) * kQtnPerChromosome + l + 1)] = std::stod(words(fl[static_cast<std::size_t>(l)])[2]);
        for (const auto& row : lines(chromfile(dir, c, "UnrestrictedQtnGenotypeGeneration", g))) {
          const auto w = words(row);
          auto& gt = genotype[std::stoll(w[0])];
          gt.resize(kQtn + 1, 0);
          for (std::int64_t l = 0; l < kQtnPerChromosome; ++l)
            gt[static_cast<std::size_t>((c - 1) * kQtnPerChromosome + l + 1)] = std::stoll(w[static_cast<std::size_t>(l + 1)]);
        }
      }
    }
  }
  std::int64_t fav(std::int64_t j) const { return effect[static_cast<std::size_t>(j)] > 0.0 ? 1 : 0; }
  std::vector<std::int64_t> ofgeneration(std::int64_t g) const {
    std::vector<std::int64_t> ids;
    for (std::size_t id = 1; id < gen.size(); ++id)
      if (gen[id] == g) ids.push_back(static_cast<std::int64_t>(id));
    return ids;
  }
};

// One record of an edit report: individual, QTN, genotype before, aimed genotype.
using EditRecord = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
std::vector<EditRecord> editreport(const fs::path& dir, std::int64_t s) {
  const auto l = lines(cyclefile(dir, s, "GeneEditingInformation.txt"));
  EXPECT_EQ(l.at(0), "    IdOfGenEditIndiv         GlobalQtnId   ObservedQtnGenotype   AimedQtnGenotype");
  std::vector<EditRecord> r;
  for (std::size_t k = 1; k < l.size(); ++k) {
    EXPECT_EQ(l[k].size(), 70u);
    const auto w = words(l[k]);
    r.emplace_back(std::stoll(w[0]), std::stoll(w[1]), std::stoll(w[2]), std::stoll(w[3]));
  }
  return r;
}

TEST(EditingRuns, GainTablesChoiceAndEditedGametesFollowTheTables) {
  const Finished run(small_spec(), "-7");
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  const fs::path& dir = run.dir.path();
  const Tables t(dir);
  ASSERT_EQ(t.gen.size(), static_cast<std::size_t>((kBurnin + kSelection) * kSize + 1));
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    const std::int64_t g = kBurnin + s;
    SCOPED_TRACE("generation " + std::to_string(g));
    const auto& p = t.freq.at(g - 1);
    // The table in QTN order: favourable allele, its frequency, gain and new frequency recomputed.
    const auto table = lines(cyclefile(dir, s, "QtnGeneticGainAlleleFreqGener" + std::to_string(g) + ".txt"));
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kQtn + 1));
    std::vector<double> benefit(kQtn + 1);
    for (std::int64_t j = 1; j <= kQtn; ++j) {
      const auto w = words(table[static_cast<std::size_t>(j)]);
      const double a = t.effect[static_cast<std::size_t>(j)];
      const double pf = a > 0.0 ? p[static_cast<std::size_t>(j)] : 1.0 - p[static_cast<std::size_t>(j)];
      EXPECT_EQ(std::stoll(w[0]), j);
      EXPECT_EQ(std::stoll(w[3]), t.fav(j));
      EXPECT_NEAR(std::stod(w[4]), pf, 1e-9);
      EXPECT_NEAR(std::stod(w[5]), a * kEdited * (1.0 - pf) / kSires, 1e-9) << "QTN " << j;
      EXPECT_NEAR(std::stod(w[6]), pf + kEdited * (1.0 - pf) / (2.0 * kSires), 1e-9);
      benefit[static_cast<std::size_t>(j)] = std::fabs(a) * (1.0 - pf);
    }
    // The sorted table: every QTN once, by benefit descending, equal benefits by id.
    const auto sorted = lines(cyclefile(dir, s, "UnrestrictedQtnSortedForGeneEditingGener" + std::to_string(g) + ".txt"));
    ASSERT_EQ(sorted.size(), static_cast<std::size_t>(kQtn + 1));
    std::vector<std::int64_t> order;
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      const auto w = words(sorted[k]);
      EXPECT_EQ(std::stoll(w[0]), static_cast<std::int64_t>(k));
      EXPECT_EQ(std::stoll(w[5]), 0);
      order.push_back(std::stoll(w[1]));
      EXPECT_EQ(w[6], words(table[static_cast<std::size_t>(order.back())])[5]);
    }
    std::vector<std::int64_t> want(kQtn);
    for (std::int64_t j = 1; j <= kQtn; ++j) want[static_cast<std::size_t>(j - 1)] = j;
    std::stable_sort(want.begin(), want.end(), [&](std::int64_t x, std::int64_t y) {
      return benefit[static_cast<std::size_t>(x)] > benefit[static_cast<std::size_t>(y)];
    });
    EXPECT_EQ(order, want);

    // The edited individuals: the best males of g-1 by true breeding value, in that order; each
    // gets the first 3 QTN in the sorted order that it may and does not yet carry homozygous.
    std::vector<std::int64_t> males;
    for (const std::int64_t id : t.ofgeneration(g - 1))
      if (t.gender[static_cast<std::size_t>(id)] == 1) males.push_back(id);
    std::stable_sort(males.begin(), males.end(), [&](std::int64_t x, std::int64_t y) {
      return t.tbv[static_cast<std::size_t>(x)] > t.tbv[static_cast<std::size_t>(y)];
    });
    std::vector<EditRecord> expected;
    for (std::int64_t k = 0; k < kEdited; ++k) {
      const std::int64_t id = males[static_cast<std::size_t>(k)];
      std::int64_t m = 0;
      for (const std::int64_t j : order) {
        const std::int64_t x = t.genotype.at(id)[static_cast<std::size_t>(j)];
        if (m == kEdits || !allowed(j) || x == 2 * t.fav(j)) continue;
        expected.emplace_back(id, j, x, 2 * t.fav(j));
        ++m;
      }
    }
    const auto report = editreport(dir, s);
    EXPECT_EQ(report, expected);

    // Every gamete of an edited sire carries the aimed allele at each of its edited QTN
    // (haplotype 1 of its offspring in g's phase files), while its own files keep the genotype it
    // was born with (the report's, which is not the aimed one).
    std::map<std::int64_t, std::vector<std::int64_t>> editsof;
    for (const auto& [id, j, x, aim] : report) editsof[id].push_back(j);
    std::int64_t checked = 0;
    for (std::int64_t c = 1; c <= kChromosomes; ++c) {
      const auto phase = lines(chromfile(dir, c, "UnrestrictedQtnPhaseGeneration", g));
      ASSERT_EQ(phase.size(), static_cast<std::size_t>(2 * kSize));
      for (std::size_t r = 0; r < phase.size(); r += 2) {
        const auto w = words(phase[r]);
        const std::int64_t o = std::stoll(w[0]);
        const auto e = editsof.find(t.sire[static_cast<std::size_t>(o)]);
        if (e == editsof.end()) continue;
        for (const std::int64_t j : e->second) {
          if ((j - 1) / kQtnPerChromosome + 1 != c) continue;
          EXPECT_EQ(std::stoll(w[static_cast<std::size_t>(j - (c - 1) * kQtnPerChromosome)]), t.fav(j))
              << "offspring " << o << " QTN " << j;
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, kEdited * 10);
  }
}

// Without drive the edits raise the favourable allele's count in g as the transmission
// probabilities say: 1 from an edited parent, half its favourable count from any other one. Pooled
// over the edited QTN of every generation and three seeds, the standardised difference stays
// within 4.
TEST(EditingRuns, EditsRaiseTheFrequencyAsTransmissionPredicts) {
  double diff = 0.0, var = 0.0, lift = 0.0;
  for (const char* seed : {"-1", "-2", "-3"}) {
    const Finished run(small_spec({{"GeneDriveOnOff", "GeneDriveOnOff,Off"}}), seed);
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    const Tables t(run.dir.path());
    for (std::int64_t s = 1; s <= kSelection; ++s) {
      const std::int64_t g = kBurnin + s;
      std::set<std::pair<std::int64_t, std::int64_t>> edits;
      std::set<std::int64_t> qtn;
      for (const auto& [id, j, x, aim] : editreport(run.dir.path(), s)) {
        edits.insert({id, j});
        qtn.insert(j);
      }
      for (const std::int64_t j : qtn) {
        const auto favcount = [&](std::int64_t id) {
          const std::int64_t x = t.genotype.at(id)[static_cast<std::size_t>(j)];
          return t.fav(j) == 1 ? x : 2 - x;
        };
        double observed = 0.0, expected = 0.0, unedited = 0.0;
        for (const std::int64_t o : t.ofgeneration(g)) {
          observed += static_cast<double>(favcount(o));
          for (const std::int64_t parent : {t.sire[static_cast<std::size_t>(o)], t.dam[static_cast<std::size_t>(o)]}) {
            const double plain = static_cast<double>(favcount(parent)) / 2.0;
            const double q = edits.count({parent, j}) != 0 ? 1.0 : plain;
            expected += q;
            unedited += plain;
            var += q * (1.0 - q);
          }
        }
        diff += observed - expected;
        lift += expected - unedited;
      }
    }
  }
  ASSERT_GT(var, 0.0);
  EXPECT_LT(std::fabs(diff) / std::sqrt(var), 4.0) << "difference " << diff << ", variance " << var;
  // The edits matter: the prediction without them is far off.
  EXPECT_GT(lift, 8.0 * std::sqrt(var));
}

// The carriers of the drive at each QTN, recomputed: an edited parent from its cycle on, and every
// offspring of a carrier. Every carrier born in the selection generations is homozygous for the
// drive allele in its generation's files; the presence report lists exactly the carriers, both
// haplotypes each.
void expect_drive(const fs::path& dir, const Tables& t) {
  const std::size_t n = t.gen.size();
  std::vector<std::set<std::int64_t>> carries(n);
  std::int64_t mixed = 0;
  double mendelian = 0.0, mixedcount = 0.0;
  for (std::int64_t g = kBurnin + 1; g <= kBurnin + kSelection; ++g) {
    for (const auto& [id, j, x, aim] : editreport(dir, g - kBurnin)) carries[static_cast<std::size_t>(id)].insert(j);
    for (const std::int64_t o : t.ofgeneration(g)) {
      const auto& s = carries[static_cast<std::size_t>(t.sire[static_cast<std::size_t>(o)])];
      const auto& d = carries[static_cast<std::size_t>(t.dam[static_cast<std::size_t>(o)])];
      auto& mine = carries[static_cast<std::size_t>(o)];
      mine.insert(s.begin(), s.end());
      mine.insert(d.begin(), d.end());
      for (const std::int64_t j : mine) {
        const std::int64_t x = t.genotype.at(o)[static_cast<std::size_t>(j)];
        EXPECT_EQ(x, 2 * t.fav(j)) << "carrier " << o << " at QTN " << j;
        if ((s.count(j) != 0) != (d.count(j) != 0)) {
          // A carrier parent passes the drive allele; the other parent by Mendel half its count.
          const std::int64_t other = s.count(j) != 0 ? t.dam[static_cast<std::size_t>(o)] : t.sire[static_cast<std::size_t>(o)];
          const std::int64_t ox = t.genotype.at(other)[static_cast<std::size_t>(j)];
          mendelian += 1.0 + static_cast<double>(t.fav(j) == 1 ? ox : 2 - ox) / 2.0;
          mixedcount += static_cast<double>(t.fav(j) == 1 ? x : 2 - x);
          ++mixed;
        }
      }
    }
  }
  ASSERT_GT(mixed, 0);
  EXPECT_EQ(mixedcount / (2.0 * static_cast<double>(mixed)), 1.0)
      << "drive-allele frequency among offspring of carrier x non-carrier matings; Mendel expects "
      << mendelian / (2.0 * static_cast<double>(mixed));
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> want, got;
  for (std::size_t id = 1; id < n; ++id)
    for (const std::int64_t j : carries[id])
      for (const std::int64_t h : {1, 2}) want.insert({static_cast<std::int64_t>(id), j, h});
  const auto report = lines(dir / "SimulatedData/GeneDriveQtnPresence.txt");
  EXPECT_EQ(report.at(0), "        IndividualID        QtnWithGeneDrive        PhaseWithGeneDrive");
  std::int64_t lastid = 0;
  for (std::size_t k = 1; k < report.size(); ++k) {
    const auto w = words(report[k]);
    const std::int64_t id = std::stoll(w[0]), j = std::stoll(w[3]);
    EXPECT_GE(id, lastid);
    lastid = id;
    EXPECT_EQ(std::stoll(w[1]), std::stoll(words(lines(dir / "SimulatedData/UnrestrictedQtnAdditEffects.txt")[static_cast<std::size_t>(j)])[2]));
    got.insert({id, j, std::stoll(w[2])});
  }
  EXPECT_EQ(report.size() - 1, got.size());
  EXPECT_EQ(got, want);
}

TEST(DriveRuns, CarriersAreHomozygousAndReportedAndDrawsAreThoseWithoutDrive) {
  const Finished on(small_spec(), "-21");
  ASSERT_EQ(on.result.status, 0) << on.result.out << on.result.err;
  expect_drive(on.dir.path(), Tables(on.dir.path()));
  // Edits and homing draw nothing: the crossovers are those of the same run without drive.
  const Finished off(small_spec({{"GeneDriveOnOff", "GeneDriveOnOff,Off"}}), "-21");
  ASSERT_EQ(off.result.status, 0) << off.result.out << off.result.err;
  EXPECT_FALSE(fs::exists(off.dir.path() / "SimulatedData/GeneDriveQtnPresence.txt"));
  for (std::int64_t c = 1; c <= kChromosomes; ++c) {
    const std::string f = "Chromosomes/Chromosome" + std::to_string(c) + "/RecombinationTracking.txt";
    EXPECT_EQ(bytes(on.dir.path() / f), bytes(off.dir.path() / f)) << f;
  }
  EXPECT_EQ(bytes(on.dir.path() / "SimulatedData/RecombinationCount.txt"),
            bytes(off.dir.path() / "SimulatedData/RecombinationCount.txt"));
}

// Every file of `a`'s folders has the same bytes in `b`; the pedigree, whose rows name the run's
// directory, is left out.
void expect_same_files(const fs::path& a, const fs::path& b, std::initializer_list<const char*> folders) {
  std::size_t compared = 0;
  for (const char* folder : folders) {
    for (const auto& e : fs::recursive_directory_iterator(a / folder)) {
      if (!e.is_regular_file() || e.path().filename() == "Pedigree.txt") continue;
      const fs::path rel = fs::relative(e.path(), a);
      EXPECT_EQ(bytes(e.path()), bytes(b / rel)) << rel;
      ++compared;
    }
  }
  EXPECT_GT(compared, 20u);
}

// The same seed gives the same bytes in every file of the run's folders, edits and marks included;
// the pedigree differs only in the run directory each row names.
TEST(DriveRuns, SameSeedSameBytes) {
  const Finished a(small_spec(), "-17"), b(small_spec(), "-17");
  ASSERT_EQ(a.result.status, 0) << a.result.out << a.result.err;
  ASSERT_EQ(b.result.status, 0) << b.result.out << b.result.err;
  expect_same_files(a.dir.path(), b.dir.path(), {"SimulatedData", "Selection", "Chromosomes"});
}

TEST(DriveRuns, DriveWithoutEditingReportsNoCarrier) {
  const Finished run(small_spec({{"GeneEditingOnOff", "GeneEditingOnOff,Off"}}), "-3");
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_EQ(lines(run.dir.path() / "SimulatedData/GeneDriveQtnPresence.txt"),
            std::vector<std::string>{"        IndividualID        QtnWithGeneDrive        PhaseWithGeneDrive"});
  EXPECT_TRUE(fs::exists(run.dir.path() / "SimulatedData/UnrestrictedQtnSortedForGeneEditing.txt"));
}

// Editing on with no individual to edit is a plan like any other: every cycle writes its gain tables
// and an edit report of its header alone, nothing is marked, and the run's data are those of a run
// with editing off.
TEST(EditingRuns, NoIndividualToEditLeavesTheDataOfARunWithoutEditing) {
  const Finished none(small_spec({{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,0"},
                                  {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,0"}}),
                      "-23");
  const Finished off(small_spec({{"GeneEditingOnOff", "GeneEditingOnOff,Off"}}), "-23");
  ASSERT_EQ(none.result.status, 0) << none.result.out << none.result.err;
  ASSERT_EQ(off.result.status, 0) << off.result.out << off.result.err;
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    EXPECT_TRUE(editreport(none.dir.path(), s).empty()) << "cycle " << s;
    const std::string g = std::to_string(kBurnin + s);
    const auto table = lines(cyclefile(none.dir.path(), s, "QtnGeneticGainAlleleFreqGener" + g + ".txt"));
    EXPECT_EQ(table.size(), static_cast<std::size_t>(kQtn + 1)) << "cycle " << s;
  }
  EXPECT_EQ(lines(none.dir.path() / "SimulatedData/GeneDriveQtnPresence.txt"),
            std::vector<std::string>{"        IndividualID        QtnWithGeneDrive        PhaseWithGeneDrive"});
  expect_same_files(off.dir.path(), none.dir.path(), {"SimulatedData", "Chromosomes"});
}

// A window that starts inside the selection phase reads the marks of the generations before it
// back from the report of the run before it.
TEST(DriveRuns, AContinuedWindowKeepsHomingTheOffspringOfEarlierCarriers) {
  const std::int64_t last = kBurnin + kSelection;
  TempDir dir("split");
  dir.write("Seed.txt", "-9\n");
  dir.write("UserSelectedQtnToBeEdited.txt", userlist());
  for (const auto& [first, stop] : {std::pair{std::int64_t{1}, kBurnin + 1}, std::pair{kBurnin + 2, last}}) {
    dir.write("VexmoorSpec.txt",
              small_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                          {"StartStopGeneration",
                           "StartStopGeneration," + std::to_string(first) + "," + std::to_string(stop)}}));
    const auto r = run_program(dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The carriers made before the window (generation 3) are homed in the window's offspring and
  // listed in its report.
  expect_drive(dir.path(), Tables(dir.path()));
}

// A split run cannot be held against the run of the whole window byte for byte: a run draws the
// genders of every generation of its window before its founders, so a first window that ends
// earlier already gives other founders, and a continued run starts its stream from the seed file
// that the run before it rewrote, not from where that run's stream stood. What must hold is that a
// continued window is a function of the folder and seed it starts from (marks read back included),
// that it leaves the generations before it as they were, and that its draws are those of the same
// split run without drive.
TEST(DriveRuns, AContinuedWindowIsReproducibleAndLeavesTheGenerationsBeforeIt) {
  const std::int64_t last = kBurnin + kSelection;
  const auto window = [](std::int64_t first, std::int64_t stop, const char* drive) {
    return small_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                       {"StartStopGeneration", "StartStopGeneration," + std::to_string(first) + "," + std::to_string(stop)},
                       {"GeneDriveOnOff", std::string("GeneDriveOnOff,") + drive}});
  };
  const auto files = [](const fs::path& dir) {
    std::map<std::string, std::string> f;
    for (const char* folder : {"SimulatedData", "Selection", "Chromosomes"})
      for (const auto& e : fs::recursive_directory_iterator(dir / folder))
        if (e.is_regular_file() && e.path().filename() != "Pedigree.txt")
          f[fs::relative(e.path(), dir).string()] = bytes(e.path());
    return f;
  };
  std::map<std::string, std::map<std::string, std::string>> after;  // run -> file -> bytes
  std::map<std::string, std::string> before;                        // the first window's files
  for (const char* drive : {"On", "Off"}) {
    TempDir first("split");
    first.write("Seed.txt", "-9\n");
    first.write("UserSelectedQtnToBeEdited.txt", userlist());
    first.write("VexmoorSpec.txt", window(1, kBurnin + 1, drive));
    const auto r = run_program(first.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (std::string(drive) == "On") before = files(first.path());
    for (const char* copy : {"a", "b"}) {
      if (std::string(drive) == "Off" && std::string(copy) == "b") continue;
      TempDir second("continued");
      fs::copy(first.path(), second.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      second.write("VexmoorSpec.txt", window(kBurnin + 2, last, drive));
      const auto r2 = run_program(second.path());
      ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
      if (std::string(drive) == "On" && std::string(copy) == "a") expect_drive(second.path(), Tables(second.path()));
      after[std::string(drive) + copy] = files(second.path());
    }
  }
  // The same folder and seed give the same bytes, the marks read back from the report included.
  EXPECT_EQ(after["Ona"], after["Onb"]);
  ASSERT_TRUE(after["Ona"].contains("SimulatedData/GeneDriveQtnPresence.txt"));
  // The continued run leaves every file of the generations before its window as it was.
  std::size_t kept = 0;
  for (const auto& [name, text] : before) {
    for (std::int64_t g = 1; g <= kBurnin + 1; ++g)
      if (name.ends_with("Generation" + std::to_string(g) + ".txt")) {
        EXPECT_EQ(after["Ona"][name], text) << name;
        ++kept;
      }
  }
  EXPECT_GT(kept, 10u);
  // Edits and homing draw nothing, also in the continued window.
  for (std::int64_t c = 1; c <= kChromosomes; ++c) {
    const std::string f = "Chromosomes/Chromosome" + std::to_string(c) + "/RecombinationTracking.txt";
    EXPECT_EQ(after["Ona"][f], after["Offa"][f]) << f;
  }
  EXPECT_EQ(after["Ona"]["SimulatedData/RecombinationCount.txt"], after["Offa"]["SimulatedData/RecombinationCount.txt"]);
  EXPECT_EQ(after["Ona"]["SimulatedData/Gender.txt"], after["Offa"]["SimulatedData/Gender.txt"]);
}

// De-novo mutation QTN are ranked, may be edited and carry drive marks like any other QTN: the run
// goes through (under the sanitizers, without touching memory outside a table), and every QTN id it
// reports lies within the run's QTN.
TEST(DriveRuns, DeNovoQtnAreRankedEditedAndMarked) {
  const Finished run(small_spec({{"numberofmutationsperchr", "numberofmutationsperchr,3"},
                                 {"mutationalvarianceproportion", "mutationalvarianceproportion,0.1"},
                                 {"PerformGEOnUserQtnSelectionYesNo", "PerformGEOnUserQtnSelectionYesNo,No"}}),
                     "-5");
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  const fs::path& dir = run.dir.path();
  const auto ranking = lines(dir / "SimulatedData/UnrestrictedQtnSortedForGeneEditing.txt");
  const auto ntotqtn = static_cast<std::int64_t>(ranking.size()) - 1;
  EXPECT_GT(ntotqtn, kQtn);
  std::set<std::int64_t> ranked;
  for (std::size_t k = 1; k < ranking.size(); ++k) ranked.insert(std::stoll(words(ranking[k])[1]));
  EXPECT_EQ(static_cast<std::int64_t>(ranked.size()), ntotqtn);
  std::int64_t above = 0;
  for (std::int64_t s = 1; s <= kSelection; ++s)
    for (const auto& [id, j, x, aim] : editreport(dir, s)) {
      EXPECT_TRUE(j >= 1 && j <= ntotqtn) << j;
      above += j > kQtn ? 1 : 0;
    }
  const auto report = lines(dir / "SimulatedData/GeneDriveQtnPresence.txt");
  EXPECT_GT(report.size(), 1u);
  for (std::size_t k = 1; k < report.size(); ++k) {
    const std::int64_t j = std::stoll(words(report[k])[3]);
    EXPECT_TRUE(j >= 1 && j <= ntotqtn) << j;
    above += j > kQtn ? 1 : 0;
  }
  EXPECT_GT(above, 0) << "no QTN beyond the first " << kQtn << " was edited or marked";
}

// More individuals to edit than parents picked stops before anything is made.
TEST(EditingRuns, MoreIndividualsToEditThanParentsStopBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::int64_t code;
    std::string said;
  };
  const Case cases[] = {
      {"more than the sires", {{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals," + std::to_string(kSires + 1)}},
       110011, "ERROR: Number of sires/male parents to be edited is greater than the number of sires/male parents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished run(small_spec(c.edits));
    EXPECT_EQ(run.result.status, static_cast<int>(c.code % 256)) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find(c.said), std::string::npos) << run.result.out;
    EXPECT_NE(run.result.err.find("STOP " + std::to_string(c.code)), std::string::npos) << run.result.err;
    EXPECT_FALSE(fs::exists(run.dir.path() / "Chromosomes"));
  }
  // Exactly as many as the sires passes.
  EXPECT_EQ(Finished(small_spec({{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals," + std::to_string(kSires)}})).result.status, 0);
}

// Bad input of the planning stops naming the file (and line), with a non-zero status, and the
// window's tables stay as they were.
TEST(EditingRuns, BadPlanningInputStopsAndLeavesTheTablesAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string said;
  };
  const std::string genotypes =
      "Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration" + std::to_string(kBurnin) + ".txt";
  const std::vector<Case> cases = {
      {"user list missing", [](const fs::path& d) { fs::remove(d / "UserSelectedQtnToBeEdited.txt"); },
       "UserSelectedQtnToBeEdited.txt"},
      {"user list short", [](const fs::path& d) { vxtest::write_text(d / "UserSelectedQtnToBeEdited.txt", "1\n1\n"); },
       "UserSelectedQtnToBeEdited.txt"},
      {"genotype row of another individual",
       [&](const fs::path& d) {
         auto l = lines(d / genotypes);
         std::swap(l[3], l[4]);
         std::string s;
         for (const auto& x : l) s += x + "\n";
         vxtest::write_text(d / genotypes, s);
       },
       genotypes + ", line 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("bad");
    dir.write("Seed.txt", "-3\n");
    dir.write("UserSelectedQtnToBeEdited.txt", userlist());
    auto window = [&](std::int64_t first, std::int64_t stop) {
      dir.write("VexmoorSpec.txt",
                small_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                            {"StartStopGeneration",
                             "StartStopGeneration," + std::to_string(first) + "," + std::to_string(stop)}}));
      return run_program(dir.path());
    };
    ASSERT_EQ(window(1, kBurnin).status, 0);
    // As the first window had written its files so.
    c.spoil(dir.path());
    vxtest::relist(dir.path());
    const std::string table = bytes(dir.path() / "SimulatedData/PedigreeTbvTdvTpv.txt");
    const std::string pedigree = bytes(dir.path() / "SimulatedData/Pedigree.txt");
    const auto r = window(kBurnin + 1, kBurnin + kSelection);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_EQ(bytes(dir.path() / "SimulatedData/PedigreeTbvTdvTpv.txt"), table);
    EXPECT_EQ(bytes(dir.path() / "SimulatedData/Pedigree.txt"), pedigree);
  }
}

}  // namespace
