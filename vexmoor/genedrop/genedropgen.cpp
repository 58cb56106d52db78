// The gene drop of one chromosome through one generation.
//
// A generation is formed in two sweeps. The first walks the individuals in id order and takes every
// draw of the random stream (founder haplotypes of unknown parents, the first haplotype, the
// crossovers), writing the tracking and count lines; a gamete is then fully described by where its
// parent's two haplotypes lie and its crossover sites. The second sweep forms the genomes block by
// block in the genome file's own order (rows fastest): the parents' words of one block are a
// single short row of the parents' generation, so the gathering stays in cache and every word of
// the new generation is written once, in sequence, with no transposition in either direction.
//
// A caller that keeps a GeneDropWork from one generation of a chromosome to the next hands the
// generation just dropped on in memory: the next call takes it as its parents instead of reading
// its genome file back, and hands its own former parents' memory on as the new generation's array.
// The generation just dropped is only read from then on (by the caller, then as the parents), so
// its genome file is written by a thread of its own meanwhile; the thread is joined before that
// memory is formed again, before a genome file is read, and when the caller finishes the work.
// The writer draws nothing, so the random stream and every file's bytes are those of a drop that
// writes each genome file in turn.
//
// Parents from other generations than the one before (a selection generation whose pedigree reaches
// further back) are read from their genome files for the drop that needs them, only they and not
// their whole generations, and released after it.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/binrec.hpp"
#include "common/continuefile.hpp"
#include "common/inorder.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace vx::genedrop {

namespace {

// Gives a generation array storage for at least `words` words. Storage that has to be acquired is
// advised for huge pages before anything writes it: a generation is hundreds of megabytes, and
// faulting it in 4 KiB page by page costs more than forming it. An array that has to grow loses
// its contents.
void reserve_generation(Array3<std::int64_t>& genome, std::size_t words) {
  if (genome.capacity() >= words) return;
  genome.clear();
  genome.reserve(words);
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(genome.data());
  const std::uintptr_t from = (first + kHuge - 1) / kHuge * kHuge;
  const std::uintptr_t to = (first + words * sizeof(std::int64_t)) / kHuge * kHuge;
  // Advice only: without huge pages the array works the same.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Reads a generation from its genome file into memory acquired as reserve_generation does.
void read_generation(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock, Array3<std::int64_t>& genome) {
  reserve_generation(genome, static_cast<std::size_t>(n * nblock * 2));
  read_genome_file(path, n, nblock, genome);
}

// One gamete as the second sweep forms it: block j (0-based) of the parent's haplotype that the
// gamete copies at present is cur[j * stride], of the other one other[j * stride]; its crossovers
// are sites[next..end-1] of the generation's crossover list, the first of them in block nextblock.
struct GameteSource {
  const std::int64_t* cur;
  const std::int64_t* other;
  std::size_t stride;
  std::size_t nextblock;
  std::size_t next;
  std::size_t end;
};

// A de-novo mutation of the generation: row and block (0-based), haplotype (0, 1) and site in the
// block (1..nlociperblock).
struct MutationAt {
  std::size_t block;
  std::size_t row;
  std::size_t hap;
  std::int64_t pos;
};

// Where a file that a drop continues ends after the `nlines` lines of the individuals before it.
std::optional<std::uintmax_t> kept_prefix(const std::filesystem::path& file, std::int64_t nlines,
                                         std::string_view what) {
  if (nlines <= 0) return std::nullopt;
  return offset_after_records(file, 0, nlines, what);
}

void tracking_line(TextOut& out, std::int64_t id, std::int64_t firstpos, std::int64_t nrec,
                  std::span<const std::int64_t> sites) {
  out.i(id, 20).i(firstpos, 4).i(nrec, 10);
  for (std::int64_t s = 0; s < nrec; ++s) out.i(sites[static_cast<std::size_t>(s)], 20);
  out.nl();
}

// A run of blocks is worth a thread of its own when it holds some hundreds of thousands of words.
std::size_t wordsperthread = std::size_t{1} << 18;

}  // namespace

std::size_t set_words_per_thread(std::size_t words) { return std::exchange(wordsperthread, words); }

struct GeneDropWork::Held {
  Array3<std::int64_t> parents;  // the parents' generation, in the genome file's layout
  // The generation that the last call left in the run's generation array (the run known by its
  // population).
  const core::Population* population = nullptr;
  std::int64_t chrom = 0, gen = 0;
  const std::int64_t* words = nullptr;
  // Where the tracking and count files of chromosome `fileschrom` end once the individuals before
  // `nextid` are written.
  const core::Population* filespopulation = nullptr;
  std::int64_t fileschrom = 0, nextid = 0;
  std::uintmax_t trackingend = 0, countsend = 0;
  // The genome file being written in the background (on its own thread even on one CPU, so that
  // the next generation is formed while the kernel takes the bytes); a failure stops the run when
  // the file is waited for.
  Beside writer{false};

