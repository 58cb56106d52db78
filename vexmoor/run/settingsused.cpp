#include "vexmoor/run/settingsused.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vx::run {

namespace fs = std::filesystem;

namespace {

using Part = UsedSetting::Part;
using Kind = UsedSetting::Kind;
using Values = std::vector<std::string>;

// The record's setting `key` among `keys`; none for a key the record does not hold.
std::optional<RecordKey> record_key(const std::vector<RecordKey>& keys, std::string_view key) {
  for (const RecordKey& k : keys)
    if (k.key == key) return k;
  return std::nullopt;
}

// A list that a run may leave empty: the generations of the doubled haploids, of which a run may
// make none. Every other setting has a value in every run that records it (a per-generation list
// one per generation, the chips' SNP counts one per chip, and a run has at least one chip).
bool may_be_empty(const RecordKey& k) { return k.part == Part::DoubledHaploidGenerations; }

using recorded::whole;

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string joined(const Values& v) {
  if (v.empty()) return "nothing";
  std::string out;
  for (const std::string& x : v) out += (out.empty() ? "" : ",") + x;
  return shown_value(out);
}

// The record's line of a setting: a list left empty is the key alone.
std::string record_line(std::string_view key, const Values& values) {
  std::string line(key);
  for (const std::string& v : values) line += "," + v;
  return line + "\n";
}

bool same_values(Kind kind, const Values& now, const Values& earlier) {
  if (now.size() != earlier.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!same_value(kind, now[i], earlier[i])) return false;
  return true;
}

// The difference between this run's values of `u` and the earlier run's, over what the earlier
// generations before `start` hold of it; nothing when they agree.
std::optional<std::string> difference(const UsedSetting& u, const Values& earlier, std::int64_t start) {
  const auto at = [](const Values& v, std::size_t k) { return k < v.size() ? shown_value(v[k]) : std::string("none"); };
  const std::string but = ", but the run being continued used ";
  switch (u.part) {
    case Part::Whole:
      if (same_values(u.kind, u.values, earlier)) return std::nullopt;
      return u.key + " is " + joined(u.values) + but + joined(earlier);
    case Part::PerGeneration:
    case Part::PerParentGeneration: {
      // Parents taken from generation k make generation k + 1: those of the generations before
      // the window are fixed, those of its first generation not yet chosen.
      const bool parents = u.part == Part::PerParentGeneration;
      const std::int64_t last = parents ? start - 2 : start - 1;
      // Every generation before the window has its entry on both sides: a list that ends before
      // one of them does not say what that generation was made with.
      for (std::int64_t k = 1; k <= last; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (i < u.values.size() && i < earlier.size() && same_value(u.kind, u.values[i], earlier[i])) continue;
        return u.key + " is " + at(u.values, i) + (parents ? " for the parents taken from generation " : " for generation ") +
               whole(k) + but + at(earlier, i);
      }
      return std::nullopt;
    }
    case Part::DoubledHaploidGenerations: {
      const auto before = [start](const Values& v) {
        Values out;
        for (const std::string& x : v)
          if (const auto gen = parse_i64(x); !gen || *gen < start) out.push_back(x);
        return out;
      };
      const Values now = before(u.values), then = before(earlier);
      if (same_values(u.kind, now, then)) return std::nullopt;
      return u.key + " makes doubled haploids of generations " + (now.empty() ? "none" : joined(now)) +
             " of generations 1 to " + whole(start - 1) + ", but the run being continued made them of " +
             (then.empty() ? "none" : joined(then));
    }
  }
  return std::nullopt;
}

// The values of a per-generation list of `u` that a continued window starting at `start` records:
// the earlier record's for the generations before the window, the window's own from there on.
Values own_generations(const UsedSetting& u, const Values& earlier, std::int64_t start) {
  Values out;
  if (u.part == Part::DoubledHaploidGenerations) {
    for (const std::string& x : earlier)
      if (const auto gen = parse_i64(x); gen && *gen < start) out.push_back(x);
    for (const std::string& x : u.values)
      if (const auto gen = parse_i64(x); gen && *gen >= start) out.push_back(x);
    return out;
  }
  // The parents of the window's first generation are taken from the generation before it.
  const std::int64_t first = u.part == Part::PerParentGeneration ? start - 1 : start;
  for (std::size_t i = 0; i < u.values.size(); ++i) {
    const auto k = static_cast<std::int64_t>(i) + 1;
    out.push_back(k < first && i < earlier.size() ? earlier[i] : u.values[i]);
  }
  return out;
}

// Why a line is not text: the first byte that is a control character other than a tab, or that
// does not belong to a UTF-8 character; nothing when it is text. From byte `name` on (counted from
// 0), the line gives a file name, which holds the bytes the settings gave it, whatever they are:
// there only a NUL and a carriage return, which no line of the settings file carries into a value,
// are not text.
std::optional<std::string> not_text(std::string_view line, std::size_t name = std::string_view::npos) {
  const auto byte = [](unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    return std::string("0x") + hex[c >> 4] + hex[c & 15];
  };
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    std::size_t len = 1;
    bool ok = true;
    if (i >= name) {
      ok = c != '\0' && c != '\r';
    } else if (c < 0x20) {
      ok = c == '\t';
    } else if (c == 0x7F) {
      ok = false;
    } else if (c >= 0x80) {
      // Two to four bytes: a lead byte and continuation bytes, no overlong form, no surrogate.
      len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      ok = len > 0 && i + len <= line.size();
      for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80;
      if (ok && len >= 3) {
        const auto second = static_cast<unsigned char>(line[i + 1]);
        ok = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0) && !(c == 0xF0 && second < 0x90) &&
             !(c == 0xF4 && second >= 0x90);
      }
    }
    if (!ok) return "the byte " + byte(c) + " at byte " + std::to_string(i + 1) + " of the line is not text";
    i += len;
  }
  return std::nullopt;
}

