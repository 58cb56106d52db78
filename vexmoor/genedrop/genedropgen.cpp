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
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/binrec.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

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

// Shapes a generation array like shapegeneration, acquiring its storage as reservegeneration does.
void shapeworkgeneration(Array3<std::int64_t>& genome, std::int64_t n, std::int64_t nblock) {
  reservegeneration(genome, static_cast<std::size_t>(n * nblock * 2));
  shapegeneration(genome, n, nblock);
}

// Reads the parents' generation from its genome file, in the file's own layout.
void readparents(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock, Array3<std::int64_t>& parents) {
  shapeworkgeneration(parents, n, nblock);
  BinIn in(path);
  const std::size_t want = parents.size() * sizeof(std::int64_t);
  const std::size_t have = in.begin();
  if (have != want) {
    fail(path.string() + " holds " + std::to_string(have) + " bytes, but a generation of " + std::to_string(n) +
         " individuals and " + std::to_string(nblock) + " blocks takes " + std::to_string(want));
  }
  in.get(parents.data(), want);
  in.end();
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
// block (1..60).
struct MutationAt {
  std::size_t block;
  std::size_t row;
  std::size_t hap;
  std::int64_t pos;
};

// Byte offset just after the first `nlines` lines of a file that a call continues; an error when
// the file is shorter.
std::optional<std::uintmax_t> keptprefix(const std::filesystem::path& file, std::int64_t nlines,
                                         std::string_view what) {
  if (nlines <= 0) return std::nullopt;
  LineReader in(file);
  for (std::int64_t l = 1; l <= nlines; ++l) {
    if (!in.next()) {
      fail(file.string() + " holds " + std::to_string(l - 1) + " lines, but the " + std::string(what) +
           " of the earlier generations take " + std::to_string(nlines));
    }
  }
  return in.offset();
}

void trackingline(TextOut& out, std::int64_t id, std::int64_t firstpos, std::int64_t nrec,
                  std::span<const std::int64_t> sites) {
  out.i(id, 20).i(firstpos, 4).i(nrec, 10);
  for (std::int64_t s = 0; s < nrec; ++s) out.i(sites[static_cast<std::size_t>(s)], 20);
  out.nl();
}

}  // namespace

struct GeneDropWork::Held {
  Array3<std::int64_t> parents;  // the parents' generation, in the genome file's layout
  // The generation that the last call left in the run's generation array.
  const core::Run* run = nullptr;
  std::int64_t chrom = 0, gen = 0;
  const std::int64_t* words = nullptr;
  // The genome file being written in the background, and what stopped it.
  std::thread writer;
  std::exception_ptr failure;

