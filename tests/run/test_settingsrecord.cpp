// The record of the settings a data set was made with, in-process: which keys of the settings file
// it holds, how its values compare with a continued window's, and how it is read back: whole, or
// not at all, a damaged record stopping the run at the line that shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "spec_fixture.hpp"
#include "vexmoor/run/settingsused.hpp"

using namespace vxtest;
using vx::run::UsedSetting;

namespace {

using Kind = UsedSetting::Kind;
using namespace std::string_literals;

// Every key of the settings file is recorded, or listed with the keys the record leaves out: a key
// added to the file later, that shapes the earlier generations of a data set, cannot be forgotten.
TEST(SettingsRecord, EveryKeyOfTheSettingsFileIsRecordedOrLeftOutByName) {
  std::set<std::string_view> recorded, left_out, file;
  for (const auto& k : vx::run::record_keys()) EXPECT_TRUE(recorded.insert(k.key).second) << k.key << " twice";
  for (const auto k : vx::run::keys_not_recorded()) EXPECT_TRUE(left_out.insert(k).second) << k << " twice";
  for (const auto& k : vx::run::spec_keys()) {
    file.insert(k.name);
    EXPECT_NE(recorded.contains(k.name), left_out.contains(k.name))
        << k.name << (recorded.contains(k.name) ? " is both recorded and left out"
                                                : " is neither recorded nor listed among the keys the record leaves out");
  }
  for (const auto k : recorded) EXPECT_TRUE(file.contains(k)) << k << " is recorded but is no key of the settings file";
  for (const auto k : left_out) EXPECT_TRUE(file.contains(k)) << k << " is left out but is no key of the settings file";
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

// Numbers compare as numbers, within the precision the run keeps them in; words in any letter case.
TEST(SettingsRecord, ValuesCompareAsNumbersWithinThePrecisionTheRunKeepsThem) {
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
      {Kind::Real, "0.3", "0.30000000000000004", true},  // the next double
      {Kind::Real, "0.3", "0.3000001", false},
      {Kind::Real, "0.3", "0.31", false},
      {Kind::Real, "-0.3", "0.3", false},
      {Kind::Real, "0", "-0", true},
      {Kind::Real, "0", "1e-300", false},
      {Kind::Real, "1", "one", false},
      {Kind::Single, "2.5e-08", rate, true},
      {Kind::Single, rate, "2.5e-8", true},
      {Kind::Single, "1.71", vx::fmt::shortest(static_cast<double>(1.71f)), true},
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
      {"a character cut", "Pedigreestatus,P\xc3\n", 1, "the byte 0xC3 at byte 17 of the line is not text"},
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
  // Blanks around a value, a carriage return and a file name with UTF-8 characters are text.
  const TempDir dir("kept");
  dir.write("SettingsUsed.txt", "Pedigreestatus,Stamm\xc3\xa4ume.txt\r\nTraitHeritability, 0.3 ,0.2\n");
  const auto read = vx::run::read_settings_record(dir.path() / "SettingsUsed.txt");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].values, std::vector<std::string>{"Stamm\xc3\xa4ume.txt"});
  EXPECT_EQ(read[1].values, (std::vector<std::string>{"0.3", "0.2"}));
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

}  // namespace
