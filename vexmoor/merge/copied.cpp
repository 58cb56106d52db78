#include "vexmoor/merge/copied.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "common/binrec.hpp"
#include "common/filehash.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/merge/shared.hpp"

namespace vx::merge {

namespace fs = std::filesystem;
using detail::num;
using detail::row_count_fault;
using detail::source_changed;

namespace {

constexpr std::uint32_t column(int k) { return std::uint32_t{1} << (k - 1); }

// A table of numbers: `header` lines, then rows of `fields` numbers (0: as many as the first row).
constexpr CopiedFile rows(std::string_view name, int header, int fields, std::string_view holds, std::uint32_t words = 0,
                          bool empty = false) {
  return {name, Check::Table, header, fields, words, empty, holds};
}
// A file of another check.
constexpr CopiedFile other(std::string_view name, Check check, bool empty = false) {
  return {name, check, 0, 0, 0, empty, {}};
}
// A file both merges write anew for the merged data set.
constexpr CopiedFile rewritten(std::string_view name) {
  return {name, Check::Text, 0, 0, 0, true, {}, Taken::Rewritten, Taken::Rewritten};
}
// `f` as a merge takes it.
constexpr CopiedFile by(CopiedFile f, Taken ids, Taken directories) {
  f.ids = ids;
  f.directories = directories;
  return f;
}

// SimulatedData/, Chromosomes/Chromosome<c>/ and Selection/, as far as a merge copies them. A file
// named with a trait is the file of a run of several traits; without, of a run of one.
constexpr CopiedFile kCopied[] = {
    // --- The data set's whole-run tables and reports ---------------------------------------------
    rows("SimulatedData/AverageCoancestry.txt", 1, 4,
         "generation, selection cycle ('-' before the first), coancestry before and after selection ('-' in the last "
         "generation)",
         column(2) | column(4)),
    rows("SimulatedData/Chip<h>SnpInformation.txt", 1, 5, "SNP, chromosome, site, frequency and position"),
    // The replicate merge writes the means of its one generation anew; the merge of directories
    // copies the base's rows of the generations it keeps.
    by(rows("SimulatedData/GeneticMeansPerGeneration.txt", 1, 4, "generation, QTN model, trait and mean true breeding value"),
       Taken::Rewritten, Taken::Copied),
    // The largest crossover site of each chromosome: the merge of directories takes the largest of
    // every run's; the merged generation of replicates was made by the base's meioses and the runs'.
    by(rows("SimulatedData/GlobalRecombLocationMax.txt", 0, 2, "chromosome and largest crossover site"), Taken::Copied,
       Taken::Rewritten),
    rows("SimulatedData/NbOfSegSitesPerChrom.txt", 1, 3, "chromosome, segregating and included sites"),
    rows("SimulatedData/ProportionOfVariationExplainedByNumberOfQtn.txt", 1, 0,
         "trait, share of the variance, and the QTN that explain it under each model"),
    rows("SimulatedData/ProportionOfVariationExplainedByNumberOfQtnRecombination.txt", 1, 2,
         "share of the variance and the QTN that explain it"),
    rows("SimulatedData/RecombinationQtnInformationEffects.txt", 1, 7,
         "QTN, chromosome, site, frequencies, position and effect"),
    other("SimulatedData/RecombinationVarianceComponents.txt", Check::Report),
    rows("SimulatedData/{Unrestricted|Restricted}Qtn{AdditEffects|AverAlleleSubstEffects}.txt", 1, 0,
         "QTN, chromosome, site and an effect per trait and model"),
    rows("SimulatedData/{Unrestricted|Restricted}QtnDominEffects.txt", 1, 0,
         "QTN, chromosome, site, and dominance effects and degrees per trait and model"),
    rows("SimulatedData/{Unrestricted|Restricted}QtnInformation.txt", 1, 8,
         "QTN, chromosome, site, frequencies, position and mutation indicators"),
    rows("SimulatedData/{Unrestricted|Restricted}QtnSortedForGeneEditing.txt", 1, 6,
         "rank, QTN, chromosome, site, sign of the effect and mutation indicator"),
    rows("SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt", 1, 0,
         "generation, QTN model and the variances of each trait"),
    other("SimulatedData/{TraitVarianceComponents|TraitVarianceComponentsCovariance}.txt", Check::Report),
    rows("SimulatedData/TraitVarianceComponentsResidualCholQtnModel<m>.txt", 0, kTriangle,
         "a row of the lower triangle of the Cholesky factor"),

    // --- What a merge writes anew: the tables of individuals, the generation sizes, the state a run
    // that continues the merged data set reads back per individual or generation (the base's
    // describes the base's individuals), the map of the sequence tables' sites, and the record of the
    // settings the base was made with (it gives the base's generation sizes, not the merged set's, so a
    // run that continues the merged set has none to compare with) -------------------------------------
    rewritten("SimulatedData/{Pedigree|Gender|RecombinationCount|PedigreeTbvTdvTpv|PedigreeTbvRecombination}.txt"),
    rewritten("SimulatedData/{Unrestricted|Restricted|Recombination}QtnIndivGenotypes.txt"),
    rewritten("SimulatedData/AllIndividualsSnpChips/Chip<h>{Genotype|Phase}.txt"),
    rewritten("SimulatedData/{FullSequenceGenotype|FullSequencePhase|FullSequencePhysicalMapIncluded}.txt"),
    rewritten("SimulatedData/{NbOfIndivInEachGen|FixedQtn|GeneDriveQtnPresence|SettingsUsed}.txt"),
    rewritten("Chromosomes/Chromosome<c>/RecombinationTracking.txt"),
    // The files of a generation (the replicate merge takes generation 1 of the base only).
    rewritten("Chromosomes/Chromosome<c>/{Chip<h>|UnrestrictedQtn|RestrictedQtn|RecombinationQtn}{Phase|Genotype}"
              "Generation<g>.txt"),
    rewritten("Chromosomes/Chromosome<c>/GenomeGeneration<g>.txt"),
    rewritten("Chromosomes/Chromosome<c>/Sequence{Genotype|Phase}Generation<g>.bin"),

    // --- A chromosome's founders, site sets and their summaries ----------------------------------
    rows("Chromosomes/Chromosome<c>/BaseIndividualGameteTracking.txt", 0, 5,
         "individual and the founder haplotypes of its gametes"),
    rows("Chromosomes/Chromosome<c>/Chip<h>SnpInformation.txt", 0, 4, "SNP, site, frequency and position"),
    // The replicate merge writes a set's summary and generation-1 frequencies anew from the merged
    // genotypes; the merge of directories copies the base's (of the generations it keeps).
    by(rows("Chromosomes/Chromosome<c>/{Chip<h>|UnrestrictedQtn|RestrictedQtn|RecombinationQtn}Summary.txt", 0, 1,
            "the set's mean heterozygosity"),
       Taken::Rewritten, Taken::Copied),
    rows("Chromosomes/Chromosome<c>/{UnRestrictedQtn|RestrictedQtn}Information.txt", 0, 6,
         "QTN, site, frequency, position and mutation indicators"),
    rows("Chromosomes/Chromosome<c>/RecombinationQtnInformation.txt", 0, 4, "QTN, site, frequency and position"),
    by(rows("Chromosomes/Chromosome<c>/{UnrestrictedQtn|RestrictedQtn|RecombinationQtn}AlleleFreqGeneration<g>.txt", 0, 3,
            "QTN, site and frequency"),
       Taken::Rewritten, Taken::Copied),
    rows("Chromosomes/Chromosome<c>/{SegSites|SegSitesIncluded|FinishedMacs}.txt", 0, 1, "the number of sites"),
    rows("Chromosomes/Chromosome<c>/Hotspots.txt", 0, 3, "start, end and relative rate"),
    rows("Chromosomes/Chromosome<c>/{MacsHaplotypes|MacsHaplotypesIncluded}.txt", 0, 0, "an allele per site"),
    other("Chromosomes/Chromosome<c>/MacsHaplotypesInBlocks.txt", Check::Framed),
    rows("Chromosomes/Chromosome<c>/MinorAlleleFrequency.txt", 1, 2, "site and frequency"),
    rows("Chromosomes/Chromosome<c>/MutDeNovoInfo.txt", 0, 5, "mutation, carrier, haplotype, block and site", 0, true),
    rows("Chromosomes/Chromosome<c>/MutIndivIndicator.txt", 0, 2, "individual and carrier flag"),
    rows("Chromosomes/Chromosome<c>/NbOfQtnMutationsAndSnp.txt", 0, 0, "QTN, mutations and the SNP of each chip"),
    rows("Chromosomes/Chromosome<c>/PhysicalMapIncluded.txt", 0, 5, "site, slot, position, mutation flag and carrier"),
    rows("Chromosomes/Chromosome<c>/PhysicalMapInput.txt", 0, 1, "a position"),
    rows("Chromosomes/Chromosome<c>/PhysicalMapInputCompressed.txt", 0, 4,
         "site, site before compression, position and mutation flag", 0, true),
    rows("Chromosomes/Chromosome<c>/PhysicalMapInputUncompressed.txt", 0, 3, "site, position and mutation flag"),
    other("Chromosomes/Chromosome<c>/MaCSParametersUsed.txt", Check::Report),
    // The coalescent program's own output and error stream, as the converter found them.
    other("Chromosomes/Chromosome<c>/output.txt", Check::Text),
    other("Chromosomes/Chromosome<c>/debug.txt", Check::Text, true),
    other("Chromosomes/Chromosome<c>/{macs|Pellick}", Check::Program),

    // --- The selection cycles of a run (the replicate merge copies the first run's; the merge of
    // directories makes an empty Selection/: its merged generations were selected in different
    // runs, whose cycles no one folder describes) ---------------------------------------------------
    rows("Selection/AccuracyOfBreedingValueSelectionCycle<s>.txt", 1, 0,
         "the accuracy, mean and variance of the candidates' values"),
    rows("Selection/SelectionFolder<s>/{SelectionTbvTest|SelectionPhenTest|Ebv}{|Trait<t>}.txt", 0, 2,
         "individual and value"),
    rows("Selection/SelectionFolder<s>/{EbvRecomb|SelectionTbvRecombZTesting|SelectionIndex|GenderTesting}.txt", 0, 2,
         "individual and value"),
    rows("Selection/SelectionFolder<s>/{TbvEbvCorrelation|TbvEbvCorrelationTrait<t>|TbvEbvCorrelRecomb}.txt", 0, 1,
         "a correlation"),
    rows("Selection/SelectionFolder<s>/TmpChip<h>{GenotypeTest|GenotypeTrain|PhaseTrain|GenotypeLastGeneration}.txt", 0, 0,
         "an individual and a code per SNP"),
    rows("Selection/SelectionFolder<s>/TmpChip<h>GenotypeTestScaled{|Recomb}.txt", 0, 0,
         "an individual and a scaled genotype per SNP"),
    rows("Selection/SelectionFolder<s>/TmpQtnGenotype{Test|LastGeneration}.txt", 0, 0,
         "an individual and a genotype per QTN"),
    // Training results, which a run may take from the user's files as they stand.
    other("Selection/SelectionFolder<s>/{SnpSolutions|AlleleFreqTrain|FixedSnp|SelectionPhenTrain}{|Trait<t>}.txt",
          Check::Values),
    other("Selection/SelectionFolder<s>/{SnpSolutionsRecomb|SelectionPhenRecombTrain}.txt", Check::Values),
    other("Selection/SelectionFolder<s>/ExternalPedigree.txt", Check::Values),
    rows("Selection/SelectionFolder<s>/Seed.txt", 0, 1, "a seed"),
    rows("Selection/SelectionFolder<s>/PedigreeBlupTrain<t>.txt", 0, 5, "individual, sire, dam, mean and phenotype", 0,
         true),
    rows("Selection/SelectionFolder<s>/ParsedData.txt", 0, 0, "a recoded record"),
    rows("Selection/SelectionFolder<s>/EBVsReadIn<t>.txt", 0, 3, "position, candidate and value"),
    other("Selection/SelectionFolder<s>/ResultAverageFixedEffectSolutions.txt", Check::Report),
    rows("Selection/SelectionFolder<s>/GFullMatrix1-1.txt", 0, 0, "a candidate and its relationships"),
    rows("Selection/SelectionFolder<s>/OstrelAlleleFreq.txt", 0, 1, "the number of loci, then a frequency"),
    rows("Selection/SelectionFolder<s>/TolvaneResults/Contributions.txt", 1, 6,
         "position, candidate, gender, value, contribution and slots"),
    rows("Selection/SelectionFolder<s>/TolvaneResults/Frontier.txt", 1, 5, "point, increase, coancestry, merit and status",
         column(5)),
    rows("Selection/SelectionFolder<s>/TolvaneResults/MatingListFinal.txt", 0, 4, "the parents' positions and ids"),
    rows("Selection/SelectionFolder<s>/GeneEditingInformation.txt", 1, 4, "parent, QTN, genotype and aimed genotype"),
    rows("Selection/SelectionFolder<s>/QtnGeneticGainAlleleFreqGener<g>.txt", 1, 7,
         "QTN, chromosome, site, favourable allele, its frequency, the change of the mean and the new frequency"),
    rows("Selection/SelectionFolder<s>/{Unrestricted|Restricted}QtnSortedForGeneEditingGener<g>.txt", 1, 8,
         "rank, QTN, chromosome, site, sign of the effect, mutation indicator, gain and new frequency"),
    // What the run wrote for the programs it started, what they said, and the copies of them.
    other("Selection/SelectionFolder<s>/{QuenrathSpec|DataFormatParameters|OstrelSpec|TolvaneSpec}.txt", Check::Text),
    other("Selection/SelectionFolder<s>/{outZarn|outDorr|outVelk}", Check::Text),
    other("Selection/SelectionFolder<s>/{quenrath|QuenrathP|Ostrel|Tolvane}", Check::Program),
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as the readers take one, or a value that is none as the writers write it.
bool is_number(std::string_view t) {
  if (is_real(t)) return true;
  const std::string_view bare = t.substr(t.size() > 1 && (t[0] == '-' || t[0] == '+') ? 1 : 0);
  return bare == "NaN" || bare == "Inf" || bare == "Infinity";
}

// Whether a word is written as a number begins: a digit, or a sign or a point before one.
bool begins_as_number(std::string_view t) {
  if (t.empty()) return false;
  if (is_digit(t[0])) return true;
  std::size_t k = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (k < t.size() && t[k] == '.') ++k;
  return k > 0 && k < t.size() && is_digit(t[k]);
}

bool holds_digit(std::string_view t) {
  for (const char c : t)
    if (is_digit(c)) return true;
  return false;
}

// Reads a file's bytes in pieces, in order, as `copy_file_over` passes them, and says what is wrong.
class Reading {
 public:
  Reading(const CopiedFile& entry, const fs::path& file, const std::string& source)
      : entry_(entry), file_(file.string()), source_(source) {}

  bool look(std::string_view piece, std::string& why) {
    if (piece.empty()) return true;
    size_ += piece.size();
    switch (entry_.check) {
      case Check::Framed:
        return frames(piece, why);
      case Check::Program:
        if (head_.size() < kHead) head_.append(piece.substr(0, kHead - head_.size()));
        last_ = piece.back();
        return true;
      case Check::Text:
        // Only the lines' ends are looked at: the last byte says whether the last line is ended.
        last_ = piece.back();
        return true;
      default:
        return lines(piece, why);
    }
  }

  bool finish(std::string& why) {
    if (size_ == 0) return entry_.empty || fault(why, "the file is empty; its run writes " + what_it_holds());
    switch (entry_.check) {
      case Check::Framed:
        if (state_ != Count::Lead || have_ != 0 || !first_)
          return fault(why, "the file ends inside record " + num(records_ + 1) + ", after " + num(static_cast<std::int64_t>(size_)) +
                                " bytes");
        return true;
      case Check::Program:
        return program(why);
      case Check::Text:
        return last_ == '\n' || fault(why, "the last line is not ended: the file ends inside it");
      case Check::Values:
        if (!carry_.empty()) {
          ++lineno_;
          return line(carry_, why);
        }
        return true;
      default:
        if (!carry_.empty()) return fault_at(why, lineno_ + 1, "the line is not ended: the file ends inside it");
        if (lineno_ < entry_.header)
          return fault(why, "the file ends inside its header, after " + num(lineno_) + " of its " + num(entry_.header) +
                                " lines");
        return true;
    }
  }

 private:
  static constexpr std::size_t kHead = 64;  // an executable's header, as far as the sizes it places

  std::string what_it_holds() const {
    switch (entry_.check) {
      case Check::Framed: return "at least one record";
      case Check::Program: return "a program";
      default: return "at least a line";
    }
  }

  bool fault(std::string& why, const std::string& what) const {
    why = file_ + ": " + what + source_changed(source_);
    return false;
  }
  bool fault_at(std::string& why, std::int64_t lineno, const std::string& what) const {
    why = file_ + ", line " + num(lineno) + ": " + what + source_changed(source_);
    return false;
  }

  // The lines of the piece; one that goes on in the next piece is held until it ends there.
  bool lines(std::string_view piece, std::string& why) {
    std::size_t at = 0;
    while (at < piece.size()) {
      const std::size_t nl = piece.find('\n', at);
      if (nl == std::string_view::npos) {
        carry_.append(piece.substr(at));
        break;
      }
      std::string_view l = piece.substr(at, nl - at);
      if (!carry_.empty()) {
        carry_.append(l);
        l = carry_;
      }
      ++lineno_;
      if (!line(l, why)) return false;
      carry_.clear();
      at = nl + 1;
    }
    return true;
  }

  bool line(std::string_view l, std::string& why) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    switch (entry_.check) {
      case Check::Table: return lineno_ <= entry_.header || row(l, why);
      case Check::Report: return report(l, why);
      case Check::Values: return values(l, why);
      default: return true;
    }
  }

  bool row(std::string_view l, std::string& why) {
    std::int64_t got = 0;
    // The rows a run writes are split at their blanks, as their readers split them.
    Fields f(l, {}, 0, Separators::Blanks);
    for (std::string_view value; f.next(value) == Fields::Item::Value;) {
      ++got;
      // A one-character value is a digit in the long rows of alleles and codes.
      if ((value.size() == 1 && is_digit(value[0])) || is_number(value)) continue;
      if (got <= 32 && (entry_.words & column(static_cast<int>(got))) != 0 && !holds_digit(value)) continue;
      return fault_at(why, lineno_, "field " + num(got) + ", " + quoted_value(value) + ", is not a number");
    }
    std::string belong(entry_.holds);
    if (entry_.fields == kTriangle) {
      expect_ = lineno_ - entry_.header;
      belong += "; row k holds k";
    } else if (entry_.fields > 0) {
      expect_ = entry_.fields;
    } else {
      if (firstrow_ == 0) {
        expect_ = got;
        firstrow_ = lineno_;
      }
      belong += "; as many as in its first row, line " + num(firstrow_);
    }
    if (got == expect_ && got > 0) return true;
    return fault_at(why, lineno_, row_count_fault(got, expect_, belong));
  }

  bool report(std::string_view l, std::string& why) {
    for (const std::string_view word : split_blanks(l))
      if (begins_as_number(word) && !is_number(word))
        return fault_at(why, lineno_, quoted_value(word) + " is not a number");
    return true;
  }

  // As the run's own reader takes a value: through the one splitter of the readers.
  bool values(std::string_view l, std::string& why) {
    try {
      Fields f(l, file_, lineno_);
      while (!f.at_end()) f.f64("value");
    } catch (const Stop& s) {
      if (s.kind() != StopKind::Error) throw;
      why = error_text(s) + source_changed(source_);
      return false;
    }
    return true;
  }

  // --- Binary records ---
  enum class Count { Lead, Data, Trail };

  bool frames(std::string_view piece, std::string& why) {
    std::size_t at = 0;
    while (at < piece.size()) {
      if (state_ == Count::Data) {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(left_, piece.size() - at));
        left_ -= k;
        at += k;
        if (left_ == 0) state_ = Count::Trail;
        continue;
      }
      count_[static_cast<std::size_t>(have_++)] = static_cast<unsigned char>(piece[at++]);
      if (have_ < 4) continue;
      have_ = 0;
      const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count_[0]) |
                                                   static_cast<std::uint32_t>(count_[1]) << 8 |
                                                   static_cast<std::uint32_t>(count_[2]) << 16 |
                                                   static_cast<std::uint32_t>(count_[3]) << 24);
      const std::string record = "record " + num(records_ + 1) + ", part " + num(part_ + 1);
      if (state_ == Count::Lead) {
        const std::int64_t size = count < 0 ? -static_cast<std::int64_t>(count) : count;
        if (size > static_cast<std::int64_t>(kSubrecordBytes))
          return fault(why, record + ", begins with the count " + num(count) + ", larger than a part holds");
        lead_ = count;
        left_ = static_cast<std::uint64_t>(size);
        state_ = left_ == 0 ? Count::Trail : Count::Data;
        continue;
      }
      const std::int64_t size = lead_ < 0 ? -static_cast<std::int64_t>(lead_) : lead_;
      if (count != (first_ ? size : -size))
        return fault(why, record + ", begins with the count " + num(lead_) + " and ends with " + num(count) +
                              ": both give the part's size, negated at the start of every part but the last and at "
                              "the end of every part but the first");
      state_ = Count::Lead;
      first_ = lead_ >= 0;
      if (first_) {
        ++records_;
        part_ = 0;
      } else {
        ++part_;
      }
    }
    return true;
  }

  // --- A program ---
  bool program(std::string& why) const {
    if (head_.starts_with("#!"))
      return last_ == '\n' || fault(why, "the script's last line is not ended: the file ends inside it");
    if (!head_.starts_with("\x7f" "ELF") || head_.size() < 52)
      return fault(why, "the file is neither an executable nor a script, as the copy of a program is");
    const bool wide = head_[4] == 2, little = head_[5] == 1;
    if (wide && head_.size() < kHead) return fault(why, "the file ends inside the executable's header");
    const auto at = [&](std::size_t offset, std::size_t bytes) {
      std::uint64_t v = 0;
      for (std::size_t k = 0; k < bytes; ++k) {
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(head_[offset + (little ? bytes - 1 - k : k)]));
        v = v << 8 | byte;
      }
      return v;
    };
    // Where the program header table and the section header table end (the linker puts the latter
    // last): a copy cut short ends before them.
    const std::uint64_t phend = wide ? at(0x20, 8) + at(0x36, 2) * at(0x38, 2) : at(0x1C, 4) + at(0x2A, 2) * at(0x2C, 2);
    const std::uint64_t shend = wide ? at(0x28, 8) + at(0x3A, 2) * at(0x3C, 2) : at(0x20, 4) + at(0x2E, 2) * at(0x30, 2);
    const std::uint64_t end = std::max(phend, shend);
    if (size_ < end)
      return fault(why, "the executable holds " + num(static_cast<std::int64_t>(size_)) +
                            " bytes, but its header places the end of its tables at byte " +
                            num(static_cast<std::int64_t>(end)));
    return true;
  }

  const CopiedFile& entry_;
  std::string file_, source_;
  std::uintmax_t size_ = 0;
  // Lines.
  std::string carry_;
  std::int64_t lineno_ = 0, expect_ = 0, firstrow_ = 0;
  char last_ = '\n';
  // Records.
  Count state_ = Count::Lead;
  std::array<unsigned char, 4> count_{};
  int have_ = 0;
  std::int32_t lead_ = 0;
  std::uint64_t left_ = 0;
  bool first_ = true;
  std::int64_t records_ = 0, part_ = 0;
  // A program's header.
  std::string head_;
};

}  // namespace

