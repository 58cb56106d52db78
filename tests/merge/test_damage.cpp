// Both merges against every file of the runs they take, damaged: a base run of generations 1 and 2
// and two runs that continued copies of it over generation 3 are merged by ids and as directories,
// and every file of the three runs' folders (the list of the run's files among them) is damaged in
// turn, each in one of eight ways taken in turn, with a fixed seed, so that every way meets many
// kinds of file: cut inside a line, a digit made a letter, a line removed, a line repeated, a column
// added, replaced by a symbolic link to an identical copy, by a folder, by an empty file. No merge
// succeeds: each stops naming the run, its list line and the file, with the working folder and
// every source folder as they were (the damaged file alone differs, and is put back after). Not
// even a link to an identical copy passes: a run writes no link, so the merge cannot tell it from a
// link to any other file. The merges run in-process on small runs, so that the whole table costs
// a few seconds; scripts/damage_merges.py takes every file in every way on the examples' runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "tests/faults/runs.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/merge/merge.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace {

using namespace vxtest;

std::string spec(std::vector<std::pair<std::string, std::string>> more) {
  more.insert(more.begin(), {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                             {"NumberOfChromosomes", "NumberOfChromosomes,1"},
                             {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,3"}});
  return small_vexmoor_spec(more);
}

// The runs, and the working folders of the two merges as they are before merging.
struct Runs {
  TempDir root{"merge_damage"};
  fs::path logs = root.path() / "logs", copies = root.path() / "copies";
  const std::vector<std::string> names = {"base", "r1", "r2"};
  fs::path dir(const std::string& name) const { return root.path() / name; }
};

const Runs& runs() {
  static Runs made;
  static const bool ready = [] {
    Runs& r = made;
    fs::create_directories(r.logs);
    fs::create_directories(r.copies);
    fs::create_directories(r.dir("base"));
    write_text(r.dir("base") / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,1,2"}}));
    write_text(r.dir("base") / "Seed.txt", "-5\n");
    must_run(r.dir("base"), r.logs);
    for (const auto& [name, seed] : {std::pair{"r1", "-7"}, std::pair{"r2", "-11"}}) {
      fs::copy(r.dir("base"), r.dir(name), fs::copy_options::recursive);
      write_text(r.dir(name) / "Seed.txt", std::string(seed) + "\n");
      write_text(r.dir(name) / "VexmoorSpec.txt", spec({{"StartStopGeneration", "StartStopGeneration,3,3"}}));
      must_run(r.dir(name), r.logs);
    }
    const auto merged = [&](const std::string& name, const std::string& kind, int nruns, const std::string& list) {
      fs::create_directories(r.dir(name));
      write_text(r.dir(name) / "Seed.txt", "-3\n");
      write_text(r.dir(name) / "list.txt", list);
      write_text(r.dir(name) / "VexmoorSpec.txt",
                 spec({{"MergeTypes", "MergeTypes," + kind},
                       {"NumberOfMergeRuns", "NumberOfMergeRuns," + std::to_string(nruns)},
                       {"MergeFiles", "MergeFiles,list.txt"},
                       {"StartStopGeneration", "StartStopGeneration,1,3"}}));
    };
    const auto id = [](int n, const std::string& run) { return merge_list_line(std::to_string(n), "../" + run); };
    merged("ids", "Ids", 3, "../base\n" + id(7, "r1") + id(95, "r1") + id(60, "r2") + id(3, "base"));
    merged("dirs", "Directories", 2, "../base\n../r1\n../r2\n");
    return true;
  }();
  (void)ready;
  return made;
}

// The merge of the working folder `dir` in-process, as the program runs it once it has read its
// settings; the stop it ended with, or none.
std::optional<vx::Stop> merge_in(const fs::path& dir, bool directories) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::optional<vx::Stop> stopped;
  testing::internal::CaptureStdout();
  try {
    auto run = std::make_unique<vx::core::Run>();
    vx::run::read_in_parameters(run->global);
    if (directories) {
      vx::merge::merge_directories(run->global);
    } else {
      vx::merge::merge_runs(run->global);
    }
  } catch (const vx::Stop& s) {
    stopped = s;
  }
  testing::internal::GetCapturedStdout();
  fs::current_path(old);
  return stopped;
}

// What a run's folder holds as far as a change shows, without reading it: every path, and for a
// file (or whatever else is not a folder) its kind, size, inode and time of last change.
using Stamps = std::map<std::string, std::string>;
Stamps stamps(const fs::path& dir) {
  Stamps out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[e.path().lexically_relative(dir).generic_string()] =
        S_ISDIR(st.st_mode) ? "folder"
                            : std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                  std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                  std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

// The eight ways, in turn: `bytes` made damaged, or nothing when the way cannot damage them (a file
// without lines, digits or bytes) and the next way is taken. The ways that put something else in the
// file's place are done by damage() below.
enum Way { Cut, Letter, LineRemoved, LineRepeated, ColumnAdded, Link, Folder, Empty, kWays };
const char* const kWayNames[] = {"cut inside a line", "a digit made a letter", "a line removed", "a line repeated",
                                 "a column added", "a symbolic link to an identical copy", "a folder", "an empty file"};

struct Lines {
  std::vector<std::size_t> start;  // of each line, its end of line included up to the next start
};
Lines lines_of(const std::string& t) {
  Lines l;
  for (std::size_t at = 0; at < t.size();) {
    l.start.push_back(at);
    const std::size_t nl = t.find('\n', at);
    at = nl == std::string::npos ? t.size() : nl + 1;
  }
  return l;
}

std::optional<std::string> damaged_bytes(Way way, const std::string& t, std::mt19937& rng) {
  const Lines l = lines_of(t);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const auto line_end = [&](std::size_t k) { return k + 1 < l.start.size() ? l.start[k + 1] : t.size(); };
  switch (way) {
    case Cut: {
      // Inside a line that holds more than its end of line: after its first byte, before its end.
      std::vector<std::size_t> at;
      for (std::size_t k = 0; k < l.start.size(); ++k)
        if (line_end(k) - l.start[k] > 2) at.push_back(k);
      if (at.empty()) return std::nullopt;
      const std::size_t k = at[pick(at.size())];
      return t.substr(0, l.start[k] + 1 + pick(line_end(k) - l.start[k] - 2));
    }
    case Letter: {
      std::vector<std::size_t> digits;
      for (std::size_t k = 0; k < t.size(); ++k)
        if (t[k] >= '0' && t[k] <= '9') digits.push_back(k);
      if (digits.empty()) return std::nullopt;
      std::string out = t;
      out[digits[pick(digits.size())]] = 'x';
      return out;
    }
    case LineRemoved:
    case LineRepeated: {
      if (l.start.empty()) return std::nullopt;
      const std::size_t k = pick(l.start.size());
      const std::string line = t.substr(l.start[k], line_end(k) - l.start[k]);
      std::string out = t.substr(0, line_end(k)) + (way == LineRepeated ? line : "") + t.substr(line_end(k));
      if (way == LineRemoved) out.erase(l.start[k], line.size());
      if (out == t) return std::nullopt;
      return out;
    }
    case ColumnAdded: {
      if (l.start.empty()) return std::nullopt;
      const std::size_t k = pick(l.start.size());
      std::size_t end = line_end(k);
      if (end > l.start[k] && t[end - 1] == '\n') --end;
      return t.substr(0, end) + " 1" + t.substr(end);
    }
    case Empty:
      if (t.empty()) return std::nullopt;
      return std::string();
    default:
      return t;  // the file's place, not its bytes
  }
}

// Damages the file `file` in the first way from `way` on that damages it; returns the way taken.
Way damage(const fs::path& file, Way way, const fs::path& copies, std::mt19937& rng) {
  const std::string text = bytes(file);
  for (int k = 0; k < kWays; ++k) {
    const Way w = static_cast<Way>((way + k) % kWays);
    if (w == Link) {
      const fs::path copy = copies / std::to_string(rng());
      fs::copy_file(file, copy);
      fs::remove(file);
      fs::create_symlink(copy, file);
      return w;
    }
    if (w == Folder) {
      fs::remove(file);
      fs::create_directory(file);
      return w;
    }
    if (const auto out = damaged_bytes(w, text, rng)) {
      write_text(file, *out);
      return w;
    }
  }
  ADD_FAILURE() << file << ": no way damages it";
  return way;
}

// Puts the file back as the run wrote it.
void put_back(const fs::path& file, const std::string& text, fs::perms perms) {
  fs::remove_all(file);
  write_text(file, text);
  fs::permissions(file, perms);
}

struct Taken {
  std::string merge;  // the working folder
  bool directories;
  std::map<std::string, int> line;  // the merge-list line that names each run
};

TEST(MergeDamage, NoMergeSucceedsWithAFileOfItsRunsDamagedInAnyOfEightWays) {
  const Runs& r = runs();
  const std::vector<Taken> merges = {{"ids", false, {{"base", 5}, {"r1", 2}, {"r2", 4}}},
                                     {"dirs", true, {{"base", 1}, {"r1", 2}, {"r2", 3}}}};
  // Undamaged, both merge; their working folders are then put back to what they held before.
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const Taken& m : merges) {
    before[m.merge] = files_under(r.dir(m.merge));
    const fs::path save = r.root.path() / (m.merge + "-before");
    fs::copy(r.dir(m.merge), save, fs::copy_options::recursive);
    const auto stop = merge_in(r.dir(m.merge), m.directories);
    ASSERT_FALSE(stop) << m.merge << ": " << stop->text();
    EXPECT_TRUE(fs::exists(r.dir(m.merge) / "RunFiles.txt"));
    fs::remove_all(r.dir(m.merge));
    fs::rename(save, r.dir(m.merge));
  }
  std::mt19937 rng(73);
  std::map<Way, int> ways;
  int taken = 0, next = 0;
  for (const Taken& m : merges) {
    SCOPED_TRACE(m.merge);
    std::map<std::string, Stamps> sources;
    for (const std::string& run : r.names) sources[run] = stamps(r.dir(run));
    for (const std::string& run : r.names) {
      // Every file of the run's folders, and the list of them.
      std::vector<std::string> files;
      for (const auto& [path, stamp] : sources[run])
        if (fs::is_regular_file(fs::symlink_status(r.dir(run) / path)) &&
            (path == "RunFiles.txt" || path.find('/') != std::string::npos))
          files.push_back(path);
      for (const std::string& rel : files) {
        const fs::path file = r.dir(run) / rel;
        const std::string text = bytes(file);
        const fs::perms perms = fs::status(file).permissions();
        const Way way = damage(file, static_cast<Way>(next++ % kWays), r.copies, rng);
        ++ways[way];
        ++taken;
        SCOPED_TRACE(run + "/" + rel + ", " + kWayNames[way]);
        const auto stop = merge_in(r.dir(m.merge), m.directories);
        EXPECT_TRUE(stop && stop->kind() == vx::StopKind::Error) << "the merge succeeded";
        if (stop) {
          const std::string said = stop->text();
          EXPECT_NE(said.find("the run ../" + run + " (merge list line " + std::to_string(m.line.at(run)) + ")"),
                    std::string::npos)
              << said;
          EXPECT_NE(said.find("../" + run + "/" + rel), std::string::npos) << said;
        }
        expect_same_files(files_under(r.dir(m.merge)), before[m.merge]);
        put_back(file, text, perms);
        for (const std::string& other : r.names) {
          Stamps now = stamps(r.dir(other)), was = sources[other];
          if (other == run) {
            now.erase(rel);
            was.erase(rel);
          }
          EXPECT_EQ(now, was) << "the merge changed the folder of " << other;
        }
        sources[run][rel] = stamps(r.dir(run))[rel];
      }
    }
  }
  // Every way met many files.
  for (int w = 0; w < kWays; ++w) EXPECT_GT(ways[static_cast<Way>(w)], 10) << kWayNames[w];
  std::printf("%d damages, each stopping its merge\n", taken);
}

}  // namespace