// What a stop on a record that cannot be read whole adds: without it, what the earlier
// generations were made with is not known.
constexpr std::string_view kNotWhole =
    "; the record of the settings the data set was made with cannot be read whole, so this run cannot tell whether it "
    "keeps them; put back the record that the run being continued wrote (a data set without the record is continued "
    "with a NOTE, its settings not compared)";

fs::path record_file() { return core::files::datafile(core::files::settingsused); }

}  // namespace

namespace recorded {

std::string whole(std::int64_t v) { return std::to_string(v); }
std::string real(double v) { return fmt::shortest(v); }
std::string on_off(bool on) { return on ? "On" : "Off"; }
std::string word(const core::Text& t) { return core::parse_string_windows(t.view()); }

Values per_generation(const Array1<std::int64_t>& a) {
  Values v;
  if (!a.allocated()) return v;
  for (std::int64_t k = std::max<std::int64_t>(a.lo(), 1); k <= a.hi(); ++k) v.push_back(whole(a(k)));
  return v;
}

Values per_trait(const Array1<double>& a, std::int64_t ntraits) {
  Values v;
  for (std::int64_t t = 1; t <= ntraits; ++t) v.push_back(real(a(t)));
  return v;
}

Values matrix(const Array2<double>& m, std::int64_t ntraits) {
  Values v;
  for (std::int64_t i = 1; i <= ntraits; ++i)
    for (std::int64_t j = 1; j <= ntraits; ++j) v.push_back(real(m(i, j)));
  return v;
}

}  // namespace recorded

std::vector<RecordKey> record_keys() {
  std::vector<RecordKey> out;
  for (const KeyInfo& k : spec_keys())
    if (k.record.values) out.push_back({k.name, k.record.part, k.record.kind});
  return out;
}

