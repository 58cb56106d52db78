// The sources of the programs, read as code for the tests that hold a table of the code against the
// code itself: the stops each source raises, the files it opens. Comments never count, and string
// and character literals are kept apart from the code around them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vxtest {

namespace scan {

namespace fs = std::filesystem;

// Every folder of the sources the programs are built from: the shared code, the simulator, the
// two analysis programs and the stand-ins.
inline const std::vector<std::string>& source_folders() {
  static const std::vector<std::string> folders = {"common", "vexmoor", "quenrath", "quenrathp", "tools"};
  return folders;
}

// `text` with its comments made blank, and, with `literals` false, its string and character
// literals too (quotes included), so that only code is left; every other byte, line ends among
// them, stays where it was.
inline std::string blanked(const std::string& text, bool literals) {
  std::string out = text;
  enum { Code, Line, Block, Str, Chr } at = Code;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool blank_literal = !literals;
    switch (at) {
      case Code:
        if (c == '/' && next == '/') at = Line;
        else if (c == '/' && next == '*') at = Block;
        else if (c == '"') at = Str;
        else if (c == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])) != 0)) at = Chr;
        if (at == Line || at == Block || ((at == Str || at == Chr) && blank_literal)) out[i] = ' ';
        break;
      case Line:
        if (c == '\n') at = Code;
        else out[i] = ' ';
        break;
      case Block:
        out[i] = ' ';
        if (c == '*' && next == '/') {
          out[i + 1] = ' ';
          ++i;
          at = Code;
        }
        break;
      case Str:
      case Chr:
        if (blank_literal) out[i] = ' ';
        if (c == '\\') {
          if (blank_literal && i + 1 < out.size()) out[i + 1] = ' ';
          ++i;
        } else if (c == (at == Str ? '"' : '\'')) {
          at = Code;
        }
        break;
    }
  }
  return out;
}
inline std::string code_only(const std::string& text) { return blanked(text, false); }
inline std::string without_comments(const std::string& text) { return blanked(text, true); }

// One source file: its path from the top of the sources, its text without comments, and that text
// with the literals blanked as well (the same length, so that a place in one is the place in the
// other).
struct SourceFile {
  std::string rel;
  std::string text;
  std::string code;
  // The number of the line that place `at` lies on.
  std::size_t line_of(std::size_t at) const {
    return 1 + static_cast<std::size_t>(std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  }
  std::string where(std::size_t at) const { return rel + ":" + std::to_string(line_of(at)); }
};

// The C++ sources of every source folder under `root`, in the order of their paths.
inline std::vector<SourceFile> sources(const fs::path& root) {
  std::vector<SourceFile> out;
  for (const auto& folder : source_folders())
    for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      SourceFile f;
      f.rel = fs::relative(e.path(), root).generic_string();
      f.text = without_comments(s.str());
      f.code = code_only(s.str());
      out.push_back(std::move(f));
    }
  std::sort(out.begin(), out.end(), [](const SourceFile& a, const SourceFile& b) { return a.rel < b.rel; });
  return out;
}

// The end of the bracketed text that opens at `open` (a '(' or '{'), the place after its closing
// bracket; brackets inside literals are blanked in `code` and so never count.
inline std::size_t closing(const std::string& code, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < code.size(); ++i) {
    if (code[i] == '(' || code[i] == '{') ++depth;
    if (code[i] == ')' || code[i] == '}')
      if (--depth == 0) return i + 1;
  }
  return code.size();
}

// The string literals of `text` (a piece of a source's text), their escapes read: the words a
// message is made of.
inline std::vector<std::string> literals(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character literal is passed over; a quote after a digit or a letter separates digits.
    if (text[i] == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])) != 0)) {
      const std::size_t end = text.find('\'', i + (i + 1 < text.size() && text[i + 1] == '\\' ? 3 : 2));
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    if (text[i] != '"') continue;
    std::string lit;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] != '\\' || i + 1 >= text.size()) {
        lit += text[i];
        continue;
      }
      const char e = text[++i];
      lit += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
    }
    out.push_back(std::move(lit));
  }
  return out;
}

inline bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The places where `word` stands in `code` as a whole word (not part of a longer name).
inline std::vector<std::size_t> words(const std::string& code, std::string_view word) {
  std::vector<std::size_t> out;
  for (std::size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !word_char(code[at - 1])) && (end >= code.size() || !word_char(code[end]))) out.push_back(at);
  }
  return out;
}

// The first place at or after `at` that holds no blank, tab or line end.
inline std::size_t skip_blanks(const std::string& code, std::size_t at) {
  while (at < code.size() && (code[at] == ' ' || code[at] == '\t' || code[at] == '\n' || code[at] == '\r')) ++at;
  return at;
}

// The name that starts at `at`, if one does.
inline std::string name_at(const std::string& code, std::size_t at) {
  std::size_t end = at;
  while (end < code.size() && word_char(code[end])) ++end;
  return code.substr(at, end - at);
}

// `text` with its runs of blanks, tabs and line ends made one blank, and none at either end.
inline std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace scan

}  // namespace vxtest
