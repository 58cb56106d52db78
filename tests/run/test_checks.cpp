/*
 * Feeds broken and valid variants of one settings file to the reader and checks whether it stops,
 * with which code, and what it prints. Each case starts again from kValidSpec: spec_of applies the
 * case's edits and, if given, its own trait block, and read_spec reads the resulting text. For
 * files that must stop, stop_output checks the kind and number of the stop, then expect_fault
 * looks for one printed line and expect_named for a run of lines with their line numbers filled
 * in. The small string builders make those expected lines and the trait blocks. Files that must be
 * read go straight to read_spec, and some tests then compare the settings it stored.
 */
#include <gtest/gtest.h>

#include <optional>

#include "spec_fixture.hpp"

using namespace vxtest;
using vx::StopKind;

namespace {

// One broken file: the edits of the valid file, the stop it must give and a line it must print
// (list-directed lines begin with one blank).
struct Fault {
  const char* name;
  // An edit names a line by its key, or by its text for a matrix row, and gives the text to put
  // there. An empty text takes the line out, and a text with line breaks puts in several lines.
  // With a third value of true the named line stays and the text goes in after it, which is how a
  // key is given twice or moved further down the file.
  std::vector<Edit> edits;
  std::int64_t code;  // 0: a stop without a code
  // Compared together with the line break after it, so this text has to reach the end of a printed
  // line. It may be the tail of that line, or a later line of a message that runs over several.
  std::string line;
  // When not empty, this replaces the trait block of the valid file, so it has to hold every trait
  // key the case needs, from NumberOfTraits to the correlation rows.
  std::string traits = {};
};

// The valid file with `edits` (and the trait block `traits`, if any).
std::string spec_of(const std::vector<Edit>& edits, const std::string& traits) {
  // The edits see only the valid file, never the lines of `traits`, because the trait block is put
  // in afterwards. A case that passes its own block must therefore write its trait faults into
  // that block; an edit of IndexWeights, say, would not reach it.
  const std::string spec = edited(kValidSpec, edits);
  // An empty `traits` keeps the valid file's own block of one trait. That is what lets cases such
  // as IndexWeights,0.9 break a trait key with an edit alone.
  return traits.empty() ? spec : with_traits(spec, traits);
}

// Reads `spec`, which must stop: with `code`, or without a code when it is 0. Returns what the
// reader printed.
std::string stop_output(const std::string& spec, std::int64_t code) {
  const auto r = read_spec(spec);
  // EXPECT rather than ASSERT: the function returns a string, and a gtest ASSERT can only be used
  // where the function returns void.
  EXPECT_TRUE(r.stop) << r.out;
  // Without a stop there is nothing to dereference below, so the function leaves here. The caller
  // still gets the output and goes on to report the missing message too.
  if (!r.stop) return r.out;
  // 0 stands for a plain stop, so the kind is compared and not the number. A stop that carries any
  // code fails such a case even when its message is the expected one, and a plain stop fails a
  // case that expects a number.
  if (code == 0) {
    EXPECT_EQ(*r.stop, StopKind::Plain);
  } else {
    EXPECT_EQ(*r.stop, StopKind::Code);
    EXPECT_EQ(r.code, code);
  }
  return r.out;
}

// Runs one Fault: builds the file, lets stop_output check the stop, then looks for the expected
// line and for a position in the file. It asks only that some line number or some absent key is
// named, not that it is the right one; a case that must pin the exact line belongs in
// expect_named. The trace puts the case's name into each failure, since all cases of a table fail
// at the same source lines.
void expect_fault(const Fault& f) {
  SCOPED_TRACE(f.name);
  const std::string out = stop_output(spec_of(f.edits, f.traits), f.code);
  // The added line break stops a shorter message from matching a longer one. " NumberOfChromosomes
  // not set properly" plus a line break would not be found if the reader printed "... not set
  // properly in spec file", so the two endings used by the reader's messages stay told apart.
  EXPECT_NE(out.find(f.line + "\n"), std::string::npos) << out;
  // Every stop names the file, with the line, or with the key that no line gives.
  EXPECT_TRUE(out.find(" VexmoorSpec.txt, line ") != std::string::npos ||
              out.find(" VexmoorSpec.txt: no line gives ") != std::string::npos)
      << out;
}

// A broken file whose stop names where: `lines` are printed so, one after the other, "{x}" standing
// for the number of the line that reads x or gives the key x.
struct Named {
  const char* name;
  std::vector<Edit> edits;
  std::int64_t code;  // 0: a stop without a code
  // The braces may stand anywhere in the text, also in the middle of a reason, and more than once.
  // A message on two matrix triangles that differ, for example, names the line of one row at its
  // start and the line of the other further on.
  std::string lines;
  std::string traits = {};
};

// Runs one Named: the same steps as expect_fault, but the expected text is completed with real
// line numbers and must be found as one block. Cases written this way pin the message, the line it
// points to and the reason given there, so a change in the wording of the reader's messages has to
// be made here too.
void expect_named(const Named& f) {
  SCOPED_TRACE(f.name);
  // The edited text is kept because the line numbers are looked up in it. An edit that removes or
  // adds a line shifts all the lines after it, so numbers taken from the valid file would be wrong
  // for many cases.
  const std::string spec = spec_of(f.edits, f.traits);
  const std::string out = stop_output(spec, f.code);
  // One search for the whole block means its lines must be printed next to each other and in this
  // order; other output may come before or after. On a failure the expected block, with its
  // numbers filled in, is printed above what the reader wrote.
  EXPECT_NE(out.find(with_lines(spec, f.lines)), std::string::npos) << with_lines(spec, f.lines) << "\n" << out;
}

// The key's message, then its line with what is wrong on it (`why`, from ": ", or empty).
std::string at(std::string_view message, std::string_view line, std::string_view why) {
  // With "NumberOfChromosomes not set properly", "NumberOfChromosomes" and ": -1 is below 0" this
  // gives " NumberOfChromosomes not set properly", then " VexmoorSpec.txt, line
  // {NumberOfChromosomes}: -1 is below 0". The blanks in front are added here, so callers pass the
  // message without one. The braces stay in the text until expect_named has the edited file to
  // look the number up in.
  return " " + std::string(message) + "\n VexmoorSpec.txt, line {" + std::string(line) + "}" + std::string(why) + "\n";
}

// "no line gives" the key, with its box.
std::string no_line_gives(std::string_view key) {
  // The box is taken from the reader's own table of keys, so the expected text follows that table
  // if a key moves to another box. 0 serves as "not found" here, which assumes that no key has box
  // 0.
  std::int64_t box = 0;
  for (const auto& k : vx::run::spec_keys())
    if (k.name == key) box = k.box;
  // Catches a key that is misspelt in a test case: it is reported here by name, where otherwise
  // only a confusing "a key of box 0" would show up in the expected text.
  EXPECT_NE(box, 0) << key;
  return " VexmoorSpec.txt: no line gives " + std::string(key) + ", a key of box " + std::to_string(box) + "\n";
}

// The key's message, then the key that no line gives.
std::string missing(std::string_view message, std::string_view key) {
  // For a key the file lacks there is no line to point to, so the message is followed by the
  // absent key and its box where at() would give a line number.
  return " " + std::string(message) + "\n" + no_line_gives(key);
}

// Boxes 12 and 13 for two traits, with the correlation rows given.
std::string two_traits(std::string_view rows) {
  // The weights 0.5 and 0.5 add up to 1, as the reader demands of their absolute sum, and each
  // per-trait key holds two values. Everything before the rows is thus accepted, and a stop can
  // only come from `rows`. The caller passes both matrices with their header lines and a line
  // break at the end.
  return "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nTraitGeneticVariance,1,1\n" +
         std::string(rows);
}
// The same for a matrix of order 3, with weights 0.5 + 0.25 + 0.25 = 1. Three traits are the least
// for which a first row can be longer than its triangle (1 value) and still shorter than a whole
// row (3 values).
std::string three_traits(std::string_view rows) {
  return "NumberOfTraits,3\nIndexWeights,0.5,0.25,0.25\nTraitHeritability,0.3,0.5,0.2\nTraitGeneticVariance,1,1,1\n" +
         std::string(rows);
}

// One broken line per key in most cases, each expected to stop with that key's own code and
// message. Unreadable values, wrong counts of values, values out of range, absent keys and
// repeated keys all end in the same message for a key, so only the code and the message's last
// words are compared here; the reason on the line is checked by the tests that use Named.
TEST(ReaderFaults, EachKeyStopsWithItsMessageAndCode) {
  // The run of the valid file has 5 generations, so a window of 4 to 6 or a doubled-haploid
  // generation 6 lies just beyond it. A key given a second time stops with its own code: a second
  // NumberGenerationsSelection gives 13. To leave out both matrices the case removes the two
  // headers and then the row "1.0" twice, since each edit takes one line and a row left without
  // its header would stop the file as an unexpected line instead.
  const Fault faults[] = {
      {"bad number", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,three"}}, 12,
       " NumberGenerationsBurnIn not set properly in spec file"},
      {"real where an integer is due", {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,1.5"}},
       71, " numberofqtnperchromosomenormaldist not set properly"},
      {"negative count", {{"NumberGenerationsSelection", "NumberGenerationsSelection,-1"}}, 13,
       " NumberGenerationsSelection not set properly in spec file"},
      {"key without a value", {{"Pedigreestatus", "Pedigreestatus"}}, 11,
       " Pedigreestatus not set properly in spec file"},
      {"empty numeric value", {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"}, {"GenomeCompression", "GenomeCompression,"}}, 152, " GenomeCompression not set properly"},
      {"empty value of Constant", {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,"}},
       14, " NumberOfIndividualsInEachGeneration not set properly"},
      {"list too short", {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,List,1,2,3"}}, 23,
       " NumberOfDamsInEachGeneration not set properly"},
      {"per-generation list before the counts",
       {{"NumberOfIndividualsInEachGeneration", ""},
        {"Pedigreestatus", "NumberOfIndividualsInEachGeneration,Constant,20", true}},
       14, " NumberOfIndividualsInEachGeneration not set properly"},
      {"missing key", {{"NumberOfChromosomes", ""}}, 51, " NumberOfChromosomes not set properly"},
      {"missing individuals", {{"NumberOfIndividualsInEachGeneration", ""}}, 14,
       " NumberOfIndividualsInEachGeneration not set properly"},
      {"missing gamma count", {{"numberofqtnperchromosomegammadist", ""}}, 72,
       " numberofqtnperchromosomegammadist not set properly"},
      {"size key given twice", {{"NumberOfDamsInEachGeneration", "NumberGenerationsSelection,3", true}}, 13,
       " NumberGenerationsSelection not set properly in spec file"},
      {"trait count given twice", {{"TraitGeneticVariance", "NumberOfTraits,2", true}}, 121,
       " NumberOfTraits not set properly"},
      {"chip count given twice", {{"idofchipusedforselection", "NumberOfSnpChips,2", true}}, 62,
       " NumberOfSnpChips not set properly"},
      {"unknown key", {{"NumberOfChromosomes", "NumberOfChromosome,2"}}, 100000, " Line was unexpected: NumberOfChromosome"},
      {"third matrix row", {{"ResidualCorrelationMatrix", "1.0\nResidualCorrelationMatrix"}}, 100000,
       " Line was unexpected: 1.0"},
      {"word in a matrix row", {{"GeneticCorrelationMatrix", "GeneticCorrelationMatrix\nhigh"}, {"1.0", ""}}, 131,
       " error, Genetic Correlation Matrix has not been set correctly"},
      {"matrix row shorter than its number", {}, 132,
       " error, Residual Correlation Matrix has not been set correctly",
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nGeneticCorrelationMatrix\n1\n0,1\n"
       "ResidualCorrelationMatrix\n1\n0.2\n"},
      {"matrix rows never given", {{"ResidualCorrelationMatrix", ""}, {"GeneticCorrelationMatrix", ""}, {"1.0", ""}, {"1.0", ""}},
       131, " error, Genetic Correlation Matrix has not been set correctly"},
      {"index weights of the wrong count", {{"IndexWeights", "IndexWeights,0.5,0.5"}}, 122, " IndexWeights not set properly"},
      {"heritability outside (0,1)", {{"TraitHeritability", "TraitHeritability,1.0"}}, 123,
       " TraitHeritability not set properly"},
      {"StartStopGeneration needs two values",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}, {"StartStopGeneration", "StartStopGeneration,3"}},
       42, " StartStopGeneration not set properly"},
      {"window beyond the run",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
        {"StartStopGeneration", "StartStopGeneration,4,6"}},
       42, " StartStopGeneration not set properly"},
      {"window on without StartStopGeneration",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}, {"StartStopGeneration", ""}}, 42,
       " StartStopGeneration not set properly"},
      {"External without its value", {{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External"}}, 57,
       " ChromosomeLengthBasesMaCS not set properly"},
      {"doubled-haploid generation outside the run",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}, {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,1"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,6"}},
       39, " CreateDoubledHaploidsInTheseGenerations not set properly"},
      {"selfing key without a value",
       {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}, {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
        {"PerformSelfingInAtLeastOneGenerationYesNo", "PerformSelfingInAtLeastOneGenerationYesNo"}},
       36, " PerformSelfingInAtLeastOneGenerationYesNo not set properly"},
      {"chip used for selection beyond the chips",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*100"},
        {"idofchipusedforselection", "idofchipusedforselection,3"}},
       67, " idofchipusedforselection not set properly"},
      {"chip without SNP", {{"NumberOfSnpChips", "NumberOfSnpChips,2"}}, 63,
       " nSnpPerChipPerChromosme not set properly"},
      {"negative dominance variance", {{"includedominanceeffectsonoff", "includedominanceeffectsonoff,On"}, {"DominanceDegreeMeanAndVariance", "DominanceDegreeMeanAndVariance,0.2,-1"}},
       78, " DominanceDegreeMeanAndVariance not set properly"},
      {"three values for two", {{"minmaxallelefreqformodel2and4", "minmaxallelefreqformodel2and4,0.01,0.1,0.2"}}, 75,
       " minmaxallelefreqformodel2and4 not set properly"},
      {"gamma recombination shape unreadable",
       {{"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Gamma"},
        {"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,1.5"}},
       88, " ShapeAndScaleOfGammaDist not set properly"},
      {"recombination heritability of 1",
       {{"RecombinationOnOff", "RecombinationOnOff,On"}, {"HeritabilityOfRecombination", "HeritabilityOfRecombination,1"}},
       82, " HeritabilityOfRecombination not set properly"},
      {"editing on with a negative count",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,-1"}}, 93,
       " NumberOfEditedIndividuals not set properly"},
      {"editing individuals without an edit each",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"}}, 94,
       " NumberOfGeneEditsPerIndividual not set properly"},
      {"editing count unreadable with editing on",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,x"}},
       94, " NumberOfGeneEditsPerIndividual not set properly"},
      {"optimal contribution after gene editing",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}},
       100029, " ERROR: Optimal contribution selection is not compatible with gene editing"},
      {"training generation unreadable", {{"SelectionMethod", "SelectionMethod,Gblup"}, {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"}, {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,last"}}, 1010,
       " UseTrainingDataFromGeneration not set properly"},
      {"selection on gamma QTN without gamma QTN",
       {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,0"},
        {"DistributionOfQtnOfSelectionTraits", "DistributionOfQtnOfSelectionTraits,Gamma"}},
       102, " DistributionOfQtnOfSelectionTraits not set properly"},
      {"random training pool beyond the run",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
        {"FirstAndLastTrainingGenForRandomPhenotypesStrat", "FirstAndLastTrainingGenForRandomPhenotypesStrat,4,6"}},
       107, " FirstAndLastTrainingGenForRandomPhenotypesStrat not set properly"},
      {"imported pedigree for a burn-in generation",
       {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
        {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,2"}},
       44, " ImportAnExternalPedigreeForThisGeneration not set properly"},
  };
  // expect_fault uses EXPECT checks only, so a failing case does not keep the later ones from
  // running, and one run lists every broken case of the table.
  for (const auto& f : faults) expect_fault(f);
}

