// Prints every setting the three programs' readers take, from the readers' own tables, one line
// each: "program<TAB>key<TAB>word|word|..." (nothing after the second tab for a setting of numbers
// or names). The guide checker compares these lines with the settings guide.
#include <iostream>
#include <span>
#include <string_view>

#include "quenrath/spec.hpp"
#include "quenrathp/params.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace {

void line(std::string_view program, std::string_view key, std::span<const std::string_view> words) {
  std::cout << program << '\t' << key << '\t';
  for (std::size_t i = 0; i < words.size(); ++i) std::cout << (i ? "|" : "") << words[i];
  std::cout << '\n';
}

}  // namespace

int main() {
  for (const auto& k : vx::run::spec_keys()) line("vexmoor", k.name, k.words);
  for (const auto& s : vx::quenrath::settings()) line("quenrath", s.key, s.words);
  for (const auto& s : vx::quenrathp::settings()) line("QuenrathP", s.name, s.words);
  return std::cout.flush() ? 0 : 1;
}
