// The table of data files against the sources, both ways: every data file is opened through its
// entry (a DataReader of it appears in the sources), and every other place that opens a file for
// reading is listed below with what it reads, none of which a user gives: the settings files, which
// the tables of their keys read, and the files a program of the system wrote (the run's own, those
// of a run it continues or merges, a child program's results, the stand-ins' inputs). A reader of a
// user's file written without its entry is a place the list lacks, and fails the test.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/datalines.hpp"
#include "tests/support/sourcescan.hpp"

namespace {

namespace scan = vxtest::scan;

// The places that open a file for reading other than through the table: how many each source file
// holds, and what they read.
struct OtherReads {
  std::string_view source;
  int count;
  std::string_view reads;
};

constexpr OtherReads kOtherReads[] = {
    // The settings files, each read through the table of its keys.
    {"vexmoor/run/readinparameters.cpp", 1, "VexmoorSpec.txt"},
    {"quenrath/spec.cpp", 2, "QuenrathSpec.txt, its records counted, then read"},
    {"quenrathp/params.cpp", 1, "DataFormatParameters.txt"},
    {"tools/settings.hpp", 1, "the settings file the simulator writes for a stand-in"},
    // The stand-ins' inputs, which the simulator writes.
    {"tools/macs_command.cpp", 1, "the hot spots the simulator writes for the coalescent simulation"},
    {"tools/pellick_convert.cpp", 1, "the coalescent simulation's output"},
    {"tools/ostrel.cpp", 2, "the genotypes and the kept allele frequencies"},
    {"tools/tolvane.cpp", 3, "the relationship matrix, the genders and the breeding values"},
    {"common/relmatrix.hpp", 1, "the relationship matrix the stand-in writes"},
    // What the run's own folder holds, written by this run or the run it continues or merges.
    {"common/continuefile.cpp", 3, "a table an earlier window wrote, continued"},
    {"common/ledger.cpp", 4, "the ledger of a run and the files it puts aside and back"},
    {"common/fsutil.cpp", 1,
     "the file a copy copies byte for byte: a file of the run's, or the external training results, read through "
     "their entries before the seed"},
    {"common/textout.cpp", 1, "the lines a continued table keeps, counted for a message"},
    // The list of a run's files, which the run writes as it ends well, in a layout of its own (a
    // path may hold blanks and commas); its reader names the line of any fault and that the list
    // was changed after its run wrote it. It travels with a run's folder like the other files a
    // window or a merge reads there, and no user writes it.
    {"common/filelist.cpp", 1, "the list of a run's files, of the run a window continues or a merge takes"},
    {"common/filehash.cpp", 1, "the bytes of a run's file, hashed for the list of its files or checked against it"},
    {"vexmoor/run/settingsused.cpp", 2, "the record of the settings an earlier window used"},
    {"vexmoor/run/laterfiles.cpp", 1, "the generation sizes of the run in the folder"},
    {"vexmoor/run/crosschecks.cpp", 1, "the whole-run sequence genotypes of the run in the folder"},
    {"vexmoor/core/coderows.cpp", 2, "a table of code rows the run wrote"},
    {"vexmoor/core/words.cpp", 1, "a file of the run's whose lines are counted"},
    {"vexmoor/chips/generationfiles.cpp", 1, "the sites of a chip or QTN set"},
    {"vexmoor/effects/tables.cpp", 5, "the effect tables and the residual factors"},
    {"vexmoor/effects/draw.cpp", 6, "the QTN information and frequency files"},
    {"vexmoor/editing/drive.cpp", 1, "the gene-drive marks of the run"},
    {"vexmoor/editing/planning.cpp", 3, "the effect table, the QTN frequencies and genotypes"},
    {"vexmoor/founders/extract.cpp", 4, "the coalescent simulation's converted output"},
    {"vexmoor/founders/hotspots.cpp", 1, "the hot spots the founders were simulated with"},
    {"vexmoor/founders/store.cpp", 8, "the founder store of a chromosome"},
    {"vexmoor/evaluation/scaledtest.cpp", 1, "the testing genotypes of a selection cycle"},
    {"vexmoor/evaluation/cycledata.cpp", 1, "a whole-run table read for a selection cycle"},
    {"vexmoor/evaluation/prediction.cpp", 2, "the results of a prediction program"},
    {"vexmoor/values/variances.cpp", 3, "the QTN frequencies and the variance tables"},
    {"vexmoor/values/truevalues.cpp", 5, "the QTN genotypes, the crossover counts and the true values"},
    {"vexmoor/pedigree/pedigreefiles.cpp", 4, "the pedigree, gender and generation-size tables"},
    {"vexmoor/pedigree/pedigreereadermaker.cpp", 3, "the pedigree, gender and generation-size tables"},
    {"vexmoor/pedigree/externalpedigree.cpp", 1, "the gender table, for the warnings on an imported pedigree"},
    {"vexmoor/pedigree/parents.cpp", 1, "the mating list of optimal contributions"},
    {"vexmoor/genedrop/driver.cpp", 1, "the most crossovers of the run"},
    {"vexmoor/genedrop/genomefiles.cpp", 2, "a generation's genomes"},
    {"vexmoor/output/sequence.cpp", 4, "the sequence phases and the physical map"},
    {"vexmoor/output/snpchips.cpp", 3, "the chips' phases"},
    {"vexmoor/output/fixedqtn.cpp", 1, "the QTN genotype table"},
    {"vexmoor/output/compress.cpp", 1, "a whole-run file being compressed"},
    {"vexmoor/mating/ocs.cpp", 1, "the frontier of optimal contributions"},
    {"vexmoor/mating/mating.hpp", 1, "the phases of the selection chip"},
    {"vexmoor/mating/selchip.cpp", 2, "the phases of the selection chip"},
    {"vexmoor/mating/qtngenotypes.cpp", 1, "the QTN genotype table"},
    {"vexmoor/merge/mergelist.cpp", 1, "the generation sizes of a run merged"},
    {"vexmoor/merge/mergeruns.cpp", 10, "the files of the runs merged"},
    {"vexmoor/merge/mergedirs.cpp", 6, "the files of the runs merged"},
    {"vexmoor/merge/shared.cpp", 7, "the files of the runs merged"},
    {"quenrathp/mme.cpp", 2, "the parsed data and genotypes QuenrathP wrote"},
    {"quenrathp/summary.cpp", 1, "the iterations QuenrathP stored"},
};

// The sources that make the readers themselves: the line reader, the binary record reader, the
// opening of an input and the table's reader.
const std::set<std::string> kReaders = {"common/textin.hpp",   "common/textin.cpp",     "common/fdio.hpp",
                                        "common/fdio.cpp",     "common/binrec.hpp",     "common/binrec.cpp",
                                        "common/datalines.hpp", "common/datalines.cpp"};

// The places in `code` where a file is opened for reading: a reader object made (declared with its
// arguments, a member, a temporary, or a type held by a pointer or an optional), a whole file read,
// a descriptor opened, a stream.
std::vector<std::size_t> opens(const std::string& code) {
  std::vector<std::size_t> out;
  for (const std::string_view type : {"LineReader", "BinIn"})
    for (const std::size_t at : scan::words(code, type)) {
      const std::size_t after = scan::skip_blanks(code, at + type.size());
      if (after >= code.size()) continue;
      const char next = code[after];
      const bool made = next == '(' || next == '{';
      const bool held = at > 0 && code[at - 1] == '<' && next == '>';
      bool declared = false;
      if (scan::word_char(next) && !(at > 1 && code.compare(at - 2, 2, "::") == 0)) {
        const std::size_t rest = scan::skip_blanks(code, after + scan::name_at(code, after).size());
        declared = rest < code.size() && (code[rest] == '(' || code[rest] == '{' || code[rest] == ';');
      }
      if (made || held || declared) out.push_back(at);
    }
  for (const std::string_view call : {"read_file", "open_input", "fopen"})
    for (const std::size_t at : scan::words(code, call)) {
      const std::size_t after = scan::skip_blanks(code, at + call.size());
      if (after < code.size() && code[after] == '(') out.push_back(at);
    }
  for (const std::size_t at : scan::words(code, "ifstream")) out.push_back(at);
  return out;
}

// The entries of the table that a reader opens its file by: a DataReader made, or an object made
// with an entry as its first argument (a reader built on a DataReader).
std::set<std::string> entries_read(const std::string& code) {
  std::set<std::string> out;
  for (const std::size_t at : scan::words(code, "DataFile")) {
    if (code.compare(at + 8, 2, "::") != 0) continue;
    std::size_t before = at;
    while (before > 0 && (code[before - 1] == ' ' || code[before - 1] == '\n')) --before;
    if (before == 0 || (code[before - 1] != '(' && code[before - 1] != '{')) continue;
    // The opening bracket follows the name of the object (or type) made.
    std::size_t name = before - 1;
    while (name > 0 && (code[name - 1] == ' ' || code[name - 1] == '\n')) --name;
    if (name == 0 || !scan::word_char(code[name - 1])) continue;
    out.insert(scan::name_at(code, at + 10));
  }
  return out;
}

TEST(DataReads, EveryFileReadOutsideTheTableIsOneNoUserGives) {
  std::map<std::string, int> listed;
  for (const OtherReads& r : kOtherReads) listed[std::string(r.source)] += r.count;
  std::map<std::string, int> found;
  std::map<std::string, std::vector<std::string>> where;
  std::set<std::string> entries;
  for (const scan::SourceFile& f : scan::sources(VX_SOURCE_DIR)) {
    for (const auto& e : entries_read(f.code)) entries.insert(e);
    if (kReaders.contains(f.rel)) continue;
    for (const std::size_t at : opens(f.code)) {
      ++found[f.rel];
      where[f.rel].push_back(f.where(at));
    }
  }
  for (const auto& [source, n] : found) {
    std::string places;
    for (const auto& w : where[source]) places += "\n  " + w;
    EXPECT_EQ(n, listed[source]) << source << " opens " << n << " files for reading outside the table of data files, "
                                 << listed[source] << " listed: read a file a user gives through its entry "
                                 << "(DataReader), or list what it reads if no user gives it" << places;
  }
  for (const auto& [source, n] : listed) {
    EXPECT_TRUE(found.contains(source)) << source << " is listed but opens no file";
  }
  // Both ways: every entry of the table has its reader in the sources.
  const std::map<vx::DataFile, std::string> names = {
      {vx::DataFile::Seed, "Seed"},
      {vx::DataFile::EditList, "EditList"},
      {vx::DataFile::BurninPedigree, "BurninPedigree"},
      {vx::DataFile::ExternalPedigree, "ExternalPedigree"},
      {vx::DataFile::TrainIndiv, "TrainIndiv"},
      {vx::DataFile::FixedSnp, "FixedSnp"},
      {vx::DataFile::AlleleFreqTrain, "AlleleFreqTrain"},
      {vx::DataFile::SnpSolutions, "SnpSolutions"},
      {vx::DataFile::TrainingPhenotypes, "TrainingPhenotypes"},
      {vx::DataFile::QtnClusters, "QtnClusters"},
      {vx::DataFile::RecombinationRegions, "RecombinationRegions"},
      {vx::DataFile::PopulationHistory, "PopulationHistory"},
      {vx::DataFile::MergeList, "MergeList"},
      {vx::DataFile::MergeFolders, "MergeFolders"},
      {vx::DataFile::PredictionGenotypes, "PredictionGenotypes"},
      {vx::DataFile::PredictionPhenotypes, "PredictionPhenotypes"},
      {vx::DataFile::PredictionTrueValues, "PredictionTrueValues"},
      {vx::DataFile::PredictionMask, "PredictionMask"},
      {vx::DataFile::ModelData, "ModelData"},
      {vx::DataFile::ModelGenotypes, "ModelGenotypes"},
  };
  ASSERT_EQ(names.size(), vx::data_files().size()) << "a data file of the table has no name here";
  for (const vx::DataShape& shape : vx::data_files())
    EXPECT_TRUE(entries.contains(names.at(shape.file))) << shape.name << ": no reader opens it through its entry";
  // The scan finds what it is meant to find.
  EXPECT_GT(entries.size(), 15u);
}

}  // namespace
