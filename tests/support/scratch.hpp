// Scratch folders for tests that write files, and readers of the written files that do not go
// through the code under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

namespace fs = std::filesystem;

// A folder under the system's temporary folder named from `tag`, the process id and the running
// test, so that tests and parallel test processes never share one. Removed first if a crashed
// earlier run left it behind.
inline fs::path fresh_test_folder(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "vx_" + tag + "_" + std::to_string(::getpid());
  if (info != nullptr) name += std::string("_") + info->test_suite_name() + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Makes a fresh folder the working directory while it lives; on leaving returns to the previous
// working directory and removes the folder with all it holds. Several may live in one test: each
// gets a number of its own.
class WorkDir {
 public:
  explicit WorkDir(const std::string& tag, std::initializer_list<fs::path> subfolders = {})
      : old_(fs::current_path()), dir_(fresh_test_folder(tag + std::to_string(++count_))) {
    for (const auto& s : subfolders) fs::create_directories(dir_ / s);
    fs::current_path(dir_);
  }
  ~WorkDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
    fs::remove_all(dir_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return dir_; }

 private:
  static inline int count_ = 0;
  fs::path old_, dir_;
};

// Fixture base: each test runs in a fresh working folder holding `subfolders` (relative paths),
// e.g. `class InScratch : public vxtest::Scratch { InScratch() : Scratch("chips", {"SimulatedData"}) {} };`.
class Scratch : public ::testing::Test {
 protected:
  explicit Scratch(std::string tag, std::vector<fs::path> subfolders = {})
      : tag_(std::move(tag)), subfolders_(std::move(subfolders)) {}
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fresh_test_folder(tag_);
    for (const auto& s : subfolders_) fs::create_directories(dir_ / s);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_;

 private:
  std::string tag_;
  std::vector<fs::path> subfolders_;
  fs::path old_;
};

// A fresh folder of its own for tests that leave the working directory alone; removed with all
// it holds at the end. Several may live in one test: each gets a number of its own.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "tmp") {
    static int n = 0;
    path_ = fresh_test_folder(tag + std::to_string(++n));
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// The lines of a text file, without their line ends; a file that cannot be opened fails the test.
inline std::vector<std::string> lines(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The whole file, byte for byte (empty when it cannot be opened). A file's size is known, so it is
// read into one string of that size: growing a string through a stream, block by block, costs the
// whole-run tests minutes under AddressSanitizer, which never grows a block in place. What cannot
// be sized (a pipe) is read through the stream.
inline std::string bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  if (const std::streamoff size = in.tellg(); size >= 0 && in.seekg(0)) {
    std::string out(static_cast<std::size_t>(size), '\0');
    in.read(out.data(), size);
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
  }
  in.clear();
  in.seekg(0);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under `dir` by its path relative to `dir`, with its bytes; the copies of the
// stand-in programs that the simulator places in its chromosome folders are left out.
inline std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const auto name = e.path().filename().string();
    if (name == "macs" || name == "Pellick") continue;
    out[fs::relative(e.path(), dir).string()] = bytes(e.path());
  }
  return out;
}

// The blank-separated words of a line.
inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// Writes `text` to `path` as it stands, making the folders above it first.
inline void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace vxtest
