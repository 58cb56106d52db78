#include "vexmoor/run/settingsused.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vx::run {

namespace fs = std::filesystem;

namespace {

using Part = UsedSetting::Part;
using Values = std::vector<std::string>;

std::string whole(std::int64_t v) { return std::to_string(v); }
std::string real(double v) { return fmt::shortest(v); }
std::string on_off(bool on) { return on ? "On" : "Off"; }
// A choice word, in lower case: the reader takes it in any letter case.
std::string word(const core::Text& t) { return core::parse_string_windows(t.view()); }

Values per_generation(const Array1<std::int64_t>& a) {
  Values v;
  if (!a.allocated()) return v;
  // The individuals' table starts at generation 0, which holds none.
  for (std::int64_t k = std::max<std::int64_t>(a.lo(), 1); k <= a.hi(); ++k) v.push_back(whole(a(k)));
  return v;
}

Values per_trait(const Array1<double>& a, std::int64_t ntraits) {
  Values v;
  for (std::int64_t t = 1; t <= ntraits; ++t) v.push_back(real(a(t)));
  return v;
}

Values matrix(const Array2<double>& m, std::int64_t ntraits) {
  Values v;
  for (std::int64_t i = 1; i <= ntraits; ++i)
    for (std::int64_t j = 1; j <= ntraits; ++j) v.push_back(real(m(i, j)));
  return v;
}

std::string joined(const Values& v) {
  if (v.empty()) return "nothing";
  std::string out;
  for (const std::string& x : v) out += (out.empty() ? "" : ",") + x;
  return out;
}

// The record's line of a setting, and the values of a line read back: a line that ends at its key
// holds no value, as one that ends in a single comma.
std::string record_line(const UsedSetting& u) {
  std::string line = u.key;
  for (const std::string& v : u.values) line += "," + v;
  return line + "\n";
}

Values read_values(std::vector<std::string> v) {
  if (v.size() == 1 && v.front().empty()) v.clear();
  return v;
}

// The difference between this run's values of `u` and the earlier run's, over what the earlier
// generations before `start` hold of it; nothing when they agree.
std::optional<std::string> difference(const UsedSetting& u, const Values& earlier, std::int64_t start) {
  const auto at = [](const Values& v, std::size_t k) { return k < v.size() ? v[k] : std::string("none"); };
  const std::string but = ", but the run being continued used ";
  switch (u.part) {
    case Part::Whole:
      if (u.values == earlier) return std::nullopt;
      return u.key + " is " + joined(u.values) + but + joined(earlier);
    case Part::PerGeneration:
    case Part::PerParentGeneration: {
      // Parents taken from generation k make generation k + 1: those of the generations before
      // the window are fixed, those of its first generation not yet chosen.
      const bool parents = u.part == Part::PerParentGeneration;
      const std::int64_t last = parents ? start - 2 : start - 1;
      const std::size_t n = std::min(u.values.size(), earlier.size());
      for (std::int64_t k = 1; k <= last && static_cast<std::size_t>(k) <= n; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (u.values[i] == earlier[i]) continue;
        return u.key + " is " + at(u.values, i) + (parents ? " for the parents taken from generation " : " for generation ") +
               whole(k) + but + at(earlier, i);
      }
      return std::nullopt;
    }
    case Part::DoubledHaploidGenerations: {
      const auto before = [start](const Values& v) {
        Values out;
        for (const std::string& x : v)
          if (const auto gen = parse_i64(x); !gen || *gen < start) out.push_back(x);
        return out;
      };
      const Values now = before(u.values), then = before(earlier);
      if (now == then) return std::nullopt;
      return u.key + " makes doubled haploids of generations " + (now.empty() ? "none" : joined(now)) +
             " of generations 1 to " + whole(start - 1) + ", but the run being continued made them of " +
             (then.empty() ? "none" : joined(then));
    }
  }
  return std::nullopt;
}

fs::path record_file() { return core::files::datafile(core::files::settingsused); }

}  // namespace