bool same_value(Kind kind, std::string_view now, std::string_view earlier) {
  switch (kind) {
    case Kind::Whole: {
      // Also a whole number written as a real ("1e8", "3.0").
      const auto whole_number = [](std::string_view s) -> std::optional<std::int64_t> {
        if (const auto v = parse_i64(s)) return v;
        const auto r = parse_f64(s);
        if (!r || *r != std::floor(*r) || std::fabs(*r) > 9007199254740992.0) return std::nullopt;
        return static_cast<std::int64_t>(*r);
      };
      const auto a = whole_number(now), b = whole_number(earlier);
      return a && b && *a == *b;
    }
    case Kind::Real:
    case Kind::Single: {
      // The numbers the run keeps: the doubles the digits read as, and for a setting kept in single
      // precision the floats those round to. Two values that differ there are two settings, however
      // close (a tolerance would also let through a value changed in its last digits on purpose).
      const auto a = parse_f64(now), b = parse_f64(earlier);
      if (!a || !b) return false;
      constexpr double most = std::numeric_limits<float>::max();
      if (kind == Kind::Single && std::fabs(*a) <= most && std::fabs(*b) <= most)
        return static_cast<float>(*a) == static_cast<float>(*b);
      return *a == *b;
    }
    case Kind::Word:
      return lowered(now) == lowered(earlier);
    case Kind::Name: {
      if (now == earlier) return true;
      // A built-in word in place of a file name is a word.
      const std::string a = lowered(now);
      return a == lowered(earlier) && (a == "internal" || core::builtin_history(a) != nullptr);
    }
  }
  return false;
}