// These files are sound line by line and fail only when settings are held against each other.
// Where two checks could object, the code shows which one comes first: with both generation counts
// 0 the stop is 100001, while a burn-in of 0 alone gives the plain stop on missing burn-in
// generations. Swapping those two checks in the reader would break the first case.
TEST(ReaderFaults, CrossChecksStopInTheirOrder) {
  // Several messages run over more than one line, and a case may look for any line of them. The
  // two pedigree BLUP cases do so on purpose of coverage: one finds the first line on genomic
  // relationships, the other the line that follows it. Cases that turn on a feature also set the
  // keys it needs, such as counts of edited individuals, because otherwise the file would stop at
  // one of those keys before the cross-check is reached.
  const Fault faults[] = {
      {"no generations",
       {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}},
       100001, " ERROR- NumberGenerationsBurnIn and NumberGenerationsSelection can't both be 0"},
      {"no burn-in", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}}, 0,
       " ERROR: There must be some burnin generations"},
      {"neither programme", {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}}, 100002,
       " PlantBreedingOnOff must be On."},
      {"both programmes", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}, 100003,
       " ERROR: AnimalBreedingOnOff or PlantBreedingOnOff must be Off"},
      {"recombination distribution missing", {{"DistributionOfQtnForRecombination", ""}}, 100004,
       " Should be Normal or Gamma"},
      {"import stage 3",
       {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
        {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,3"}},
       100008, " computation of BV) or 2 (to import the external pedigree and continue)"},
      {"chip inclusion missing", {{"snpchipincludesqtnyesnorandom", ""}}, 100009,
       " ERROR: SnpChipIncludesQtn is incorrectly set"},
      {"chips not nested",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*100"},
        {"snpchipsarenestedyesno", "snpchipsarenestedyesno,No"}},
       100010, " SnpChipIncludesQtnYesNoRandom changed to Random"},
      {"no QTN",
       {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,0"},
        {"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,0"}},
       100011, " must be greater than zero"},
      {"more gamma QTN than normal", {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,20"}},
       100012,
       " ERROR: Number of QTN for Gamma distribution must be less than or equal to that for the Normal distribution"},
      {"mutational proportion above 1",
       {{"numberofmutationsperchr", "numberofmutationsperchr,10"},
        {"mutationalvarianceproportion", "mutationalvarianceproportion,1.5"}},
       0, " ERROR: The proportion of mutational in base additive genetic variance has to be between 0.0 and 1.0"},
      {"gene editing with an external pedigree",
       {{"Pedigreestatus", "Pedigreestatus,ped.txt"}, {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"}},
       100005, " ERROR: Gene editing is not allowed with external pedigrees"},
      {"gene editing with imported pedigrees",
       {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"}, {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"}},
       100006, "  external pedigrees for some selection generations"},
      {"gene editing after optimal contribution",
       {{"OptimalContributionSelectionOnOff", ""},
        {"Pedigreestatus", "OptimalContributionSelectionOnOff,On", true},
        {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"},
        {"SelectionMethod", "SelectionMethod,Gblup"}},
       100029, " ERROR: Optimal contribution selection is not compatible with gene editing"},
      {"external solutions missing", {{"UseExternalSnpSolutionsYesNo", ""}}, 100013,
       " ERROR: UseExternalSnpSolutions must Yes or No"},
      {"selection QTN model missing", {{"SelectionBasedOnRestrictedOrUnrestrictedQtn", ""}},
       100014,
       " ERROR: SelectionBasedOnRestrictedOrUnrestrictedQtn or DistributionOfQtnOfSelectionTraits are incorrectly set"},
      {"phenotypes with the recombination trait",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"RecombinationOnOff", "RecombinationOnOff,On"}}, 100015,
       " with selection for the recombination rate"},
      {"selection method missing", {{"SelectionMethod", ""}}, 100016,
       " ERROR: Problem with selection method"},
      {"optimal contribution on phenotypes",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}},
       100028, " ERROR: Optimal contribution selection is not compatible with selection based on phenotypic values"},
      {"selection chip missing", {{"SelectionMethod", "SelectionMethod,Gblup"}, {"AddQtnToTheSnpChipYesNo", ""}},
       100017, " Should be Yes or No"},
      {"QTN twice on the selection chip",
       {{"SelectionMethod", "SelectionMethod,PedigreeBlup"}, {"AddQtnToTheSnpChipYesNo", "AddQtnToTheSnpChipYesNo,Yes"},
        {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Yes"}},
       100018, " to avoid that the selection chip includes twice the QTN"},
      {"phenotyping strategy missing",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"SelectionPhenotypingStrategy", ""}},
       100020, " ERROR: SelectionPhenotypingStrategy is incorrectly set"},
      {"previous generation with one burn-in generation",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,PreviousGeneration"},
        {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,2"}},
       100021, " ERROR: Number of burn-in generations must be at least 2"},
      {"all phenotypes with the recombination trait",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"RecombinationOnOff", "RecombinationOnOff,On"}}, 100022,
       " ERROR: SelectionPhenotypingStrategy cannot be AllPhenotypes when selecting for recombination"},
      {"training window reversed",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
        {"FirstAndLastTrainingGenForRandomPhenotypesStrat", "FirstAndLastTrainingGenForRandomPhenotypesStrat,3,1"}},
       100024, " RandomPhenotypes phenotyping strategy are incorrectly set"},
      {"fixed training in the burn-in",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,3"}},
       100025, " ERROR: The fixed training generation must be a selection generation"},
      {"fixed training beyond the run",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,6"}},
       100025, " ERROR: The fixed training generation must be a selection generation"},
      {"coancestry not given",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"ComputeAverageCoancestryYesNo", ""}}, 100026,
       " ERROR: A value must be provided for ComputeAverageCoancestryYesNo"},
      {"coancestry on phenotypes",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,yes"}},
       100027, " ComputeAverageCoancestryYesNo must be No in that case"},
      {"optimal contribution under pedigree BLUP",
       {{"SelectionMethod", "SelectionMethod,PedigreeBlup"},
        {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}},
       0, " ERROR: Optimal contribution selection and the average coancestry need genomic relationships,"},
      {"coancestry under pedigree BLUP",
       {{"SelectionMethod", "SelectionMethod,PedigreeBlup"}, {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,Yes"}},
       0, " which SelectionMethod PedigreeBlup does not provide"},
      {"two traits with the recombination trait", {{"RecombinationOnOff", "RecombinationOnOff,On"}}, 100030,
       " ERROR: Multitrait simulation is not allowed when selecting for recombination",
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nTraitGeneticVariance,1,1\n"
       "GeneticCorrelationMatrix\n1\n0,1\nResidualCorrelationMatrix\n1\n0,1\n"},
      {"two traits with external solutions",
       {{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}}, 100032,
       " ERROR: Multitrait simulation is not allowed when using external SNP solutions",
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nTraitGeneticVariance,1,1\n"
       "GeneticCorrelationMatrix\n1\n0,1\nResidualCorrelationMatrix\n1\n0,1\n"},
      {"index weights not summing to one", {{"IndexWeights", "IndexWeights,0.9"}}, 100033,
       " ERROR: The absolute sum of IndexWeights must be equal to 1"},
  };
  // Some cases sit on either side of a limit. The fixed training generation is tried as 3, still
  // in the burn-in, and as 6, past the last generation 5, and both give 100025. A training window
  // of 3 to 1 lies inside the run and fails only for its order, with 100024, whereas 4 to 6 in the
  // test above leaves the run and stops at its own key with 107.
  for (const auto& f : faults) expect_fault(f);
}

