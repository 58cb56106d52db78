// Symbolic links planted at the names a program writes, each leading to a file outside its folder,
// and the check that the program replaced the names and left the files the links led to alone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/scratch.hpp"

namespace vxtest {

class PlantedLinks {
 public:
  // The files the links lead to go under `outside`.
  explicit PlantedLinks(fs::path outside) : outside_(std::move(outside)) {}

  // A link at `dir`/`name` (whatever was there goes) to a file holding `text`: for a name that
  // is also read, its input; otherwise any bytes.
  void plant(const fs::path& dir, const std::string& name, const std::string& text) {
    const fs::path target = outside_ / name;
    write_text(target, text);
    fs::remove(dir / name);
    fs::create_symlink(target, dir / name);
    targets_[name] = text;
  }
  void plant(const fs::path& dir, const std::string& name) { plant(dir, name, "precious " + name + "\n"); }

  // Every name planted in `dir` is a file of its own now, and every file a link led to is as it
  // was planted.
  void expect_untouched(const fs::path& dir) const {
    for (const auto& [name, text] : targets_) {
      EXPECT_EQ(bytes(outside_ / name), text) << name << ": written through its link";
      EXPECT_FALSE(fs::is_symlink(dir / name)) << name << ": the link is still there";
    }
  }

 private:
  fs::path outside_;
  std::map<std::string, std::string> targets_;
};

}  // namespace vxtest
