#include "vexmoor/core/words.hpp"

#include "common/textin.hpp"

namespace vx::core {

std::string tlc(std::string_view str) {
  std::string s(str.substr(0, 512));
  s.resize(512, ' ');
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string parse_string_windows(std::string_view str) {
  // Works on the first 512 characters, like the fixed-length work text it stands for.
  const std::string_view head = str.substr(0, 512);
  const auto blank = head.find(' ');
  std::string w(head.substr(0, blank));
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return w;
}

bool text_equal(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  return a == b;
}

bool word_is(std::string_view setting, std::string_view literal) {
  return text_equal(parse_string_windows(setting), literal);
}

std::int64_t count_lines(const std::filesystem::path& filename) {
  LineReader in(filename);
  std::int64_t n = 0;
  char open_quote = 0;  // inside a quoted value that runs on past its line
  while (in.next()) {
    const std::string_view l = in.line();
    std::size_t i = 0;
    if (open_quote != 0) {
      // Look for the closing quote; the value's lines count once, already counted.
      for (; i < l.size(); ++i) {
        if (l[i] == open_quote) {
          if (i + 1 < l.size() && l[i + 1] == open_quote) {
            ++i;
            continue;
          }
          open_quote = 0;
          break;
        }
      }
      continue;
    }
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t' || l[i] == '\r')) ++i;
    if (i == l.size()) continue;
    const char c = l[i];
    if (c == '\'' || c == '"') {
      // Does the quoted value close on this line?
      std::size_t k = i + 1;
      bool closed = false;
      for (; k < l.size(); ++k) {
        if (l[k] == c) {
          if (k + 1 < l.size() && l[k + 1] == c) {
            ++k;
            continue;
          }
          closed = true;
          break;
        }
      }
      if (!closed) {
        open_quote = c;
        ++n;  // counted now; taken back below if the file ends inside the value
        continue;
      }
    }
    ++n;
  }
  // A quoted value still open at the end of the file is a failed read and does not count.
  if (open_quote != 0) --n;
  return n;
}

}  // namespace vx::core