// Notes and passing combinations of the checks.
TEST(ReaderChecks, NotesAndPassingCombinations) {
  struct Pass {
    const char* name;
    std::vector<Edit> edits;
    // Empty when no note is asked for. An empty text is found in any output, so such a case checks
    // just that the file is read without a stop.
    std::string line;  // printed exactly so
  };
  // Most of these lie next to a case that stops. A weight of -1.0 passes because the absolute sum
  // counts, where 0.9 stops with 100033. A chip with Random inclusion and QTN added gets a note,
  // where Yes for both stops with 100018. Chips said not to be nested pass with a single chip,
  // where two such chips stop with 100010.
  const Pass passes[] = {
      {"mutations with a null proportion",
       {{"numberofmutationsperchr", "numberofmutationsperchr,10"}},
       " Insert mutations in chromosomes\n  NOTE: The proportion of mutational in base additive genetic variance is null\n"},
      {"external solutions under genomic selection",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,yes"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,AllMales"}},
       "  NOTE: EBV will be computed using external SNP solutions\n  Please provide the required files in the Vexmoor "
       "directory\n"},
      {"specified training individuals",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,SpecifiedIndiv"}},
       " NOTE: SelectionPhenotypeStrategy is set to 'SpecifiedIndiv';\n       this requires IDs specified in "
       "'TrainIndiv.txt'.\n"},
      {"random chip inclusion with QTN added",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"AddQtnToTheSnpChipYesNo", "AddQtnToTheSnpChipYesNo,Yes"},
        {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Random"}},
       "  NOTE: Selection chip might include some QTN twice\n"},
      {"phenotypic selection without coancestry",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,AllMales"}},
       ""},
      // Without a programme no parents are drawn: a single generation.
      {"an external pedigree needs no programme switch",
       {{"Pedigreestatus", "Pedigreestatus,ped.txt"}, {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
        {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}},
       ""},
      {"one chip counts as nested",
       {{"snpchipsarenestedyesno", "snpchipsarenestedyesno,No"}, {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Yes"}},
       ""},
      {"weights of opposite sign", {{"IndexWeights", "IndexWeights,-1.0"}}, ""},
      // Any percentage is taken: 100 or more keeps every site, and with compression off none is used.
      {"compression keeping more than every site",
       {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"}, {"GenomeCompression", "GenomeCompression,150"}}, ""},
      {"a negative percentage without compression",
       {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,Off"}, {"GenomeCompression", "GenomeCompression,-5"}}, ""},
  };
  for (const auto& p : passes) {
    SCOPED_TRACE(p.name);
    const auto r = read_spec(edited(kValidSpec, p.edits));
    // ASSERT leaves the whole test on the first file that stops, so the cases after it are not
    // run. The reader's output is attached because it holds the message that explains the stop.
    ASSERT_FALSE(r.stop) << r.out;
    EXPECT_NE(r.out.find(p.line), std::string::npos) << r.out;
  }
}


// The lines on de-novo mutations say what holds: a proportion that is given is asked for by no NOTE,
// a null one is named, and one left out stops the run naming the key, with no NOTE before it.
TEST(ReaderChecks, MutationNotesSayOnlyWhatHolds) {
  // Both texts end in a line break, so they match whole line ends. They are used twice below: as
  // what a case must print, and as what it must not print when its `said` does not contain them.
  const std::string insert = " Insert mutations in chromosomes\n";
  const std::string null_note = "  NOTE: The proportion of mutational in base additive genetic variance is null\n";
  // Turns mutations on. Three of the four cases share it; the last leaves it out, and with the
  // valid file's own count none of the two lines may appear even though a proportion is given.
  const Edit mutations = {"numberofmutationsperchr", "numberofmutationsperchr,10"};
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::int64_t code;  // -1: the file reads
    std::string said;   // printed, exactly so
  };
  // The valid file's proportion is null, so each case sets or removes the key itself to make its
  // meaning plain. With the key removed and 10 mutations asked for, the run stops with 74 and
  // names the key with its box; the loop below then finds neither line in `said` and so demands
  // that neither was printed before the stop.
  const Case cases[] = {
      {"a proportion given", {mutations, {"mutationalvarianceproportion", "mutationalvarianceproportion,0.05"}}, -1,
       insert},
      {"a null proportion", {mutations, {"mutationalvarianceproportion", "mutationalvarianceproportion,0.0"}}, -1,
       insert + null_note},
      {"no proportion", {mutations, {"mutationalvarianceproportion", ""}}, 74,
       "VexmoorSpec.txt: no line gives mutationalvarianceproportion, a key of box 7"},
      {"no mutations", {{"mutationalvarianceproportion", "mutationalvarianceproportion,0.05"}}, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_spec(edited(kValidSpec, c.edits));
    if (c.code < 0) {
      EXPECT_FALSE(r.stop) << r.out;
    } else {
      // ASSERT here, since a file that was wrongly read has no code worth comparing and the test
      // ends at once. A file that wrongly stops is only noted with EXPECT, because its output can
      // still be checked.
      ASSERT_TRUE(r.stop) << r.out;
      EXPECT_EQ(r.code, c.code) << r.out;
    }
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    // A request to provide something has no place in any of the four cases: the proportion is
    // given, is null, is named as missing by the stop, or is not needed. The words are searched
    // for without the rest of a sentence, so any such request is caught whatever follows.
    EXPECT_EQ(r.out.find("Please provide"), std::string::npos) << r.out;
    // Turns `said` round into what must be absent. For "a proportion given", `said` is the insert
    // line: that line is skipped here, while the note on a null proportion is not part of `said`
    // and so must not be in the output. A new case therefore needs no separate list of forbidden
    // lines.
    for (const std::string& line : {null_note, insert})
      if (c.said.find(line) == std::string::npos) {
        EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
      }
  }
}

// Two reminders speak of keys: the one of the per-trait keys comes with a stop on one of them in a
// run of several traits, just before the key's message; the one of the full sequence with a
// continued window that writes it. A file that gives them rightly reads without either.
TEST(ReaderChecks, RemindersComeOnlyWhenTheirKeysNeedThem) {
  // The full text, with its line breaks, since the reminder is expected to stand directly before
  // the message of the stop. Any change of the reader's wording shows up here.
  const std::string traits_note =
      "  NOTE: When there is more than one trait, you must specify\n"
      "  a heritability, a genetic variance and a weight for each trait, and\n"
      "  the genetic and residual correlation matrices must be\n  of dimension nTraits*nTraits\n";
  const std::string sequence_note =
      "  NOTE: When writing out the full sequences,\n  WriteFullSequenceOutOnOff must be On from the first burn-in "
      "generation\n";
  // A residual matrix that is in order, for cases that break only the genetic one. Its rows give
  // the lower triangle: 1, then 0 and 1.
  const std::string rest_r = "ResidualCorrelationMatrix\n1\n0,1\n";
  // Both matrices of two traits in a form the reader takes, with a genetic correlation of 0.5.
  // Cases that break a weight, a variance or a heritability add them so that no other stop can
  // come instead.
  const std::string matrices = "GeneticCorrelationMatrix\n1\n0.5,1\n" + rest_r;
  // Window from generation 3 to 5, inside the 5 generations of the valid run, so the file is read
  // and only the reminder is in question.
  const std::vector<Edit> window = {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                    {"StartStopGeneration", "StartStopGeneration,3,5"}};
  // The same window with the full sequence switched on. The two edits are copied from `window`, so
  // both cases differ in that one setting alone.
  const std::vector<Edit> window_sequence = {window[0], window[1],
                                             {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On"}};
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::string traits;
    std::int64_t code;  // -1: the file reads
    std::string note;   // printed, just before the message of the stop; empty: neither reminder
    std::string message = {};
  };
  // The reminder on traits needs two things at once: more than one trait and a stop on a per-trait
  // key. One trait with two weights stops with 122 but gets no reminder, and two traits with a bad
  // NumberOfChromosomes stop with 51 without one. A third row in a matrix of two is reported as an
  // unexpected line, 100000, yet still brings the reminder, and the message quotes only the row's
  // first value, 0.
  const Case cases[] = {
      {"two traits given rightly", {}, two_traits(matrices), -1, ""},
      {"a weight short", {},
       "NumberOfTraits,2\nIndexWeights,1.0\nTraitHeritability,0.3,0.5\nTraitGeneticVariance,1,1\n" + matrices, 122,
       traits_note, " IndexWeights not set properly\n"},
      {"no genetic variances", {},
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\n" + matrices, 124, traits_note,
       " TraitGeneticVariance not set properly\n"},
      {"a residual matrix of one row", {},
       two_traits("GeneticCorrelationMatrix\n1\n0.5,1\nResidualCorrelationMatrix\n1\n"), 132, traits_note,
       " error, Residual Correlation Matrix has not been set correctly\n"},
      {"a genetic row of three values", {}, two_traits("GeneticCorrelationMatrix\n1,0.5,0\n0.5,1\n" + rest_r), 131,
       traits_note, " error, Genetic Correlation Matrix has not been set correctly\n"},
      {"a genetic matrix of three rows", {},
       two_traits("GeneticCorrelationMatrix\n1\n0.5,1\n0,0,1\n" + rest_r), 100000, traits_note,
       " Line was unexpected: 0\n"},
      {"a heritability of 0 among two", {},
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0\nTraitGeneticVariance,1,1\n" + matrices, 123,
       traits_note, " TraitHeritability not set properly\n"},
      {"one trait with two weights", {{"IndexWeights", "IndexWeights,0.5,0.5"}}, "", 122, ""},
      {"two traits and a slip elsewhere", {{"NumberOfChromosomes", "NumberOfChromosomes,many"}},
       two_traits(matrices), 51, ""},
      {"a window without the full sequence", window, "", -1, ""},
      {"a window writing the full sequence", window_sequence, "", -1, sequence_note},
      {"the full sequence from the first generation", {{"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On"}},
       "", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_spec(spec_of(c.edits, c.traits));
    if (c.code < 0) {
      EXPECT_FALSE(r.stop) << r.out;
    } else {
      ASSERT_TRUE(r.stop) << r.out;
      EXPECT_EQ(r.code, c.code) << r.out;
    }
    // Joining the two texts checks that nothing is printed between the reminder and the message.
    // For cases without either the joined text is empty and is found in any output; there the code
    // above and the loop below do the checking.
    EXPECT_NE(r.out.find(c.note + c.message), std::string::npos) << r.out;
    // Short pieces of the reminders are used here, not their full text, so a reminder that is
    // printed in a changed form is still caught where none may appear. A case that expects the
    // traits reminder skips the first piece and must lack the second, and the other way round.
    for (const std::string_view note : {"more than one trait", "When writing out the full sequences"})
      if (c.note.find(note) == std::string::npos) {
        EXPECT_EQ(r.out.find(note), std::string::npos) << r.out;
      }
  }
}

// Counts are held to their ceilings on the line that gives them, before anything is sized by them.
TEST(ReaderFaults, CountsAboveTheirCeilingsStopOnTheirLine) {
  // Messages without their leading blank, since at() puts it in. The two generation counts end in
  // "in spec file" and the other keys do not.
  const std::string burnin = "NumberGenerationsBurnIn not set properly in spec file";
  const std::string selection = "NumberGenerationsSelection not set properly in spec file";
  const std::string individuals = "NumberOfIndividualsInEachGeneration not set properly";
  const std::string plant = "PlantBreedingOnOff";
  // Many values are 2^31 or 2^32 because narrowing them to 32 bits would hide them: 2147483648
  // would turn negative and 4294967296 would turn into 0, which is below any ceiling. The repeat
  // form 2*4294967296 is held to the ceiling by its value, not by its copies. 9223372036854775807
  // still fits 64 bits and is refused by the ceiling, while one more, 9223372036854775808, cannot
  // be read as a whole number at all, so the reason on the line changes.
  const Named faults[] = {
      {"burn-in generations 2^31", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2147483648"}}, 12,
       at(burnin, "NumberGenerationsBurnIn", ": 2147483648 is above the ceiling of 9999 generations of a run")},
      {"selection generations 2^32", {{"NumberGenerationsSelection", "NumberGenerationsSelection,4294967296"}}, 13,
       at(selection, "NumberGenerationsSelection", ": 4294967296 is above the ceiling of 9999 generations of a run")},
      {"generations adding up above the ceiling",
       {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,6000"},
        {"NumberGenerationsSelection", "NumberGenerationsSelection,5000"}},
       13,
       at(selection, "NumberGenerationsSelection",
          ": with the 6000 generations of the other count, 11000 is above the ceiling of 9999 generations of a run")},
      {"generations adding up above the ceiling, selection first",
       {{"NumberGenerationsBurnIn", ""}, {"NumberGenerationsSelection", "NumberGenerationsBurnIn,9998", true},
        {"NumberGenerationsSelection", "NumberGenerationsSelection,2"}},
       12,
       at(burnin, "NumberGenerationsBurnIn",
          ": with the 2 generations of the other count, 10000 is above the ceiling of 9999 generations of a run")},
      {"individuals of a generation 2^31",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,2147483648"}}, 14,
       at(individuals, "NumberOfIndividualsInEachGeneration",
          ": 2147483648 is above the ceiling of 100000000 individuals of a run")},
      {"individuals of the run adding up above the ceiling",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,40000000"}}, 14,
       at(individuals, "NumberOfIndividualsInEachGeneration",
          ": generations 1 to 3 hold 120000000 individuals, above the ceiling of 100000000 individuals of a run")},
      {"a listed generation of 2^63-1",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,List,20,20,20,20,9223372036854775807"}},
       14,
       at(individuals, "NumberOfIndividualsInEachGeneration",
          ": 9223372036854775807 is above the ceiling of 100000000 individuals of a run")},
      {"a count beyond 64 bits",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,9223372036854775808"}}, 14,
       at(individuals, "NumberOfIndividualsInEachGeneration", ": '9223372036854775808' is not a whole number")},
      {"sires 2^32", {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,4294967296"}}, 22,
       at("NumberOfSiresInEachGeneration not set properly", "NumberOfSiresInEachGeneration",
          ": 4294967296 is above the ceiling of 100000000 individuals of a run")},
      {"doubled-haploid generations 2^31",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}, {plant, "PlantBreedingOnOff,On"},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,2147483648"}},
       38,
       at("NumberOfGenerationsIncludingDoubledHaploids not set properly", "NumberOfGenerationsIncludingDoubledHaploids",
          ": 2147483648 is above the ceiling of 9999 generations of a run")},
      {"merged runs 2^32", {{"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,4294967296"}}, 47,
       at("NumberOfMergeRuns not set properly", "NumberOfMergeRuns", ": 4294967296 is above the ceiling of 10000 merged runs")},
      {"chromosomes 2^31", {{"NumberOfChromosomes", "NumberOfChromosomes,2147483648"}}, 51,
       at("NumberOfChromosomes not set properly", "NumberOfChromosomes", ": 2147483648 is above the ceiling of 1000 chromosomes")},
      {"haplotypes 2^32", {{"numberofhaplotypes", "numberofhaplotypes,4294967296"}}, 54,
       at("numberofhaplotypes not set properly", "numberofhaplotypes", ": 4294967296 is above the ceiling of 1000000 haplotypes")},
      {"bases of a chromosome 10^11", {{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,100000000000"}}, 57,
       at("ChromosomeLengthBasesMaCS not set properly", "ChromosomeLengthBasesMaCS",
          ": 100000000000 is above the ceiling of 10000000000 bases")},
      {"effective population 2^32 x 1000",
       {{"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs,External,4294967296000"}}, 59,
       at("EffectivePopulationSizeBaseMaCs not set properly", "EffectivePopulationSizeBaseMaCs",
          ": 4294967296000 is above the ceiling of 1000000000 individuals")},
      {"chips 2^31", {{"NumberOfSnpChips", "NumberOfSnpChips,2147483648"}}, 62,
       at("NumberOfSnpChips not set properly", "NumberOfSnpChips", ": 2147483648 is above the ceiling of 100 chips")},
      {"SNP of a chip 2^31", {{"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2147483648"}}, 63,
       at("nSnpPerChipPerChromosme not set properly", "nSnpPerChipPerChromosme",
          ": 2147483648 is above the ceiling of 10000000 loci of a chromosome")},
      {"SNP of two chips 2^32 in repeat form",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*4294967296"}}, 63,
       at("nSnpPerChipPerChromosme not set properly", "nSnpPerChipPerChromosme",
          ": 4294967296 is above the ceiling of 10000000 loci of a chromosome")},
      {"normal QTN 2^31", {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,2147483648"}}, 71,
       at("numberofqtnperchromosomenormaldist not set properly", "numberofqtnperchromosomenormaldist",
          ": 2147483648 is above the ceiling of 10000000 loci of a chromosome")},
      {"gamma QTN 2^32", {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,4294967296"}}, 72,
       at("numberofqtnperchromosomegammadist not set properly", "numberofqtnperchromosomegammadist",
          ": 4294967296 is above the ceiling of 10000000 loci of a chromosome")},
      {"mutations 2^31", {{"numberofmutationsperchr", "numberofmutationsperchr,2147483648"}}, 73,
       at("numberofmutationsperchr not set properly", "numberofmutationsperchr",
          ": 2147483648 is above the ceiling of 10000000 loci of a chromosome")},
      {"recombination QTN 2^32", {{"RecombinationOnOff", "RecombinationOnOff,On"}, {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,4294967296"}},
       83,
       at("NumberOfQtnPerChromForRecombination not set properly", "NumberOfQtnPerChromForRecombination",
          ": 4294967296 is above the ceiling of 10000000 loci of a chromosome")},
      {"generations of selection on recombination 2^31",
       {{"RecombinationOnOff", "RecombinationOnOff,On"}, {"NumberGenerationsSelectionOnRecombination", "NumberGenerationsSelectionOnRecombination,2147483648"}}, 85,
       at("NumberGenerationsSelectionOnRecombination not set properly", "NumberGenerationsSelectionOnRecombination",
          ": 2147483648 is above the ceiling of 9999 generations of a run")},
      {"edited individuals 2^32",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,4294967296"}},
       93,
       at("NumberOfEditedIndividuals not set properly", "NumberOfEditedIndividuals",
          ": 4294967296 is above the ceiling of 100000000 individuals of a run")},
      {"edits of an individual 2^31",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,2147483648"}},
       94,
       at("NumberOfGeneEditsPerIndividual not set properly", "NumberOfGeneEditsPerIndividual",
          ": 2147483648 is above the ceiling of 10000000 loci of a chromosome")},
      {"plans of the edits above the ceiling of a table",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,100000"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,100000"}},
       94,
       at("NumberOfGeneEditsPerIndividual not set properly", "NumberOfGeneEditsPerIndividual",
          ": 100000 individuals x 100000 edits is above the ceiling of 1000000000 cells of a table")},
      {"flags of the gene drive above the ceiling of a table",
       {{"GeneDriveOnOff", "GeneDriveOnOff,On"},
        {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,20000000"}},
       96,
       at("GeneDriveOnOff not set properly", "GeneDriveOnOff",
          ": 100000000 individuals x 20 QTN x 2 haplotypes is above the ceiling of 1000000000 cells of a table")},
      {"training set 2^32",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"}, {"TrainingSetSizeForRandomPhenotypesStrat", "TrainingSetSizeForRandomPhenotypesStrat,4294967296"}}, 108,
       at("TrainingSetSizeForRandomPhenotypesStrat not set properly", "TrainingSetSizeForRandomPhenotypesStrat",
          ": 4294967296 is above the ceiling of 100000000 individuals of a run")},
      {"pedigree generations before training 2^31",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"GenerationsOfPedigreePriorToTraining", "GenerationsOfPedigreePriorToTraining,2147483648"}}, 1012,
       at("GenerationsOfPedigreePriorToTraining not set properly", "GenerationsOfPedigreePriorToTraining",
          ": 2147483648 is above the ceiling of 9999 generations of a run")},
      {"population of optimal contributions 2^32",
       {{"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}, {"SizeOfXvectPopulationAndMaxNbOfGenerations", "SizeOfXvectPopulationAndMaxNbOfGenerations,4294967296,100"}},
       112,
       at("SizeOfXvectPopulationAndMaxNbOfGenerations not set properly", "SizeOfXvectPopulationAndMaxNbOfGenerations",
          ": 4294967296 is above the ceiling of 100000000 individuals of a run")},
      {"generations of optimal contributions 2^31",
       {{"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}, {"SizeOfXvectPopulationAndMaxNbOfGenerations", "SizeOfXvectPopulationAndMaxNbOfGenerations,100,2147483648"}},
       112,
       at("SizeOfXvectPopulationAndMaxNbOfGenerations not set properly", "SizeOfXvectPopulationAndMaxNbOfGenerations",
          ": 2147483648 is above the ceiling of 9999 generations of a run")},
      {"traits 2^31", {{"NumberOfTraits", "NumberOfTraits,2147483648"}}, 121,
       at("NumberOfTraits not set properly", "NumberOfTraits", ": 2147483648 is above the ceiling of 99 traits")},
  };
  // Some limits hold for sums and products, though each number alone is allowed. 6000 + 5000
  // generations make 11000 and stop at whichever count comes second in the file: 13 for the
  // selection count, 12 when the burn-in follows. 40000000 individuals pass for two generations
  // and fail at the third with 120000000. 100000 individuals x 100000 edits need 10^10 cells
  // against a ceiling of 10^9, and 20000000 individuals over 5 generations, x 20 QTN x 2
  // haplotypes, need 4 x 10^9.
  for (const auto& f : faults) expect_named(f);
}

// Counts at their ceilings are read, and tables are made for them.
TEST(ReaderChecks, CountsAtTheirCeilingsPass) {
  {
    SCOPED_TRACE("9999 generations of 1000 individuals");
    // With no selection generations the burn-in count alone makes up the run, so 9999 + 0 meets
    // the ceiling exactly. 1000 individuals in each keep the total, 9999000, well below the
    // ceiling on individuals, so one limit is tried at a time.
    const auto r = read_spec(edited(
        kValidSpec, {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,9999"},
                     {"NumberGenerationsSelection", "NumberGenerationsSelection,0"},
                     {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,1000"}}));
    ASSERT_FALSE(r.stop) << r.out;
    // The upper bound of the table shows that it was made for every generation of the run and not
    // for a narrower count.
    EXPECT_EQ(r.g.nindivinthisgen.hi(), vx::run::ceiling::kGenerations);
    // 9999 x 1000 individuals: the running total up to the last generation, which also shows that
    // each generation in between was filled in.
    EXPECT_EQ(r.g.cumindivnbtogen(9999), 9999000);
  }
  {
    SCOPED_TRACE("5000 generations of 20000 individuals");
    // Here the individuals meet their ceiling instead: 5000 x 20000 = 100000000. One more
    // individual in a generation would go over it.
    const auto r = read_spec(edited(
        kValidSpec, {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,5000"},
                     {"NumberGenerationsSelection", "NumberGenerationsSelection,0"},
                     {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,20000"}}));
    ASSERT_FALSE(r.stop) << r.out;
    // The stored number of individuals is compared with the reader's own constant, and the running
    // total below with the written number, so a change of the ceiling is noticed at once.
    EXPECT_EQ(r.g.nindivp, vx::run::ceiling::kIndividuals);
    EXPECT_EQ(r.g.cumindivnbtogen(5000), 100000000);
  }
  {
    SCOPED_TRACE("loci, chromosomes and haplotypes at their ceilings");
    // All these counts are at their ceilings in one file, so they also have to be compatible with
    // each other. The gamma QTN may equal the normal ones but not exceed them, and a count of
    // mutations above 0 needs a proportion, given here as 0.1.
    const auto r = read_spec(edited(
        kValidSpec, {{"NumberOfChromosomes", "NumberOfChromosomes,1000"},
                     {"numberofhaplotypes", "numberofhaplotypes,1000000"},
                     {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,10000000"},
                     {"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,10000000"},
                     {"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,10000000"},
                     {"numberofmutationsperchr", "numberofmutationsperchr,10000000"},
                     {"mutationalvarianceproportion", "mutationalvarianceproportion,0.1"},
                     {"NumberOfMergeRuns", "NumberOfMergeRuns,10000"},
                     {"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,10000000000"},
                     {"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs,External,1000000000"},
                     // Rates the coalescent simulation of so many haplotypes of so large a
                     // population can carry out.
                     {"MutationRateMaCS", "MutationRateMaCS,External,1e-15"},
                     {"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS,External,1e-4"}}));
    ASSERT_FALSE(r.stop) << r.out;
    // 1000 chromosomes x 10000000 QTN of each: the product is beyond 32 bits, so this fails if the
    // total is ever worked out or held in a narrower type.
    EXPECT_EQ(r.g.nqtn, 10000000000);
    EXPECT_EQ(r.g.nsnpperchipperchrom(1), 10000000);
  }
  {
    SCOPED_TRACE("99 traits");
    // The trait block is built as text, since 99 traits are too many to write out. The lines for
    // weights, heritabilities and variances each start with their key and grow by one value per
    // trait in the loop.
    std::string traits = "NumberOfTraits,99\nIndexWeights";
    std::string h = "TraitHeritability", v = "TraitGeneticVariance", rows;
    for (int t = 1; t <= 99; ++t) {
      // One weight of 0.02 and 98 of 0.01 add up to 0.02 + 0.98 = 1, which the check of the
      // absolute sum requires. 99 equal weights could not be written exactly in two decimals.
      traits += t == 1 ? ",0.02" : ",0.01";  // weights summing to 1
      h += ",0.3";
      v += ",1";
      // Writes row t of the identity matrix as a lower triangle: t - 1 times "0," and then "1"
      // with the line break. For t = 3 that is "0,0,1". No correlation is set, so the matrix
      // passes the checks on range, diagonal and symmetry.
      for (int j = 1; j <= t; ++j) rows += j == t ? "1\n" : "0,";
    }
    // The keys go in before the matrices, with NumberOfTraits first, because per-trait values are
    // refused until the number of traits is known. The same rows serve for both matrices.
    traits += "\n" + h + "\n" + v + "\nGeneticCorrelationMatrix\n" + rows + "ResidualCorrelationMatrix\n" + rows;
    const auto r = read_spec(with_traits(kValidSpec, traits));
    // The output is cut to 2000 characters to keep a failure readable.
    ASSERT_FALSE(r.stop) << r.out.substr(0, 2000);
    EXPECT_EQ(r.g.ntraits, vx::run::ceiling::kTraits);
    // The last cell of the residual matrix, 1 from the diagonal of row 99, shows that the second
    // matrix was read to its end and not only sized.
    EXPECT_EQ(r.g.core(99, 99), 1.0);
  }
}

// Correlation rows are read on both sides of the diagonal and checked: finite, 1 on the diagonal,
// within -1..1, and symmetric to within 1e-6.
TEST(ReaderFaults, CorrelationMatricesAreReadWholeAndChecked) {
  const std::string genetic = "error, Genetic Correlation Matrix has not been set correctly";
  const std::string residual = "error, Residual Correlation Matrix has not been set correctly";
  // A sound residual matrix for cases whose fault is in the genetic one. It is read after the
  // genetic matrix, so a stop with 132 in place of 131 would mean that the genetic fault went
  // unnoticed.
  const std::string rest_r = "ResidualCorrelationMatrix\n1\n0.2,1\n";
  // In these cases the braces hold the text of a matrix row, since a row has no key. A value above
  // the diagonal is checked even though the lower triangle alone would do, so "1.0,inf" stops at
  // column 2 of row 1. Tolerances are tried just outside: 0.200002 against 0.2 differs by 2 x
  // 10^-6, twice what is allowed. When two rows disagree the message gives the line of each.
  const Named faults[] = {
      {"inf above the diagonal", {}, 131, at(genetic, "1.0,inf", ": row 1, column 2: 'inf' is not a finite number"),
       two_traits("GeneticCorrelationMatrix\n1.0,inf\n0.5,1.0\n" + rest_r)},
      {"NaN above the diagonal", {}, 131, at(genetic, "1.0,NaN", ": row 1, column 2: 'NaN' is not a finite number"),
       two_traits("GeneticCorrelationMatrix\n1.0,NaN\n0.5,1.0\n" + rest_r)},
      {"a number beyond the doubles above the diagonal", {}, 131,
       at(genetic, "1.0,1e999",
          ": row 1, column 2: '1e999' is a number outside the range of double precision, whose magnitudes other than "
          "0 run from 5e-324 to 1.7976931348623157e+308: it is too large to be held"),
       two_traits("GeneticCorrelationMatrix\n1.0,1e999\n0.5,1.0\n" + rest_r)},
      {"a row in the repeat form", {}, 131,
       at(genetic, "2*0.5,1",
          ": row 2, column 1: '2*0.5' is written in the repeat form r*v (r copies of the value v), which this "
          "value does not take: it is neither v nor r times v; write the number itself"),
       two_traits("GeneticCorrelationMatrix\n1\n2*0.5,1\n" + rest_r)},
      {"inf below the diagonal", {}, 132, at(residual, "inf,1", ": row 2, column 1: 'inf' is not a finite number"),
       two_traits("GeneticCorrelationMatrix\n1\n0.5,1\nResidualCorrelationMatrix\n1,0.2\ninf,1\n")},
      {"triangles that differ", {}, 131,
       at(genetic, "0.3 1.0",
          ": row 2, column 1 is 0.3, but row 1, column 2 (line {1.0,0.9}) is 0.9; the matrix must be symmetric (to "
          "within 1e-6)"),
       two_traits("GeneticCorrelationMatrix\n1.0,0.9\n0.3 1.0\n" + rest_r)},
      {"triangles that differ by more than the tolerance", {}, 132,
       at(residual, "0.200002,1",
          ": row 2, column 1 is 0.200002, but row 1, column 2 (line {1,0.2}) is 0.2; the matrix must be symmetric (to "
          "within 1e-6)"),
       two_traits("GeneticCorrelationMatrix\n1\n0.5,1\nResidualCorrelationMatrix\n1,0.2\n0.200002,1\n")},
      {"a diagonal of 2", {}, 132,
       at(residual, "2.0,0.2", ": row 1, column 1 is 2; the diagonal must be 1 (to within 1e-6)"),
       two_traits("GeneticCorrelationMatrix\n1\n0.5,1\nResidualCorrelationMatrix\n2.0,0.2\n0.2,1\n")},
      {"a diagonal of 0 in the lower triangle", {}, 131,
       at(genetic, "0.5,0", ": row 2, column 2 is 0; the diagonal must be 1 (to within 1e-6)"),
       two_traits("GeneticCorrelationMatrix\n1\n0.5,0\n" + rest_r)},
      {"a correlation above 1 above the diagonal", {}, 131,
       at(genetic, "1,1.5", ": row 1, column 2 is 1.5; a correlation lies within -1..1"),
       two_traits("GeneticCorrelationMatrix\n1,1.5\n1.5,1\n" + rest_r)},
      {"a correlation below -1 below the diagonal", {}, 131,
       at(genetic, "-1.01,1", ": row 2, column 1 is -1.01; a correlation lies within -1..1"),
       two_traits("GeneticCorrelationMatrix\n1\n-1.01,1\n" + rest_r)},
      {"a row longer than the matrix", {}, 132,
       at(residual, "-0.2,1,7", ": row 2 holds 3 values; it must hold 2 (its lower triangle)"),
       two_traits("GeneticCorrelationMatrix\n1\n0.5,1\nResidualCorrelationMatrix\n1\n-0.2,1,7\n")},
      {"a row between its triangle and the whole row", {}, 131,
       at(genetic, "1,0.5", ": row 1 holds 2 values; it must hold 1 (its lower triangle) or 3 (the whole row)"),
       three_traits("GeneticCorrelationMatrix\n1,0.5\n0.5,1\n0,0,1\nResidualCorrelationMatrix\n1\n0,1\n0,0,1\n")},
      {"an empty value within a row", {}, 131, at(genetic, "1,,0.5", ": row 1, column 2 is empty"),
       three_traits("GeneticCorrelationMatrix\n1,,0.5\n0,1\n0.5,0,1\nResidualCorrelationMatrix\n1\n0,1\n0,0,1\n")},
      {"a row shorter than its triangle", {}, 132, at(residual, "0.2", ": row 2 holds 1 values; it must hold 2 (its lower triangle)"),
       two_traits("GeneticCorrelationMatrix\n1\n0.5,1\nResidualCorrelationMatrix\n1\n0.2\n")},
      {"rows missing at the end of the file's matrices", {}, 131,
       at(genetic, "GeneticCorrelationMatrix", ": 1 of its 2 rows follow it"),
       two_traits("ResidualCorrelationMatrix\n1\n0.2,1\nGeneticCorrelationMatrix\n1\n")},
  };
  // The allowed length of a row depends on its number. With three traits row 1 may hold 1 value or
  // 3, so 2 are refused. In the last row the triangle and the whole row are the same, which is why
  // row 2 of two traits must hold 2 and the message offers no other length. If rows are lacking at
  // the end of the file there is no row to blame, and the line of the matrix's header is named
  // with how many of its rows follow.
  for (const auto& f : faults) expect_named(f);
}

// Counterpart of the faults above: the forms the reader takes, with the stored values compared on
// both sides of the diagonal. It shows that a triangle is mirrored into a full matrix, so later
// code may read either half.
TEST(ReaderChecks, CorrelationMatricesWrittenEitherWayPass) {
  struct Pass {
    const char* name;
    std::string traits;
    double g12, g13, r12;  // genetic (1,2) and (1,3), residual (1,2); both mirrors hold them
  };
  // Rows may be given whole or as triangles, even mixed in one matrix, and commas at a row's end
  // are passed over, unlike an empty value within a row. In the tolerance case 0.2 stands above
  // the diagonal and 0.2000005 below; they differ by 5 x 10^-7, under 10^-6, and the lower value
  // ends up in both cells. A diagonal of 0.9999995 passes by the same margin. -1 and 1 belong to
  // the allowed range.
  const Pass passes[] = {
      {"whole rows", three_traits("GeneticCorrelationMatrix\n1,0.2,0.1\n0.2,1,0\n0.1,0,1\n"
                                  "ResidualCorrelationMatrix\n1,-0.3,0\n-0.3,1,0\n0,0,1\n"),
       0.2, 0.1, -0.3},
      {"lower triangles", three_traits("GeneticCorrelationMatrix\n1\n0.2,1\n0.1,0,1\nResidualCorrelationMatrix\n1\n-0.3,1\n0,0,1\n"),
       0.2, 0.1, -0.3},
      {"whole and triangular rows mixed, trailing commas",
       three_traits("GeneticCorrelationMatrix\n1,0.2,0.1,\n0.2,1\n0.1 0 1,,\nResidualCorrelationMatrix\n1\n-0.3,1,0\n0,0,1\n"),
       0.2, 0.1, -0.3},
      {"triangles within the tolerance; the lower one is kept",
       three_traits("GeneticCorrelationMatrix\n1,0.2,0.1\n0.2000005,1,0\n0.0999995,0,1\n"
                    "ResidualCorrelationMatrix\n0.9999995\n-0.3,1\n0,0,1\n"),
       0.2000005, 0.0999995, -0.3},
      {"correlations of -1 and 1", three_traits("GeneticCorrelationMatrix\n1\n1,1\n-1,-1,1\nResidualCorrelationMatrix\n1\n-0.3,1\n0,0,1\n"),
       1.0, -1.0, -0.3},
  };
  for (const auto& p : passes) {
    SCOPED_TRACE(p.name);
    const auto r = read_spec(with_traits(kValidSpec, p.traits));
    ASSERT_FALSE(r.stop) << r.out;
    // Doubles are compared exactly on purpose: the number is read and stored, not computed, and
    // its mirror is a copy. An average of the two triangles, for instance, would fail the
    // tolerance case, which expects the lower value itself.
    EXPECT_EQ(r.g.coraspec(2, 1), p.g12);
    EXPECT_EQ(r.g.coraspec(1, 2), p.g12);
    EXPECT_EQ(r.g.coraspec(3, 1), p.g13);
    EXPECT_EQ(r.g.coraspec(1, 3), p.g13);
    EXPECT_EQ(r.g.core(2, 1), p.r12);
    EXPECT_EQ(r.g.core(1, 2), p.r12);
  }
}

// Settings whose meaning hangs on a key that may come later in the file. The flags of the doubled
// haploids cover every generation of the run, so the generations' number must come first; the
// pedigree import asked for with selection flexibility on is taken wherever its switch stands.
TEST(ReaderChecks, SettingsThatHangOnLaterKeys) {
  // Plant breeding with one doubled-haploid generation, number 2. Animal breeding has to go off in
  // the same file, as both programmes together are refused. The first block below reads these
  // edits as they are, and the second builds on them.
  const std::vector<Edit> plant = {
      {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
      {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
      {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,1"},
      {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,2"},
  };
  {
    const auto r = read_spec(edited(kValidSpec, plant));
    ASSERT_FALSE(r.stop) << r.out;
    // The bounds are asserted before the loop uses them, so a table of the wrong size ends the
    // test here and is not indexed outside its range.
    ASSERT_EQ(r.g.createdhinthisgen.lo(), 1);
    ASSERT_EQ(r.g.createdhinthisgen.hi(), 5);
    // Generation 2 is the one listed, so its flag is 1 and the other four are 0. Checking all five
    // shows that the generations that are not listed are set to 0 and not left as they were.
    for (std::int64_t gen = 1; gen <= 5; ++gen) EXPECT_EQ(r.g.createdhinthisgen(gen), gen == 2 ? 1 : 0);
  }
  {
    // The selection generations (and the lists sized by the generations) given after the doubled
    // haploids: the flags would be sized for a run without them.
    std::vector<Edit> late = plant;
    // The per-generation lists have to go together with the selection count. They are sized by the
    // number of generations, so any of them left above the count would stop the file first, with
    // its own code, and the doubled haploids would never be reached.
    for (const char* k : {"NumberGenerationsSelection", "NumberOfIndividualsInEachGeneration", "NumberOfSiresInEachGeneration",
                          "NumberOfDamsInEachGeneration", "NumberOfMaleParentsInEachGeneration",
                          "NumberOfFemaleParentsInEachGeneration", "NumberOfParentsRegardlessTheGenderInEachGen",
                          "NumberOfSelfedParentsInEachGeneration"})
      late.push_back({k, ""});
    // With true as its third value this edit goes in after the doubled-haploid line, so the
    // selection count follows the key that depends on it. One edit carries several lines, joined
    // by line breaks, in the order the reader needs: the count first, then the lists sized by it.
    late.push_back({"CreateDoubledHaploidsInTheseGenerations",
                    "NumberGenerationsSelection,2\nNumberOfIndividualsInEachGeneration,Constant,20\n"
                    "NumberOfMaleParentsInEachGeneration,Constant,2\nNumberOfFemaleParentsInEachGeneration,Constant,10\n"
                    "NumberOfParentsRegardlessTheGenderInEachGen,Constant,0\nNumberOfSelfedParentsInEachGeneration,Constant,0",
                    true});
    const auto r = read_spec(edited(kValidSpec, late));
    ASSERT_TRUE(r.stop) << r.out;
    // 39 is the code of CreateDoubledHaploidsInTheseGenerations, so the stop comes at the line
    // that sizes the flags and not at the number of such generations before it, whose code is 38.
    EXPECT_EQ(r.code, 39);
    EXPECT_NE(r.out.find("NumberGenerationsBurnIn and NumberGenerationsSelection must come first"), std::string::npos)
        << r.out;
  }
  struct Import {
    const char* name;
    std::vector<Edit> edits;
    std::int64_t gen, stage;
  };
  // Both files give the same settings and differ only in where the switch stands; both must give
  // generation 4 and stage 1. In the second the switch is taken from its place and put in after
  // ImportStagePut1ToComputeBV2ToContinue, the later of the two keys, by an edit that comes after
  // the one that rewrote that line. If the reader dropped the keys while the switch was still off,
  // only this case would fail.
  const Import imports[] = {
      {"switch before the keys",
       {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
        {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,4"},
        {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,1"}},
       4, 1},
      {"switch after the keys",
       {{"SelectionFlexibilityOnOff", ""},
        {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,4"},
        {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,1"},
        {"ImportStagePut1ToComputeBV2ToContinue", "SelectionFlexibilityOnOff,On", true}},
       4, 1},
  };
  for (const auto& c : imports) {
    SCOPED_TRACE(c.name);
    const auto r = read_spec(edited(kValidSpec, c.edits));
    ASSERT_FALSE(r.stop) << r.out;
    EXPECT_EQ(r.g.importextpedforthisgen, c.gen);
    EXPECT_EQ(r.g.importstage, c.stage);
  }
}

// A file that lacks a key the run needs stops once it has been read, naming the key.
TEST(ReaderFaults, MissingKeysAreNamed) {
  // The plain key, used both to find the line to edit and as the start of a shorter table row. The
  // cases that use it turn the recombination trait on, since its keys are needed only then.
  const std::string recombination = "RecombinationOnOff";
  // Removing a key shows up in two ways. Usually the file is read to its end and the key is named
  // with its box. Without NumberGenerationsSelection, however, the first list by generation cannot
  // be sized, so the stop comes on the line of NumberOfIndividualsInEachGeneration with 14. Keys
  // that depend on a switch or a choice are removed from a file that turns it on, and a removed
  // matrix header takes its row "1.0" with it, as that row alone would be an unexpected line.
  const Named faults[] = {
      {"Pedigreestatus", {{"Pedigreestatus", ""}}, 11,
       missing("Pedigreestatus not set properly in spec file", "Pedigreestatus")},
      {"NumberGenerationsBurnIn", {{"NumberGenerationsBurnIn", ""}}, 12,
       missing("NumberGenerationsBurnIn not set properly in spec file", "NumberGenerationsBurnIn")},
      // The first list of generations comes before a selection count that never comes.
      {"NumberGenerationsSelection", {{"NumberGenerationsSelection", ""}}, 14,
       at("NumberOfIndividualsInEachGeneration not set properly", "NumberOfIndividualsInEachGeneration",
          ": NumberGenerationsBurnIn and NumberGenerationsSelection must come first")},
      {"NumberOfIndividualsInEachGeneration", {{"NumberOfIndividualsInEachGeneration", ""}}, 14,
       missing("NumberOfIndividualsInEachGeneration not set properly", "NumberOfIndividualsInEachGeneration")},
      {"NumberOfChromosomes", {{"NumberOfChromosomes", ""}}, 51,
       missing("NumberOfChromosomes not set properly", "NumberOfChromosomes")},
      {"ChromosomeLengthMorgansMaCS", {{"ChromosomeLengthMorgansMaCS", ""}}, 52,
       missing("ChromosomeLengthMorgansMaCS not set properly", "ChromosomeLengthMorgansMaCS")},
      {"ChromosomeLengthMorgansVexmoor", {{"ChromosomeLengthMorgansVexmoor", ""}}, 53,
       missing("ChromosomeLengthMorgansVexmoor not set properly", "ChromosomeLengthMorgansVexmoor")},
      {"numberofhaplotypes", {{"numberofhaplotypes", ""}}, 54,
       missing("numberofhaplotypes not set properly", "numberofhaplotypes")},
      {"PopulationHistoryMaCS", {{"PopulationHistoryMaCS", ""}}, 55,
       missing("PopulationHistoryMaCS not set properly", "PopulationHistoryMaCS")},
      {"ChromosomeLengthBasesMaCS", {{"ChromosomeLengthBasesMaCS", ""}}, 57,
       missing("ChromosomeLengthBasesMaCS not set properly", "ChromosomeLengthBasesMaCS")},
      {"MutationRateMaCS", {{"MutationRateMaCS", ""}}, 58, missing("MutationRateMaCS not set properly", "MutationRateMaCS")},
      {"EffectivePopulationSizeBaseMaCs", {{"EffectivePopulationSizeBaseMaCs", ""}}, 59,
       missing("EffectivePopulationSizeBaseMaCs not set properly", "EffectivePopulationSizeBaseMaCs")},
      {"usesnpchiponoff", {{"usesnpchiponoff", ""}}, 61, missing("usesnpchiponoff not set properly", "usesnpchiponoff")},
      {"nSnpPerChipPerChromosme", {{"nSnpPerChipPerChromosme", ""}}, 63,
       missing("nSnpPerChipPerChromosme not set properly", "nSnpPerChipPerChromosme")},
      {"minmaxallelefreqforsnp", {{"minmaxallelefreqforsnp", ""}}, 64,
       missing("minmaxallelefreqforsnp not set properly", "minmaxallelefreqforsnp")},
      {"numberofqtnperchromosomenormaldist", {{"numberofqtnperchromosomenormaldist", ""}}, 71,
       missing("numberofqtnperchromosomenormaldist not set properly", "numberofqtnperchromosomenormaldist")},
      {"minmaxallelefreqformodel2and4", {{"minmaxallelefreqformodel2and4", ""}}, 75,
       missing("minmaxallelefreqformodel2and4 not set properly", "minmaxallelefreqformodel2and4")},
      {"shapeandscaleofgammadistformodel3and4", {{"shapeandscaleofgammadistformodel3and4", ""}}, 76,
       missing("shapeandscaleofgammadistformodel3and4 not set properly", "shapeandscaleofgammadistformodel3and4")},
      {"DominanceDegreeMeanAndVariance with dominance on",
       {{"includedominanceeffectsonoff", "includedominanceeffectsonoff,On"}, {"DominanceDegreeMeanAndVariance", ""}}, 78,
       missing("DominanceDegreeMeanAndVariance not set properly", "DominanceDegreeMeanAndVariance")},
      {"HeritabilityOfRecombination with the recombination trait",
       {{recombination, "RecombinationOnOff,On"}, {"HeritabilityOfRecombination", ""}}, 82,
       missing("HeritabilityOfRecombination not set properly", "HeritabilityOfRecombination")},
      {"NumberOfQtnPerChromForRecombination with the recombination trait",
       {{recombination, "RecombinationOnOff,On"}, {"NumberOfQtnPerChromForRecombination", ""}}, 83,
       missing("NumberOfQtnPerChromForRecombination not set properly", "NumberOfQtnPerChromForRecombination")},
      {"ShapeAndScaleOfGammaDist with gamma recombination QTN",
       {{"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Gamma"}, {"ShapeAndScaleOfGammaDist", ""}},
       88, missing("ShapeAndScaleOfGammaDist not set properly", "ShapeAndScaleOfGammaDist")},
      {"StartStopGeneration with the window on",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}, {"StartStopGeneration", ""}}, 42,
       missing("StartStopGeneration not set properly", "StartStopGeneration")},
      {"IndexWeights", {{"IndexWeights", ""}}, 122, missing("IndexWeights not set properly", "IndexWeights")},
      {"TraitHeritability", {{"TraitHeritability", ""}}, 123, missing("TraitHeritability not set properly", "TraitHeritability")},
      {"TraitGeneticVariance", {{"TraitGeneticVariance", ""}}, 124,
       missing("TraitGeneticVariance not set properly", "TraitGeneticVariance")},
      {"GeneticCorrelationMatrix", {{"GeneticCorrelationMatrix", ""}, {"1.0", ""}}, 131,
       missing("error, Genetic Correlation Matrix has not been set correctly", "GeneticCorrelationMatrix")},
      {"ResidualCorrelationMatrix", {}, 132,
       missing("error, Residual Correlation Matrix has not been set correctly", "ResidualCorrelationMatrix"),
       "NumberOfTraits,1\nIndexWeights,1.0\nTraitHeritability,0.3\nTraitGeneticVariance,1.0\nGeneticCorrelationMatrix\n1.0\n"},
      {"GenomeCompression with compression on",
       {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"}, {"GenomeCompression", ""}}, 152,
       missing("GenomeCompression not set properly", "GenomeCompression")},
      {"DistributionOfQtnForRecombination", {{"DistributionOfQtnForRecombination", ""}}, 100004,
       " Should be Normal or Gamma\n VexmoorSpec.txt: no line gives DistributionOfQtnForRecombination, a key of box 8\n"},
      {"ComputeAverageCoancestryYesNo under genomic selection",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"ComputeAverageCoancestryYesNo", ""}}, 100026,
       " ERROR: A value must be provided for ComputeAverageCoancestryYesNo\n"
       " VexmoorSpec.txt: no line gives ComputeAverageCoancestryYesNo, a key of box 10\n"},
  };
  // DistributionOfQtnForRecombination and ComputeAverageCoancestryYesNo are found missing by a
  // cross-check, not by their own key. Their text is therefore written out here and not built with
  // missing(), and their codes, 100004 and 100026, are those of the checks.
  for (const auto& f : faults) expect_named(f);
}

// Keys that the run does without, when they are absent: those of a switch that is off, of a count
// of 0, of a choice that does not use them; the one with a value of its own names the value used.
TEST(ReaderChecks, KeysThatMayBeAbsent) {
  // The valid file has animal breeding on, one chip and selection on true values, and the groups
  // below rest on that. A key stays in this list only while the valid file does not use it:
  // turning on optimal contributions there, for example, would make PercentageDifferenceInbreeding
  // count.
  const char* const keys[] = {
      "performmatingsconsideringthegenderyesno",  // animal breeding is on
      "NumberOfMaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration",
      "NumberOfParentsRegardlessTheGenderInEachGen", "PerformSelfingInAtLeastOneGenerationYesNo",
      "NumberOfSelfedParentsInEachGeneration", "NumberOfGenerationsIncludingDoubledHaploids",
      "CreateDoubledHaploidsInTheseGenerations",  // plant breeding is off
      "StartStopGeneration", "ImportAnExternalPedigreeForThisGeneration", "ImportStagePut1ToComputeBV2ToContinue",
      "NumberOfMergeRuns", "MergeFiles", "snpchipsarenestedyesno", "idofchipusedforselection",  // one chip
      "mutationalvarianceproportion", "DominanceDegreeMeanAndVariance", "HeritabilityOfRecombination",
      "NumberOfQtnPerChromForRecombination", "InitialRecombinationIndexWeight",
      "NumberGenerationsSelectionOnRecombination", "LaterGenRecombinationIndexWeight", "ShapeAndScaleOfGammaDist",
      "EditTopOrBottom", "NumberOfEditedIndividuals", "NumberOfGeneEditsPerIndividual",
      "PerformGEOnUserQtnSelectionYesNo",
      // selection on true values
      "AddQtnToTheSnpChipYesNo", "SelectionPhenotypingStrategy", "FirstAndLastTrainingGenForRandomPhenotypesStrat",
      "TrainingSetSizeForRandomPhenotypesStrat", "FixTheTrainingDataAcrossGenerationsOnOff",
      "UseTrainingDataFromGeneration", "GenerationsOfPedigreePriorToTraining", "ComputeAverageCoancestryYesNo",
      "SizeOfXvectPopulationAndMaxNbOfGenerations", "PercentageDifferenceInbreeding", "ZipSequenceOutputFilesYesNo",
      "GenomeCompression"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    // One key is taken out at a time, each time from the untouched valid file, so a stop can be
    // put down to that key alone.
    const auto r = read_spec(edited(kValidSpec, {{key, ""}}));
    EXPECT_FALSE(r.stop) << r.out;
  }
  // The setting of a switch that is off is not looked at beyond its form.
  const auto r = read_spec(edited(kValidSpec, {{"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding,-0.01"}}));
  // The same -0.01 stops with 113 once OptimalContributionSelectionOnOff is On. The number must
  // still be readable here; only the check of its range waits for the switch.
  EXPECT_FALSE(r.stop) << r.out;
}

// ComputeAverageCoancestryYesNo is read in every run, its word checked wherever it stands; it is
// needed under Gblup and PedigreeBlup, and may be left out under the other methods and without
// selection generations (No; under Tbv a NOTE says so). Yes stops under Pheno and PedigreeBlup,
// which give no genomic relationships. docs/settings.md says so in the key's row.
TEST(ReaderChecks, TheAverageCoancestryKeyIsReadInEveryRunThatSelectsAndNeededUnderEstimatedValues) {
  // Without a line break at the end, so it is found whether or not the printed line goes on after
  // it.
  const std::string note = "  NOTE: ComputeAverageCoancestryYesNo is not given: the average coancestry is not computed (No)";
  struct Case {
    const char* method;
    const char* value;       // "" leaves the line out
    std::int64_t selection;  // selection generations
    std::int64_t code;       // -1: the file reads; 0: a stop without a code
    // Left empty where the case does not check the stored setting, which includes all cases that
    // stop. Cases that give no value here still check the code and the note.
    std::optional<vx::core::AverageCoancestry> taken = {};
  };
  using vx::core::AverageCoancestry;
  // Each method is tried with the key absent and with words it takes or refuses. "Maybe" gives
  // 1011 under Tbv, Pheno and Gblup alike, so a wrong word is refused even where the key is not
  // needed. An absent key gives 100026 under the two methods that need it. Yes stops with 100027
  // under Pheno but with a plain stop under PedigreeBlup.
  const Case cases[] = {
      {"Tbv", "", 2, -1, AverageCoancestry::No},     {"Tbv", "Yes", 2, -1, AverageCoancestry::Yes},
      {"Tbv", "Maybe", 2, 1011},                      {"Pheno", "", 2, -1},
      {"Pheno", "No", 2, -1},                         {"Pheno", "Yes", 2, 100027},
      {"Pheno", "Maybe", 2, 1011},                    {"Gblup", "", 2, 100026},
      {"Gblup", "Yes", 2, -1, AverageCoancestry::Yes}, {"Gblup", "No", 2, -1, AverageCoancestry::No},
      {"Gblup", "Maybe", 2, 1011},                    {"PedigreeBlup", "", 2, 100026},
      {"PedigreeBlup", "No", 2, -1},                  {"PedigreeBlup", "Yes", 2, 0},
      // Without selection generations the line is passed over, whatever it holds.
      {"Gblup", "", 0, -1},                           {"Gblup", "Maybe", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + ", " + (*c.value ? c.value : "left out") + ", " +
                 std::to_string(c.selection) + " selection generations");
    // An absent value gives an empty text, and an edit with an empty text removes the line.
    // `*c.value` looks at the first character, which is the end mark for "".
    const std::string line = *c.value ? std::string("ComputeAverageCoancestryYesNo,") + c.value : "";
    // All three settings are written in every case, even where they equal those of the valid file,
    // so the table does not depend on what that file holds.
    const auto r = read_spec(edited(kValidSpec, {{"SelectionMethod", std::string("SelectionMethod,") + c.method},
                                                 {"NumberGenerationsSelection",
                                                  "NumberGenerationsSelection," + std::to_string(c.selection)},
                                                 {"ComputeAverageCoancestryYesNo", line}}));
    if (c.code < 0) {
      ASSERT_FALSE(r.stop) << r.out;
      // Compared only for files that were read and only where the table names a value. For "Tbv"
      // with the line left out the value must be No, so the default is checked as a stored setting
      // and not just by its note.
      if (c.taken) {
        EXPECT_EQ(r.g.averagecoancestry, *c.taken) << r.out;
      }
    } else {
      ASSERT_TRUE(r.stop) << r.out;
      // Only the number is compared, not the kind of stop. The plain stop of PedigreeBlup with Yes
      // is written as 0 in the table, so the code left by a stop without one has to be 0 for it to
      // pass.
      EXPECT_EQ(r.code, c.code) << r.out;
    }
    // The note belongs to one combination: Tbv, the line left out, and selection generations to
    // run. Comparing it with whether the text was found checks both directions, so the note must
    // appear for that case and must be absent for all others, such as Pheno with the line left
    // out, where the file is read in silence.
    const bool noted = std::string_view(c.method) == "Tbv" && !*c.value && c.selection > 0;
    EXPECT_EQ(r.out.find(note) != std::string::npos, noted) << r.out;
  }
}

// A setting that cannot be right stops on its line, saying what is wrong.
TEST(ReaderFaults, ValuesThatCannotBeRightStopOnTheirLine) {
  // The reason on the line tells apart faults that share a code. "Key," gives an empty value 1,
  // "Key" alone a missing one. A rate of -0 is not below 0, so it gets the message for a rate of
  // 0, printed as -0. The no-break space is written as its two UTF-8 bytes in a string of its own,
  // because a hex escape takes in every hex digit that follows, and the 1 after it would become
  // part of the last byte.
  const Named faults[] = {
      {"empty pedigree status", {{"Pedigreestatus", "Pedigreestatus,"}}, 11,
       at("Pedigreestatus not set properly in spec file", "Pedigreestatus", ": the value is empty")},
      {"empty population history", {{"PopulationHistoryMaCS", "PopulationHistoryMaCS,"}}, 55,
       at("PopulationHistoryMaCS not set properly", "PopulationHistoryMaCS", ": the value is empty")},
      {"a negative count", {{"NumberOfChromosomes", "NumberOfChromosomes,-1"}}, 51,
       at("NumberOfChromosomes not set properly", "NumberOfChromosomes", ": -1 is below 0")},
      {"no chromosome", {{"NumberOfChromosomes", "NumberOfChromosomes,0"}}, 51,
       at("NumberOfChromosomes not set properly", "NumberOfChromosomes", ": a genome has at least one chromosome")},
      {"a real where a count is due",
       {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,1.5"}}, 71,
       at("numberofqtnperchromosomenormaldist not set properly", "numberofqtnperchromosomenormaldist",
          ": '1.5' is not a whole number")},
      // A no-break space looks like a blank on the screen: the message shows it for what it is.
      {"a no-break space in a count", {{"NumberOfChromosomes", "NumberOfChromosomes,2\xc2\xa0" "1"}}, 51,
       at("NumberOfChromosomes not set properly", "NumberOfChromosomes", ": '2\\u00a01' is not a whole number")},
      {"NaN where a count is due", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,NaN"}}, 12,
       at("NumberGenerationsBurnIn not set properly in spec file", "NumberGenerationsBurnIn", ": 'NaN' is not a whole number")},
      {"an empty count", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,"}}, 12,
       at("NumberGenerationsBurnIn not set properly in spec file", "NumberGenerationsBurnIn", ": value 1 is empty")},
      {"a key without its value", {{"NumberOfTraits", "NumberOfTraits"}}, 121,
       at("NumberOfTraits not set properly", "NumberOfTraits", ": value 1 is missing")},
      {"NaN in a real setting", {{"IndexWeights", "IndexWeights,NaN"}}, 122,
       at("IndexWeights not set properly", "IndexWeights", ": 'NaN' is not a finite number")},
      {"inf in a real setting", {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"}, {"GenomeCompression", "GenomeCompression,inf"}}, 152,
       at("GenomeCompression not set properly", "GenomeCompression", ": 'inf' is not a finite number")},
      {"a real beyond the doubles", {{"RecombinationOnOff", "RecombinationOnOff,On"}, {"HeritabilityOfRecombination", "HeritabilityOfRecombination,1e400"}}, 82,
       at("HeritabilityOfRecombination not set properly", "HeritabilityOfRecombination", ": '1e400' is a number outside the range of double precision, whose magnitudes other than 0 run from 5e-324 "
          "to 1.7976931348623157e+308: it is too large to be held")},
      {"a negative map length for the simulator",
       {{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,External,-1"}}, 53,
       at("ChromosomeLengthMorgansVexmoor not set properly", "ChromosomeLengthMorgansVexmoor",
          ": a map length of -1 is below 0")},
      {"a negative map length for the coalescent",
       {{"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS,External,-0.5"}}, 52,
       at("ChromosomeLengthMorgansMaCS not set properly", "ChromosomeLengthMorgansMaCS", ": a map length of -0.5 is below 0")},
      {"a negative mutation rate", {{"MutationRateMaCS", "MutationRateMaCS,External,-2.5"}}, 58,
       at("MutationRateMaCS not set properly", "MutationRateMaCS", ": a mutation rate of -2.5 is below 0")},
      {"no mutation", {{"MutationRateMaCS", "MutationRateMaCS,External,0"}}, 58,
       at("MutationRateMaCS not set properly", "MutationRateMaCS",
          ": a mutation rate of 0 leaves the founders without a segregating site: give a rate above 0")},
      {"a mutation rate of minus zero", {{"MutationRateMaCS", "MutationRateMaCS,External,-0"}}, 58,
       at("MutationRateMaCS not set properly", "MutationRateMaCS",
          ": a mutation rate of -0 leaves the founders without a segregating site: give a rate above 0")},
      {"a chromosome of no bases", {{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,0"}}, 57,
       at("ChromosomeLengthBasesMaCS not set properly", "ChromosomeLengthBasesMaCS", ": a chromosome has at least one base")},
      {"an empty population", {{"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs,External,0"}}, 59,
       at("EffectivePopulationSizeBaseMaCs not set properly", "EffectivePopulationSizeBaseMaCs",
          ": a population has at least one individual")},
      {"one haplotype", {{"numberofhaplotypes", "numberofhaplotypes,1"}}, 54,
       at("numberofhaplotypes not set properly", "numberofhaplotypes",
          ": the founders need a sample of at least 2 haplotypes")},
      {"SNP frequencies reversed", {{"minmaxallelefreqforsnp", "minmaxallelefreqforsnp,0.6,0.5"}}, 64,
       at("minmaxallelefreqforsnp not set properly", "minmaxallelefreqforsnp",
          ": the frequencies 0.6 and 0.5 must lie within 0..1, the lower first")},
      {"a SNP frequency below 0", {{"minmaxallelefreqforsnp", "minmaxallelefreqforsnp,-0.1,0.5"}}, 64,
       at("minmaxallelefreqforsnp not set properly", "minmaxallelefreqforsnp",
          ": the frequencies -0.1 and 0.5 must lie within 0..1, the lower first")},
      {"a QTN frequency above 1", {{"minmaxallelefreqformodel2and4", "minmaxallelefreqformodel2and4,0.01,1.5"}}, 75,
       at("minmaxallelefreqformodel2and4 not set properly", "minmaxallelefreqformodel2and4",
          ": the frequencies 0.01 and 1.5 must lie within 0..1, the lower first")},
      {"a gamma shape of 0 with gamma QTN",
       {{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4,0,1.66"}}, 76,
       at("shapeandscaleofgammadistformodel3and4 not set properly", "shapeandscaleofgammadistformodel3and4",
          ": the shape 0 of the gamma distribution must be above 0")},
      {"a negative gamma shape of the recombination QTN",
       {{"RecombinationOnOff", "RecombinationOnOff,On"},
        {"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Gamma"},
        {"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,-1,1"}},
       88,
       at("ShapeAndScaleOfGammaDist not set properly", "ShapeAndScaleOfGammaDist",
          ": the shape -1 of the gamma distribution must be above 0")},
      {"a negative dominance variance", {{"includedominanceeffectsonoff", "includedominanceeffectsonoff,On"}, {"DominanceDegreeMeanAndVariance", "DominanceDegreeMeanAndVariance,0.2,-1"}}, 78,
       at("DominanceDegreeMeanAndVariance not set properly", "DominanceDegreeMeanAndVariance", ": the variance -1 is below 0")},
      {"a genetic variance of 0", {{"TraitGeneticVariance", "TraitGeneticVariance,0"}}, 124,
       at("TraitGeneticVariance not set properly", "TraitGeneticVariance",
          ": the genetic variance of trait 1 is 0; it must be above 0")},
      {"a negative genetic variance", {{"TraitGeneticVariance", "TraitGeneticVariance,-1"}}, 124,
       at("TraitGeneticVariance not set properly", "TraitGeneticVariance",
          ": the genetic variance of trait 1 is -1; it must be above 0")},
      {"a negative increase of coancestry under optimal contributions",
       {{"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"},
        {"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding,-0.01"}},
       113,
       at("PercentageDifferenceInbreeding not set properly", "PercentageDifferenceInbreeding",
          ": the increase of coancestry above its least value of -0.01 is below 0")},
      {"a heritability of 0", {{"TraitHeritability", "TraitHeritability,0"}}, 123,
       at("TraitHeritability not set properly", "TraitHeritability",
          ": the heritability of trait 1 is 0; it must lie between 0 and 1")},
      {"per-trait values of the wrong count", {{"TraitGeneticVariance", "TraitGeneticVariance,1,1"}}, 124,
       at("TraitGeneticVariance not set properly", "TraitGeneticVariance",
          ": TraitGeneticVariance takes 1 value (one per trait); the line holds 2 values")},
      {"compression keeping a negative percentage of the sites",
       {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"}, {"GenomeCompression", "GenomeCompression,-5"}}, 152,
       at("GenomeCompression not set properly", "GenomeCompression",
          ": compression is on, and keeps -5 percent of the sites")},
      {"compression keeping no site",
       {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"}, {"GenomeCompression", "GenomeCompression,0"}}, 152,
       at("GenomeCompression not set properly", "GenomeCompression",
          ": compression is on, and keeps 0 percent of the sites")},
      {"chip SNP before the chip count", {{"NumberOfSnpChips", ""}}, 63,
       at("nSnpPerChipPerChromosme not set properly", "nSnpPerChipPerChromosme", ": NumberOfSnpChips must come first")},
      {"per-trait values before the trait count",
       {{"NumberOfTraits", ""}, {"TraitGeneticVariance", "NumberOfTraits,1", true}}, 122,
       at("IndexWeights not set properly", "IndexWeights", ": NumberOfTraits must come first")},
      {"a generation without individuals",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,List,20,20,0,20,20"}}, 14,
       at("NumberOfIndividualsInEachGeneration not set properly", "NumberOfIndividualsInEachGeneration",
          ": generation 3 has no individuals")},
      {"a list of generations too short",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,List,20,20"}}, 14,
       at("NumberOfIndividualsInEachGeneration not set properly", "NumberOfIndividualsInEachGeneration",
          ": 5 values must follow the first word; 2 do")},
      {"a window beyond the run",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}, {"StartStopGeneration", "StartStopGeneration,4,6"}},
       42,
       at("StartStopGeneration not set properly", "StartStopGeneration",
          ": generations 4 to 6 are not a window of the run's 5 generations")},
      {"a size given again after its tables", {{"NumberOfDamsInEachGeneration", "NumberGenerationsSelection,3", true}}, 13,
       at("NumberGenerationsSelection not set properly in spec file", "NumberGenerationsSelection,3",
          ": NumberGenerationsSelection is given on line {NumberGenerationsSelection} and again on line "
          "{NumberGenerationsSelection,3}; a key is given once")},
      {"an unexpected line", {{"NumberOfChromosomes", "NumberOfChromosome,2"}}, 100000,
       " Line was unexpected: NumberOfChromosome\n VexmoorSpec.txt, line {NumberOfChromosome,2}: did you mean "
       "NumberOfChromosomes?\n"},
      {"a line like no key", {{"NumberOfChromosomes", "ChromosomesCount,2"}}, 100000,
       " Line was unexpected: ChromosomesCount\n VexmoorSpec.txt, line {ChromosomesCount,2}\n"},
      {"optimal contribution after gene editing",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}},
       100029,
       " ERROR: Optimal contribution selection is not compatible with gene editing\n"
       " VexmoorSpec.txt, line {GeneEditingOnOff} gives GeneEditingOnOff\n"
       " VexmoorSpec.txt, line {OptimalContributionSelectionOnOff} gives OptimalContributionSelectionOnOff\n"},
  };
  // Some of these depend on order. When NumberOfTraits is moved below the per-trait keys, the stop
  // comes at IndexWeights, the first of them in the file, with 122. For a key given twice the
  // braces tell the lines apart by their text: {NumberGenerationsSelection} is the first and
  // {NumberGenerationsSelection,3} the second, and both numbers are expected in the message. A
  // near miss of a key brings a suggestion, while ChromosomesCount, which is like none, gets the
  // bare line.
  for (const auto& f : faults) expect_named(f);
}

// A check of settings against each other names the lines that gave them.
TEST(ReaderFaults, CrossChecksNameTheLinesOfTheirKeys) {
  // After the message comes one "gives" line for each setting the check compared, in the order
  // written here, and the block search makes that order binding. "Neither programme" also names
  // Pedigreestatus, since a file with an external pedigree is allowed to have both programmes off.
  // The case with more gamma than normal QTN lists only the "gives" lines, as its message is
  // checked among the cross-checks above.
  const Named faults[] = {
      {"no generations",
       {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}},
       100001,
       " ERROR- NumberGenerationsBurnIn and NumberGenerationsSelection can't both be 0\n"
       " VexmoorSpec.txt, line {NumberGenerationsBurnIn} gives NumberGenerationsBurnIn\n"
       " VexmoorSpec.txt, line {NumberGenerationsSelection} gives NumberGenerationsSelection\n"},
      {"no burn-in", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}}, 0,
       " ERROR: There must be some burnin generations\n VexmoorSpec.txt, line {NumberGenerationsBurnIn} gives "
       "NumberGenerationsBurnIn\n"},
      {"neither programme", {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}}, 100002,
       " PlantBreedingOnOff must be On.\n VexmoorSpec.txt, line {Pedigreestatus} gives Pedigreestatus\n"
       " VexmoorSpec.txt, line {AnimalBreedingOnOff} gives AnimalBreedingOnOff\n"
       " VexmoorSpec.txt, line {PlantBreedingOnOff} gives PlantBreedingOnOff\n"},
      {"more gamma QTN than normal", {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,20"}},
       100012,
       " VexmoorSpec.txt, line {numberofqtnperchromosomenormaldist} gives numberofqtnperchromosomenormaldist\n"
       " VexmoorSpec.txt, line {numberofqtnperchromosomegammadist} gives numberofqtnperchromosomegammadist\n"},
      {"mutational proportion above 1",
       {{"numberofmutationsperchr", "numberofmutationsperchr,10"},
        {"mutationalvarianceproportion", "mutationalvarianceproportion,1.5"}},
       0,
       " ERROR: The proportion of mutational in base additive genetic variance has to be between 0.0 and 1.0\n"
       " VexmoorSpec.txt, line {mutationalvarianceproportion} gives mutationalvarianceproportion\n"},
      {"chip used for selection beyond the chips",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*100"},
        {"idofchipusedforselection", "idofchipusedforselection,3"}},
       67,
       at("idofchipusedforselection not set properly", "idofchipusedforselection",
          ": chip 3 is not one of the chips 1 to 2")},
      {"index weights not summing to one", {{"IndexWeights", "IndexWeights,0.9"}}, 100033,
       " ERROR: The absolute sum of IndexWeights must be equal to 1\n VexmoorSpec.txt, line {IndexWeights} gives IndexWeights\n"},
  };
  // A check that belongs to one key keeps the form of at(): chip 3 of 2 is reported on the line of
  // idofchipusedforselection with 67, and NumberOfSnpChips, the other side of the comparison,
  // shows only as the range 1 to 2.
  for (const auto& f : faults) expect_named(f);
}

}  // namespace