  // Writes words[0..n-1] as the genome file `path` on the writer thread.
  void start_writing(std::filesystem::path path, const std::int64_t* from, std::size_t n) {
    writer.start([path = std::move(path), from, n] {
      write_genome_file(path, std::span<const std::int64_t>(from, n));
    });
  }
  void join() { writer.wait(); }
};

GeneDropWork::GeneDropWork() : held_(std::make_unique<Held>()) {}

// Left while a stop unwinds, or without finish(): the writer waits for its file (the thread reads
// memory about to be released), and the run already stops or has been told how to learn of a failure.
GeneDropWork::~GeneDropWork() = default;

void GeneDropWork::finish() { held_->join(); }

void GeneDropWork::release_memory() {
  held_->join();
  held_->parents = Array3<std::int64_t>();
  held_->population = nullptr;
}

void GeneDropWork::count_file_ends_at(std::uintmax_t end) { held_->countsend = end; }

void shape_generation(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock, GeneDropWork& work) {
  const bool same = genome.allocated() && genome.lo1() == 1 && genome.hi1() == nindiv && genome.lo2() == 1 &&
                    genome.hi2() == nblock && genome.lo3() == 1 && genome.hi3() == 2;
  if (!same) work.finish();
  shape_generation(genome, nindiv, nblock);
}

void reserve_generation(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock) {
  reserve_generation(genome, static_cast<std::size_t>(nindiv * nblock * 2));
}

void reserve_generations(Array3<std::int64_t>& genome, GeneDropWork& work, std::int64_t nindiv, std::int64_t nblock) {
  work.finish();
  const auto words = static_cast<std::size_t>(nindiv * nblock * 2);
  reserve_generation(genome, words);
  reserve_generation(work.held_->parents, words);
}


namespace {

// What one drop works on: the records of the run it reads and writes, the chromosome, the
// generation's parents and how its gametes form, and the generation array it fills.
struct Drop {
  const core::Settings& settings;
  core::Population& population;
  core::GenomeLayout& layout;
  core::Ran1& rng;
  core::Chromosome& chromosome;
  const pedigree::ParentPlan& plan;
  const Meiosis& meiosis;
  Array3<std::int64_t>& genome;
  std::int64_t gen, firstid, lastid, chrom, nblock;
  std::size_t nb, rows;
};

void check_generation_shape(const Drop& d) {
  const Array3<std::int64_t>& genome = d.genome;
  const auto nrows = static_cast<std::int64_t>(d.rows);
  if (genome.hi1() != nrows || genome.hi2() != d.nblock || genome.hi3() != 2) {
    fail("the genome of generation " + std::to_string(d.gen) + " is not shaped for its " + std::to_string(nrows) +
         " individuals and " + std::to_string(d.nblock) + " blocks");
  }
}

// The chromosome's founder haplotypes, read when a drop first needs them.
const core::FounderHaplotypes& founder_haplotypes(core::Chromosome& chromosome) {
  if (!chromosome.haplotypes.allocated())
    founders::read_founder_haplotypes(chromosome.chrom, chromosome.nhaplos, chromosome.nblock, chromosome.haplotypes);
  return chromosome.haplotypes;
}

void check_founder_file(const Drop& d) {
  const std::filesystem::path founderfile = core::files::chromosome_file(d.chrom, core::files::macshaplotypesinblocks);
  if (!std::filesystem::exists(founderfile)) fail("missing founder haplotypes: " + founderfile.string());
}

// A common map length needs more blocks than Morgans: at most one crossover is drawn per block.
void check_map_length(const Drop& d) {
  if (d.plan.own_lengths() || static_cast<double>(d.nblock) > d.meiosis.morgans) return;
  std::string nbline = "nBlock:";
  fmt::put_ld_i(nbline, d.nblock);
  std::string mline = "Morgans:";
  fmt::put_ld_r(mline, d.meiosis.morgans);
  stop_code(110012, {"ERROR: There are not enough blocks per chromosome compared to the chromosome length (Morgans)",
                     "Increase the number of segregating sites per chromosome (see RunMacs) or,",
                     "if On, increase the parameter GenomeCompression", nbline, mline,
                     "ChromosomeLengthMorgansVexmoor in VexmoorSpec.txt gives chromosome " + std::to_string(d.chrom) +
                         " a map of " + fmt::shortest(d.meiosis.morgans) + " Morgans: give less than its " +
                         std::to_string(d.nblock) + " blocks of " + std::to_string(core::nlociperblock) +
                         " segregating sites, or simulate more sites (numberofhaplotypes, MutationRateMaCS, "
                         "ChromosomeLengthBasesMaCS)"});
}

// The haplotypes of the parents of earlier generations: the generation before, when it is loaded,
// and the parents of older generations, ascending by id, in a store of their own laid out as a
// generation of them alone.
struct ParentStore {
  struct Loaded {
    std::int64_t first = 0, n = 0;
    const std::int64_t* words = nullptr;
  };
  Loaded before;
  std::vector<std::int64_t> olderids;
  Array3<std::int64_t> older;
};

// The distinct parents of generations older than the one before, read from their genome files in
// one pass forward through each.
void load_older_parents(const Drop& d, ParentStore& store) {
  std::vector<std::int64_t>& olderids = store.olderids;
  std::sort(olderids.begin(), olderids.end());
  olderids.erase(std::unique(olderids.begin(), olderids.end()), olderids.end());
  if (olderids.empty()) return;
  // The generation of id: the first whose last id is not below it.
  auto generationof = [&](std::int64_t id) {
    const auto cum = d.population.cumindivnbtogen.span();
    return d.population.cumindivnbtogen.lo() + (std::lower_bound(cum.begin(), cum.end(), id) - cum.begin());
  };
  const auto nolder = static_cast<std::int64_t>(olderids.size());
  shape_generation(store.older, nolder, d.nblock);
  std::vector<std::int64_t> rows;
  for (std::size_t k = 0; k < olderids.size();) {
    const std::int64_t gen = generationof(olderids[k]);
    const core::IdRange ids = core::generation_ids(d.population, gen);
    const std::size_t from = k;
    rows.clear();
    for (; k < olderids.size() && olderids[k] <= ids.last; ++k) rows.push_back(olderids[k] - ids.first);
    read_genome_rows(core::files::genome_file(d.chrom, gen), ids.size(), d.nblock, rows, store.older.data() + from,
                   olderids.size());
  }
}

// The parents. With parents from memory, the generation before is still in the generation array
// when the drop before with this work dropped it and the array kept its shape and memory since;
// otherwise it is read from its genome file. With parents from files, the generation before is
// read whole when it holds a parent (in an ordinary generation every parent is there), and of each
// older generation only the distinct parents.
void load_parents(const Drop& d, ParentSource source, GeneDropWork::Held& held, ParentStore& store) {
  Array3<std::int64_t>& parents = held.parents;
  const core::IdRange beforeids =
      d.gen > 1 ? core::generation_ids(d.population, d.gen - 1) : core::IdRange{d.firstid, d.firstid - 1};
  auto loadbefore = [&] {
    read_generation(core::files::genome_file(d.chrom, d.gen - 1), beforeids.size(), d.nblock, parents);
    store.before = {beforeids.first, beforeids.size(), parents.data()};
  };
  const auto nrows = static_cast<std::int64_t>(d.rows);
  if (source == ParentSource::Memory && d.gen > 1) {
    const bool inmemory = held.population == &d.population && held.chrom == d.chrom && held.gen == d.gen - 1 &&
                          held.words == d.genome.data() && beforeids.size() == nrows;
    if (inmemory) {
      // The genome file of the parents' generation may still be being written: the parents'
      // memory is only read from here on.
      std::swap(parents, d.genome);
      reserve_generation(d.genome, static_cast<std::size_t>(nrows * d.nblock * 2));
      shape_generation(d.genome, nrows, d.nblock);
      store.before = {beforeids.first, beforeids.size(), parents.data()};
    } else {
      held.join();
      loadbefore();
    }
  } else {
    held.join();
    if (source == ParentSource::Files) {
      bool frombefore = false;
      for (std::int64_t i = d.firstid; i <= d.lastid; ++i) {
        for (const std::int64_t parent : {d.plan.sire(i), d.plan.dam(i)}) {
          if (parent >= beforeids.first && parent < d.firstid) {
            frombefore = true;
          } else if (parent >= 1 && parent < beforeids.first) {
            store.olderids.push_back(parent);
          }
        }
      }
      if (frombefore) loadbefore();
      load_older_parents(d, store);
    }
  }
  held.population = nullptr;
}

// Where the tracking and count files keep their lines: where the drop before left them when this
// drop follows it on the same chromosome, else after the lines of the individuals before this
// generation.
struct KeptLines {
  std::optional<std::uintmax_t> tracking, counts;
};

KeptLines kept_lines(const Drop& d, GeneDropWork::Held& held) {
  KeptLines kept;
  if (held.filespopulation == &d.population && held.fileschrom == d.chrom && held.nextid == d.firstid) {
    kept.tracking = held.trackingend;
    kept.counts = held.countsend;
  } else {
    kept.tracking = kept_prefix(core::files::tracking_file(d.chrom), 2 * (d.firstid - 1),
                               "the crossover lines of the earlier generations");
    kept.counts = kept_prefix(core::files::recomb_count_file(), d.firstid - 1,
                             "the crossover counts of the earlier generations");
  }
  held.filespopulation = nullptr;
  return kept;
}

// Crossover probabilities per block for a map length of `morgans`.
void fill_block_rates(std::span<double> rate, double morgans, const core::Chromosome& chromosome) {
  for (std::size_t j = 0; j < rate.size(); ++j)
    rate[j] = morgans * chromosome.recombfactperblock(static_cast<std::int64_t>(j) + 1);
}

// The de-novo mutations of the generation's carriers that the founder store names, in block order.
std::vector<MutationAt> generation_mutations(const Drop& d) {
  const core::GenomeLayout& layout = d.layout;
  std::vector<MutationAt> mutations;
  for (std::int64_t r = 1; r <= layout.nmutinclglobal(d.chrom); ++r) {
    const std::int64_t id = layout.denovoinfo(d.chrom, r, 2);
    if (id < d.firstid || id > d.lastid) continue;
    // The stored block of a site at the end of a block may be one too high
    // (floor(s/nlociperblock)+1); the block and the position follow from the site itself, which
    // holds for either form.
    const std::int64_t site = layout.denovoinfo(d.chrom, r, 5);
    mutations.push_back({static_cast<std::size_t>(core::site_block(site) - 1), static_cast<std::size_t>(id - d.firstid),
                         static_cast<std::size_t>(layout.denovoinfo(d.chrom, r, 3) - 1), core::site_in_block(site)});
  }
  std::stable_sort(mutations.begin(), mutations.end(), [](const MutationAt& x, const MutationAt& y) {
    return x.block != y.block ? x.block < y.block : x.row < y.row;
  });
  return mutations;
}

// The files the first sweep writes: continued tracking and count files, and the founder haplotypes
// drawn for unknown parents when there are any.
struct SweepFiles {
  TextOut tracking;
  TextOut counts;
  std::optional<TextOut> basegametes;
};

// The generation's gametes once every draw is taken: where each starts (two per row, the sire's
// first) and the crossover sites, gamete after gamete.
struct Gametes {
  std::vector<GameteSource> sources;
  std::vector<std::int64_t> sites;
};

// Where the haplotypes of a known parent lie: an earlier individual of the same generation (an
// imported pedigree), whose blocks the second sweep forms before this individual's, mutations and
// doubled-haploid copy included; the generation before; or the store of older parents.
GameteSource known_parent(const Drop& d, const ParentStore& store, ParentSource source, std::int64_t i,
                          std::int64_t parentgender, std::int64_t parent) {
  GameteSource src{};
  if (parent >= d.firstid && parent < i) {
    const auto r = static_cast<std::size_t>(parent - d.firstid);
    src.cur = d.genome.data() + r;
    src.other = d.genome.data() + d.rows * d.nb + r;
    src.stride = d.rows;
    return src;
  }
  ParentStore::Loaded from;
  std::size_t r = 0;
  if (store.before.words != nullptr && parent >= store.before.first && parent < store.before.first + store.before.n) {
    from = store.before;
    r = static_cast<std::size_t>(parent - store.before.first);
  } else if (const auto at = std::lower_bound(store.olderids.begin(), store.olderids.end(), parent);
             at != store.olderids.end() && *at == parent) {
    from = {0, static_cast<std::int64_t>(store.olderids.size()), store.older.data()};
    r = static_cast<std::size_t>(at - store.olderids.begin());
  } else {
    fail("individual " + std::to_string(i) + " of generation " + std::to_string(d.gen) + " has " +
         (parentgender == 1 ? "sire " : "dam ") + std::to_string(parent) +
         (source == ParentSource::Files
              ? ", who belongs to no earlier generation nor earlier to the same generation"
              : ", who belongs neither to the generation before nor earlier to the same generation"));
  }
  src.cur = from.words + r;
  src.other = from.words + static_cast<std::size_t>(from.n) * d.nb + r;
  src.stride = static_cast<std::size_t>(from.n);
  return src;
}

// An edited parent passes on gametes of edited copies of its haplotypes (both in one buffer, made
// the first time the parent is met); the copies stay until the genomes are formed from them.
using EditedCopies = std::map<std::int64_t, std::vector<std::int64_t>>;
void use_edited_copy(const Drop& d, std::int64_t parent, GameteSource& src, EditedCopies& copies) {
  auto [copy, fresh] = copies.try_emplace(parent);
  if (fresh) {
    std::vector<std::int64_t>& words = copy->second;
    words.resize(2 * d.nb);
    for (std::size_t j = 0; j < d.nb; ++j) {
      words[j] = src.cur[j * src.stride];
      words[d.nb + j] = src.other[j * src.stride];
    }
    d.meiosis.edit(parent, std::span<std::int64_t>(words.data(), d.nb),
                   std::span<std::int64_t>(words.data() + d.nb, d.nb));
  }
  src.cur = copy->second.data();
  src.other = copy->second.data() + d.nb;
  src.stride = 1;
}

// First sweep: every draw, in the stream's order, and the lines that record them.
Gametes draw_gametes(const Drop& d, const ParentStore& store, ParentSource source, bool dh, SweepFiles& files,
                     EditedCopies& editedcopies) {
  core::Population& pop = d.population;
  std::vector<double> commonrate(d.nb), ownrate(d.nb);
  fill_block_rates(commonrate, d.meiosis.morgans, d.chromosome);
  std::vector<std::int64_t> recomblocation(d.nb);
  Gametes out;
  out.sources.resize(2 * d.rows);
  std::int64_t& maxsite = d.layout.globalrecomblocationmax(d.chrom);
  for (std::int64_t i = d.firstid; i <= d.lastid; ++i) {
    const auto k = static_cast<std::size_t>(i - d.firstid);
    const std::int64_t newid = pop.ped(i).newid;
    std::int64_t firstposbase[2][2] = {{-99, -99}, {-99, -99}};
    for (std::int64_t parentgender = 1; parentgender <= 2; ++parentgender) {
      const std::int64_t parent = d.plan.parent(i, parentgender);
      GameteSource& src = out.sources[2 * k + static_cast<std::size_t>(parentgender - 1)];
      if (dh && parentgender == 2 && d.meiosis.doubledhaploidsireonly) {
        // The sire's gamete stands for both: the second sweep copies it over the dam's side anyway.
        src = out.sources[2 * k];
        pop.recombcount(i, 2) = pop.recombcount(i, 1);
        continue;
      }
      std::span<const double> rate = commonrate;
      if (parent == 0) {
        // An unknown parent passes on a recombinant of two founder haplotypes drawn at random.
        const core::FounderHaplotypes& haps = founder_haplotypes(d.chromosome);
        const auto nhaplos = static_cast<double>(d.chromosome.nhaplos);
        const auto a = static_cast<std::int64_t>(nhaplos * d.rng.ran1()) + 1;
        const auto b = static_cast<std::int64_t>(nhaplos * d.rng.ran1()) + 1;
        firstposbase[parentgender - 1][0] = a;
        firstposbase[parentgender - 1][1] = b;
        src.cur = &haps(a, 1);
        src.other = &haps(b, 1);
        src.stride = static_cast<std::size_t>(d.chromosome.nhaplos);
      } else {
        src = known_parent(d, store, source, i, parentgender, parent);
        if (d.meiosis.edited && d.meiosis.edited(parent)) use_edited_copy(d, parent, src, editedcopies);
        if (d.plan.own_lengths()) {
          fill_block_rates(ownrate, d.plan.length(i, parentgender), d.chromosome);
          rate = ownrate;
        }
      }

      const std::int64_t firstpos = static_cast<std::int64_t>(2.0 * d.rng.ran1()) + 1;
      if (firstpos == 2) std::swap(src.cur, src.other);
      const std::int64_t nrecombperind =
          draw_crossovers(d.rng, rate, recomblocation, pop.recombcount(i, parentgender), maxsite);
      if (d.meiosis.inherit)
        d.meiosis.inherit(i, parentgender, parent,
                          std::span<const std::int64_t>(recomblocation.data(), static_cast<std::size_t>(nrecombperind)),
                          firstpos);
      src.next = out.sites.size();
      out.sites.insert(out.sites.end(), recomblocation.begin(), recomblocation.begin() + nrecombperind);
      src.end = out.sites.size();
      src.nextblock = src.next < src.end ? static_cast<std::size_t>(core::site_block(out.sites[src.next]) - 1) : d.nb;

      // A doubled haploid keeps only its sire's gamete: its line is written twice, in place of
      // the sire's and the dam's, so every individual has two tracking lines whatever its
      // generation. The dam's gamete is still drawn.
      if (dh) {
        if (parentgender == 1) {
          tracking_line(files.tracking, newid, firstpos, nrecombperind, recomblocation);
          tracking_line(files.tracking, newid, firstpos, nrecombperind, recomblocation);
        }
        pop.recombcount(i, 2) = pop.recombcount(i, 1);
      } else {
        tracking_line(files.tracking, newid, firstpos, nrecombperind, recomblocation);
      }
    }
    if (d.plan.sire(i) == 0 || d.plan.dam(i) == 0) {
      if (!files.basegametes) files.basegametes.emplace(base_gamete_file_path(d.chrom), TextOut::Mode::Replace);
      files.basegametes->i(newid, 20);
      files.basegametes->i(firstposbase[0][0], 10).i(firstposbase[0][1], 10);
      files.basegametes->i(firstposbase[1][0], 10).i(firstposbase[1][1], 10).nl();
    }
    files.counts.ldi(i).ldi(pop.recombcount(i, 1)).ldi(pop.recombcount(i, 2)).nl();
    if (dh && d.meiosis.doubledhaploid) d.meiosis.doubledhaploid(i);
  }
  return out;
}

// Second sweep: the genomes, block by block. A gamete copies its current haplotype and, in the
// block of a crossover, takes the sites up to it from the current haplotype and the rest from the
// other one. Mutations go in before the doubled-haploid copy, so a mutation of the sire's haplotype
// is kept on both and one of the dam's is lost.
//
// Every draw is taken by now, so the blocks are shared out in runs among the threads the process
// may use: a run's gametes start where the crossovers before its first block leave them, and every
// word is the one a single sweep forms. A parent earlier in the same generation is formed block by
// block before its offspring in every run alike.
void form_genomes(const Drop& d, const ParentStore& store, Gametes& gametes,
                  const std::vector<MutationAt>& mutations, bool dh) {
  const std::size_t nb = d.nb;
  const std::size_t rows = d.rows;
  const std::size_t plane = rows * nb;
  const std::vector<std::int64_t>& sites = gametes.sites;
  // Rows that need more than their two gametes: a doubled haploid, or a carrier of a mutation.
  std::vector<char> special(rows, dh ? 1 : 0);
  for (const MutationAt& m : mutations) special[m.row] = 1;
  const std::int64_t* prevwords = store.before.words;
  const auto np = static_cast<std::size_t>(store.before.n);
  std::int64_t* out = d.genome.data();
  auto formblocks = [&](std::size_t j0, std::size_t j1, std::vector<GameteSource>& own) {
    const std::int64_t before0 = static_cast<std::int64_t>(j0) * core::nlociperblock;
    for (GameteSource& src : own) {
      // The crossovers of the blocks before j0: sites up to the last site of block j0.
      const auto first = sites.begin() + static_cast<std::ptrdiff_t>(src.next);
      const auto passed = static_cast<std::size_t>(
          std::upper_bound(first, sites.begin() + static_cast<std::ptrdiff_t>(src.end), before0) - first);
      if (passed % 2 == 1) std::swap(src.cur, src.other);
      src.next += passed;
      src.nextblock = src.next < src.end ? static_cast<std::size_t>(core::site_block(sites[src.next]) - 1) : nb;
    }
    auto take = [&](GameteSource& src, std::size_t j) {
      const std::size_t at = j * src.stride;
      std::int64_t v = src.cur[at];
      if (j == src.nextblock) [[unlikely]] {
        const std::int64_t site = sites[src.next];
        v = recombination(core::nlociperblock, v, src.other[at], core::site_in_block(site));
        std::swap(src.cur, src.other);
        ++src.next;
        src.nextblock = src.next < src.end ? static_cast<std::size_t>(core::site_block(sites[src.next]) - 1) : nb;
      }
      return v;
    };
    // The parents' words of a block are gathered in an order no prefetcher foresees, so the next
    // block's row of the generation before (both haplotypes) is fetched into cache in sequence,
    // spread evenly over the rows of this block.
    constexpr std::size_t kLine = 64 / sizeof(std::int64_t);
    const std::size_t nlines = (np + kLine - 1) / kLine;
    std::size_t nextmutation = static_cast<std::size_t>(
        std::partition_point(mutations.begin(), mutations.end(), [&](const MutationAt& m) { return m.block < j0; }) -
        mutations.begin());
    // Held in locals: the words stored below are of a type that may alias the captured counts and
    // the vectors' pointers, which would otherwise be read again from memory for every row.
    const std::size_t nr = rows;
    const char* const isspecial = special.data();
    GameteSource* const gamete = own.data();
    for (std::size_t j = j0; j < j1; ++j) {
      std::int64_t* const out1 = out + j * nr;
      std::int64_t* const out2 = out + plane + j * nr;
      const std::int64_t* ahead1 = j + 1 < nb && np > 0 ? prevwords + (j + 1) * np : nullptr;
      const std::int64_t* ahead2 = ahead1 != nullptr ? ahead1 + np * nb : nullptr;
      std::size_t line = 0, share = 0;
      for (std::size_t r = 0; r < nr; ++r) {
        if (ahead1 != nullptr) {
          for (share += nlines; share >= nr; share -= nr, ++line) {
            __builtin_prefetch(ahead1 + line * kLine);
            __builtin_prefetch(ahead2 + line * kLine);
          }
        }
        std::int64_t v1 = take(gamete[2 * r], j), v2 = take(gamete[2 * r + 1], j);
        if (isspecial[r] != 0) [[unlikely]] {
          for (; nextmutation < mutations.size() && mutations[nextmutation].block == j &&
                 mutations[nextmutation].row == r;
               ++nextmutation) {
            const MutationAt& m = mutations[nextmutation];
            std::int64_t& v = m.hap == 0 ? v1 : v2;
            v = mutation(core::nlociperblock, v, m.pos);
          }
          if (dh) v2 = v1;
        }
        out1[r] = v1;
        out2[r] = v2;
      }
    }
  };
  const std::size_t nruns = std::min({static_cast<std::size_t>(usable_cpus()), nb,
                                      std::max<std::size_t>(1, 2 * rows * nb / std::max<std::size_t>(1, wordsperthread))});
  if (nruns <= 1) {
    formblocks(0, nb, gametes.sources);
  } else {
    run_ranges(nb, nruns, static_cast<int>(nruns), [&](std::size_t j0, std::size_t j1) {
      std::vector<GameteSource> own(gametes.sources);
      formblocks(j0, j1, own);
    });
  }
}

// Closes the generation's files and hands the generation on: the parents' genome file is written
// by now, so the parents' memory is free to become the next generation's array; where the tracking
// and count files end is kept for the next drop, and the generation's genome file is written in
// the background.
void hand_on(const Drop& d, GeneDropWork::Held& held, SweepFiles& files) {
  held.join();
  files.tracking.close();
  if (files.basegametes) files.basegametes->close();
  files.counts.close();
  held.filespopulation = &d.population;
  held.fileschrom = d.chrom;
  held.nextid = d.lastid + 1;
  held.trackingend = std::filesystem::file_size(core::files::tracking_file(d.chrom));
  held.countsend = std::filesystem::file_size(core::files::recomb_count_file());
  held.start_writing(core::files::genome_file(d.chrom, d.gen), d.genome.data(), d.genome.size());
  held.population = &d.population;
  held.chrom = d.chrom;
  held.gen = d.gen;
  held.words = d.genome.data();
}

}  // namespace

void drop_generation(const core::Settings& settings, core::Population& population, core::GenomeLayout& layout,
                    core::Ran1& rng, core::Chromosome& chromosome, const pedigree::ParentPlan& plan,
                    ParentSource source, const Meiosis& meiosis, Array3<std::int64_t>& genome, GeneDropWork& work) {
  const Drop d{settings, population, layout, rng, chromosome, plan, meiosis, genome,
               plan.gen(), plan.firstid(), plan.lastid(), chromosome.chrom, chromosome.nblock,
               static_cast<std::size_t>(chromosome.nblock), static_cast<std::size_t>(plan.lastid() - plan.firstid() + 1)};
  GeneDropWork::Held& held = *work.held_;
  check_generation_shape(d);
  check_founder_file(d);
  if (d.gen == 1) founder_haplotypes(chromosome);
  check_map_length(d);

  ParentStore parents;
  load_parents(d, source, held, parents);
  const KeptLines kept = kept_lines(d, held);
  const std::vector<MutationAt> mutations = generation_mutations(d);
  const bool dh = pedigree::doubled_haploid_generation(settings, d.gen);

  SweepFiles files{continue_file(core::files::tracking_file(d.chrom), kept.tracking, TextOut::Mode::Atomic),
                   continue_file(core::files::recomb_count_file(), kept.counts, TextOut::Mode::Atomic), std::nullopt};
  EditedCopies editedcopies;
  Gametes gametes = draw_gametes(d, parents, source, dh, files, editedcopies);
  form_genomes(d, parents, gametes, mutations, dh);
  if (meiosis.homing) meiosis.homing(d.firstid, genome);
  hand_on(d, held, files);
}

void gene_drop_burnin_indiv(const core::Settings& settings, core::Population& population, core::GenomeLayout& layout,
                         core::Ran1& rng, core::Chromosome& chromosome, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv, Array3<std::int64_t>& genome, GeneDropWork& work) {
  Meiosis meiosis;
  meiosis.morgans = settings.morgans;
  const pedigree::ParentPlan plan =
      pedigree::plan_from_pedigree(population, currentgen, core::IdRange{startindiv, endindiv});
  drop_generation(settings, population, layout, rng, chromosome, plan,
                 currentgen == 1 ? ParentSource::Founders : ParentSource::Memory, meiosis, genome, work);
}

void gene_drop_burnin_indiv(const core::Settings& settings, core::Population& population, core::GenomeLayout& layout,
                         core::Ran1& rng, core::Chromosome& chromosome, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv, Array3<std::int64_t>& genome) {
  GeneDropWork work;
  gene_drop_burnin_indiv(settings, population, layout, rng, chromosome, currentgen, startindiv, endindiv, genome, work);
  work.finish();
}

}  // namespace vx::genedrop