std::vector<RecordedSetting> read_settings_record(const fs::path& file) {
  const std::string name = file.string();
  const auto damaged = [&name](std::int64_t line, const std::string& what) {
    fail_at(name, line, what + std::string(kNotWhole));
  };
  // A run writes its record as a file of its own folder, never through a link: a link may lead to
  // another data set's record, or to nothing, and neither says what this data set was made with.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    const fs::path target = fs::read_symlink(file, ec);
    fail("cannot read " + name + ": it is a symbolic link (to " + quoted_value(target.string()) +
         "), not the file a run writes" + std::string(kNotWhole));
  }
  // The record is small: the whole of it tells whether its last line was written to its end.
  const std::string text = read_file(file);
  if (text.empty()) damaged(1, "the file is empty");
  const auto cut_line = text.back() == '\n' ? 0 : static_cast<std::int64_t>(std::ranges::count(text, '\n')) + 1;
  std::vector<RecordedSetting> out;
  std::map<std::string, std::int64_t, std::less<>> seen;
  const std::vector<RecordKey> keys = record_keys();
  LineReader in(file);
  while (in.next()) {
    const std::string_view line = in.line();
    const std::int64_t n = in.line_no();
    // Split as the settings file is: the key, then its values at every comma.
    SplitLine split = parse_line(line);
    const std::optional<RecordKey> k = record_key(keys, split.first);
    // The values of a file name's line begin after the first comma.
    const std::size_t names = k && k->kind == Kind::Name ? line.find(',') : std::string_view::npos;
    if (const auto why = not_text(line, names)) damaged(n, *why);
    const std::string quoted = "\"" + shown_value(line) + "\"";
    if (n == cut_line) damaged(n, quoted + " has no end of line: the file was cut short");
    if (in.blank()) damaged(n, "a blank line, where each line gives a setting and its values");
    RecordedSetting r;
    r.line = n;
    r.key = std::move(split.first);
    r.values = std::move(split.second);
    if (!k) damaged(n, quoted + " is not a setting of the record and its values");
    if (const auto first = seen.find(r.key); first != seen.end())
      damaged(n, r.key + " is given a second time (first on line " + whole(first->second) + "): " + quoted);
    seen.emplace(r.key, n);
    for (std::size_t v = 0; v < r.values.size(); ++v)
      if (r.values[v].empty())
        damaged(n, "value " + whole(static_cast<std::int64_t>(v) + 1) + " of " + r.key + " is empty: " + quoted);
    if (r.values.empty() && !may_be_empty(*k)) damaged(n, r.key + " has no value: " + quoted);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<UsedSetting> settings_used(const core::Settings& g, const core::Population& population) {
  std::vector<UsedSetting> out;
  for (const KeyInfo& k : spec_keys())
    if (k.record.values && (!k.record.when || k.record.when(g)))
      out.push_back({std::string(k.name), k.record.values(g, population), k.record.part, k.record.kind});
  return out;
}

std::string settings_used_text(const core::Settings& g, const core::Population& population) {
  std::string text;
  for (const UsedSetting& u : settings_used(g, population)) text += record_line(u.key, u.values);
  return text;
}

void check_settings_used(const core::Settings& g, const core::Population& population) {
  const std::vector<UsedSetting> now = settings_used(g, population);
  const fs::path file = record_file();
  // A link is not followed here: one that leads to nothing is no missing record.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) {
    std::string keys;
    for (const UsedSetting& u : now) keys += (keys.empty() ? "" : ", ") + u.key;
    say("NOTE: " + file.string() +
        " is missing (the data set being continued was made by a merge, or before runs recorded their settings), so "
        "these settings could not be compared with the values the run being continued used: " +
        keys);
    return;
  }
  const std::vector<RecordedSetting> earlier = read_settings_record(file);
  const auto recorded = [&earlier](std::string_view key) -> const RecordedSetting* {
    for (const RecordedSetting& r : earlier)
      if (r.key == key) return &r;
    return nullptr;
  };
  const std::int64_t start = core::generation_window(g).first;
  std::string differences;
  for (const UsedSetting& u : now)
    if (const RecordedSetting* r = recorded(u.key))
      if (const auto d = difference(u, r->values, start))
        differences += (differences.empty() ? "" : ";\n") + *d + " (" + file.string() + ", line " + whole(r->line) + ")";
  if (!differences.empty()) fail(differences + "; a run that continues another must keep its settings");
  // The settings agree: the record's own switches and counts then ask for the lines this run
  // records, no fewer and no more.
  const std::int64_t end = earlier.empty() ? 1 : earlier.back().line + 1;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (recorded(now[i].key)) continue;
    // Where its line belongs: before the line of the next setting the record gives.
    const RecordedSetting* next = nullptr;
    for (std::size_t j = i + 1; j < now.size() && !next; ++j) next = recorded(now[j].key);
    fail_at(file.string(), next ? next->line : end,
            (next ? "no line for " + now[i].key + " comes before this line of " + next->key
                  : "the file ends without a line for " + now[i].key) +
                std::string(kNotWhole));
  }
  for (const RecordedSetting& r : earlier)
    if (std::ranges::none_of(now, [&r](const UsedSetting& u) { return u.key == r.key; }))
      fail_at(file.string(), r.line,
              r.key + " is recorded, but a run with the settings the record gives records no " + r.key +
                  std::string(kNotWhole));
}

void write_settings_used(const core::Settings& g, const core::Population& population) {
  const fs::path file = record_file();
  const std::int64_t start = core::generation_window(g).first;
  if (start == 1) {
    fsx::write_file_atomic(file, settings_used_text(g, population));
    return;
  }
  if (!fsx::exists(file)) return;
  // Only the window's own generations change: every other entry stays as the record gives it.
  const std::vector<UsedSetting> now = settings_used(g, population);
  std::string text;
  bool changed = false;
  for (const RecordedSetting& r : read_settings_record(file)) {
    Values values = r.values;
    for (const UsedSetting& u : now)
      if (u.key == r.key && u.part != Part::Whole) {
        values = own_generations(u, r.values, start);
        changed = changed || !same_values(u.kind, values, r.values);
      }
    text += record_line(r.key, values);
  }
  if (changed) fsx::write_file_atomic(file, text);
}

}  // namespace vx::run