std::span<const CopiedFile> copied_files() { return kCopied; }

bool matches(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    if (pattern[0] == '<') {
      const std::string_view rest = pattern.substr(pattern.find('>') + 1);
      std::size_t n = 0;
      while (n < name.size() && is_digit(name[n])) ++n;
      for (; n > 0; --n)
        if (matches(rest, name.substr(n))) return true;
      return false;
    }
    if (pattern[0] == '{') {
      const std::size_t close = pattern.find('}');
      const std::string_view choices = pattern.substr(1, close - 1), rest = pattern.substr(close + 1);
      for (std::size_t from = 0;;) {
        const std::size_t bar = std::min(choices.find('|', from), choices.size());
        if (matches(std::string(choices.substr(from, bar - from)).append(rest), name)) return true;
        if (bar == choices.size()) return false;
        from = bar + 1;
      }
    }
    if (name.empty() || name[0] != pattern[0]) return false;
    pattern.remove_prefix(1);
    name.remove_prefix(1);
  }
  return name.empty();
}

const CopiedFile* copied_file(const fs::path& rel) {
  const std::string name = rel.generic_string();
  for (const CopiedFile& f : kCopied)
    if (matches(f.name, name)) return &f;
  return nullptr;
}

void copy_checked(const CopiedFile& file, const fs::path& from, const fs::path& to, const std::string& source) {
  // The file as the check of its run's files found it, byte for byte as the run wrote it.
  const std::optional<FileHash> checked = known_files::of(from);
  Reading reading(file, from, source);
  std::string why;
  if (!fsx::copy_file_over(from, to, why,
                           [&](std::string_view piece, std::string& fault) { return reading.look(piece, fault); }))
    fail(why);
  if (!reading.finish(why)) {
    fsx::remove_file(to);
    fail(why);
  }
  const std::optional<FileHash> copied = known_files::of(to);
  if (!checked || !copied || copied->bytes() != checked->bytes() || copied->value() != checked->value()) {
    fsx::remove_file(to);
    fail(from.string() + ": the file is not as the check of its run's files found it before the merge read it" +
         source_changed(source));
  }
}

}  // namespace vx::merge
