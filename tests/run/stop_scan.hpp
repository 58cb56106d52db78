// The places where the sources raise a stop, every way one is raised: a call of a function that
// never returns (declared [[noreturn]]: fail, fail_at, stop_code, stop_plain, a reader's fail, and
// every helper that stops), and a thrown object. Each place is a numbered stop (its code a number,
// or a name that carries a code from a table) or a plain one, known by the texts its message is
// made of.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/sourcescan.hpp"

namespace vxtest::stops {

namespace scan = vxtest::scan;

struct Raise {
  std::string rel;    // the source file
  std::string where;  // file:line
  std::string name;   // what raises it: the function called, or "throw"
  bool coded = false;
  bool helper = false;                // a call of a helper that makes its own message (not a primitive)
  std::string code;                   // a numbered stop's code, as the source writes it
  std::vector<std::string> literals;  // the texts of the message
  std::string expression;             // the arguments (or the object thrown), squeezed
};

// The names of the functions the sources declare [[noreturn]], a successful early end aside.
inline std::set<std::string> noreturn_names(const std::vector<scan::SourceFile>& files) {
  std::set<std::string> out;
  for (const auto& f : files)
    for (std::size_t at = f.code.find("[[noreturn]]"); at != std::string::npos;
         at = f.code.find("[[noreturn]]", at + 1)) {
      const std::size_t open = f.code.find('(', at);
      std::size_t end = open;
      while (end > at && !scan::word_char(f.code[end - 1])) --end;
      std::size_t begin = end;
      while (begin > at && scan::word_char(f.code[begin - 1])) --begin;
      out.insert(f.code.substr(begin, end - begin));
    }
  out.erase("stop_success");
  return out;
}

// Whether the name at `at` is declared or defined there (its type, perhaps its class, before it)
// rather than called.
inline bool declared_at(const std::string& code, std::size_t at) {
  std::size_t p = at;
  while (p >= 2 && code.compare(p - 2, 2, "::") == 0) {
    p -= 2;
    while (p > 0 && scan::word_char(code[p - 1])) --p;
  }
  while (p > 0 && (code[p - 1] == ' ' || code[p - 1] == '\n')) --p;
  std::size_t b = p;
  while (b > 0 && scan::word_char(code[b - 1])) --b;
  const std::string before = code.substr(b, p - b);
  return before == "void" || before == "auto";
}

inline bool is_code_number(const std::string& s) {
  if (s.empty() || s.size() > 6) return false;
  for (const char c : s)
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  const auto v = std::stoll(s);
  return (v >= 100000 && v <= 199999) || v == 11000;
}

// The first argument of an argument list, squeezed.
inline std::string first_argument(const std::string& code_args) {
  int depth = 0;
  for (std::size_t i = 0; i < code_args.size(); ++i) {
    const char c = code_args[i];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') --depth;
    if (c == ',' && depth == 0) return scan::squeezed(code_args.substr(0, i));
  }
  return scan::squeezed(code_args);
}

// The ways to raise a stop that every other is built on: its message is made at the call.
inline const std::set<std::string>& primitives() {
  static const std::set<std::string> names = {"fail", "fail_at", "stop_code", "stop_code_exact", "stop_plain"};
  return names;
}

// The bodies of the functions named `name` defined in the sources.
inline std::vector<std::string> bodies(const std::vector<scan::SourceFile>& files, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& f : files)
    for (const std::size_t at : scan::words(f.code, name)) {
      const std::size_t open = scan::skip_blanks(f.code, at + name.size());
      if (open >= f.code.size() || f.code[open] != '(' || !declared_at(f.code, at)) continue;
      std::size_t brace = scan::skip_blanks(f.code, scan::closing(f.code, open));
      if (f.code.compare(brace, 5, "const") == 0) brace = scan::skip_blanks(f.code, brace + 5);
      if (brace >= f.code.size() || f.code[brace] != '{') continue;  // a declaration
      out.push_back(f.code.substr(brace, scan::closing(f.code, brace) - brace));
    }
  return out;
}

