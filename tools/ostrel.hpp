// Stand-in for the relationship-matrix program `Ostrel`: run with no arguments in a selection
// folder, it reads "OstrelSpec.txt" there and writes the genomic relationship matrix of the
// individuals of the genotype file it names to "GFullMatrix1-1.txt".
//
// The matrix is VanRaden's first: G = ZZ' / (2 Σ p(1-p)), Z = M - 2p, M the codes 0/1/2 (copies of
// allele 1), every locus kept, nothing added to the diagonal. With
// "UseAlleleFreqFromAPreviousSelCycleOnOff" Off, p are the frequencies of the genotype file; On,
// those of the selection cycle on "UseAlleleFreqFromThisSelCycle", which the first On run in that
// cycle's folder computes and keeps in "OstrelAlleleFreq.txt" there, so that every later cycle (and a
// continued run) measures relationships against the same base.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vx::tools {

inline constexpr const char* ostrel_spec_file = "OstrelSpec.txt";
inline constexpr const char* ostrel_matrix_file = "GFullMatrix1-1.txt";
inline constexpr const char* ostrel_frequency_file = "OstrelAlleleFreq.txt";

struct OstrelSpec {
  std::string genotypefile;
  std::int64_t nsnp = 0;
  bool previousfrequencies = false;  // On
  std::int64_t frequencycycle = 1;
};

// Keys are matched after trimming; an unknown key, a construction or output other than the full G
// asked for, a genotype file "None", or a count that is not a positive whole number stops naming
// file and line.
OstrelSpec read_ostrel_spec(const std::filesystem::path& path);

// Rows of an id and `nsnp` codes 0..2, one individual per line; codes held as bytes, row by row.
struct Genotypes {
  std::vector<std::string> ids;
  std::vector<std::uint8_t> codes;  // ids.size() x nsnp, row-major
  std::int64_t nsnp = 0;
  std::int64_t n() const { return static_cast<std::int64_t>(ids.size()); }
};
Genotypes read_genotypes(const std::filesystem::path& path, std::int64_t nsnp);

// Frequency of the allele counted by the codes, per locus.
std::vector<double> allele_frequencies(const Genotypes& geno);

// The kept frequencies: a count line, then one frequency per line; a count other than `nsnp` stops.
void write_frequencies(const std::filesystem::path& path, std::span<const double> p);
std::vector<double> read_frequencies(const std::filesystem::path& path, std::int64_t nsnp);

// G (n x n, full and exactly symmetric, row-major) by a rank-k update over blocks of loci.
std::vector<double> vanraden(const Genotypes& geno, std::span<const double> p);

// One record per line: the id, then the row in the shortest form that reads back to the same
// double; written beside the target and renamed.
void write_matrix(const std::filesystem::path& path, const std::vector<std::string>& ids, std::span<const double> g);

// The whole program in `folder`.
void run_ostrel(const std::filesystem::path& folder);

}  // namespace vx::tools
