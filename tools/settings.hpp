// The settings files of the stand-ins: one "key, value" per line, the key and the value trimmed
// (the files align their commas with blanks of their own), blank lines and '#' headers skipped.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/stop.hpp"
#include "common/textin.hpp"

namespace vx::tools {

// Hands each line's key kind, key and value to `take`; a line without a comma or with a key not in
// `keys` is an error naming the file and line.
template <class Kind>
void read_settings(const std::filesystem::path& path, const std::map<std::string, Kind, std::less<>>& keys,
                   const std::function<void(const LineReader&, Kind, std::string_view, std::string_view)>& take) {
  LineReader in(path);
  while (in.next()) {
    const std::string_view line = trim(in.line());
    if (line.empty() || line.front() == '#') continue;
    // The key is the line's first comma-separated field; the value is all that follows its comma.
    Fields f(in, Separators::Commas);
    std::string_view key, value;
    f.next(key);
    if (Fields(f).next(value) == Fields::Item::End) in.fail("a setting line must hold a key, a comma and a value");
    const auto it = keys.find(key);
    if (it == keys.end()) in.fail("unknown key " + quoted_value(key));
    take(in, it->second, key, trim(f.rest()));
  }
}

}  // namespace vx::tools
