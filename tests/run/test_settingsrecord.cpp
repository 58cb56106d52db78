// The record of the settings a data set was made with, in-process: which keys of the settings file
// it holds, how its values compare with a continued window's, and how it is read back: whole, or
// not at all, a damaged record stopping the run at the line that shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "key_bases.hpp"
#include "vexmoor/run/settingsused.hpp"

using namespace vxtest;
using vx::run::UsedSetting;

namespace {

using Kind = UsedSetting::Kind;
using namespace std::string_literals;

// A recorded setting holds what the run read: a key whose line the run passed over, its switch
// being off, is not recorded, or is recorded without values (no doubled haploids), so that the
// record never holds a value the run did not use. Over the settings files that between them read
// every key.
TEST(SettingsRecord, ARecordedSettingHoldsOnlyWhatTheRunRead) {
  std::set<std::string> recorded;
  for (const Base& b : bases()) {
    SCOPED_TRACE(b.name);
    const std::string spec = edited(kValidSpec, b.edits);
    const auto r = read_spec(spec);
    ASSERT_FALSE(r.stop) << r.out;
    std::set<std::string> given;
    for (const auto& k : key_lines(spec)) given.insert(k.key);
    for (const auto& u : vx::run::settings_used(r.g, r.g)) {
      recorded.insert(u.key);
      EXPECT_TRUE(given.contains(u.key)) << u.key << " is recorded, but the file gives no line for it";
      const bool over = std::find(r.passed_over.begin(), r.passed_over.end(), u.key) != r.passed_over.end();
      EXPECT_TRUE(!over || u.values.empty()) << u.key << " is recorded, but the run passed over its line";
    }
  }
  // Between them the files record every key the record may hold.
  for (const auto& k : vx::run::record_keys()) EXPECT_TRUE(recorded.contains(std::string(k.key))) << k.key;
}

std::string written(const std::vector<UsedSetting>& used) {
  std::string text;
  for (const auto& u : used) {
    text += u.key;
    for (const auto& v : u.values) text += "," + v;
    text += "\n";
  }
  return text;
}

// A first window's record holds keys of the table, in its order, and reads back to its values.
TEST(SettingsRecord, ARecordReadsBackToTheValuesItWasWrittenWith) {
  const auto r = read_spec(kValidSpec);
  ASSERT_FALSE(r.stop) << r.out;
  const auto used = vx::run::settings_used(r.g, r.g);
  ASSERT_FALSE(used.empty());
  const auto keys = vx::run::record_keys();
  std::size_t at = 0;
  for (const auto& u : used) {
    const auto it = std::find_if(keys.begin() + static_cast<std::ptrdiff_t>(at), keys.end(),
                                 [&u](const auto& k) { return k.key == u.key; });
    ASSERT_NE(it, keys.end()) << u.key << " is not in the table, or out of its order";
    EXPECT_EQ(it->part, u.part) << u.key;
    EXPECT_EQ(it->kind, u.kind) << u.key;
    at = static_cast<std::size_t>(it - keys.begin()) + 1;
  }
  const TempDir dir("record");
  const std::string text = vx::run::settings_used_text(r.g, r.g);
  EXPECT_EQ(text, written(used));
  dir.write("SettingsUsed.txt", text);
  const auto read = vx::run::read_settings_record(dir.path() / "SettingsUsed.txt");
  ASSERT_EQ(read.size(), used.size());
  for (std::size_t i = 0; i < used.size(); ++i) {
    EXPECT_EQ(read[i].key, used[i].key);
    EXPECT_EQ(read[i].values, used[i].values) << used[i].key;
    EXPECT_EQ(read[i].line, static_cast<std::int64_t>(i) + 1);
  }
}

// Numbers compare as the numbers the run keeps: whole numbers and reals exactly, the reals kept in
// single precision once both are rounded to it; words in any letter case. At the boundary, one
// unit of the last place apart is two values, for a double and for a single-precision setting.
TEST(SettingsRecord, ValuesCompareAsTheNumbersTheRunKeeps) {
  // The built-in history's rate, worked out in single precision, as the record writes it.
  const std::string rate = vx::fmt::shortest(static_cast<double>(2.5f * (1.0f / 1e8f)));
  ASSERT_EQ(rate, "2.5000000292152436e-08");
  struct Case {
    Kind kind;
    std::string now, earlier;
    bool same;
  };
  const Case cases[] = {
      {Kind::Whole, "40", "40", true},
      {Kind::Whole, "40", "040", true},
      {Kind::Whole, "40", "+40", true},
      {Kind::Whole, "100000000", "1e8", true},
      {Kind::Whole, "3", "3.0", true},
      {Kind::Whole, "3", "3.5", false},
      {Kind::Whole, "40", "41", false},
      {Kind::Whole, "3", "three", false},
      {Kind::Real, "0.3", "0.30", true},
      {Kind::Real, "0.3", "3e-1", true},
      {Kind::Real, "0.3", ".3", true},
      {Kind::Real, "0.3", "0.30000000000000004", false},  // the next double
      {Kind::Real, "0.1", "0.10000000000000002", false},  // the next double
      {Kind::Real, "0.1", "0.09999999999999999", false},  // the double before
      // The double 0.1 is, written out, 0.1000000000000000055511151231257827...
      {Kind::Real, "0.1", "0.1000000000000000055511151231257827", true},
      {Kind::Real, "0.1", "0.10000000149011612", false},  // 0.1 in single precision, as a double
      {Kind::Real, "0.3", "0.3000001", false},
      {Kind::Real, "0.3", "0.31", false},
      {Kind::Real, "-0.3", "0.3", false},
      {Kind::Real, "0", "-0", true},
      {Kind::Real, "0", "1e-300", false},
      {Kind::Real, "1", "one", false},
      {Kind::Single, "2.5e-08", rate, true},
      {Kind::Single, rate, "2.5e-8", true},
      {Kind::Single, "1.71", vx::fmt::shortest(static_cast<double>(1.71f)), true},
      {Kind::Single, "0.1", "0.10000000149011612", true},
      {Kind::Single, "1", "1.0000004", false},
      {Kind::Single, "1", "1.00000012", false},    // the next float, 1 + 2^-23
      {Kind::Single, "1", "0.99999994", false},    // the float before, 1 - 2^-24
      {Kind::Single, "1", "1.0000000596", true},   // below 1 + 2^-24, half-way to the next float
      {Kind::Single, "1", "1.00000006", false},    // above it
      {Kind::Single, "1e300", "1e300", true},      // beyond single precision: as doubles
      {Kind::Single, "1e300", "1.0000000000000002e300", false},  // the next double
      {Kind::Single, "2.5e-08", "2.51e-08", false},
      {Kind::Single, "2.5e-08", "1e-08", false},
      {Kind::Word, "On", "on", true},
      {Kind::Word, "yes", "YES", true},
      {Kind::Word, "On", "Off", false},
      {Kind::Word, "gamma", "normal", false},
      {Kind::Name, "internal", "Internal", true},
      {Kind::Name, "internaltest", "InternalTest", true},
      {Kind::Name, "Ped.txt", "Ped.txt", true},
      {Kind::Name, "Ped.txt", "ped.txt", false},
      {Kind::Name, "data/Ped.txt", "Ped.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx::run::same_value(c.kind, c.now, c.earlier), c.same)
        << c.now << " against " << c.earlier << " as kind " << static_cast<int>(c.kind);
    EXPECT_EQ(vx::run::same_value(c.kind, c.earlier, c.now), c.same) << c.earlier << " against " << c.now;
  }
}

// A record that cannot be read whole stops the run naming the record, the line and what is wrong.
TEST(SettingsRecord, ARecordThatCannotBeReadWholeStopsAtTheLineThatShowsIt) {
  const std::string good = "NumberGenerationsBurnIn,4\nNumberOfIndividualsInEachGeneration,40,40\nTraitHeritability,0.3,0.2\n";
  struct Case {
    std::string what, text;
    int line;
    std::string said;
  };
  const Case cases[] = {
      {"emptied", "", 1, "the file is empty"},
      {"cut in a value", good.substr(0, good.size() - 3), 3, "\"TraitHeritability,0.3,0\" has no end of line: the file was cut short"},
      {"cut before its last end of line", good.substr(0, good.size() - 1), 3,
       "\"TraitHeritability,0.3,0.2\" has no end of line"},
      {"cut in a key", good.substr(0, 30), 2, "\"Numb\" has no end of line"},
      {"a key twice", good + "TraitHeritability,0.3,0.25\n", 4,
       "TraitHeritability is given a second time (first on line 3): \"TraitHeritability,0.3,0.25\""},
      {"a line without a comma", "NumberGenerationsBurnIn 4\n", 1,
       "\"NumberGenerationsBurnIn 4\" is not a setting of the record and its values"},
      {"a key alone", "NumberGenerationsBurnIn\n", 1, "NumberGenerationsBurnIn has no value: \"NumberGenerationsBurnIn\""},
      {"a generation list alone", "NumberOfIndividualsInEachGeneration\n", 1,
       "NumberOfIndividualsInEachGeneration has no value: \"NumberOfIndividualsInEachGeneration\""},
      {"a parent list alone", "NumberGenerationsBurnIn,4\nNumberOfSiresInEachGeneration\n", 2,
       "NumberOfSiresInEachGeneration has no value"},
      {"the chips' SNP counts alone", "nSnpPerChipPerChromosme\n", 1, "nSnpPerChipPerChromosme has no value"},
      {"a file name alone", "Pedigreestatus\n", 1, "Pedigreestatus has no value"},
      {"a key of no record", "Heritability,0.3\n", 1, "\"Heritability,0.3\" is not a setting of the record"},
      {"a trailing comma", "TraitHeritability,0.3,0.2,\n", 1,
       "value 3 of TraitHeritability is empty: \"TraitHeritability,0.3,0.2,\""},
      {"an empty value", "NumberOfIndividualsInEachGeneration,40,,40\n", 1,
       "value 2 of NumberOfIndividualsInEachGeneration is empty"},
      {"a blank line", "NumberGenerationsBurnIn,4\n\nTraitHeritability,0.3\n", 2, "a blank line"},
      {"a NUL byte", "NumberGenerationsBurnIn,4\nTraitHeritability,0.3\0,0.2\n"s, 2,
       "the byte 0x00 at byte 22 of the line is not text"},
      {"a byte of no character", "NumberGenerationsBurnIn,4\xff\n", 1, "the byte 0xFF at byte 26 of the line is not text"},
      {"a control byte", "\x05\x91zz,1\n", 1, "the byte 0x05 at byte 1 of the line is not text"},
      {"a character cut", "NumberGenerationsBurnIn,4\xc3\n", 1, "the byte 0xC3 at byte 26 of the line is not text"},
      {"a key of a file name cut", "Pedigree\xc3,Ped.txt\n", 1, "the byte 0xC3 at byte 9 of the line is not text"},
      // No settings file gives a file name a NUL or a carriage return.
      {"a NUL in a file name", "Pedigreestatus,Ped\0.txt\n"s, 1, "the byte 0x00 at byte 19 of the line is not text"},
      {"a carriage return in a file name", "PopulationHistoryMaCS,hist\r.txt\n", 1,
       "the byte 0x0D at byte 27 of the line is not text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("damaged");
    dir.write("SettingsUsed.txt", c.text);
    const std::string file = (dir.path() / "SettingsUsed.txt").string();
    try {
      vx::run::read_settings_record(file);
      ADD_FAILURE() << "read without a stop";
    } catch (const vx::Stop& s) {
      EXPECT_EQ(s.kind(), vx::StopKind::Error);
      EXPECT_NE(s.text().find("ERROR: " + file + ", line " + std::to_string(c.line) + ": " + c.said), std::string::npos)
          << s.text();
      EXPECT_NE(s.text().find("cannot be read whole"), std::string::npos) << s.text();
    }
  }
  // Blanks around a value and a carriage return ending a line are no part of it; a file name holds
  // its bytes whatever they are (a character of UTF-8, a byte of another encoding, a control byte);
  // the list of the doubled haploids' generations may be empty.
  const TempDir dir("kept");
  dir.write("SettingsUsed.txt",
            "Pedigreestatus,Stamm\xc3\xa4ume.txt\r\nTraitHeritability, 0.3 ,0.2\nPopulationHistoryMaCS,Hist\xe4\x01\x7f\xc3"
            "\nCreateDoubledHaploidsInTheseGenerations\n");
  const auto read = vx::run::read_settings_record(dir.path() / "SettingsUsed.txt");
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].values, std::vector<std::string>{"Stamm\xc3\xa4ume.txt"});
  EXPECT_EQ(read[1].values, (std::vector<std::string>{"0.3", "0.2"}));
  EXPECT_EQ(read[2].values, std::vector<std::string>{"Hist\xe4\x01\x7f\xc3"});
  EXPECT_TRUE(read[3].values.empty());
}

// A long value is shown cut to 200 characters.
TEST(SettingsRecord, ALongLineIsShownCut) {
  const TempDir dir("long");
  dir.write("SettingsUsed.txt", "Heritability," + std::string(500, '7') + "\n");
  try {
    vx::run::read_settings_record(dir.path() / "SettingsUsed.txt");
    ADD_FAILURE() << "read without a stop";
  } catch (const vx::Stop& s) {
    const std::string shown = "\"Heritability," + std::string(200 - 13, '7') + "... (513 bytes in all)\"";
    EXPECT_NE(s.text().find(shown), std::string::npos) << s.text();
  }
}

// The settings of `spec` for the generation window first..last of its run.
vxtest::ReadResult window_of(const std::string& spec, int first, int last) {
  auto r = read_spec(edited(spec, {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                   {"StartStopGeneration", "StartStopGeneration," + std::to_string(first) + "," +
                                                               std::to_string(last)}}));
  EXPECT_FALSE(r.stop) << r.out;
  return r;
}

// What the check of a continued window stops with; empty when it goes on.
std::string continued_stop(const vx::core::Global& g) {
  try {
    vx::run::check_settings_used(g, g);
  } catch (const vx::Stop& s) {
    return s.text() + "\n";
  }
  return {};
}

const fs::path kRecord = fs::path("SimulatedData") / "SettingsUsed.txt";

// A file name of every byte a settings line can give one: all but NUL, the ends of a line and the
// comma, which separates the values of a settings line (blanks and tabs inside it, where they are
// not trimmed as the ends of a value are).
std::string every_byte_name() {
  std::string name = "Ped";
  for (int c = 1; c < 256; ++c)
    if (c != '\n' && c != '\r' && c != ',') name += static_cast<char>(c);
  return name + ".txt";
}

// The record a first window writes, the next window reads back and finds equal to its own
// settings, value by value, and leaves as it was: over the settings files that between them record
// every key the record may hold, and over file names of any bytes (a byte of another encoding than
// UTF-8 among them, which once made the second window refuse the record the first had written).
TEST(SettingsRecord, TheRecordAWindowWritesTheNextWindowReadsAsEqual) {
  std::vector<std::pair<std::string, std::string>> specs;
  for (const Base& b : bases())
    // A merge writes no record of its own.
    if (std::string(b.name) != "a merge") specs.push_back({b.name, edited(kValidSpec, b.edits)});
  for (const std::string& name : {"Ped\xe4.txt"s, every_byte_name(), "data/my pedigree.txt"s}) {
    specs.push_back({"a pedigree file named " + name, edited(kValidSpec, {{"Pedigreestatus", "Pedigreestatus," + name}})});
    specs.push_back({"a history file named " + name,
                     edited(kValidSpec, {{"PopulationHistoryMaCS", "PopulationHistoryMaCS," + name}})});
  }
  std::set<std::string> recorded;
  for (const auto& [what, spec] : specs) {
    SCOPED_TRACE(what);
    const auto first = window_of(spec, 1, 3), next = window_of(spec, 4, 5);
    if (first.stop || next.stop) continue;
    const WorkDir dir("roundtrip", {"SimulatedData"});
    vx::run::write_settings_used(first.g, first.g);
    const std::string written = bytes(kRecord);
    const auto used = vx::run::settings_used(first.g, first.g);
    const auto read = vx::run::read_settings_record(kRecord);
    ASSERT_EQ(read.size(), used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
      recorded.insert(used[i].key);
      EXPECT_EQ(read[i].key, used[i].key);
      EXPECT_EQ(read[i].values, used[i].values) << used[i].key;
    }
    EXPECT_EQ(continued_stop(next.g), "");
    vx::run::write_settings_used(next.g, next.g);
    EXPECT_EQ(bytes(kRecord), written);
  }
  for (const auto& k : vx::run::record_keys()) EXPECT_TRUE(recorded.contains(std::string(k.key))) << k.key;
}

// A record that is a symbolic link is no record a run wrote: it stops the continued window by what
// it is, whatever it leads to (nothing, itself, a folder, a good record), as a FIFO or a folder in
// its place does. A link to nothing was once taken for no record, and a changed heritability then
// continued with a NOTE.
TEST(SettingsRecord, ARecordThatIsALinkStopsTheWindowWhateverItLeadsTo) {
  const auto first = window_of(kValidSpec, 1, 3);
  const auto next = window_of(edited(kValidSpec, {{"TraitHeritability", "TraitHeritability,0.6"}}), 4, 5);
  const WorkDir dir("linked", {"SimulatedData"});
  vx::run::write_settings_used(first.g, first.g);
  fs::rename(kRecord, "Written.txt");
  fs::create_directory("Folder");
  const std::pair<std::string, fs::path> targets[] = {
      {"nothing", "Gone.txt"}, {"itself", "SettingsUsed.txt"}, {"a folder", "../Folder"}, {"a good record", "../Written.txt"}};
  for (const auto& [what, target] : targets) {
    SCOPED_TRACE(what);
    fs::create_symlink(target, kRecord);
    const std::string stop = continued_stop(next.g);
    EXPECT_NE(stop.find("ERROR: cannot read SimulatedData/SettingsUsed.txt: it is a symbolic link (to '" +
                        target.string() + "'), not the file a run writes"),
              std::string::npos)
        << stop;
    EXPECT_NE(stop.find("put back the record that the run being continued wrote"), std::string::npos) << stop;
    fs::remove(kRecord);
  }
  // The record itself in its place: the changed heritability stops.
  fs::rename("Written.txt", kRecord);
  EXPECT_NE(continued_stop(next.g).find("TraitHeritability is 0.6, but the run being continued used 0.3"),
            std::string::npos);
}

// A per-generation list of the record that ends before a generation of the earlier run does not
// say what that generation was made with: the window stops, naming the generation, where it once
// compared the generations the list gives and went on.
TEST(SettingsRecord, AListThatEndsBeforeTheWindowStops) {
  const auto first = window_of(kValidSpec, 1, 3), next = window_of(kValidSpec, 4, 5);
  const WorkDir dir("shortlist", {"SimulatedData"});
  vx::run::write_settings_used(first.g, first.g);
  const std::string written = bytes(kRecord);
  struct Case {
    std::string line, shortened, said;
  };
  const Case cases[] = {
      {"NumberOfSiresInEachGeneration,2,2,2,2", "NumberOfSiresInEachGeneration,2",
       "NumberOfSiresInEachGeneration is 2 for the parents taken from generation 2, but the run being continued used "
       "none"},
      {"NumberOfIndividualsInEachGeneration,20,20,20,20,20", "NumberOfIndividualsInEachGeneration,20",
       "NumberOfIndividualsInEachGeneration is 20 for generation 2, but the run being continued used none"},
  };
  for (const auto& [line, shortened, said] : cases) {
    SCOPED_TRACE(shortened);
    ASSERT_NE(written.find(line + "\n"), std::string::npos) << written;
    std::string text = written;
    text.replace(text.find(line + "\n"), line.size(), shortened);
    write_text(kRecord, text);
    EXPECT_NE(continued_stop(next.g).find(said), std::string::npos) << continued_stop(next.g);
  }
}

}  // namespace
