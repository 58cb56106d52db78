/*
 * Feeds settings text to the reader and checks what comes back: the stop, if there was one, the
 * printed text, and the filled settings. Apart from the shipped files, which are read from disk,
 * the texts start from kValidSpec, changed by edited, with_traits or plain string work, so the
 * numbers expected here follow from that one text and shift when it changes. The line splitter
 * under the reader is tested directly through parse_line. The tests assert first whether the
 * reader stopped and only then look at settings or messages, because settings left by a stopped
 * read mean little. Values are mostly compared exactly, so a change in rounding counts as a
 * failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <functional>

#include "spec_fixture.hpp"
#include "vexmoor/core/generations.hpp"

using namespace vxtest;
using vx::core::Global;

namespace {

// The genetic covariances are settled with the settings: variances 4 and 9 with a correlation of
// 0.5 give the covariance 0.5 * 2 * 3 = 3 and the lower factor [[2, 0], [1.5, sqrt(9 - 1.5^2)]].
// Correlations the reader accepts but no population can have (1 between two traits whose
// correlations with a third differ) are read without a stop and leave no factor.
TEST(Reader, SettlesTheGeneticCovariancesAndTheirFactor) {
  // The text ends right after the genetic matrix key, so each block below appends its own lower
  // triangle before the residual one. The standard deviations are 2, 3 and 1.
  const std::string traits = "NumberOfTraits,3\nIndexWeights,0.5,0.25,0.25\nTraitHeritability,0.3,0.3,0.3\n"
                             "TraitGeneticVariance,4,9,1\nGeneticCorrelationMatrix\n";
  // An identity matrix, given as its lower triangle.
  const std::string residual = "ResidualCorrelationMatrix\n1\n0,1\n0,0,1\n";
  {
    // Only traits 1 and 2 are correlated, so trait 3 keeps its variance of 1 and has zeros
    // elsewhere.
    const auto r = read_spec(with_traits(kValidSpec, traits + "1\n0.5,1\n0,0,1\n" + residual));
    ASSERT_FALSE(r.stop) << r.out;
    // The rows hold only the lower triangle, yet the covariances are checked on both sides of the
    // diagonal: the reader has to mirror them.
    const double cov[3][3] = {{4, 3, 0}, {3, 9, 0}, {0, 0, 1}};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(r.g.covaspec(i, j), cov[i - 1][j - 1]) << i << j;
    // Asserted before the elements are read, since the second block shows that the factor can be
    // left unallocated.
    ASSERT_TRUE(r.g.cholcovaspec.allocated());
    EXPECT_DOUBLE_EQ(r.g.cholcovaspec(1, 1), 2.0);
    EXPECT_DOUBLE_EQ(r.g.cholcovaspec(2, 1), 1.5);
    EXPECT_DOUBLE_EQ(r.g.cholcovaspec(2, 2), std::sqrt(6.75));
    EXPECT_DOUBLE_EQ(r.g.cholcovaspec(3, 1), 0.0);
    EXPECT_DOUBLE_EQ(r.g.cholcovaspec(3, 2), 0.0);
    EXPECT_DOUBLE_EQ(r.g.cholcovaspec(3, 3), 1.0);
  }
  {
    // Traits 1 and 2 are fully correlated, so they can only agree in their correlation with trait
    // 3, but 0.5 and -0.5 are given. In the factor, the first column gives 6 / 2 = 3 for trait 2,
    // its diagonal becomes sqrt(9 - 3^2) = 0, and the next step would divide -1.5 - 3 * 0.5 = -3
    // by that zero.
    const auto r = read_spec(with_traits(kValidSpec, traits + "1\n1,1\n0.5,-0.5,1\n" + residual));
    ASSERT_FALSE(r.stop) << r.out;
    // The covariances are still formed without a factor: 1 * 2 * 3 = 6 and -0.5 * 3 * 1 = -1.5.
    EXPECT_DOUBLE_EQ(r.g.covaspec(2, 1), 6.0);
    EXPECT_DOUBLE_EQ(r.g.covaspec(3, 2), -1.5);
    // The unallocated factor is the only sign of impossible correlations, because the read itself
    // goes on. Code that draws with the factor has to ask allocated() first.
    EXPECT_FALSE(r.g.cholcovaspec.allocated());
  }
}

// The values a line holds are its value fields up to the last that is not empty, as the splitter
// counts them.
TEST(Parseline, SplitsAtEveryCommaAndKeepsBlanksInsideValues) {
  // One input line with the expected key, all value fields as split, and the count of fields up to
  // the last one that is not empty. The count can be smaller than the size of the list.
  struct Case {
    std::string line, first;
    std::vector<std::string> second;
    std::size_t held;
  };
  // The key loses all its blanks and tabs, while a value loses only those at its ends, so "a b"
  // stays whole. Empty fields inside the list count, those at its end do not: "Key,a,,b, ,\t,"
  // splits into six fields but holds 3. A # or a slash inside a value does not start a comment.
  const Case cases[] = {
      {"NumberOfTraits , 2", "NumberOfTraits", {"2"}, 1},
      {"Number Of\tTraits,2", "NumberOfTraits", {"2"}, 1},
      {"NumberOfTraits", "NumberOfTraits", {}, 0},
      {"NumberOfTraits,", "NumberOfTraits", {""}, 0},
      {"Key,a b,,c#d", "Key", {"a b", "", "c#d"}, 3},
      {"Key,a,,b, ,\t,", "Key", {"a", "", "b", "", "", ""}, 3},
      {"Pedigreestatus, my data/ped.txt \t", "Pedigreestatus", {"my data/ped.txt"}, 1},
      {"NumberOfChromosomes,3,/ three", "NumberOfChromosomes", {"3", "/ three"}, 2},
      {",x", "", {"x"}, 1},
      {"MergeFiles,../runs/list.txt", "MergeFiles", {"../runs/list.txt"}, 1},
      // Quotes are characters like any other in the simulator's settings.
      {"Pedigreestatus,'a,b'", "Pedigreestatus", {"'a", "b'"}, 2},
  };
  // The line is added to each message, as the cases have no names of their own.
  for (const auto& c : cases) {
    const auto s = vx::run::parse_line(c.line);
    EXPECT_EQ(s.first, c.first) << c.line;
    EXPECT_EQ(s.second, c.second) << c.line;
    EXPECT_EQ(s.held, c.held) << c.line;
  }
}

// The burn-in has 3 generations and the selection phase 2, with 20 individuals in each. The
// totals, array bounds and generation limits below follow from these numbers.
TEST(Reader, ValidFileGivesTheSettingsAndDerivedValues) {
  const auto r = read_spec(kValidSpec);
  ASSERT_FALSE(r.stop) << r.out;
  // The whole printed text is compared, so a new note, a lost one or a change in their order fails
  // here. The variants further down only search for a fragment.
  EXPECT_EQ(r.out,
            " \n Modelling population history using InternalTest\n"
            "  NOTE: StartStopGeneration is not used: GenerationFlexibilityOnOff is Off, so the run simulates "
            "generations 1 to 5\n"
            "  NOTE: IndexWeights is not used: NumberOfTraits is 1 and RecombinationOnOff is Off, so no index is "
            "formed and selection ranks the trait's own criterion, highest first, whatever the sign of its weight\n");
  const Global& g = r.g;
  EXPECT_EQ(g.ngen, 3);
  EXPECT_EQ(g.ngensel, 2);
  // Generation 0 exists and is empty. This makes the cumulative count of the generation before the
  // first one 0, so the individuals of generation k are numbered from cumindivnbtogen(k - 1) + 1
  // to cumindivnbtogen(k) without a special case for k = 1.
  ASSERT_EQ(g.nindivinthisgen.lo(), 0);
  ASSERT_EQ(g.nindivinthisgen.hi(), 5);
  for (std::int64_t k = 0; k <= 5; ++k) {
    EXPECT_EQ(g.nindivinthisgen(k), k == 0 ? 0 : 20);
    EXPECT_EQ(g.cumindivnbtogen(k), 20 * k);
  }
  // The cumulative count at the last generation, 5 * 20.
  EXPECT_EQ(g.nindivp, 100);
  // Parents are needed for each generation but the last, which has no offspring in the run. These
  // arrays therefore end at 4, one short of the arrays of individuals, and must not be indexed by
  // the last generation.
  ASSERT_EQ(g.nsireinthisgen.hi(), 4);
  for (std::int64_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(g.nsireinthisgen(k), 2);
    EXPECT_EQ(g.ndaminthisgen(k), 10);
    EXPECT_EQ(g.nrandparinthisgen(k), 0);  // plant keys are ignored with plant breeding off
  }
  EXPECT_FALSE(g.gendermatters.is_set());  // taken only while animal breeding is off
  EXPECT_FALSE(vx::core::word_is(g.gendermatters, ""));  // an unset text matches no word at all
  EXPECT_FALSE(g.pedigreefile.is_set());
  EXPECT_TRUE(g.animbreedonoff);
  EXPECT_FALSE(g.plantbreedonoff);
  // With the window off, the limits are still filled in, from 1 to 3 + 2 = 5, so later code can
  // use them without asking whether the window was on.
  EXPECT_EQ(g.specstartgen, 1);
  EXPECT_EQ(g.specendgen, 5);
  EXPECT_EQ(g.mergetypes.view(), "None");
  EXPECT_EQ(g.nchrom, 2);
  EXPECT_EQ(g.morgans, 1.0);
  // The map length and the simulator's settings are internal or given independently of each other:
  // here the first is given as 1.0 while the other four are internal.
  EXPECT_FALSE(g.internalmorgansvexmoor);
  EXPECT_TRUE(g.internalmorgansmacs && g.internalchrlenbasesmacs && g.internalmutationratemacs &&
              g.internaleffecpopsize);
  EXPECT_EQ(g.nhaps, 200);
  EXPECT_EQ(g.nchip, 1);
  EXPECT_EQ(g.nsnpperchipperchrom(1), 100);
  EXPECT_EQ(g.chipincludesqtn, vx::core::ChipIncludesQtn::No);
  EXPECT_TRUE(vx::core::word_is(g.chipsarenested, "yes"));
  EXPECT_EQ(g.tmpchip, 1);
  EXPECT_EQ(g.nqtn, 20);
  EXPECT_EQ(g.nqtngamma, 10);
  // There are four models as long as there are gamma QTN. Without them two remain, as one of the
  // variants shows.
  EXPECT_EQ(g.nqtnmodels, 4);
  // The recombination trait is off: its lines are passed over, and it has no QTN.
  EXPECT_EQ(g.ntotqtnrecomb, 0);
  EXPECT_EQ(g.qtnonselectionchip, vx::core::QtnOnSelectionChip::NotAppended);
  EXPECT_EQ(g.selectionmethod, vx::core::SelectionMethod::GenomicOrTrueValues);
  EXPECT_EQ(g.selectionvalues, vx::core::SelectionValues::TrueValues);
  EXPECT_EQ(g.qtnmodel, 1);
  EXPECT_EQ(g.selphenstrat, 0);  // selection on true values skips the training settings
  EXPECT_EQ(g.averagecoancestry, vx::core::AverageCoancestry::No);  // honoured under true values too
  EXPECT_FALSE(g.fixtraindataonoff);
  EXPECT_EQ(g.ntraits, 1);
  EXPECT_EQ(g.indexwt(1), 1.0);
  EXPECT_EQ(g.herit(1), 0.3);
  EXPECT_EQ(g.coraspec(1, 1), 1.0);
  EXPECT_EQ(g.core(1, 1), 1.0);
  // The first dimension of cove is 4 and the second follows the number of traits, here 1.
  EXPECT_EQ(g.cove.hi1(), 4);
  EXPECT_EQ(g.cove.hi2(), 1);
  // The covariances exist for a single trait as well.
  EXPECT_TRUE(g.covaspec.allocated());
  // No edit plan to size: editing is off.
  EXPECT_FALSE(g.geneditonoff);
  EXPECT_EQ(g.nindedited, 0);
  // Unlike the parent counts, this table is not there at all unless it is needed. The doubled
  // haploid variant below gets one with a mark for each of the 5 generations.
  EXPECT_FALSE(g.createdhinthisgen.allocated());
  // Compression is off: its percentage is passed over unread.
  EXPECT_FALSE(g.genomecompressiononoff);
  EXPECT_EQ(g.genomecompression, 0.0);
  EXPECT_FALSE(g.fullseqoutonoff);
}

// The same file written differently reads the same.
TEST(Reader, LineGrammarDoesNotChangeTheSettings) {
  // Read once as the reference for the printed text. Each rewriting below is compared with it.
  const auto base = read_spec(kValidSpec);
  std::string crlf, spaced, blanklines;
  std::istringstream in(kValidSpec);
  std::string l;
  while (std::getline(in, l)) {
    // getline has taken off the newline, so this gives the line a carriage return and newline
    // ending.
    crlf += l + "\r\n";
    // Two more lines follow each line, one empty and one of blanks and a tab, so that a reader
    // which skips only truly empty lines would fail.
    blanklines += l + "\n\n   \t\n";
    // Keys in capitals, blanks around the commas, a tab inside the key.
    const auto comma = l.find(',');
    // A line without a comma has no key field to set apart and is copied as it is, as are empty
    // lines and comments.
    if (l.empty() || l[0] == '#' || comma == std::string::npos) {
      spaced += l + "\n";
      continue;
    }
    std::string key = l.substr(0, comma);
    // In ASCII a capital stands 32 below its small letter: 'a' is 97 and 'A' is 65. Other
    // characters are left alone.
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // The tab goes into the middle of the key: MERGETYPES has 10 characters and becomes MERGE, a
    // tab, then TYPES.
    key.insert(key.size() / 2, "\t");
    // The rest of the line starts with the comma itself, so the one after the key gets its blanks
    // too. The letters of the values are not changed.
    std::string values = l.substr(comma);
    std::string v2;
    for (char c : values) v2 += c == ',' ? std::string(" , ") : std::string(1, c);
    spaced += key + v2 + "\n";
  }
  for (const auto* text : {&crlf, &spaced, &blanklines}) {
    const auto r = read_spec(*text);
    ASSERT_FALSE(r.stop) << r.out;
    // Equal output also means that the notes print a key in the reader's own spelling, not in the
    // file's capitals, and carry no line number that the added lines would shift.
    EXPECT_EQ(r.out, base.out);
    EXPECT_EQ(r.g.nindivp, 100);
    EXPECT_EQ(r.g.specendgen, 5);
    // The text keeps the file's spelling, "None", and word_is compares it without regard to case.
    EXPECT_TRUE(vx::core::word_is(r.g.mergetypes, "none"));
    EXPECT_EQ(r.g.genflexibilityonoff, false);
    EXPECT_EQ(r.g.usesnpchiponoff, true);
    EXPECT_EQ(r.g.qtnmodel, 1);
    EXPECT_EQ(r.g.coraspec(1, 1), 1.0);
  }
}

// A file whose lines end in carriage returns alone reads as one line: it is named so, at the first
// line that holds one, rather than as a file without the keys of its later lines.
TEST(Reader, LinesEndingInCarriageReturnsAloneAreNamedSo) {
  std::string all = kValidSpec;
  std::replace(all.begin(), all.end(), '\n', '\r');
  // From the fourth line on, as a file pasted together from two editors.
  std::string from_fourth = kValidSpec;
  std::size_t at = 0;
  // Each round moves just past the next newline, so after three rounds this is the offset of the
  // first character of the fourth line.
  for (int k = 0; k < 3; ++k) at = from_fourth.find('\n', at) + 1;
  std::replace(from_fourth.begin() + static_cast<std::ptrdiff_t>(at), from_fourth.end(), '\n', '\r');
  // Each case: the file, the line named and where that line starts.
  for (const auto& [text, line, start] : {std::tuple{all, 1, std::size_t{0}}, std::tuple{from_fourth, 4, at}}) {
    const auto r = read_spec(text);
    ASSERT_TRUE(r.stop) << r.out;
    // The byte is counted from 1 within the line: for a line starting at offset 100 with its
    // carriage return at offset 130, the message says byte 31.
    EXPECT_NE(r.out.find("VexmoorSpec.txt, line " + std::to_string(line) + ": a carriage return stands at byte " +
                         std::to_string(text.find('\r', start) - start + 1) +
                         " of the line, before its end: the file's lines end in carriage returns alone"),
              std::string::npos)
        << r.out;
  }
}

// Variants of the valid file and what they must give.
struct Variant {
  // Shown with each failure, as all variants run inside one test.
  const char* name;
  // Applied to kValidSpec before the trait boxes are exchanged, so they have to name lines that
  // the valid file has.
  std::vector<Edit> edits;
  // Called only when the read did not stop. It has to return nothing, since the ASSERT macros
  // inside leave their function with a plain return.
  std::function<void(const Global&)> check;
  // Searched for as a fragment, so other notes may stand around it. Left empty, nothing is
  // searched for.
  std::string printed = {};  // a line the reader must print
  std::string traits = {};   // boxes 12 and 13 in place of the valid file's
};

TEST(Reader, VariantsGiveTheirSettings) {
  const std::vector<Variant> variants = {
      {"individuals as a list",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,List,20,20,30,40,50"}},
       [](const Global& g) {
         // A list gives one size for each generation: 20 + 20 + 30 + 40 + 50 = 160, of which the
         // first three make 70.
         EXPECT_EQ(g.cumindivnbtogen(5), 160);
         EXPECT_EQ(g.cumindivnbtogen(3), 70);
         EXPECT_EQ(g.nindivp, 160);
       }},
      {"trailing commas add no value",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,20,,"},
        {"NumberOfChromosomes", "NumberOfChromosomes,2,"},
        {"minmaxallelefreqformodel2and4", "minmaxallelefreqformodel2and4,0.01,0.1, ,"},
        {"IndexWeights", "IndexWeights,1.0,"}},
       [](const Global& g) {
         // "Constant,20,," holds one size and "0.01,0.1, ," two frequencies, because empty fields
         // at the end are not counted, not even one holding a blank.
         EXPECT_EQ(g.nindivp, 100);
         EXPECT_EQ(g.nchrom, 2);
         EXPECT_EQ(g.maxqtnfreq, 0.1);
         EXPECT_EQ(g.indexwt(1), 1.0);
       }},
      {"lines passed over while their switch is off are not counted",
       {{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,7,8,9"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,3,3,3"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,5,6"},
        {"MergeFiles", "MergeFiles,runs,list.txt"}},
       [](const Global& g) {
         // The 2 is the sire count of the valid file. The 7 of the male parents' line must not
         // replace it.
         EXPECT_EQ(g.nsireinthisgen(1), 2);
         EXPECT_EQ(g.nindedited, 0);
         EXPECT_FALSE(g.mergefiles.is_set());
       }},
      {"counts in the other order",
       {{"NumberGenerationsBurnIn", ""}, {"NumberGenerationsSelection", "NumberGenerationsBurnIn,3", true}},
       [](const Global& g) {
         // The 3 burn-in generations are now given after the 2 of the selection phase. Arrays
         // sized before both counts are known would not reach 5.
         EXPECT_EQ(g.nindivinthisgen.hi(), 5);
         EXPECT_EQ(g.nindivp, 100);
       }},
      {"parent list with its note",
       {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Values,7,8,9,10"}},
       [](const Global& g) { EXPECT_EQ(g.ndaminthisgen(4), 10); },
       "  NOTE:      4 values must be provided for NumberOfDamsInEachGeneration\n"},
      // A single generation, which no sires parent.
      {"empty sires mode warns and keeps the list",
       {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,"},
        {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}},
       [](const Global& g) { EXPECT_EQ(g.nsireinthisgen(1), 0); },
       " WARNING - NumberOfSiresInEachGeneration is empty\n"},
      // The gender key is read in a plant programme only: given while no switch is on yet, it is
      // passed over, and the animal programme the file turns on later never reads it.
      {"gender key given before the animal switch is passed over",
       {{"performmatingsconsideringthegenderyesno", ""},
        {"AnimalBreedingOnOff", ""}, {"NumberOfSiresInEachGeneration", "AnimalBreedingOnOff,On", true},
        {"Pedigreestatus", "performmatingsconsideringthegenderyesno,Yes", true},
        // The sires' line gave way to the switch: a single generation, which no sires parent.
        {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}},
       [](const Global& g) { EXPECT_FALSE(g.gendermatters.is_set()); }},
      {"plant breeding with doubled haploids",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
        {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,2"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,3,5"}},
       [](const Global& g) {
         // This array is filled with animal breeding off too, so it does not tell which programme
         // runs.
         EXPECT_EQ(g.nsireinthisgen(1), 2);
         // Unlike the parent counts, the marks reach the last generation, which may have doubled
         // haploids itself.
         ASSERT_EQ(g.createdhinthisgen.hi(), 5);
         for (std::int64_t k = 1; k <= 5; ++k) EXPECT_EQ(g.createdhinthisgen(k), k == 3 || k == 5 ? 1 : 0);
       }},
      {"external pedigree file keeps its name",
       {{"Pedigreestatus", "Pedigreestatus,Ped/MyPedigree.txt"}, {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
        // Without a breeding programme no parents are drawn: a single generation.
        {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}},
       [](const Global& g) { EXPECT_EQ(g.pedigreefile.view(), "Ped/MyPedigree.txt"); }},
      {"window of a continued run",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
        {"StartStopGeneration", "StartStopGeneration,3,4"}},
       [](const Global& g) {
         // The window 3 to 4 cuts across both phases: the burn-in, 1 to 3, keeps generation 3 and
         // the selection phase, 4 to 5, keeps generation 4. With 20 individuals each, generation 3
         // starts at 2 * 20 + 1 = 41 and generation 4 ends at 4 * 20 = 80.
         EXPECT_EQ(g.specstartgen, 3);
         EXPECT_EQ(g.specendgen, 4);
         EXPECT_EQ(vx::core::burnin_window(g), (vx::core::GenRange{3, 3}));
         EXPECT_EQ(vx::core::selection_window(g), (vx::core::GenRange{4, 4}));
         EXPECT_EQ(vx::core::generation_ids(g, vx::core::generation_window(g)), (vx::core::IdRange{41, 80}));
       }},
      {"window off ignores StartStopGeneration whatever it holds",
       {{"StartStopGeneration", "StartStopGeneration,x"}},
       [](const Global& g) {
         // The "x" is not a number and would not give an end. The 5 comes from the two generation
         // counts.
         EXPECT_EQ(g.specendgen, 5);
         // Without a window every phase works on the whole run.
         EXPECT_EQ(vx::core::generation_window(g), (vx::core::GenRange{1, 5}));
         EXPECT_EQ(vx::core::burnin_window(g), (vx::core::GenRange{1, 3}));
         EXPECT_EQ(vx::core::selection_window(g), (vx::core::GenRange{4, 5}));
       },
       "  NOTE: StartStopGeneration is not used: GenerationFlexibilityOnOff is Off, so the run simulates "
       "generations 1 to 5\n"},
      {"internal map length found after the population history",
       {{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Internal"},
        {"PopulationHistoryMaCS", "PopulationHistoryMaCS,InternalRabbit"}},
       [](const Global& g) {
         EXPECT_TRUE(g.internalmorgansvexmoor);
         // This is 1.36 in single precision, widened to double. The comparison is exact, so the
         // same length held in double precision, plain 1.36, would fail.
         EXPECT_EQ(g.morgans, 1.3600000143051147);
       }},
      {"internal simulator settings settled from the built-in history",
       {{"PopulationHistoryMaCS", "PopulationHistoryMaCS,InternalWheat"}},
       [](const Global& g) {
         // The given map length stays; the four "Internal" ones come from the wheat history, the
         // mutation rate as 1.6 / 8e8 in single precision.
         EXPECT_EQ(g.morgans, 1.0);
         EXPECT_EQ(g.morgansmacs, 1.4299999475479126);
         EXPECT_EQ(g.effecpopsize, 50);
         EXPECT_EQ(g.chrlengthbasesmacs, 800000000);
         // The product with a reciprocal rounds twice and can differ in its last bit from dividing
         // 1.6 by 800000000 directly, so the expression has to keep this form.
         EXPECT_EQ(g.mutationratemacs, static_cast<double>(1.6f * (1.0f / 800000000.0f)));
       }},
      {"a species without past sizes has a map length",
       {{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Internal"},
        {"PopulationHistoryMaCS", "PopulationHistoryMaCS,InternalChicken"}},
       [](const Global& g) {
         EXPECT_EQ(g.morgans, 0.8399999737739563);
         // Nothing for the coalescent simulator, which has no history to run.
         EXPECT_EQ(g.morgansmacs, 0.0);
         EXPECT_EQ(g.effecpopsize, 0);
         EXPECT_EQ(g.chrlengthbasesmacs, 0);
       }},
      {"internal map length of an unknown history",
       {{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Internal"},
        {"PopulationHistoryMaCS", "PopulationHistoryMaCS,MyHistory.txt"}},
       [](const Global& g) { EXPECT_EQ(g.morgans, 0.0); },
       " Please check specfile, ChromosomeLengthMorgansVexmoor not set properly\n"},
      {"external values of the coalescent simulator",
       {{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,100000000"},
        {"MutationRateMaCS", "MutationRateMaCS,Given,2.5d-8"}},
       [](const Global& g) {
         // "External" in one line and "Given" in the other both have their number taken.
         EXPECT_FALSE(g.internalchrlenbasesmacs);
         EXPECT_EQ(g.chrlengthbasesmacs, 100000000);
         // The d in 2.5d-8 is Fortran's exponent letter for double precision. C++ number parsing
         // stops at it and would give 2.5.
         EXPECT_EQ(g.mutationratemacs, 2.5e-8);
       }},
      {"two chips in repeat form",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"},
        {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*3000"},
        {"idofchipusedforselection", "idofchipusedforselection,2"}},
       [](const Global& g) {
         // "2*3000" is the repeat form of Fortran's list input: two values of 3000, not one of
         // 6000.
         EXPECT_EQ(g.nsnpperchipperchrom(1), 3000);
         EXPECT_EQ(g.nsnpperchipperchrom(2), 3000);
         EXPECT_EQ(g.tmpchip, 2);
       }},
      {"two chips one value each",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"},
        {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,3000,500"}},
       [](const Global& g) { EXPECT_EQ(g.nsnpperchipperchrom(2), 500); }},
      {"chips off leave one chip of one locus",
       {{"usesnpchiponoff", "usesnpchiponoff,Off"},
        {"NumberOfSnpChips", "NumberOfSnpChips,3"},
        {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,5000"},
        {"minmaxallelefreqforsnp", "minmaxallelefreqforsnp,0.05,0.5"},
        {"snpchipsarenestedyesno", "snpchipsarenestedyesno,No"},
        {"idofchipusedforselection", "idofchipusedforselection,2"}},
       [](const Global& g) {
         // None of the chip settings in the edits above get through: not the 3 chips, the 5000
         // loci, the upper frequency of 0.5 or the selection chip 2. Later code can rely on chip 1
         // being there.
         EXPECT_EQ(g.nchip, 1);
         EXPECT_EQ(g.nsnpperchipperchrom(1), 1);
         EXPECT_EQ(g.maxsnpfreq, 1.0);
         EXPECT_EQ(g.tmpchip, 1);
       },
       " NOTE: A single chip with one locus will still be created\n"},
      {"no gamma QTN leaves two models", {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,0"}},
       [](const Global& g) {
         EXPECT_EQ(g.nqtnmodels, 2);
         // The array keeps room for 4 models although only 2 are in use, so its size cannot stand
         // in for nqtnmodels.
         EXPECT_EQ(g.cove.hi1(), 4);
       }},
      {"estimated values derive the training settings",
       {{"SelectionMethod", "SelectionMethod,gblup"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
        {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,Yes"}},
       [](const Global& g) {
         // The method is the same as under true values. Only selectionvalues tells the two apart.
         EXPECT_EQ(g.selectionmethod, vx::core::SelectionMethod::GenomicOrTrueValues);
         EXPECT_EQ(g.selectionvalues, vx::core::SelectionValues::EstimatedValues);
         // The strategy's word is turned into a number, RandomPhenotypes into 5. Under true values
         // it stays 0.
         EXPECT_EQ(g.selphenstrat, 5);
         EXPECT_TRUE(g.fixtraindataonoff);
         EXPECT_EQ(g.fixedtrainselcycle, 1);
         EXPECT_EQ(g.averagecoancestry, vx::core::AverageCoancestry::Yes);
       }},
      {"true values honour the coancestry key", {{"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,Yes"}},
       [](const Global& g) { EXPECT_EQ(g.averagecoancestry, vx::core::AverageCoancestry::Yes); }},
      {"true values without the coancestry key: off", {{"ComputeAverageCoancestryYesNo", ""}},
       [](const Global& g) { EXPECT_EQ(g.averagecoancestry, vx::core::AverageCoancestry::No); },
       "  NOTE: ComputeAverageCoancestryYesNo is not given: the average coancestry is not computed (No)\n"},
      {"restricted gamma model", {{"SelectionBasedOnRestrictedOrUnrestrictedQtn", "SelectionBasedOnRestrictedOrUnrestrictedQtn,Restricted"},
        {"DistributionOfQtnOfSelectionTraits", "DistributionOfQtnOfSelectionTraits,GAMMA"}},
       [](const Global& g) { EXPECT_EQ(g.qtnmodel, 4); }},
      {"recombination gamma shape read whatever its place",
       {{"DistributionOfQtnForRecombination", ""},
        {"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,2.5,0.5"},
        {"ShapeAndScaleOfGammaDist", "DistributionOfQtnForRecombination,Gamma", true}},
       [](const Global& g) {
         // Taken because the recombination effects are gamma distributed. With normal effects, as
         // in the next variant, the same line may hold letters and the shape stays 0.
         EXPECT_EQ(g.shaperecomb, 2.5);
         EXPECT_EQ(g.scalerecomb, 0.5);
       }},
      {"normal recombination effects ignore the gamma line", {{"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,abc"}},
       [](const Global& g) { EXPECT_EQ(g.shaperecomb, 0.0); }},
      {"gene editing plan tables",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,2"},
        {"GeneDriveOnOff", "GeneDriveOnOff,On"}},
       [](const Global& g) {
         // The counts the selection phase sizes its edit plan with; the drive marks need the QTN
         // count with de-novo QTN, known only once the founders exist, so that phase acquires them.
         EXPECT_TRUE(g.geneditonoff);
         EXPECT_TRUE(g.genedriveonoff);
         EXPECT_EQ(g.nindedited, 2);
         EXPECT_EQ(g.ngeneditsperind, 2);
       }},
      {"editing off skips its counts", {{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,many"}},
       [](const Global& g) {
         // "many" is no number, yet it causes no stop, because the count is not read while editing
         // is off.
         EXPECT_EQ(g.nindedited, 0);
         EXPECT_TRUE(vx::core::word_is(g.performgeonuserqtnselection, "no"));
       }},
      {"two traits with a one-line row each", {},
       [](const Global& g) {
         EXPECT_EQ(g.coraspec(1, 1), 1.0);
         EXPECT_EQ(g.coraspec(1, 2), 0.3);  // a row given whole agrees with the lower triangle
         EXPECT_EQ(g.coraspec(2, 1), 0.3);
         // The residual rows give only the lower triangle, "1" and "-0.2,1", so the upper element
         // has to be mirrored. The second genetic row, "0.3 1.0", is separated by a blank instead
         // of a comma.
         EXPECT_EQ(g.core(1, 2), -0.2);
         EXPECT_EQ(g.herit(2), 0.5);
         EXPECT_EQ(g.varaspec(2), 2.0);
         // Weights may be negative. These two sum to 0.4, while their sizes sum to 1.
         EXPECT_EQ(g.indexwt(2), -0.3);
         EXPECT_EQ(g.cove.hi3(), 2);
       },
       {},
       "NumberOfTraits,2\nIndexWeights,0.7,-0.3\nTraitHeritability,0.3,0.5\nTraitGeneticVariance,1,2\n"
       "Box 13\nGeneticCorrelationMatrix\n1.0,0.3\n0.3 1.0\nResidualCorrelationMatrix\n1\n-0.2,1\n"},
      {"both matrix keys before their rows", {},
       [](const Global& g) {
         // The rows go to the matrices in the order of their keys, the first two to the genetic
         // one and the next two to the residual one. The different values, 0.5 and 0.1, would show
         // a swap, and the comment line between them is no row.
         EXPECT_EQ(g.coraspec(2, 1), 0.5);
         EXPECT_EQ(g.core(2, 1), 0.1);
       },
       {},
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nTraitGeneticVariance,1,1\nBox 13\n"
       "GeneticCorrelationMatrix\nResidualCorrelationMatrix\n1\n0.5,1\n# between rows\n1\n0.1,1\n"},
      {"three weights summing to one up to rounding", {},
       [](const Global& g) { EXPECT_EQ(g.ntraits, 3); }, {},
       "NumberOfTraits,3\nIndexWeights,0.7,0.2,0.1\nTraitHeritability,0.3,0.3,0.3\nTraitGeneticVariance,1,1,1\nBox 13\n"
       "GeneticCorrelationMatrix\n1\n0,1\n0,0,1\nResidualCorrelationMatrix\n1\n0,1\n0,0,1\n"},
      {"output switches", {{"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,ON"},
        {"GenomeCompressionOnOff", "GenomeCompressionOnOff,on"}, {"GenomeCompression", "GenomeCompression,50"}},
       [](const Global& g) {
         EXPECT_TRUE(g.fullseqoutonoff);
         EXPECT_TRUE(g.genomecompressiononoff);
         // The percentage is read because the switch is on. In the valid file it is off and this
         // stays 0.
         EXPECT_EQ(g.genomecompression, 50.0);
       }},
      {"empty merge type asks for no merge", {{"MergeTypes", "MergeTypes,"}},
       [](const Global& g) {
         // A key given without a value still counts as given, so is_set is true. Code that asks
         // only is_set would take this for a wish to merge.
         EXPECT_TRUE(g.mergetypes.is_set());
         EXPECT_EQ(g.mergetypes.view(), "");
       }},
      {"merge file taken only with merge runs",
       {{"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,2"}, {"MergeFiles", "MergeFiles,../runs/list.txt"}},
       [](const Global& g) { EXPECT_EQ(g.mergefiles.view(), "../runs/list.txt"); }},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    std::string spec = edited(kValidSpec, v.edits);
    if (!v.traits.empty()) spec = with_traits(spec, v.traits);
    const auto r = read_spec(spec);
    // A stop here leaves the whole test, so the variants after it do not run. A failed ASSERT
    // inside check leaves only that check, and the loop goes on.
    ASSERT_FALSE(r.stop) << r.out;
    v.check(r.g);
    if (!v.printed.empty()) {
      EXPECT_NE(r.out.find(v.printed), std::string::npos) << r.out;
    }
  }
}

// A box line out of turn stops at that line: the keys after it may stand where they were not meant.
TEST(Reader, BoxOutOfOrderStopsAtItsLine) {
  // Only the number in the heading changes. The keys below it stay in their places, so the stop is
  // due to the box number alone.
  const std::string spec = edited(kValidSpec, {{"Box 3 - Plant breeding", "Box 4 - Plant breeding"}});
  const auto r = read_spec(spec);
  ASSERT_TRUE(r.stop) << r.out;
  // The stop can be read only because the assertion before it has shown that there is one.
  EXPECT_EQ(*r.stop, vx::StopKind::Plain);
  // The line number is looked up in the edited text, so lines added to kValidSpec do not break
  // this check.
  EXPECT_NE(r.out.find(" ERROR - Order of boxes is wrong! Expecting box: 3 and got box: 4\n VexmoorSpec.txt, line " +
                       std::to_string(line_of(spec, "Box 4 - Plant breeding")) + ": "),
            std::string::npos)
      << r.out;
  // Boxes 10 to 15 are numbered on two characters.
  const auto ten = read_spec(edited(kValidSpec, {{"Box 10 - Selection", "Box 11 - Selection"}}));
  // Read on one character, 10 and 11 would both be box 1 and the wrong order would pass unseen.
  ASSERT_TRUE(ten.stop) << ten.out;
  EXPECT_NE(ten.out.find("Expecting box: 10 and got box: 11\n"), std::string::npos) << ten.out;
}

}  // namespace

// Every settings file the project ships reads whole: the examples and the benchmark.
TEST(Reader, EveryShippedSettingsFileReads) {
  // VX_SOURCE_DIR has to expand to a path that has the bench and examples directories below it.
  const fs::path root = VX_SOURCE_DIR;
  std::vector<fs::path> files{root / "bench/headline/VexmoorSpec.txt"};
  // Looks exactly one level down, in the directories directly under examples. A settings file
  // placed deeper, or straight in examples, is not tested. Names that merely start with
  // VexmoorSpec count too.
  for (const auto& e : fs::directory_iterator(root / "examples"))
    if (e.is_directory())
      for (const auto& f : fs::directory_iterator(e.path()))
        if (f.path().filename().string().starts_with("VexmoorSpec")) files.push_back(f.path());
  // Guards against a search that finds little or nothing, which would let the loop below pass
  // without testing. The benchmark is one of the 11, so at least 10 have to come from the
  // examples.
  EXPECT_GE(files.size(), 11u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    const auto r = read_spec(bytes(f));
    // EXPECT rather than ASSERT, so one unreadable file does not keep the others from being tried.
    EXPECT_FALSE(r.stop) << r.out;
  }
}
