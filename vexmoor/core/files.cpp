/*
 * Builds the relative paths by which the simulator's parts find each other's files, so a name
 * changed here changes for writer and reader alike. The per-chromosome and data-set paths are
 * joined through two shared helpers, and numbered names come from one formatter. Apart from the
 * folder count, which reads the directory, the functions only compose paths: they neither create
 * nor check anything on disk.
 */
#include "vexmoor/core/files.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace vx::core::files {

namespace fs = std::filesystem;

namespace {

// "<stem><n><suffix>", the form of every numbered name.
std::string numbered(std::string_view stem, std::int64_t n, std::string_view suffix) {
  // The number is written without padding, so chromosome 2 gives "Chromosome2", the form the
  // folder count accepts.
  return std::string(stem) + std::to_string(n) + std::string(suffix);
}

}  // namespace

std::int64_t count_chromosome_folders(const fs::path& root) {
  std::int64_t n = 0;
  std::error_code ec;
  // A missing or unreadable folder sets ec instead of throwing and gives 0; an error midway ends
  // the loop with the count so far.
  for (fs::directory_iterator it(root / chromosomes, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "Chromosome" has 10 characters; the min keeps substr from throwing on shorter names, which
    // leave no digits.
    const std::string_view digits = std::string_view(name).substr(std::min<std::size_t>(name.size(), 10));
    // Kept apart from ec, so that one entry whose type can't be read is skipped without ending the
    // loop.
    std::error_code kind;
    // "Chromosome12" counts, "Chromosome02" and "Chromosome1old" do not. Gaps go unnoticed:
    // folders 1 and 3 give 2.
    if (it->is_directory(kind) && name.starts_with("Chromosome") && !digits.empty() && digits[0] != '0' &&
        digits.find_first_not_of("0123456789") == std::string_view::npos)
      ++n;
  }
  return n;
}

// An empty root adds nothing: "" / "x" is "x".
fs::path chromosome_folder(std::int64_t chrom, const fs::path& root) {
  return root / chromosomes / numbered("Chromosome", chrom, "");
}

fs::path chromosome_file(std::int64_t chrom, std::string_view name, const fs::path& root) {
  return chromosome_folder(chrom, root) / name;
}

fs::path datafile(std::string_view name, const fs::path& root) { return root / simulateddata / name; }

fs::path recomb_regions_file(std::int64_t chrom, const fs::path& root) {
  return root / recombinationspecifications / numbered("Chromosome", chrom, ".txt");
}

fs::path genome_file(std::int64_t chrom, std::int64_t gen) {
  // No root is passed, so the path starts at "Chromosomes" without "./".
  return chromosome_file(chrom, numbered("GenomeGeneration", gen, ".txt"));
}

fs::path sequence_genotype_file(std::int64_t chrom, std::int64_t gen) {
  return chromosome_file(chrom, numbered("SequenceGenotypeGeneration", gen, ".bin"));
}

fs::path sequence_phase_file(std::int64_t chrom, std::int64_t gen) {
  return chromosome_file(chrom, numbered("SequencePhaseGeneration", gen, ".bin"));
}

fs::path tracking_file(std::int64_t chrom) { return chromosome_file(chrom, "RecombinationTracking.txt"); }

fs::path recomb_count_file(const fs::path& root) { return datafile("RecombinationCount.txt", root); }

fs::path recomb_max_file() { return datafile("GlobalRecombLocationMax.txt", "."); }

fs::path unrestricted_qtn_genotypes_file(const fs::path& root) {
  return datafile("UnrestrictedQtnIndivGenotypes.txt", root);
}

fs::path restricted_qtn_genotypes_file(const fs::path& root) { return datafile("RestrictedQtnIndivGenotypes.txt", root); }

fs::path true_values_file(const fs::path& root) { return datafile("PedigreeTbvTdvTpv.txt", root); }

fs::path recomb_table_file(const fs::path& root) { return datafile("PedigreeTbvRecombination.txt", root); }

fs::path selection_folder(std::int64_t cycle, const fs::path& root) {
  return root / selection / numbered("SelectionFolder", cycle, "");
}

fs::path accuracy_file(std::int64_t cycle, const fs::path& root) {
  return root / selection / numbered("AccuracyOfBreedingValueSelectionCycle", cycle, ".txt");
}

}  // namespace vx::core::files
