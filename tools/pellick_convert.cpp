#include "tools/pellick_convert.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"

namespace vx::tools {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Four alleles (the bytes of x, first in the lowest) as eight characters: each followed by a blank.
std::uint64_t spread(std::uint64_t x) {
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
  return x | 0x2000200020002000ULL;
}

// Writes the alleles into row[0], row[2], ..., a blank after each (`row` holds 2n characters); the
// first character other than 0 or 1 stops the run naming it. Eight alleles at a time where the
// machine stores words with their lowest byte first.
void spread_alleles(const LineReader& in, std::string_view alleles, std::string& row) {
  const std::size_t n = alleles.size();
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= n; k += 8) {
      std::uint64_t w;
      std::memcpy(&w, alleles.data() + k, 8);
      if ((w & 0xFEFEFEFEFEFEFEFEULL) != 0x3030303030303030ULL) break;
      const std::uint64_t lo = spread(w & 0xFFFFFFFFULL), hi = spread(w >> 32);
      std::memcpy(row.data() + 2 * k, &lo, 8);
      std::memcpy(row.data() + 2 * k + 8, &hi, 8);
    }
  }
  for (; k < n; ++k) {
    const char c = alleles[k];
    if (c != '0' && c != '1') in.fail("an allele must be 0 or 1, found '" + std::string(1, c) + "'");
    row[2 * k] = c;
  }
}

// The next line that holds something, or false at the end of the file.
bool next_filled(LineReader& in) {
  while (in.next())
    if (!in.blank()) return true;
  return false;
}

}  // namespace

void convert_simulator_output(const std::filesystem::path& folder, std::int64_t nhaps) {
  const auto segsites_path = folder / "SegSites.txt";
  const auto haplotypes_path = folder / "MacsHaplotypes.txt";
  const auto map_path = folder / "PhysicalMapInput.txt";
  for (const auto& p : {segsites_path, haplotypes_path, map_path})
    if (!fsx::remove_file(p)) fail("cannot remove the earlier result " + p.string());

  const auto input = folder / "output.txt";
  LineReader in(input);
  bool found = false;
  while (!found && in.next()) found = starts_with(in.line(), "//");
  if (!found) fail(input.string() + ": no simulation found (no line starting with //)");

  if (!next_filled(in) || !starts_with(in.line(), "segsites:")) in.fail("expected the line 'segsites: <number>'");
  const auto count = parse_i64(trim(in.line().substr(9)));
  if (!count || *count < 0) in.fail("the number of segregating sites is not a whole number of 0 or more");
  const std::int64_t nsites = *count;
  const auto n = static_cast<std::size_t>(nsites);
  // The positions line holds some eighteen bytes a site, and a chromosome may hold millions.
  constexpr std::size_t kPositionBytes = 32, kMostSites = std::size_t{1} << 32;
  in.allow_lines_of(std::min(n, kMostSites) * kPositionBytes + 64);

  TextOut map(map_path, TextOut::Mode::Atomic);
  if (nsites > 0) {
    if (!next_filled(in) || !starts_with(in.line(), "positions:")) in.fail("expected the line 'positions: ...'");
    std::string_view rest = in.line().substr(10);
    std::size_t found_positions = 0;
    double previous = 0.0;
    std::size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
      const std::size_t b = i;
      while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') ++i;
      if (i == b) break;
      const auto word = rest.substr(b, i - b);
      const auto v = parse_f64(word);
      if (!v) in.fail("position " + quoted_value(word) + " is not a number");
      if (*v < 0.0 || *v > 1.0) in.fail("position " + shown_value(word) + " lies outside 0..1");
      if (*v < previous) in.fail("position " + shown_value(word) + " is smaller than the one before it");
      previous = *v;
      ++found_positions;
      map.a(word).nl();
    }
    if (found_positions != n)
      in.fail("expected " + std::to_string(nsites) + " positions, found " + std::to_string(found_positions));
  }

  TextOut haplotypes(haplotypes_path, TextOut::Mode::Atomic);
  if (nsites > 0) {
    std::int64_t nfound = 0;
    // One row kept for all haplotypes, with its line feed: a long row goes to the file from there.
    std::string row(2 * n, ' ');
    while (next_filled(in)) {
      if (starts_with(in.line(), "//")) in.fail("more than one simulation in the file");
      const auto alleles = trim(in.line());
      if (alleles.size() != n)
        in.fail("a haplotype must hold " + std::to_string(nsites) + " alleles, this one holds " +
                std::to_string(alleles.size()));
      spread_alleles(in, alleles, row);
      row.back() = '\n';
      haplotypes.lines(row, 1);
      ++nfound;
    }
    if (nfound != nhaps)
      fail(input.string() + ": holds " + std::to_string(nfound) + " haplotypes, expected " + std::to_string(nhaps));
  } else if (next_filled(in)) {
    // Without segregating sites the simulator prints no haplotype lines.
    in.fail("unexpected line after 'segsites: 0'");
  }

  haplotypes.close();
  map.close();
  TextOut segsites(segsites_path, TextOut::Mode::Atomic);
  segsites.ld().ldi(nsites).nl();
  segsites.close();
}

}  // namespace vx::tools
