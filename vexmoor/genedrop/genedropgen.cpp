// The gene drop of one chromosome through one generation.
//
// In memory the parents' generation is held individual by individual (both haplotypes of a parent
// in one contiguous run of 2*nblock words), so a gamete reads its parent in one sweep; the genome
// file keeps the row-fastest order of the generation array, and the parents are transposed while
// they are read, a few blocks at a time, without a second copy of the generation.
#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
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

// The parents' generation: row r (1..n) holds haplotype 1 then haplotype 2, nblock words each.
// Its memory is mapped with a request for huge pages, and kept for the next generation: a
// generation is hundreds of megabytes, and faulting it in page by page costs more than the
// transposition itself. Every word is set from the file, so nothing is cleared first.
class ParentStore {
 public:
  ParentStore() = default;
  ParentStore(const ParentStore&) = delete;
  ParentStore& operator=(const ParentStore&) = delete;
  ~ParentStore() {
    if (words_ != nullptr) ::munmap(words_, bytes_);
  }
  // Memory already held is reused when the generation fits into it.
  void allocate(std::int64_t n, std::int64_t nblock) {
    n_ = n;
    nblock_ = nblock;
    const std::size_t need = std::max<std::size_t>(1, static_cast<std::size_t>(n * nblock * 2) * sizeof(std::int64_t));
    if (words_ != nullptr && need <= bytes_) return;
    if (words_ != nullptr) ::munmap(words_, bytes_);
    words_ = nullptr;
    bytes_ = need;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fail("no memory for the parents' genomes of " + std::to_string(n) + " individuals");
    ::madvise(p, bytes_, MADV_HUGEPAGE);
    words_ = static_cast<std::int64_t*>(p);
  }
  std::int64_t* words() { return words_; }
  std::span<const std::int64_t> row(std::int64_t r) const {
    return std::span<const std::int64_t>(words_ + (r - 1) * 2 * nblock_, static_cast<std::size_t>(2 * nblock_));
  }

 private:
  std::int64_t n_ = 0, nblock_ = 0;
  std::size_t bytes_ = 0;
  std::int64_t* words_ = nullptr;
};

void readparents(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock, ParentStore& store) {
  store.allocate(n, nblock);
  BinIn in(path);
  const std::size_t want = static_cast<std::size_t>(n * nblock * 2) * sizeof(std::int64_t);
  const std::size_t have = in.begin();
  if (have != want) {
    fail(path.string() + " holds " + std::to_string(have) + " bytes, but a generation of " + std::to_string(n) +
         " individuals and " + std::to_string(nblock) + " blocks takes " + std::to_string(want));
  }
  // The file runs over the rows fastest; eight columns (block, haplotype) at a time are turned into
  // eight consecutive words of each row.
  constexpr std::int64_t kChunk = 8;
  const std::int64_t ncol = 2 * nblock;
  std::vector<std::int64_t> chunk(static_cast<std::size_t>(kChunk * n));
  for (std::int64_t c0 = 0; c0 < ncol; c0 += kChunk) {
    const std::int64_t nc = std::min(kChunk, ncol - c0);
    in.get(chunk.data(), static_cast<std::size_t>(nc * n) * sizeof(std::int64_t));
    for (std::int64_t r = 0; r < n; ++r) {
      std::int64_t* dst = store.words() + r * ncol + c0;
      for (std::int64_t c = 0; c < nc; ++c) dst[c] = chunk[static_cast<std::size_t>(c * n + r)];
    }
  }
  in.end();
}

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
  ParentStore parents;
};

GeneDropWork::GeneDropWork() : held_(std::make_unique<Held>()) {}
GeneDropWork::~GeneDropWork() = default;