std::vector<UsedSetting> settings_used(const core::Settings& g, const core::Population& population) {
  std::vector<UsedSetting> out;
  const auto add = [&out](std::string_view key, Values values, Part part = Part::Whole) {
    out.push_back({std::string(key), read_values(std::move(values)), part});
  };
  // The generations, their sizes and how their parents were mated.
  add("Pedigreestatus", {core::word_is(g.pedigreestatus, "internal") ? "internal" : std::string(g.pedigreestatus.view())});
  add("NumberGenerationsBurnIn", {whole(g.ngen)});
  add("NumberOfIndividualsInEachGeneration", per_generation(population.nindivinthisgen), Part::PerGeneration);
  add("AnimalBreedingOnOff", {on_off(g.animbreedonoff)});
  add("PlantBreedingOnOff", {on_off(g.plantbreedonoff)});
  if (g.animbreedonoff) {
    add("NumberOfSiresInEachGeneration", per_generation(g.nsireinthisgen), Part::PerParentGeneration);
    add("NumberOfDamsInEachGeneration", per_generation(g.ndaminthisgen), Part::PerParentGeneration);
  } else if (g.plantbreedonoff) {
    add("performmatingsconsideringthegenderyesno", {word(g.gendermatters)});
    add("NumberOfMaleParentsInEachGeneration", per_generation(g.nsireinthisgen), Part::PerParentGeneration);
    add("NumberOfFemaleParentsInEachGeneration", per_generation(g.ndaminthisgen), Part::PerParentGeneration);
    add("NumberOfParentsRegardlessTheGenderInEachGen", per_generation(g.nrandparinthisgen), Part::PerParentGeneration);
    add("NumberOfSelfedParentsInEachGeneration", per_generation(g.nselfedparinthisgen), Part::PerParentGeneration);
    Values dh;
    if (g.createdhinthisgen.allocated())
      for (std::int64_t k = g.createdhinthisgen.lo(); k <= g.createdhinthisgen.hi(); ++k)
        if (g.createdhinthisgen(k) == 1) dh.push_back(whole(k));
    add("CreateDoubledHaploidsInTheseGenerations", dh, Part::DoubledHaploidGenerations);
  }
  // The founders: their genome and the history they were simulated with, as settled.
  add("NumberOfChromosomes", {whole(g.nchrom)});
  add("ChromosomeLengthMorgansMaCS", {real(g.morgansmacs)});
  add("ChromosomeLengthMorgansVexmoor", {real(g.morgans)});
  add("numberofhaplotypes", {whole(g.nhaps)});
  // A built-in history by its word; a history file by its name as given.
  const std::string history = word(g.pophistorymacs);
  add("PopulationHistoryMaCS", {history.starts_with("internal") ? history : std::string(g.pophistorymacs.view())});
  add("recombinationhotspotsonoff", {on_off(g.recombhotspotsonoff)});
  add("ChromosomeLengthBasesMaCS", {whole(g.chrlengthbasesmacs)});
  add("MutationRateMaCS", {real(g.mutationratemacs)});
  add("EffectivePopulationSizeBaseMaCs", {whole(g.effecpopsize)});
  // The chips placed on the founders' sites.
  add("usesnpchiponoff", {on_off(g.usesnpchiponoff)});
  add("NumberOfSnpChips", {whole(g.nchip)});
  Values snp;
  for (std::int64_t c = 1; c <= g.nchip; ++c) snp.push_back(whole(g.nsnpperchipperchrom(c)));
  add("nSnpPerChipPerChromosme", snp);
  add("minmaxallelefreqforsnp", {real(g.minsnpfreq), real(g.maxsnpfreq)});
  const char* includes[] = {"", "yes", "no", "random"};
  add("snpchipincludesqtnyesnorandom", {includes[static_cast<std::size_t>(g.chipincludesqtn)]});
  // One chip is nested whatever the file says.
  if (g.nchip > 1) add("snpchipsarenestedyesno", {word(g.chipsarenested)});
  // The QTN and their effects, drawn once for the whole run.
  const std::int64_t chromosomes = std::max<std::int64_t>(g.nchrom, 1);
  add("numberofqtnperchromosomenormaldist", {whole(g.nqtn / chromosomes)});
  add("numberofqtnperchromosomegammadist", {whole(g.nqtngamma / chromosomes)});
  add("numberofmutationsperchr", {whole(g.ndenovomutperchr)});
  if (g.ndenovomutperchr > 0) add("mutationalvarianceproportion", {real(g.varamutprop)});
  add("minmaxallelefreqformodel2and4", {real(g.minqtnfreq), real(g.maxqtnfreq)});
  if (g.nqtngamma > 0) add("shapeandscaleofgammadistformodel3and4", {real(g.shapeparam), real(g.scaleparam)});
  add("includedominanceeffectsonoff", {on_off(g.dominonoff)});
  if (g.dominonoff) add("DominanceDegreeMeanAndVariance", {real(g.domdegmean), real(g.domdegvar)});
  add("QtnClustersOnOff", {on_off(g.qtnclustersonoff)});
  add("RecombinationOnOff", {on_off(g.recombselonoff)});
  if (g.recombselonoff) {
    add("HeritabilityOfRecombination", {real(g.heritrecomb)});
    add("NumberOfQtnPerChromForRecombination", {whole(g.nqtnrecombperchrom)});
    add("DistributionOfQtnForRecombination", {word(g.recombdistrib)});
    if (core::word_is(g.recombdistrib, "gamma")) add("ShapeAndScaleOfGammaDist", {real(g.shaperecomb), real(g.scalerecomb)});
  }
  add("GeneDriveOnOff", {on_off(g.genedriveonoff)});
  // The traits whose values and phenotypes the earlier generations hold.
  add("NumberOfTraits", {whole(g.ntraits)});
  add("TraitHeritability", per_trait(g.herit, g.ntraits));
  add("TraitGeneticVariance", per_trait(g.varaspec, g.ntraits));
  add("GeneticCorrelationMatrix", matrix(g.coraspec, g.ntraits));
  add("ResidualCorrelationMatrix", matrix(g.core, g.ntraits));
  // The founders' sites as thinned.
  add("GenomeCompressionOnOff", {on_off(g.genomecompressiononoff)});
  if (g.genomecompressiononoff) add("GenomeCompression", {real(g.genomecompression)});
  return out;
}