// The helpers that never return (the primitives aside) whose stop is numbered: their bodies raise
// a numbered stop, or call such a helper. A call of one raises the code the helper is given or
// takes from a table.
inline std::set<std::string> coded_helpers(const std::vector<scan::SourceFile>& files,
                                           const std::set<std::string>& helpers) {
  std::set<std::string> coded;
  std::map<std::string, std::vector<std::string>> body;
  for (const auto& name : helpers) body[name] = bodies(files, name);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& name : helpers) {
      if (coded.contains(name)) continue;
      for (const auto& b : body[name]) {
        bool raises_code = b.find("stop_code") != std::string::npos || b.find("StopKind::Code") != std::string::npos;
        for (const auto& c : coded) raises_code = raises_code || !scan::words(b, c).empty();
        if (raises_code) {
          coded.insert(name);
          grew = true;
          break;
        }
      }
    }
  }
  return coded;
}

// `keyed`: the source files in which a call of `fail` raises the stop of the key the settings
// reader is on (its member), numbered with the key's code.
inline std::vector<Raise> raises(const std::vector<scan::SourceFile>& files, const std::set<std::string>& keyed) {
  std::set<std::string> names = noreturn_names(files);
  std::set<std::string> helpers;
  for (const auto& n : names)
    if (!primitives().contains(n)) helpers.insert(n);
  const std::set<std::string> coded = coded_helpers(files, helpers);
  names.insert(primitives().begin(), primitives().end());
  std::vector<Raise> out;
  for (const auto& f : files) {
    const auto add = [&](std::size_t at, const std::string& name, std::size_t from, std::size_t to) {
      Raise r;
      r.rel = f.rel;
      r.where = f.where(at);
      r.name = name;
      r.helper = name != "throw" && !primitives().contains(name);
      const std::string args = f.text.substr(from, to - from);
      const std::string code_args = f.code.substr(from, to - from);
      r.literals = scan::literals(args);
      r.expression = scan::squeezed(args);
      std::string first = first_argument(code_args);
      if (coded.contains(name) || (name == "fail" && keyed.contains(f.rel))) {
        r.coded = true;
        r.code = "carried by " + name;
      } else if (name == "throw" && first.starts_with("Stop(StopKind::Code")) {
        r.coded = true;
        const std::size_t open = code_args.find('(');
        const std::string inner = code_args.substr(open + 1);
        r.code = first_argument(inner.substr(inner.find(',') + 1));
      } else if (name == "stop_code" || name == "stop_code_exact" || is_code_number(first)) {
        r.coded = true;
        r.code = first;
      }
      out.push_back(std::move(r));
    };
    for (const auto& name : names)
      for (const std::size_t at : scan::words(f.code, name)) {
        const std::size_t open = scan::skip_blanks(f.code, at + name.size());
        if (open >= f.code.size() || f.code[open] != '(' || declared_at(f.code, at)) continue;
        add(at, name, open + 1, scan::closing(f.code, open) - 1);
      }
    for (const std::size_t at : scan::words(f.code, "throw")) {
      const std::size_t from = scan::skip_blanks(f.code, at + 5);
      if (from >= f.code.size() || f.code[from] == ';') continue;  // a stop passed on as it stands
      std::size_t to = from;
      for (int depth = 0; to < f.code.size() && !(depth == 0 && f.code[to] == ';'); ++to) {
        if (f.code[to] == '(' || f.code[to] == '{') ++depth;
        if (f.code[to] == ')' || f.code[to] == '}') --depth;
      }
      if (scan::squeezed(f.code.substr(from, to - from)).starts_with("Stop(StopKind::Success")) continue;
      add(at, "throw", from, to);
    }
  }
  return out;
}

}  // namespace vxtest::stops