void genedropburninindiv(core::Run& run, std::int64_t chrom, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv) {
  GeneDropWork work;
  genedropburninindiv(run, chrom, currentgen, startindiv, endindiv, work);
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

  // Parents of an earlier generation come from its genome file.
  ParentStore& parents = work.held_->parents;
  std::int64_t prevfirst = startindiv;  // first id of the parents' generation
  if (currentgen > 1) {
    prevfirst = g.cumindivnbtogen(currentgen - 2) + 1;
    readparents(genomefilepath(chrom, currentgen - 1), g.nindivinthisgen(currentgen - 1), nblock, parents);
  }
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

  // De-novo mutations go to the carriers that the founder store names.
  std::vector<char> carrier(static_cast<std::size_t>(nrows), 0);
  for (std::int64_t r = 1; r <= g.nmutinclglobal(chrom); ++r) {
    const std::int64_t id = g.denovoinfo(chrom, r, 2);
    if (id >= startindiv && id <= endindiv) carrier[static_cast<std::size_t>(id - startindiv)] = 1;
  }
  const bool dh = g.ngendh > 0 && g.createdhinthisgen.allocated() && g.createdhinthisgen(currentgen) == 1;

  TextOut tracking = pedigree::continuefile(trackingfilepath(chrom), trackkeep);
  TextOut counts = pedigree::continuefile(kRecombCountFile, countkeep);
  std::optional<TextOut> basegametes;

  std::vector<std::int64_t> gathered(2 * nb);
  std::vector<std::int64_t> recomblocation(nb);
  const std::size_t plane = static_cast<std::size_t>(nrows) * nb;

  // New rows are formed in a tile of kTile individuals (both haplotypes, block after block) and
  // written to the generation array a tile at a time: a row of that array is strided over the whole
  // generation, so writing eight rows together touches each cache line and page once instead of
  // eight times.
  constexpr std::int64_t kTile = 32;
  std::vector<std::int64_t> tile(static_cast<std::size_t>(kTile) * 2 * nb);
  std::int64_t tilefirst = 1;  // row of tile slot 0
  std::int64_t tilerows = 0;   // finished rows in the tile
  auto slot = [&](std::int64_t r, std::int64_t h) { return tile.data() + (static_cast<std::size_t>(r) * 2 + static_cast<std::size_t>(h - 1)) * nb; };
  // Writes the finished rows out; a row being formed moves to slot 0.
  auto flush = [&](bool inprogress) {
    for (std::int64_t h = 1; h <= 2; ++h) {
      std::int64_t* base = tmpgenome.data() + static_cast<std::size_t>(h - 1) * plane + static_cast<std::size_t>(tilefirst - 1);
      for (std::size_t j = 0; j < nb; ++j) {
        std::int64_t* dst = base + j * static_cast<std::size_t>(nrows);
        for (std::int64_t r = 0; r < tilerows; ++r) dst[r] = slot(r, h)[j];
      }
    }
    if (inprogress && tilerows > 0) std::copy(slot(tilerows, 1), slot(tilerows, 1) + 2 * nb, slot(0, 1));
    tilefirst += tilerows;
    tilerows = 0;
  };

  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    const std::int64_t k = i - startindiv + 1;
    const core::pedigreeline& row = g.ped(i);
    std::int64_t firstposbase[2][2] = {{-99, -99}, {-99, -99}};
    for (std::int64_t parentgender = 1; parentgender <= 2; ++parentgender) {
      const std::int64_t parent = row.getsiredambyindex(parentgender + 1);
      std::span<const std::int64_t> gametes;
      if (parent == 0) {
        // An unknown parent passes on a recombinant of two founder haplotypes drawn at random.
        if (!g.haplotypes.allocated()) founders::readfounderhaplotypes(chrom, g.nhaplos, nblock, g.haplotypes);
        const auto a = static_cast<std::int64_t>(static_cast<double>(g.nhaplos) * run.rng.ran1()) + 1;
        const auto b = static_cast<std::int64_t>(static_cast<double>(g.nhaplos) * run.rng.ran1()) + 1;
        firstposbase[parentgender - 1][0] = a;
        firstposbase[parentgender - 1][1] = b;
        for (std::size_t j = 0; j < nb; ++j) {
          gathered[j] = g.haplotypes(a, static_cast<std::int64_t>(j) + 1);
          gathered[nb + j] = g.haplotypes(b, static_cast<std::int64_t>(j) + 1);
        }
        gametes = gathered;
      } else if (parent >= startindiv && parent < i) {
        // An earlier individual of the same generation (an imported pedigree): its row is complete,
        // mutations and doubled-haploid copy included.
        if (parent - startindiv + 1 >= tilefirst) flush(true);
        const auto r = static_cast<std::size_t>(parent - startindiv);
        const std::int64_t* genome = tmpgenome.data();
        for (std::size_t j = 0; j < nb; ++j) {
          gathered[j] = genome[r + j * static_cast<std::size_t>(nrows)];
          gathered[nb + j] = genome[plane + r + j * static_cast<std::size_t>(nrows)];
        }
        gametes = gathered;
      } else if (currentgen > 1 && parent >= prevfirst && parent < startindiv) {
        gametes = parents.row(parent - prevfirst + 1);
      } else {
        fail("individual " + std::to_string(i) + " of generation " + std::to_string(currentgen) + " has " +
             (parentgender == 1 ? "sire " : "dam ") + std::to_string(parent) +
             ", who belongs neither to the generation before nor earlier to the same generation");
      }

      const std::int64_t firstpos = static_cast<std::int64_t>(2.0 * run.rng.ran1()) + 1;
      std::int64_t nrecombperind = 0;
      recombinegametes(run, chrom, i, parentgender, gametes, firstpos, nrecombperind, recomblocation,
                       std::span<std::int64_t>(slot(tilerows, parentgender), nb));

      // A doubled haploid keeps only its sire's gamete: its line is written twice, in place of
      // the sire's and the dam's, so every individual has two tracking lines whatever its
      // generation. The dam's gamete is still formed, with its draws.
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
    ++tilerows;
    if (row.newsire == 0 || row.newdam == 0) {
      if (!basegametes) basegametes.emplace(basegametefilepath(chrom), TextOut::Mode::Replace);
      basegametes->i(row.newid, 20);
      basegametes->i(firstposbase[0][0], 10).i(firstposbase[0][1], 10);
      basegametes->i(firstposbase[1][0], 10).i(firstposbase[1][1], 10).nl();
    }
    counts.ldi(i).ldi(g.recombcount(i, 1)).ldi(g.recombcount(i, 2)).nl();
    // Mutations go in before the doubled-haploid copy, so a mutation of the sire's haplotype is
    // kept on both and one of the dam's is lost.
    if (carrier[static_cast<std::size_t>(k - 1)] != 0) {
      flush(false);
      addmutinped(run, chrom, i, k);
    }
    if (dh) {
      if (k >= tilefirst) {
        std::copy(slot(k - tilefirst, 1), slot(k - tilefirst, 1) + nb, slot(k - tilefirst, 2));
      } else {
        for (std::int64_t j = 1; j <= nblock; ++j) tmpgenome(k, j, 2) = tmpgenome(k, j, 1);
      }
      if (g.genedriveonoff && g.genedriveqtnpresence.allocated() && i <= g.genedriveqtnpresence.hi1()) {
        auto& flags = g.genedriveqtnpresence;
        for (std::int64_t q = flags.lo2(); q <= flags.hi2(); ++q) flags(i, q, 2) = flags(i, q, 1);
      }
    }
    if (tilerows == kTile) flush(false);
  }
  flush(false);

  writegenomefile(genomefilepath(chrom, currentgen), tmpgenome);
  tracking.close();
  if (basegametes) basegametes->close();
  counts.close();
}

}  // namespace vx::genedrop