std::string settings_used_text(const core::Settings& g, const core::Population& population) {
  std::string text;
  for (const UsedSetting& u : settings_used(g, population)) text += record_line(u);
  return text;
}

void check_settings_used(const core::Settings& g, const core::Population& population) {
  const std::vector<UsedSetting> now = settings_used(g, population);
  const fs::path file = record_file();
  const auto note = [](const std::string& why, const std::vector<std::string>& keys) {
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    say("NOTE: " + why + ", so these settings could not be compared with the values the run being continued used: " +
        list);
  };
  if (!fsx::exists(file)) {
    std::vector<std::string> keys;
    for (const UsedSetting& u : now) keys.push_back(u.key);
    note(file.string() + " is missing (the data set being continued was made by a merge, or before runs recorded their settings)", keys);
    return;
  }
  std::map<std::string, std::pair<Values, std::int64_t>, std::less<>> earlier;
  LineReader in(file);
  while (in.next()) {
    if (in.blank()) continue;
    SplitLine s = parse_line(in.line());
    earlier.insert_or_assign(s.first, std::pair{read_values(std::move(s.second)), in.line_no()});
  }
  const std::int64_t start = core::generation_window(g).first;
  std::string differences;
  std::vector<std::string> missing;
  for (const UsedSetting& u : now) {
    const auto it = earlier.find(u.key);
    if (it == earlier.end()) {
      missing.push_back(u.key);
      continue;
    }
    if (const auto d = difference(u, it->second.first, start))
      differences += (differences.empty() ? "" : ";\n") + *d + " (" + file.string() + ", line " +
                     whole(it->second.second) + ")";
  }
  if (!differences.empty()) fail(differences + "; a run that continues another must keep its settings");
  if (!missing.empty()) note(file.string() + " does not give them", missing);
}

void write_settings_used(const core::Settings& g, const core::Population& population) {
  const fs::path file = record_file();
  const std::string text = settings_used_text(g, population);
  if (core::generation_window(g).first > 1) {
    if (!fsx::exists(file) || read_file(file) == text) return;
  }
  fsx::write_file_atomic(file, text);
}

}  // namespace vx::run
