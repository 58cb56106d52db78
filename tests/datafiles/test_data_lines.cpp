// Every reader of a data file, walked from the one table of them: each reads a small file of its
// own whole, then the same file with one line spoiled three ways, built from the line's shape in
// the table: a value more, a value fewer (a line of a single value left with only its comma) and
// its first number (an id that may be text passed over) of the wrong type. Each spoiled file stops,
// naming the file and the line, and the wrong value. A file that lists individuals stops on an id
// given twice, and a file of one line on a second. A reader added to the table without a file to
// try it on here fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "quenrath/data.hpp"
#include "quenrath/spec.hpp"
#include "quenrathp/program.hpp"
#include "quenrathp/rng.hpp"
#include "tests/quenrath/helpers.hpp"
#include "tests/quenrathp/fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/editing/editing.hpp"
#include "vexmoor/evaluation/evaluation.hpp"
#include "vexmoor/founders/hotspots.hpp"
#include "vexmoor/founders/macscases.hpp"
#include "vexmoor/merge/merge.hpp"
#include "vexmoor/pedigree/externalpedigree.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace fs = std::filesystem;
using vx::DataFile;

namespace {

// A reader with a folder of files it reads whole; `file` is the one whose line `line` is spoiled.
struct Reader {
  std::string name;
  std::map<std::string, std::string> files;  // relative to the working folder
  std::string file;
  std::size_t line;
  std::function<void()> read;  // in the working folder
};

std::string lines(std::initializer_list<const char*> l) {
  std::string s;
  for (const char* x : l) s += std::string(x) + "\n";
  return s;
}

// The simulator's settings and population of a small run: generations of four individuals, the
// first `burnin` of them burn-in.
struct SmallRun {
  vx::core::Global g;
  explicit SmallRun(std::int64_t burnin) {
    vxtest::SmallRun({4, 4}).burnin(burnin).fill(g);
    g.ntraits = 1;
  }
};

// The training results of the simulator's external SNP solutions: four loci, three flagged.
std::map<std::string, std::string> training_results() {
  return {{"FixedSnp.txt", lines({"1", "0", "1", "1"})},
          {"AlleleFreqTrain.txt", lines({"1 0.2", "3 0.5", "4 0.1"})},
          {"SnpSolutions.txt", lines({"1 0.5", "2 0.0", "3 -0.25", "4 1.5"})},
          {"SelectionPhenTrain.txt", lines({"1 1.0", "2 2.0", "3 1.5"})}};
}

Reader external_solutions(const std::string& file, std::size_t line) {
  return {"external SNP solutions", training_results(), file, line, [] {
            SmallRun run(1);
            vx::evaluation::check_external_solutions(run.g, 4);
          }};
}

// quenrath's folder: four training and two testing individuals over four SNP, a mask keeping three.
std::map<std::string, std::string> prediction_folder() {
  qn_test::SpecFile spec;
  spec.value("FixedSnpFile") = "Mask.txt";
  std::map<std::string, std::string> files{{"QuenrathSpec.txt", spec.text()},
                                           {"Mask.txt", lines({"1", "1", "0", "1"})}};
  for (int i = 1; i <= 4; ++i) {
    files["GenoTrain.txt"] += qn_test::geno_line(i, {i % 3, (i / 3) % 3, 1, 2 - i % 2});
    files["PhenTrain.txt"] += qn_test::value_line(i, 0.3 * i + (i % 3));
  }
  files["GenoTest.txt"] = qn_test::geno_line(5, {1, 1, 1, 1}) + qn_test::geno_line(6, {2, 0, 9, 1});
  files["TbvTest.txt"] = qn_test::value_line(5, 0.1) + qn_test::value_line(6, -0.2);
  return files;
}

Reader prediction(const std::string& file, std::size_t line) {
  return {"quenrath", prediction_folder(), file, line, [] {
            vx::quenrath::Globalzarn z;
            z.dir = fs::current_path();
            vx::quenrath::read_param(z);
            vx::quenrath::read_data(z);
          }};
}

// QuenrathP's folder: the calves' records, and for a SNP analysis the genotypes of four of them.
Reader model(const std::string& file, std::size_t line) {
  qptest::Params p;
  p.analysis = " VarCompSnp";
  p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
  p.solver = "BayesA";
  p.numbersnp = "2";
  return {"QuenrathP",
          {{"DataFormatParameters.txt", p.text()},
           {"Data.txt", qptest::kCalves},
           {"Geno.txt", lines({"4 1 0 1 1", "5 0 0 1 0", "6 1 1 0 0", "7 0 1 1 1"})}},
          file,
          line,
          [] {
            vx::quenrathp::State st;
            st.dir = fs::current_path();
            vx::quenrathp::prepare(st);
          }};
}

// The readers of each data file of the table.
std::map<DataFile, std::vector<Reader>> readers() {
  std::map<DataFile, std::vector<Reader>> r;
  r[DataFile::Seed] = {
      {"vexmoor", {{"Seed.txt", "-5\n"}}, "Seed.txt", 1,
       [] {
         vx::core::Ran1 rng;
         vx::core::initiate_seed(rng, ".");
       }},
      {"quenrath", {{"Seed.txt", "-5\n"}}, "Seed.txt", 1,
       [] {
         vx::quenrath::Globalzarn z;
         z.dir = ".";
         vx::quenrath::read_seed(z);
       }},
      {"QuenrathP", {{"Seed.txt", "-5\n"}}, "Seed.txt", 1, [] { vx::quenrathp::read_seed("."); }},
  };
  r[DataFile::EditList] = {{"vexmoor",
                            {{"UserSelectedQtnToBeEdited.txt", lines({"1", "0", "1"})}},
                            "UserSelectedQtnToBeEdited.txt",
                            2,
                            [] { vx::editing::read_user_qtn_flags(3); }}};
  r[DataFile::BurninPedigree] = {{"vexmoor", {{"ped.txt", lines({"1 0 0", "2 1 0", "3 1 2"})}}, "ped.txt", 2, [] {
                                    SmallRun run(2);
                                    run.g.pedigreestatus.set("ped.txt");
                                    run.g.pedigreefile.set("ped.txt");
                                    vx::pedigree::check_burnin_pedigree(run.g, run.g);
                                  }}};
  const std::string external = vx::pedigree::external_pedigree_file(1).string();
  r[DataFile::ExternalPedigree] = {{"vexmoor", {{external, lines({"5 1 2", "6 1 3", "7 2 3", "8 4 1"})}}, external, 2,
                                    [] {
                                      SmallRun run(1);
                                      vx::pedigree::read_external_pedigree(run.g, run.g, 2, false);
                                    }}};
  r[DataFile::TrainIndiv] = {{"vexmoor", {{"TrainIndiv.txt", lines({"3", "5", "7"})}}, "TrainIndiv.txt", 2,
                              [] { vx::evaluation::read_train_indiv("TrainIndiv.txt", 8); }}};
  r[DataFile::FixedSnp] = {external_solutions("FixedSnp.txt", 2)};
  r[DataFile::AlleleFreqTrain] = {external_solutions("AlleleFreqTrain.txt", 2)};
  r[DataFile::SnpSolutions] = {external_solutions("SnpSolutions.txt", 2)};
  r[DataFile::TrainingPhenotypes] = {external_solutions("SelectionPhenTrain.txt", 2)};
  const std::string clusters = vx::chips::cluster_file_path(1).string();
  r[DataFile::QtnClusters] = {{"vexmoor", {{clusters, lines({"0.0 0.5 0.5", "0.5 1.0 0.5"})}}, clusters, 2,
                               [clusters] { vx::chips::read_qtn_cluster_file(clusters, 1, 10, 600, false); }}};
  r[DataFile::RecombinationRegions] = {
      {"vexmoor", {{"Regions.txt", lines({"0.0 0.5 0.5", "0.5 1.0 0.5"})}}, "Regions.txt", 2,
       [] { vx::founders::read_recomb_regions("Regions.txt"); }}};
  r[DataFile::PopulationHistory] = {{"vexmoor", {{"History.txt", lines({"-eN 0.05 2.0 -eN 0.5 5.0"})}}, "History.txt", 1,
                                     [] { vx::founders::read_population_history("History.txt"); }}};
  r[DataFile::MergeList] = {{"vexmoor",
                             {{"List.txt", lines({"Base", "1                             Run1",
                                                  "7                             Run1"})}},
                             "List.txt",
                             2,
                             [] { vx::merge::read_merge_list("List.txt"); }}};
  // The folders must be runs to be merged; a stop on anything but the list comes after the list
  // was read whole.
  r[DataFile::MergeFolders] = {{"vexmoor",
                                {{"List.txt", lines({"Base", "Run1"})}, {"Base/SimulatedData/x", ""},
                                 {"Base/Chromosomes/x", ""}, {"Run1/SimulatedData/x", ""}, {"Run1/Chromosomes/x", ""}},
                                "List.txt",
                                2,
                                [] {
                                  vx::core::Settings g;
                                  g.numberofmergeruns = 1;
                                  g.mergefiles.set("List.txt");
                                  try {
                                    vx::merge::merge_directories(g);
                                  } catch (const vx::Stop& s) {
                                    if (s.text().find("List.txt") != std::string::npos) throw;
                                  }
                                }}};
  r[DataFile::PredictionGenotypes] = {prediction("GenoTrain.txt", 2), prediction("GenoTest.txt", 2)};
  r[DataFile::PredictionPhenotypes] = {prediction("PhenTrain.txt", 2)};
  r[DataFile::PredictionTrueValues] = {prediction("TbvTest.txt", 2)};
  r[DataFile::PredictionMask] = {prediction("Mask.txt", 2)};
  r[DataFile::ModelData] = {model("Data.txt", 5)};
  r[DataFile::ModelGenotypes] = {model("Geno.txt", 2)};
  return r;
}

// The values of a line as the splitter gives them.
std::vector<std::string> values_of(const std::string& line) {
  vx::Fields f(line, "x", 1);
  std::vector<std::string> v;
  for (std::string x; f.next(x) != vx::Fields::Item::End;) v.push_back(x);
  return v;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

std::string with_line(const std::string& text, std::size_t n, const std::string& line) {
  std::string out;
  std::size_t k = 0, b = 0;
  while (b < text.size()) {
    const std::size_t e = text.find('\n', b);
    const std::string l = text.substr(b, e - b);
    out += (++k == n ? line : l) + "\n";
    b = e == std::string::npos ? text.size() : e + 1;
  }
  return out;
}

std::string line_of(const std::string& text, std::size_t n) {
  std::size_t b = 0;
  for (std::size_t k = 1; k < n; ++k) b = text.find('\n', b) + 1;
  return text.substr(b, text.find('\n', b) - b);
}

void write_all(const std::map<std::string, std::string>& files) {
  for (const auto& [name, text] : files) {
    if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
    vxtest::write_text(name, text);
  }
}

TEST(DataLines, EveryReaderOfTheTableStopsOnALineOfAnotherShape) {
  const auto all = readers();
  for (const vx::DataShape& shape : vx::data_files()) {
    SCOPED_TRACE(std::string(shape.name));
    const auto it = all.find(shape.file);
    if (it == all.end() || it->second.empty()) {
      ADD_FAILURE() << "no reader of " << shape.name << " is tried here: give it a file to read";
      continue;
    }
    for (const Reader& reader : it->second) {
      SCOPED_TRACE(reader.name + ", " + reader.file);
      {
        vxtest::WorkDir dir("datalines");
        write_all(reader.files);
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(reader.read()) << "the file as written is read whole";
        testing::internal::GetCapturedStdout();
      }
      // A line of another form is read by its reader's own rules.
      if (shape.form != vx::LineForm::Values) continue;
      const std::string line = line_of(reader.files.at(reader.file), reader.line);
      const auto values = values_of(line);
      ASSERT_GE(values.size(), shape.count);
      // A value of another type: a real where a whole number belongs, and no number where a real does.
      std::size_t k = 0;
      while (k < shape.count && shape.values[k] == vx::ValueType::Word) ++k;
      const vx::ValueType type = k < shape.count ? shape.values[k] : shape.then;
      ASSERT_NE(type, vx::ValueType::Word) << "a line of words alone has no value of another type";
      const std::string wrong = type == vx::ValueType::Integer ? "0.5" : "nan";
      std::vector<std::string> more = values, fewer = values, typed = values;
      more.push_back(values.back());
      fewer.pop_back();
      typed[k] = wrong;
      const struct {
        const char* what;
        std::string line;
        std::string names;
      } spoiled[] = {{"a value more", joined(more), ""},
                     {"a value fewer", fewer.empty() ? std::string(",") : joined(fewer), ""},
                     {"a value of the wrong type", joined(typed), wrong}};
      for (const auto& s : spoiled) {
        SCOPED_TRACE(std::string(s.what) + ": " + s.line);
        vxtest::WorkDir dir("datalines");
        auto files = reader.files;
        files[reader.file] = with_line(files[reader.file], reader.line, s.line);
        write_all(files);
        testing::internal::CaptureStdout();
        const auto stop = vxtest::expect_stop(reader.read, {.kind = vx::StopKind::Error});
        testing::internal::GetCapturedStdout();
        const std::string name = fs::path(reader.file).filename().string();
        EXPECT_NE(stop.text().find(name + ", line " + std::to_string(reader.line)), std::string::npos) << stop.text();
        EXPECT_NE(stop.text().find(s.names), std::string::npos) << stop.text();
      }
    }
  }
}

// A reader that stops on `files` (one of a reader's files spoiled), naming the file and `said`.
void expect_stop_on(const Reader& reader, const std::map<std::string, std::string>& files, const std::string& said) {
  vxtest::WorkDir dir("datalines");
  write_all(files);
  testing::internal::CaptureStdout();
  const auto stop = vxtest::expect_stop(reader.read, {.kind = vx::StopKind::Error});
  testing::internal::GetCapturedStdout();
  const std::string name = fs::path(reader.file).filename().string();
  EXPECT_NE(stop.text().find(name + ", " + said), std::string::npos) << stop.text();
}

// Every reader of a file that lists individuals stops on an id given a second time, on the line
// that gives it again, naming the line that gave it first: its line is replaced by the line before
// it, whose id is the same however the rest of the line reads.
TEST(DataLines, EveryFileThatListsIdsStopsOnAnIdGivenTwice) {
  const auto all = readers();
  int tried = 0;
  for (const vx::DataShape& shape : vx::data_files()) {
    if (shape.once.empty()) continue;
    SCOPED_TRACE(std::string(shape.name));
    ASSERT_TRUE(all.contains(shape.file));
    for (const Reader& reader : all.at(shape.file)) {
      SCOPED_TRACE(reader.name + ", " + reader.file);
      ASSERT_GE(reader.line, 2u);
      auto files = reader.files;
      const std::string before = line_of(files[reader.file], reader.line - 1);
      files[reader.file] = with_line(files[reader.file], reader.line, before);
      const std::string id = values_of(before).front();
      expect_stop_on(reader, files,
                     "line " + std::to_string(reader.line) + ": individual " + id + " is given a second time (line " +
                         std::to_string(reader.line - 1) + " gives it first)");
      ++tried;
    }
  }
  EXPECT_GE(tried, 10);
}

// Every reader of a file of so many lines (the seed, the population history) stops on a line past
// them, naming it, rather than passing it over.
TEST(DataLines, AFileOfOneLineStopsOnASecond) {
  const auto all = readers();
  int tried = 0;
  for (const vx::DataShape& shape : vx::data_files()) {
    if (shape.most == 0) continue;
    SCOPED_TRACE(std::string(shape.name));
    ASSERT_TRUE(all.contains(shape.file));
    for (const Reader& reader : all.at(shape.file)) {
      SCOPED_TRACE(reader.name + ", " + reader.file);
      auto files = reader.files;
      const std::string last = line_of(files[reader.file], reader.line);
      files[reader.file] += "\n \n" + last + "\n";
      expect_stop_on(reader, files,
                     "line " + std::to_string(reader.line + 3) + ": the file holds one line (" + std::string(shape.holds) +
                         "), and this line, '" + last + "', would be passed over: remove it");
      ++tried;
    }
  }
  EXPECT_EQ(tried, 4);
}

// The one rule of regions that overlap, which the QTN cluster and the recombination region files
// both keep: regions may share an end, a region without width shares nothing, and in whatever order
// the file gives them, the later line of two that overlap is named with the earlier.
TEST(DataLines, RegionsOverlapWhenOneStartsBeforeAnotherStops) {
  using R = vx::FileRegion;
  const struct {
    std::vector<R> regions;
    std::int64_t line;  // 0: none overlap
    std::string said;
  } cases[] = {
      {{{0.0, 0.5, 1}, {0.5, 1.0, 2}}, 0, ""},
      {{{0.5, 1.0, 1}, {0.0, 0.5, 2}}, 0, ""},
      {{{0.0, 1.0, 1}, {0.4, 0.4, 2}}, 0, ""},
      {{{0.3, 0.3, 1}, {0.3, 0.3, 2}}, 0, ""},
      {{{0.0, 0.45, 1}, {0.4, 0.5, 2}}, 2, "the region 0.4 .. 0.5 overlaps the region 0 .. 0.45 of line 1: why"},
      {{{0.4, 0.5, 1}, {0.0, 0.45, 2}}, 2, "the region 0 .. 0.45 overlaps the region 0.4 .. 0.5 of line 1: why"},
      {{{0.0, 0.1, 3}, {0.2, 0.9, 5}, {0.3, 0.4, 9}}, 9, "the region 0.3 .. 0.4 overlaps the region 0.2 .. 0.9 of line 5"},
      {{{0.2, 0.3, 1}, {0.2, 0.3, 2}}, 2, "of line 1"},
  };
  for (const auto& c : cases) {
    const auto o = vx::overlapping_regions(c.regions, "why");
    ASSERT_EQ(o.has_value(), c.line != 0) << c.said;
    if (!o) continue;
    EXPECT_EQ(o->line, c.line);
    EXPECT_NE(o->text.find(c.said), std::string::npos) << o->text;
  }
}

}  // namespace
