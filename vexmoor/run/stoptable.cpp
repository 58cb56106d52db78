/*
 * Lists the stops of the simulator as data: a code, whether the user's input or the simulated
 * values cause it, a phrase for what went wrong and, for a simulation stop, the reason it cannot
 * come sooner. A fixed table is built at compile time, and the one public function copies it into
 * a vector and appends a row for each key that spec_keys() returns. No stop is raised here, so
 * editing a row changes how a stop is described and not when it happens. Codes are not unique
 * across the rows, so a code alone does not identify one.
 */
#include "vexmoor/run/stoptable.hpp"

#include <iterator>

#include "vexmoor/run/readinparameters.hpp"

namespace vx::run {

namespace {

// Short names for the two causes keep each row of the table readable. A row marked with this one
// gives three values and leaves out the reason, because a stop on the user's input is expected
// before the seed and has no delay to justify.
constexpr StopCause kInput = StopCause::Input;
// Each row of the table with this cause also gives a fourth value, the reason the stop may come
// after the seed. Several rows share kSites because they depend on the same thing, the segregating
// sites the founders turn out to hold. A new row of this cause needs a reason too, either kSites
// where the site count decides or a text of its own.
constexpr StopCause kSimulation = StopCause::Simulation;

// Why the stops on the founders' sites cannot come sooner: the sites are those the coalescent
// simulation gives, a random number around its expectation.
constexpr std::string_view kSites =
    "the segregating sites (their number, frequencies and positions) are those the coalescent simulation gives the "
    "founders; the settings that ask for far more than it can give stop before the seed on their own ranges";

// The array takes its length from its rows, so a row can be added without changing a count. Code 0
// stands on several unrelated rows, and 110031, 110035 and 11000 each appear under both causes:
// 110031 is hot spots the simulation cannot take as input, but QTN clusters short of sites as
// simulation. A lookup must therefore weigh the cause and the text as well as the code. Two
// reasons rest on arithmetic: a chromosome with 600 segregating sites has 10 blocks of 60, too few
// for 11 recombination regions, and h2 = 0.25 makes the residual variance three times the genetic
// variance.
constexpr StopEntry kStops[] = {
    // The settings file as a whole, its lines and the checks of one key against another.
    {100000, kInput, "a line of the settings that gives no key"},
    {100001, kInput, "no burn-in and no selection generation"},
    {100002, kInput, "an internal pedigree without a breeding programme"},
    {100003, kInput, "an internal pedigree under both breeding programmes"},
    {100004, kInput, "the word of DistributionOfQtnForRecombination"},
    {100005, kInput, "gene editing with an external pedigree"},
    {100006, kInput, "gene editing with an imported pedigree"},
    {100008, kInput, "an import stage other than 1 or 2"},
    {100009, kInput, "the word of snpchipincludesqtnyesnorandom"},
    {100010, kInput, "chips not nested while the QTN they include are not random"},
    {100011, kInput, "no QTN of either distribution"},
    {100012, kInput, "more gamma QTN than normal ones"},
    {100013, kInput, "the word of UseExternalSnpSolutionsYesNo"},
    {100014, kInput, "the words of the QTN model of selection"},
    {100015, kInput, "phenotypic selection on the recombination trait"},
    {100016, kInput, "the word of SelectionMethod"},
    {100017, kInput, "the word of AddQtnToTheSnpChipYesNo"},
    {100018, kInput, "QTN added to a chip that includes them"},
    {100020, kInput, "the word of SelectionPhenotypingStrategy"},
    {100021, kInput, "one burn-in generation under a strategy that trains on earlier ones"},
    {100022, kInput, "AllPhenotypes with selection on the recombination trait"},
    {100023, kInput, "AllMales with selection on the recombination trait after one burn-in generation"},
    {100024, kInput, "a RandomPhenotypes pool that ends before it starts"},
    {100025, kInput, "a fixed training generation that is no selection generation"},
    {100026, kInput, "ComputeAverageCoancestryYesNo not given"},
    {100027, kInput, "the average coancestry under phenotypic selection"},
    {100028, kInput, "optimal contributions under phenotypic selection"},
    {100029, kInput, "optimal contributions with gene editing"},
    {100030, kInput, "several traits with selection on the recombination trait"},
    {100031, kInput, "several traits with gene editing"},
    {100032, kInput, "several traits with external SNP solutions"},
    {100033, kInput, "index weights whose absolute values do not sum to 1"},
    {100034, kInput, "pedigree BLUP with fixed training data or external solutions"},
    {100035, kInput, "pedigree BLUP with selection on the recombination trait"},
    {0, kInput, "the boxes of the settings out of turn"},
    {0, kInput, "selection without a burn-in generation"},
    {0, kInput, "a mutational proportion outside 0 .. 1"},
    {0, kInput, "pedigree BLUP with optimal contributions or the average coancestry"},

    // What the settings decide of the generations, their parents and their training.
    {110003, kInput, "a generation of fewer than the two individuals its variances need"},
    {110004, kInput, "a RandomPhenotypes training set larger than its pool"},
    {110005, kInput, "a RandomPhenotypes pool too late for selection on the recombination trait"},
    {110006, kInput, "a RandomPhenotypes pool too late for the first selection cycle"},
    {110010, kInput, "more selfed plants to edit than a generation picks"},
    {110011, kInput, "more individuals to edit than a generation picks"},
    {110014, kInput, "a continued run that changes the size of a generation it continues"},
    {110016, kInput, "selfed and crossed plants in one generation"},
    {110017, kInput, "more plants to self than a generation holds"},
    {110018, kInput, "no parents where a generation needs them"},
    {110019, kInput, "more male plants than a generation holds males"},
    {110020, kInput, "more female plants than a generation holds females"},
    {110021, kInput, "plants crossed regardless of gender: more than a generation holds, or fewer than two"},
    {110022, kInput, "no sires or no dams"},
    {110023, kInput, "more sires than a generation holds males"},
    {110024, kInput, "more dams than a generation holds females"},

    // The files the settings name.
    {0, kInput, "a population history without past sizes"},
    {0, kInput, "training ids that TrainIndiv.txt does not give"},
    {110031, kInput, "hot spots that the coalescent simulation cannot take"},
    {110033, kInput, "recombination regions out of order or outside the chromosome"},
    {110035, kInput, "recombination regions that overlap, or whose shares sum to 0"},
    {140001, kInput, "external training results on fewer than two phenotypes"},

    // The settings that the draws of effects and variances take.
    {120001, kInput, "a gamma shape that is not above 0, or is 1"},
    {120003, kInput, "a gamma shape too small for the gamma deviate"},
    {11000, kInput, "correlations without a factor, or variances whose products leave the 64-bit reals"},
    {124, kInput, "a genetic variance beyond the variance tables"},
    {123, kInput, "a heritability whose residual variance is beyond the variance tables"},
    {76, kInput, "gamma effects beyond the effect or the variance tables"},
    {78, kInput, "dominance beyond the effect or the variance tables"},
    {88, kInput, "the recombination trait's gamma effects beyond its tables"},

    // What the run simulated.
    {110001, kSimulation, "a frontier of optimal contributions that does not reach its bound",
     "the frontier is that of the candidates' simulated relationships and values, known only in the selection cycle"},
    {110007, kSimulation, "fewer segregating sites than a chip's SNP", kSites},
    {110008, kSimulation, "fewer segregating sites than the QTN", kSites},
    {110009, kSimulation, "fewer segregating sites than the recombination trait's QTN", kSites},
    {110012, kSimulation, "a map longer than a chromosome's blocks",
     "a chromosome's blocks are 60 of the segregating sites its founders hold; a map longer than the longest "
     "chromosome's blocks stops before the seed on ChromosomeLengthMorgansVexmoor"},
    {110013, kSimulation, "fewer sites within a chip's frequency window than its SNP", kSites},
    {110025, kSimulation, "fewer sites than the recombination trait's QTN on a chromosome", kSites},
    {110026, kSimulation, "fewer sites within the restricted QTN's frequency window than the QTN", kSites},
    {110027, kSimulation, "fewer sites than the restricted QTN on a chromosome", kSites},
    {110028, kSimulation, "fewer sites than the unrestricted QTN on a chromosome", kSites},
    {110030, kSimulation, "QTN clusters holding fewer sites than their QTN",
     "a cluster's sites are the segregating sites the founders hold within it; a cluster file that no chromosome "
     "could hold stops before the seed"},
    {110031, kSimulation, "QTN clusters with too few sites left for their QTN",
     "a cluster's sites are the segregating sites the founders hold within it, less the chips'"},
    {110035, kSimulation, "a recombination region left without a block of its own",
     "the blocks are made of the segregating sites the founders hold: regions narrower than a block, crowded at the "
     "end of a chromosome, or a stop beyond its last site, leave a region no block (and a map short of its length)"},
    {0, kSimulation, "more recombination regions than a chromosome has blocks",
     "a chromosome's blocks are 60 of the segregating sites its founders hold"},
    {11000, kSimulation, "a residual variance of a QTN model that is no positive number, or leaves the reals",
     "it is the genetic variance the simulated QTN give the base generation, times (1 - h2) / h2"},
    {130001, kSimulation, "the shapes of a beta deviate",
     "a service of the random draws that no step of the simulator calls; its shapes would be the run's own values"},
};

}  // namespace

// Each call builds a new vector, so a caller may sort or filter its copy without touching the
// fixed table. The table's rows come first, in the order written above, and the key rows follow in
// the order spec_keys() gives them. Nothing is merged or checked for duplicates on the way.
std::vector<StopEntry> stop_table() {
  // The rows are copied because the array is constant and has a fixed size, while the key rows
  // still have to be appended. Taking both ends from the array itself keeps the copy complete when
  // rows are added or removed.
  std::vector<StopEntry> out(std::begin(kStops), std::end(kStops));
  // The key rows are derived from spec_keys() and not typed into the table, so a key added there
  // gets its stop here without another edit. They count as input and carry no reason, like the
  // table's own input rows. Their codes can coincide with those above: a key in box 7, item 6
  // would have 10 x 7 + 6 = 76, which the table also uses for gamma effects beyond their tables.
  for (const KeyInfo& k : spec_keys()) out.push_back({k.code, kInput, k.name});
  return out;
}

}  // namespace vx::run
