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
void reservegeneration(Array3<std::int64_t>& genome, std::size_t words) {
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

// Reads a generation from its genome file into memory acquired as reservegeneration does.
void readgeneration(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock, Array3<std::int64_t>& genome) {
  reservegeneration(genome, static_cast<std::size_t>(n * nblock * 2));
  readgenomefile(path, n, nblock, genome);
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
std::optional<std::uintmax_t> keptprefix(const std::filesystem::path& file, std::int64_t nlines,
                                         std::string_view what) {
  if (nlines <= 0) return std::nullopt;
  return offset_after_records(file, 0, nlines, what);
}

void trackingline(TextOut& out, std::int64_t id, std::int64_t firstpos, std::int64_t nrec,
                  std::span<const std::int64_t> sites) {
  out.i(id, 20).i(firstpos, 4).i(nrec, 10);
  for (std::int64_t s = 0; s < nrec; ++s) out.i(sites[static_cast<std::size_t>(s)], 20);
  out.nl();
}

// A run of blocks is worth a thread of its own when it holds some hundreds of thousands of words.
std::size_t wordsperthread = std::size_t{1} << 18;

}  // namespace

std::size_t setwordsperthread(std::size_t words) { return std::exchange(wordsperthread, words); }

struct GeneDropWork::Held {
  Array3<std::int64_t> parents;  // the parents' generation, in the genome file's layout
  // The generation that the last call left in the run's generation array.
  const core::Run* run = nullptr;
  std::int64_t chrom = 0, gen = 0;
  const std::int64_t* words = nullptr;
  // Where the tracking and count files of chromosome `fileschrom` end once the individuals before
  // `nextid` are written.
  const core::Run* filesrun = nullptr;
  std::int64_t fileschrom = 0, nextid = 0;
  std::uintmax_t trackingend = 0, countsend = 0;
  // The genome file being written in the background (on its own thread even on one CPU, so that
  // the next generation is formed while the kernel takes the bytes); a failure stops the run when
  // the file is waited for.
  Beside writer{false};

  // Writes words[0..n-1] as the genome file `path` on the writer thread.
  void startwriting(std::filesystem::path path, const std::int64_t* from, std::size_t n) {
    writer.start([path = std::move(path), from, n] {
      writegenomefile(path, std::span<const std::int64_t>(from, n));
    });
  }
  void join() { writer.wait(); }
};

GeneDropWork::GeneDropWork() : held_(std::make_unique<Held>()) {}

// Left while a stop unwinds, or without finish(): the writer waits for its file (the thread reads
// memory about to be released), and the run already stops or has been told how to learn of a failure.
GeneDropWork::~GeneDropWork() = default;

void GeneDropWork::finish() { held_->join(); }

void GeneDropWork::releasememory() {
  held_->join();
  held_->parents = Array3<std::int64_t>();
  held_->run = nullptr;
}

void GeneDropWork::countfileendsat(std::uintmax_t end) { held_->countsend = end; }

void shapegeneration(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock, GeneDropWork& work) {
  const bool same = genome.allocated() && genome.lo1() == 1 && genome.hi1() == nindiv && genome.lo2() == 1 &&
                    genome.hi2() == nblock && genome.lo3() == 1 && genome.hi3() == 2;
  if (!same) work.finish();
  shapegeneration(genome, nindiv, nblock);
}

void reservegeneration(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock) {
  reservegeneration(genome, static_cast<std::size_t>(nindiv * nblock * 2));
}

void reservegenerations(Array3<std::int64_t>& genome, GeneDropWork& work, std::int64_t nindiv, std::int64_t nblock) {
  work.finish();
  const auto words = static_cast<std::size_t>(nindiv * nblock * 2);
  reservegeneration(genome, words);
  reservegeneration(work.held_->parents, words);
}


void dropgeneration(core::Run& run, core::Chromosome& chromosome, const pedigree::ParentPlan& plan, ParentSource source,
                    const Meiosis& meiosis, Array3<std::int64_t>& genome, GeneDropWork& work) {
  core::Global& g = run.global;
  const std::int64_t currentgen = plan.gen();
  const std::int64_t firstid = plan.firstid();
  const std::int64_t lastid = plan.lastid();
  const std::int64_t chrom = chromosome.chrom;
  const std::int64_t nblock = chromosome.nblock;
  const auto nb = static_cast<std::size_t>(nblock);
  const std::int64_t nrows = lastid - firstid + 1;
  if (genome.hi1() != nrows || genome.hi2() != nblock || genome.hi3() != 2) {
    fail("the genome of generation " + std::to_string(currentgen) + " is not shaped for its " +
         std::to_string(nrows) + " individuals and " + std::to_string(nblock) + " blocks");
  }

  const std::filesystem::path founderfile = core::files::chromosomefile(chrom, core::files::macshaplotypesinblocks);
  if (!std::filesystem::exists(founderfile)) fail("missing founder haplotypes: " + founderfile.string());
  auto founderhaplotypes = [&]() -> const core::FounderHaplotypes& {
    if (!chromosome.haplotypes.allocated())
      founders::readfounderhaplotypes(chrom, chromosome.nhaplos, nblock, chromosome.haplotypes);
    return chromosome.haplotypes;
  };
  if (currentgen == 1) founderhaplotypes();

  if (!plan.ownlengths() && static_cast<double>(nblock) <= meiosis.morgans) {
    std::string nbline = "nBlock:";
    fmt::put_ld_i(nbline, nblock);
    std::string mline = "Morgans:";
    fmt::put_ld_r(mline, meiosis.morgans);
    stop_code(110012, {"ERROR: There are not enough blocks per chromosome compared to the chromosome length (Morgans)",
                       "Increase the number of segregating sites per chromosome (see RunMacs) or,",
                       "if On, increase the parameter GenomeCompression", nbline, mline});
  }

  // The parents. With parents from memory, the generation before is still in the generation array
  // when the drop before with this work dropped it and the array kept its shape and memory since;
  // otherwise it is read from its genome file. With parents from files, the generation before is
  // read whole when it holds a parent (in an ordinary generation every parent is there), and of
  // each older generation only the distinct parents, in one pass forward through its genome file,
  // into one store of their own ordered by id.
  GeneDropWork::Held& held = *work.held_;
  Array3<std::int64_t>& parents = held.parents;
  struct Loaded {
    std::int64_t first = 0, n = 0;
    const std::int64_t* words = nullptr;
  };
  Loaded before;                       // the generation before, when it is loaded
  std::vector<std::int64_t> olderids;  // the parents of older generations, ascending
  Array3<std::int64_t> older;          // ...their haplotypes, laid out as a generation of them alone
  // The generation of id: the first whose last id is not below it.
  auto generationof = [&](std::int64_t id) {
    const auto cum = g.cumindivnbtogen.span();
    return g.cumindivnbtogen.lo() + (std::lower_bound(cum.begin(), cum.end(), id) - cum.begin());
  };
  const core::IdRange beforeids = currentgen > 1 ? core::generationids(g, currentgen - 1) : core::IdRange{firstid, firstid - 1};
  auto loadbefore = [&] {
    readgeneration(core::files::genomefile(chrom, currentgen - 1), beforeids.size(), nblock, parents);
    before = {beforeids.first, beforeids.size(), parents.data()};
  };
  if (source == ParentSource::Memory && currentgen > 1) {
    const bool inmemory = held.run == &run && held.chrom == chrom && held.gen == currentgen - 1 &&
                          held.words == genome.data() && beforeids.size() == nrows;
    if (inmemory) {
      // The genome file of the parents' generation may still be being written: the parents'
      // memory is only read from here on.
      std::swap(parents, genome);
      reservegeneration(genome, static_cast<std::size_t>(nrows * nblock * 2));
      shapegeneration(genome, nrows, nblock);
      before = {beforeids.first, beforeids.size(), parents.data()};
    } else {
      held.join();
      loadbefore();
    }
  } else {
    held.join();
    if (source == ParentSource::Files) {
      bool frombefore = false;
      for (std::int64_t i = firstid; i <= lastid; ++i) {
        for (const std::int64_t parent : {plan.sire(i), plan.dam(i)}) {
          if (parent >= beforeids.first && parent < firstid) {
            frombefore = true;
          } else if (parent >= 1 && parent < beforeids.first) {
            olderids.push_back(parent);
          }
        }
      }
      if (frombefore) loadbefore();
      std::sort(olderids.begin(), olderids.end());
      olderids.erase(std::unique(olderids.begin(), olderids.end()), olderids.end());
      if (!olderids.empty()) {
        const auto nolder = static_cast<std::int64_t>(olderids.size());
        shapegeneration(older, nolder, nblock);
        std::vector<std::int64_t> rows;
        for (std::size_t k = 0; k < olderids.size();) {
          const std::int64_t gen = generationof(olderids[k]);
          const core::IdRange ids = core::generationids(g, gen);
          const std::size_t from = k;
          rows.clear();
          for (; k < olderids.size() && olderids[k] <= ids.last; ++k) rows.push_back(olderids[k] - ids.first);
          readgenomerows(core::files::genomefile(chrom, gen), ids.size(), nblock, rows, older.data() + from,
                         olderids.size());
        }
      }
    }
  }
  held.run = nullptr;

  // The tracking and count files: continued where the drop before left them when this drop follows
  // it on the same chromosome, else after the lines of the individuals before this generation.
  std::optional<std::uintmax_t> trackkeep, countkeep;
  if (held.filesrun == &run && held.fileschrom == chrom && held.nextid == firstid) {
    trackkeep = held.trackingend;
    countkeep = held.countsend;
  } else {
    trackkeep = keptprefix(core::files::trackingfile(chrom), 2 * (firstid - 1), "the crossover lines of the earlier generations");
    countkeep = keptprefix(core::files::recombcountfile(), firstid - 1, "the crossover counts of the earlier generations");
  }
  held.filesrun = nullptr;

  // Crossover probabilities per block for the common map length.
  std::vector<double> commonrate(nb), ownrate(nb);
  for (std::size_t j = 0; j < nb; ++j)
    commonrate[j] = meiosis.morgans * chromosome.recombfactperblock(static_cast<std::int64_t>(j) + 1);

  // De-novo mutations go to the carriers that the founder store names, in block order.
  const auto rows = static_cast<std::size_t>(nrows);
  std::vector<MutationAt> mutations;
  for (std::int64_t r = 1; r <= g.nmutinclglobal(chrom); ++r) {
    const std::int64_t id = g.denovoinfo(chrom, r, 2);
    if (id < firstid || id > lastid) continue;
    // The stored block of a site at the end of a block may be one too high
    // (floor(s/nlociperblock)+1); the block and the position follow from the site itself, which
    // holds for either form.
    const std::int64_t site = g.denovoinfo(chrom, r, 5);
    mutations.push_back({static_cast<std::size_t>(core::siteblock(site) - 1), static_cast<std::size_t>(id - firstid),
                         static_cast<std::size_t>(g.denovoinfo(chrom, r, 3) - 1), core::siteinblock(site)});
  }
  std::stable_sort(mutations.begin(), mutations.end(), [](const MutationAt& x, const MutationAt& y) {
    return x.block != y.block ? x.block < y.block : x.row < y.row;
  });
  const bool dh = g.ngendh > 0 && g.createdhinthisgen.allocated() && g.createdhinthisgen(currentgen) == 1;
  // Rows that need more than their two gametes: a doubled haploid, or a carrier of a mutation.
  std::vector<char> special(rows, dh ? 1 : 0);
  for (const MutationAt& m : mutations) special[m.row] = 1;

  TextOut tracking = continue_file(core::files::trackingfile(chrom), trackkeep, TextOut::Mode::Atomic);
  TextOut counts = continue_file(core::files::recombcountfile(), countkeep, TextOut::Mode::Atomic);
  std::optional<TextOut> basegametes;

  // Edited parents pass on gametes of edited copies of their haplotypes (both in one buffer).
  std::map<std::int64_t, std::vector<std::int64_t>> editedcopies;

  // First sweep: every draw, in the stream's order, and the lines that record them.
  std::vector<std::int64_t> recomblocation(nb);
  std::vector<std::int64_t> sites;  // the generation's crossover sites, gamete after gamete
  std::vector<GameteSource> gametes(2 * rows);
  const std::size_t plane = rows * nb;
  for (std::int64_t i = firstid; i <= lastid; ++i) {
    const auto k = static_cast<std::size_t>(i - firstid);
    const core::pedigreeline& row = g.ped(i);
    std::int64_t firstposbase[2][2] = {{-99, -99}, {-99, -99}};
    for (std::int64_t parentgender = 1; parentgender <= 2; ++parentgender) {
      const std::int64_t parent = plan.parent(i, parentgender);
      GameteSource& src = gametes[2 * k + static_cast<std::size_t>(parentgender - 1)];
      if (dh && parentgender == 2 && meiosis.doubledhaploidsireonly) {
        // The sire's gamete stands for both: the second sweep copies it over the dam's side anyway.
        src = gametes[2 * k];
        g.recombcount(i, 2) = g.recombcount(i, 1);
        continue;
      }
      std::span<const double> rate = commonrate;
      if (parent == 0) {
        // An unknown parent passes on a recombinant of two founder haplotypes drawn at random.
        const core::FounderHaplotypes& haps = founderhaplotypes();
        const auto a = static_cast<std::int64_t>(static_cast<double>(chromosome.nhaplos) * run.rng.ran1()) + 1;
        const auto b = static_cast<std::int64_t>(static_cast<double>(chromosome.nhaplos) * run.rng.ran1()) + 1;
        firstposbase[parentgender - 1][0] = a;
        firstposbase[parentgender - 1][1] = b;
        src.cur = &haps(a, 1);
        src.other = &haps(b, 1);
        src.stride = static_cast<std::size_t>(chromosome.nhaplos);
      } else {
        if (parent >= firstid && parent < i) {
          // An earlier individual of the same generation (an imported pedigree): the second sweep
          // forms its block before this individual's, mutations and doubled-haploid copy included.
          const auto r = static_cast<std::size_t>(parent - firstid);
          src.cur = genome.data() + r;
          src.other = genome.data() + plane + r;
          src.stride = rows;
        } else {
          // The generation before, else the store of older parents.
          Loaded from;
          std::size_t r = 0;
          if (before.words != nullptr && parent >= before.first && parent < before.first + before.n) {
            from = before;
            r = static_cast<std::size_t>(parent - before.first);
          } else if (const auto at = std::lower_bound(olderids.begin(), olderids.end(), parent);
                     at != olderids.end() && *at == parent) {
            from = {0, static_cast<std::int64_t>(olderids.size()), older.data()};
            r = static_cast<std::size_t>(at - olderids.begin());
          } else {
            fail("individual " + std::to_string(i) + " of generation " + std::to_string(currentgen) + " has " +
                 (parentgender == 1 ? "sire " : "dam ") + std::to_string(parent) +
                 (source == ParentSource::Files
                      ? ", who belongs to no earlier generation nor earlier to the same generation"
                      : ", who belongs neither to the generation before nor earlier to the same generation"));
          }
          src.cur = from.words + r;
          src.other = from.words + static_cast<std::size_t>(from.n) * nb + r;
          src.stride = static_cast<std::size_t>(from.n);
        }
        if (meiosis.edited && meiosis.edited(parent)) {
          auto [copy, fresh] = editedcopies.try_emplace(parent);
          if (fresh) {
            std::vector<std::int64_t>& words = copy->second;
            words.resize(2 * nb);
            for (std::size_t j = 0; j < nb; ++j) {
              words[j] = src.cur[j * src.stride];
              words[nb + j] = src.other[j * src.stride];
            }
            meiosis.edit(parent, std::span<std::int64_t>(words.data(), nb), std::span<std::int64_t>(words.data() + nb, nb));
          }
          src.cur = copy->second.data();
          src.other = copy->second.data() + nb;
          src.stride = 1;
        }
        if (plan.ownlengths()) {
          const double length = plan.length(i, parentgender);
          for (std::size_t j = 0; j < nb; ++j)
            ownrate[j] = length * chromosome.recombfactperblock(static_cast<std::int64_t>(j) + 1);
          rate = ownrate;
        }
      }

      const std::int64_t firstpos = static_cast<std::int64_t>(2.0 * run.rng.ran1()) + 1;
      if (firstpos == 2) std::swap(src.cur, src.other);
      const std::int64_t nrecombperind = drawcrossovers(run, chrom, rate, i, parentgender, recomblocation);
      if (meiosis.inherit)
        meiosis.inherit(i, parentgender, parent,
                        std::span<const std::int64_t>(recomblocation.data(), static_cast<std::size_t>(nrecombperind)),
                        firstpos);
      src.next = sites.size();
      sites.insert(sites.end(), recomblocation.begin(), recomblocation.begin() + nrecombperind);
      src.end = sites.size();
      src.nextblock = src.next < src.end ? static_cast<std::size_t>(core::siteblock(sites[src.next]) - 1) : nb;

      // A doubled haploid keeps only its sire's gamete: its line is written twice, in place of
      // the sire's and the dam's, so every individual has two tracking lines whatever its
      // generation. The dam's gamete is still drawn.
      if (dh) {
        if (parentgender == 1) {
          trackingline(tracking, row.newid, firstpos, nrecombperind, recomblocation);
          trackingline(tracking, row.newid, firstpos, nrecombperind, recomblocation);
        }
        g.recombcount(i, 2) = g.recombcount(i, 1);
      } else {
        trackingline(tracking, row.newid, firstpos, nrecombperind, recomblocation);
      }
    }
    if (plan.sire(i) == 0 || plan.dam(i) == 0) {
      if (!basegametes) basegametes.emplace(basegametefilepath(chrom), TextOut::Mode::Replace);
      basegametes->i(row.newid, 20);
      basegametes->i(firstposbase[0][0], 10).i(firstposbase[0][1], 10);
      basegametes->i(firstposbase[1][0], 10).i(firstposbase[1][1], 10).nl();
    }
    counts.ldi(i).ldi(g.recombcount(i, 1)).ldi(g.recombcount(i, 2)).nl();
    if (dh && g.genedriveonoff && g.genedriveqtnpresence.allocated() && i <= g.genedriveqtnpresence.nindiv())
      g.genedriveqtnpresence.copyhaplotype(i, 1, 2);
  }

  // Second sweep: the genomes, block by block. A gamete copies its current haplotype and, in the
  // block of a crossover, takes the sites up to it from the current haplotype and the rest from the
  // other one. Mutations go in before the doubled-haploid copy, so a mutation of the sire's
  // haplotype is kept on both and one of the dam's is lost.
  //
  // Every draw is taken by now, so the blocks are shared out in runs among the threads the process
  // may use: a run's gametes start where the crossovers before its first block leave them, and
  // every word is the one a single sweep forms. A parent earlier in the same generation is formed
  // block by block before its offspring in every run alike.
  const std::int64_t* prevwords = before.words;
  const auto np = static_cast<std::size_t>(before.n);
  std::int64_t* out = genome.data();
  auto formblocks = [&](std::size_t j0, std::size_t j1, std::vector<GameteSource>& own) {
    const std::int64_t before0 = static_cast<std::int64_t>(j0) * core::nlociperblock;
    for (GameteSource& src : own) {
      // The crossovers of the blocks before j0: sites up to the last site of block j0.
      const auto first = sites.begin() + static_cast<std::ptrdiff_t>(src.next);
      const auto passed = static_cast<std::size_t>(
          std::upper_bound(first, sites.begin() + static_cast<std::ptrdiff_t>(src.end), before0) - first);
      if (passed % 2 == 1) std::swap(src.cur, src.other);
      src.next += passed;
      src.nextblock = src.next < src.end ? static_cast<std::size_t>(core::siteblock(sites[src.next]) - 1) : nb;
    }
    auto take = [&](GameteSource& src, std::size_t j) {
      const std::size_t at = j * src.stride;
      std::int64_t v = src.cur[at];
      if (j == src.nextblock) [[unlikely]] {
        const std::int64_t site = sites[src.next];
        v = recombination(core::nlociperblock, v, src.other[at], core::siteinblock(site));
        std::swap(src.cur, src.other);
        ++src.next;
        src.nextblock = src.next < src.end ? static_cast<std::size_t>(core::siteblock(sites[src.next]) - 1) : nb;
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
    formblocks(0, nb, gametes);
  } else {
    run_ranges(nb, nruns, static_cast<int>(nruns), [&](std::size_t j0, std::size_t j1) {
      std::vector<GameteSource> own(gametes);
      formblocks(j0, j1, own);
    });
  }
  if (meiosis.homing) meiosis.homing(firstid, genome);

  // The parents' genome file is written by now, so the parents' memory is free to become the next
  // generation's array.
  held.join();
  tracking.close();
  if (basegametes) basegametes->close();
  counts.close();
  held.filesrun = &run;
  held.fileschrom = chrom;
  held.nextid = lastid + 1;
  held.trackingend = std::filesystem::file_size(core::files::trackingfile(chrom));
  held.countsend = std::filesystem::file_size(core::files::recombcountfile());
  held.startwriting(core::files::genomefile(chrom, currentgen), genome.data(), genome.size());
  held.run = &run;
  held.chrom = chrom;
  held.gen = currentgen;
  held.words = genome.data();
}

void genedropburninindiv(core::Run& run, core::Chromosome& chromosome, std::int64_t currentgen,
                         std::int64_t startindiv, std::int64_t endindiv, GeneDropWork& work) {
  Meiosis meiosis;
  meiosis.morgans = run.global.morgans;
  const pedigree::ParentPlan plan =
      pedigree::planfrompedigree(run.global, currentgen, core::IdRange{startindiv, endindiv});
  dropgeneration(run, chromosome, plan, currentgen == 1 ? ParentSource::Founders : ParentSource::Memory, meiosis,
                 run.globalgenome.tmpgenome, work);
}

void genedropburninindiv(core::Run& run, core::Chromosome& chromosome, std::int64_t currentgen,
                         std::int64_t startindiv, std::int64_t endindiv) {
  GeneDropWork work;
  genedropburninindiv(run, chromosome, currentgen, startindiv, endindiv, work);
  work.finish();
}

}  // namespace vx::genedrop