  // Writes words[0..n-1] as the genome file `path` on the writer thread.
  void startwriting(std::filesystem::path path, const std::int64_t* from, std::size_t n) {
    writer = std::thread([this, path = std::move(path), from, n] {
      try {
        BinOut out(path);
        out.record(std::span<const std::int64_t>(from, n));
        out.close();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  }
  // Waits for the genome file being written; a failure to write it stops the run here.
  void join() {
    if (writer.joinable()) writer.join();
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
  }
};

GeneDropWork::GeneDropWork() : held_(std::make_unique<Held>()) {}

// Left while a stop unwinds, or without finish(): the file is waited for, since the thread reads
// memory that is about to be released, and the run already stops or has been told how to learn of
// a failure.
GeneDropWork::~GeneDropWork() {
  if (held_->writer.joinable()) held_->writer.join();
}

void GeneDropWork::finish() { held_->join(); }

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

void genedropburninindiv(core::Run& run, std::int64_t chrom, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv) {
  GeneDropWork work;
  genedropburninindiv(run, chrom, currentgen, startindiv, endindiv, work);
  work.finish();
}

void genedropburninindiv(core::Run& run, std::int64_t chrom, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv, GeneDropWork& work) {
  core::Global& g = run.global;
  auto& tmpgenome = run.globalgenome.tmpgenome;
  const std::int64_t nblock = g.nblock;
  const auto nb = static_cast<std::size_t>(nblock);
  const std::int64_t nrows = endindiv - startindiv + 1;
  if (tmpgenome.hi1() != nrows || tmpgenome.hi2() != nblock || tmpgenome.hi3() != 2) {
    fail("the genome of generation " + std::to_string(currentgen) + " is not shaped for its " +
         std::to_string(nrows) + " individuals and " + std::to_string(nblock) + " blocks");
  }

  const std::filesystem::path founderfile = founders::chromosome_folder(chrom) / "MacsHaplotypesInBlocks.txt";
  if (!std::filesystem::exists(founderfile)) fail("missing founder haplotypes: " + founderfile.string());
  if (currentgen == 1) founders::readfounderhaplotypes(chrom, g.nhaplos, nblock, g.haplotypes);

  // The parents' generation: still in the generation array when the last call with this work
  // dropped it and the array kept its shape and memory since, otherwise read from its genome file.
  GeneDropWork::Held& held = *work.held_;
  Array3<std::int64_t>& parents = held.parents;
  std::int64_t prevfirst = startindiv;  // first id of the parents' generation
  std::int64_t nprev = 0;
  if (currentgen > 1) {
    prevfirst = g.cumindivnbtogen(currentgen - 2) + 1;
    nprev = g.nindivinthisgen(currentgen - 1);
    const bool inmemory = held.run == &run && held.chrom == chrom && held.gen == currentgen - 1 &&
                          held.words == tmpgenome.data() && nprev == nrows;
    if (inmemory) {
      // The genome file of the parents' generation may still be being written: the parents'
      // memory is only read from here on.
      std::swap(parents, tmpgenome);
      shapeworkgeneration(tmpgenome, nrows, nblock);
    } else {
      held.join();
      readparents(genomefilepath(chrom, currentgen - 1), nprev, nblock, parents);
    }
  } else {
    held.join();
  }
  held.run = nullptr;
  const auto trackkeep = keptprefix(trackingfilepath(chrom), 2 * (startindiv - 1), "crossover lines");
  const auto countkeep = keptprefix(kRecombCountFile, startindiv - 1, "crossover counts");

  setrecombrates(g, chrom);
  if (static_cast<double>(nblock) <= g.morgans) {
    std::string nbline = "nBlock:";
    fmt::put_ld_i(nbline, nblock);
    std::string mline = "Morgans:";
    fmt::put_ld_r(mline, g.morgans);
    stop_code(110012, {"ERROR: There are not enough blocks per chromosome compared to the chromosome length (Morgans)",
                       "Increase the number of segregating sites per chromosome (see RunMacs) or,",
                       "if On, increase the parameter GenomeCompression", nbline, mline});
  }

  // De-novo mutations go to the carriers that the founder store names, in block order.
  const auto rows = static_cast<std::size_t>(nrows);
  std::vector<MutationAt> mutations;
  for (std::int64_t r = 1; r <= g.nmutinclglobal(chrom); ++r) {
    const std::int64_t id = g.denovoinfo(chrom, r, 2);
    if (id < startindiv || id > endindiv) continue;
    // The stored block of a site at the end of a block may be one too high (floor(s/60)+1); the
    // block and the position follow from the site itself, which holds for either form.
    const std::int64_t site = g.denovoinfo(chrom, r, 5);
    const std::int64_t b = (site - 1) / core::nlociperblock;
    mutations.push_back({static_cast<std::size_t>(b), static_cast<std::size_t>(id - startindiv),
                         static_cast<std::size_t>(g.denovoinfo(chrom, r, 3) - 1), site - b * core::nlociperblock});
  }
  std::stable_sort(mutations.begin(), mutations.end(), [](const MutationAt& x, const MutationAt& y) {
    return x.block != y.block ? x.block < y.block : x.row < y.row;
  });
  const bool dh = g.ngendh > 0 && g.createdhinthisgen.allocated() && g.createdhinthisgen(currentgen) == 1;
  // Rows that need more than their two gametes: a doubled haploid, or a carrier of a mutation.
  std::vector<char> special(rows, dh ? 1 : 0);
  for (const MutationAt& m : mutations) special[m.row] = 1;

  TextOut tracking = pedigree::continuefile(trackingfilepath(chrom), trackkeep);
  TextOut counts = pedigree::continuefile(kRecombCountFile, countkeep);
  std::optional<TextOut> basegametes;

  // First sweep: every draw, in the stream's order, and the lines that record them.
  std::vector<std::int64_t> recomblocation(nb);
  std::vector<std::int64_t> sites;  // the generation's crossover sites, gamete after gamete
  std::vector<GameteSource> source(2 * rows);
  const std::size_t plane = rows * nb;
  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    const auto k = static_cast<std::size_t>(i - startindiv);
    const core::pedigreeline& row = g.ped(i);
    std::int64_t firstposbase[2][2] = {{-99, -99}, {-99, -99}};
    for (std::int64_t parentgender = 1; parentgender <= 2; ++parentgender) {
      const std::int64_t parent = row.getsiredambyindex(parentgender + 1);
      GameteSource& src = source[2 * k + static_cast<std::size_t>(parentgender - 1)];
      if (parent == 0) {
        // An unknown parent passes on a recombinant of two founder haplotypes drawn at random.
        if (!g.haplotypes.allocated()) founders::readfounderhaplotypes(chrom, g.nhaplos, nblock, g.haplotypes);
        const auto a = static_cast<std::int64_t>(static_cast<double>(g.nhaplos) * run.rng.ran1()) + 1;
        const auto b = static_cast<std::int64_t>(static_cast<double>(g.nhaplos) * run.rng.ran1()) + 1;
        firstposbase[parentgender - 1][0] = a;
        firstposbase[parentgender - 1][1] = b;
        src.cur = &g.haplotypes(a, 1);
        src.other = &g.haplotypes(b, 1);
        src.stride = static_cast<std::size_t>(g.nhaplos);
      } else if (parent >= startindiv && parent < i) {
        // An earlier individual of the same generation (an imported pedigree): the second sweep
        // forms its block before this individual's, mutations and doubled-haploid copy included.
        const auto r = static_cast<std::size_t>(parent - startindiv);
        src.cur = tmpgenome.data() + r;
        src.other = tmpgenome.data() + plane + r;
        src.stride = rows;
      } else if (currentgen > 1 && parent >= prevfirst && parent < prevfirst + nprev) {
        const auto r = static_cast<std::size_t>(parent - prevfirst);
        src.cur = parents.data() + r;
        src.other = parents.data() + static_cast<std::size_t>(nprev) * nb + r;
        src.stride = static_cast<std::size_t>(nprev);
      } else {
        fail("individual " + std::to_string(i) + " of generation " + std::to_string(currentgen) + " has " +
             (parentgender == 1 ? "sire " : "dam ") + std::to_string(parent) +
             ", who belongs neither to the generation before nor earlier to the same generation");
      }

      const std::int64_t firstpos = static_cast<std::int64_t>(2.0 * run.rng.ran1()) + 1;
      if (firstpos == 2) std::swap(src.cur, src.other);
      const std::int64_t nrecombperind = drawcrossovers(run, chrom, i, parentgender, firstpos, recomblocation);
      src.next = sites.size();
      sites.insert(sites.end(), recomblocation.begin(), recomblocation.begin() + nrecombperind);
      src.end = sites.size();
      src.nextblock = src.next < src.end ? static_cast<std::size_t>((sites[src.next] - 1) / core::nlociperblock) : nb;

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
    if (row.newsire == 0 || row.newdam == 0) {
      if (!basegametes) basegametes.emplace(basegametefilepath(chrom), TextOut::Mode::Replace);
      basegametes->i(row.newid, 20);
      basegametes->i(firstposbase[0][0], 10).i(firstposbase[0][1], 10);
      basegametes->i(firstposbase[1][0], 10).i(firstposbase[1][1], 10).nl();
    }
    counts.ldi(i).ldi(g.recombcount(i, 1)).ldi(g.recombcount(i, 2)).nl();
    if (dh && g.genedriveonoff && g.genedriveqtnpresence.allocated() && i <= g.genedriveqtnpresence.hi1()) {
      auto& flags = g.genedriveqtnpresence;
      for (std::int64_t q = flags.lo2(); q <= flags.hi2(); ++q) flags(i, q, 2) = flags(i, q, 1);
    }
  }

  // Second sweep: the genomes, block by block. A gamete copies its current haplotype and, in the
  // block of a crossover, takes the sites up to it from the current haplotype and the rest from the
  // other one. Mutations go in before the doubled-haploid copy, so a mutation of the sire's
  // haplotype is kept on both and one of the dam's is lost.
  auto take = [&](GameteSource& src, std::size_t j) {
    const std::size_t at = j * src.stride;
    std::int64_t v = src.cur[at];
    if (j == src.nextblock) {
      const std::int64_t site = sites[src.next];
      v = recombination(core::nlociperblock, v, src.other[at], site - static_cast<std::int64_t>(j) * core::nlociperblock);
      std::swap(src.cur, src.other);
      ++src.next;
      src.nextblock = src.next < src.end ? static_cast<std::size_t>((sites[src.next] - 1) / core::nlociperblock) : nb;
    }
    return v;
  };
  // The parents' words of a block are gathered in an order no prefetcher foresees, so the next
  // block's row of the parents' generation (both haplotypes) is fetched into cache in sequence,
  // spread evenly over the rows of this block.
  constexpr std::size_t kLine = 64 / sizeof(std::int64_t);
  const auto np = static_cast<std::size_t>(nprev);
  const std::size_t nlines = (np + kLine - 1) / kLine;
  std::int64_t* genome = tmpgenome.data();
  std::size_t nextmutation = 0;
  for (std::size_t j = 0; j < nb; ++j) {
    std::int64_t* out1 = genome + j * rows;
    std::int64_t* out2 = genome + plane + j * rows;
    const std::int64_t* ahead1 = j + 1 < nb && np > 0 ? parents.data() + (j + 1) * np : nullptr;
    const std::int64_t* ahead2 = ahead1 != nullptr ? ahead1 + np * nb : nullptr;
    std::size_t line = 0, share = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      if (ahead1 != nullptr) {
        for (share += nlines; share >= rows; share -= rows, ++line) {
          __builtin_prefetch(ahead1 + line * kLine);
          __builtin_prefetch(ahead2 + line * kLine);
        }
      }
      std::int64_t v[2] = {take(source[2 * r], j), take(source[2 * r + 1], j)};
      if (special[r] != 0) {
        for (; nextmutation < mutations.size() && mutations[nextmutation].block == j &&
               mutations[nextmutation].row == r;
             ++nextmutation) {
          const MutationAt& m = mutations[nextmutation];
          v[m.hap] = mutation(core::nlociperblock, v[m.hap], m.pos);
        }
        if (dh) v[1] = v[0];
      }
      out1[r] = v[0];
      out2[r] = v[1];
    }
  }

  // The parents' genome file is written by now, so the parents' memory is free to become the next
  // generation's array.
  held.join();
  tracking.close();
  if (basegametes) basegametes->close();
  counts.close();
  held.startwriting(genomefilepath(chrom, currentgen), tmpgenome.data(), tmpgenome.size());
  held.run = &run;
  held.chrom = chrom;
  held.gen = currentgen;
  held.words = tmpgenome.data();
}

}  // namespace vx::genedrop
