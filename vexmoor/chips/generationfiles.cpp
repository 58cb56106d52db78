// Phase, genotype and allele-frequency files of the chips and QTN sets for one generation.
//
// Of an individual's blocks, those that hold listed sites are gathered once, side by side; the
// others are never touched. On processors that take the listed bits of a word out in one
// instruction, a haplotype's listed sites are taken out of each gathered block at once and
// appended to a row of bits (a bit per site, the first site lowest), from which the phase rows'
// fields and the genotype row's sums are formed many at a time; the same bits are what the run
// keeps of the chip's rows. Elsewhere a row is formed from the packed blocks a byte of a block at
// a time: the listed sites that lie in one byte of a block are taken out of it together by a
// table indexed by the byte and by which of its bits are listed, and their fields (" 0" or " 1"
// each) come from a second table, eight fields at a time, stored at the row's next place (a byte
// of fewer listed sites leaves its surplus fields to be overwritten by the next); the genotype row
// is then the sum of the two phase rows. The allele-frequency file (QTN sets only) is summed from
// the genotype rows as they are formed, which equals reading the genotype file back: a row's " c"
// fields are added as 16-bit words, the digit's excess over '0' in the high byte, so that a whole
// row adds in one loop the compiler turns into vector instructions, and the sums are carried into
// the counts before a byte could overflow.
#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/inorder.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/chips/choosers.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/chips/recentphase.hpp"

namespace vx::chips {

using core::QtnOnSelectionChip;

static_assert(std::endian::native == std::endian::little, "fields are handled as words, the blank in the low byte");

SetFiles set_files(SiteSet set, std::int64_t chip, std::int64_t gen) {
  const auto g = std::to_string(gen);
  switch (set) {
    case SiteSet::Chip: {
      const auto h = "Chip" + std::to_string(chip);
      return {h + "SnpInformation.txt", h + "PhaseGeneration" + g + ".txt", h + "GenotypeGeneration" + g + ".txt", ""};
    }
    case SiteSet::Unrestricted:
      return {"UnRestrictedQtnInformation.txt", "UnrestrictedQtnPhaseGeneration" + g + ".txt",
              "UnrestrictedQtnGenotypeGeneration" + g + ".txt", "UnrestrictedQtnAlleleFreqGeneration" + g + ".txt"};
    case SiteSet::Restricted:
      return {"RestrictedQtnInformation.txt", "RestrictedQtnPhaseGeneration" + g + ".txt",
              "RestrictedQtnGenotypeGeneration" + g + ".txt", "RestrictedQtnAlleleFreqGeneration" + g + ".txt"};
    case SiteSet::Recombination:
      return {"RecombinationQtnInformation.txt", "RecombinationQtnPhaseGeneration" + g + ".txt",
              "RecombinationQtnGenotypeGeneration" + g + ".txt", "RecombinationQtnAlleleFreqGeneration" + g + ".txt"};
  }
  return {};
}

namespace {

// The first n sites of an information file (field 2 of its records). The writer relies on distinct
// sites in ascending order inside the chromosome, so anything else is refused here with the file
// and line rather than silently skipping sites.
std::vector<std::int64_t> read_site_list(const std::filesystem::path& path, std::int64_t n,
                                       std::int64_t nsites) {
  std::vector<std::int64_t> sites;
  sites.reserve(static_cast<std::size_t>(n));
  LineReader in(path);
  while (static_cast<std::int64_t>(sites.size()) < n) {
    if (!in.next())
      fail(path.string() + ": the file ends after " + std::to_string(sites.size()) + " of its " +
           std::to_string(n) + " sites");
    Fields f(in);
    f.i64("index");
    const auto site = f.i64("site");
    if (site < 1 || site > nsites)
      fail_at(path.string(), in.line_no(), "site " + std::to_string(site) + " lies outside the chromosome's sites 1.." + std::to_string(nsites));
    if (!sites.empty() && site <= sites.back())
      fail_at(path.string(), in.line_no(), "the sites are not listed in ascending order");
    sites.push_back(site);
  }
  return sites;
}

// The listed sites of one byte of a block: where the byte lies among an individual's gathered
// blocks, which of its bits are listed, and the bytes of text their fields take.
struct Piece {
  std::uint32_t byte;
  std::uint8_t mask;
  std::uint8_t width;
};

// taken[mask][v]: the bits of v that `mask` lists, in their order, moved to the top of the byte
// (the highest listed bit of v becomes bit 7). A byte's highest bit is its first site.
// fields[v]: the eight fields " a" of the bits of v, bit 7 first.
struct Tables {
  std::array<std::array<std::uint8_t, 256>, 256> taken;
  std::array<std::array<char, 16>, 256> fields;
  Tables() {
    for (unsigned m = 0; m < 256; ++m) {
      for (unsigned v = 0; v < 256; ++v) {
        unsigned out = 0, k = 0;
        for (int bit = 7; bit >= 0; --bit)
          if ((m >> bit) & 1U) out |= ((v >> bit) & 1U) << (7 - k++);
        taken[m][v] = static_cast<std::uint8_t>(out);
      }
    }
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned k = 0; k < 8; ++k) {
        fields[v][2 * k] = ' ';
        fields[v][2 * k + 1] = static_cast<char>('0' + ((v >> (7 - k)) & 1U));
      }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// The blocks (from 0) that hold listed sites (ascending), in their order: only these are gathered
// for each individual, side by side, so that a set of a few sites on a long chromosome (the QTN)
// costs its own blocks and not the whole genome.
std::vector<std::uint32_t> listed_blocks(const std::vector<std::int64_t>& sites) {
  std::vector<std::uint32_t> used;
  for (const std::int64_t site : sites) {
    const auto block = static_cast<std::uint32_t>(core::site_block(site) - 1);
    if (used.empty() || used.back() != block) used.push_back(block);
  }
  return used;
}

// Individuals are gathered in tiles of consecutive rows, and their listed blocks a chunk at a time
// (see kAhead below).
constexpr std::size_t kTile = 32;
constexpr std::size_t kChunk = 64;

// The pieces of listed sites (ascending), in their order: within a block the first site is the
// highest bit of the highest byte (of the little-endian word). Bytes are counted in the gathered
// blocks of the piece's chunk.
struct Pieces {
  std::vector<Piece> pieces;
  std::vector<std::size_t> chunkstart;  // chunk c's pieces are [chunkstart[c], chunkstart[c + 1])
};

Pieces pieces_of(const std::vector<std::int64_t>& sites) {
  Pieces out;
  std::vector<Piece>& pieces = out.pieces;
  std::size_t gathered = 0;
  std::int64_t last = 0;
  for (const std::int64_t site : sites) {
    const std::int64_t block = core::site_block(site);
    if (last != 0 && block != last) ++gathered;
    if (block != last && gathered % kChunk == 0) out.chunkstart.push_back(pieces.size());
    last = block;
    const int shift = core::site_shift(core::site_in_block(site));
    const auto byte = static_cast<std::uint32_t>(8 * (gathered % kChunk) + static_cast<std::size_t>(shift / 8));
    if (pieces.empty() || pieces.back().byte != byte || out.chunkstart.back() == pieces.size())
      pieces.push_back({byte, 0, 0});
    pieces.back().mask = static_cast<std::uint8_t>(pieces.back().mask | (1U << (shift % 8)));
    pieces.back().width = static_cast<std::uint8_t>(pieces.back().width + 2);
  }
  out.chunkstart.push_back(pieces.size());
  return out;
}

// The fields of one haplotype's listed sites in pieces [first, last) from the gathered blocks of
// their chunk, stored from `out`, which is moved past them. Each piece stores 16 bytes: the row
// has room for 16 bytes past its last field.
void form_fields(const Piece* first, const Piece* last, const std::uint64_t* blocks, char*& out) {
  const Tables& t = tables();
  const auto* bytes = reinterpret_cast<const unsigned char*>(blocks);
  char* at = out;
  for (const Piece* p = first; p != last; ++p) {
    const std::uint8_t v = t.taken[p->mask][bytes[p->byte]];
    std::memcpy(at, t.fields[v].data(), 16);
    at += p->width;
  }
  out = at;
}

// The listed sites of one block: its listed bits, as they stand in the block's word with its bits
// reversed (the block's first site lowest), and how many; the k-th of these belongs to the k-th
// gathered block.
struct BlockSites {
  unsigned count;
  std::uint64_t mask;
};

std::vector<BlockSites> blocks_of(const std::vector<std::int64_t>& sites) {
  std::vector<BlockSites> blocks;
  std::int64_t last = 0;
  for (const std::int64_t site : sites) {
    const std::int64_t block = core::site_block(site);
    if (block != last) blocks.push_back({0, 0});
    last = block;
    blocks.back().mask |= std::uint64_t{1} << (63 - core::site_shift(core::site_in_block(site)));
    ++blocks.back().count;
  }
  return blocks;
}

// A word with its bits in reverse order: a block's first site, its word's highest listed bit,
// becomes its lowest.
constexpr std::uint64_t reversed(std::uint64_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
  x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
  return ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
}

static_assert(reversed(1) == std::uint64_t{1} << 63 && reversed(0x0123456789ABCDEFULL) == 0xF7B3D591E6A2C480ULL);

// The n words at w reversed, eight at a time: each byte's bits reversed by one affine
// transformation over GF(2), then the bytes of each word in reverse order.
__attribute__((target("avx512f,avx512bw,gfni"))) void reverse_words_512(std::uint64_t* w, std::size_t n) {
  const __m512i flip = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ULL));
  const __m512i swap = _mm512_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                                       1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                       11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512i x = _mm512_loadu_si512(w + k);
    _mm512_storeu_si512(w + k, _mm512_shuffle_epi8(_mm512_gf2p8affine_epi64_epi8(x, flip, 0), swap));
  }
  for (; k < n; ++k) w[k] = reversed(w[k]);
}

void reverse_words(std::uint64_t* w, std::size_t n) {
  static const bool vectors = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("gfni");
  if (vectors) {
    reverse_words_512(w, n);
    return;
  }
  for (std::size_t k = 0; k < n; ++k) w[k] = reversed(w[k]);
}

// A row of bits being filled: `acc` holds the `fill` bits not yet stored (below 64), and `out` is
// where the next whole word goes.
struct BitRow {
  std::uint64_t acc = 0;
  unsigned fill = 0;
  std::uint64_t* out = nullptr;
};

// Appends the listed sites of the gathered blocks (words with their bits reversed) to the row.
__attribute__((target("bmi2"))) void append_by_block(const BlockSites* first, const BlockSites* last,
                                                     const std::uint64_t* words, BitRow& row) {
  std::uint64_t acc = row.acc;
  unsigned fill = row.fill;
  std::uint64_t* out = row.out;
  for (const BlockSites* b = first; b != last; ++b) {
    const std::uint64_t bits = _pext_u64(*words++, b->mask);
    acc |= bits << fill;
    fill += b->count;
    if (fill >= 64) {
      // At most 60 sites a block: the word filled had at least four bits before these.
      *out++ = acc;
      fill -= 64;
      acc = fill == 0 ? 0 : bits >> (b->count - fill);
    }
  }
  row = {acc, fill, out};
}

// Stores the last bits of the row.
void finish(BitRow& row) {
  if (row.fill > 0) *row.out++ = row.acc;
  row.acc = 0;
  row.fill = 0;
}

// Whether the processor takes bits out of a word quickly: an instruction it has, and not one of
// the designs where it is done step by step.
bool fast_bit_extraction() {
  static const bool fast = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
  return fast;
}

// What one piece of rows is formed in: its phase and genotype lines, its tile's gathered blocks,
// and, for a QTN set, its allele counts. Each row adds a digit's excess (at most 2) in the high
// byte of a lane: a piece of at most 64 rows never carries out of it.
struct Slot {
  std::string phase, genotype;
  std::vector<std::uint64_t> sire, dam;
  std::vector<std::uint64_t> bits;  // a tile's rows of bits, when the run keeps none
  std::vector<std::uint16_t> lanes;
  std::size_t rows = 0;
};

// The slots are kept from one set's files to the next: fresh memory for every generation would be
// faulted in page by page and cleared first, which costs as much as forming the rows.
class SlotLease {
 public:
  explicit SlotLease(std::size_t n) {
    std::lock_guard lock(mutex());
    auto& spare = pool();
    while (slots.size() < n && !spare.empty()) {
      slots.push_back(std::move(spare.back()));
      spare.pop_back();
    }
    while (slots.size() < n) slots.push_back(std::make_unique<Slot>());
  }
  ~SlotLease() {
    std::lock_guard lock(mutex());
    auto& spare = pool();
    for (auto& s : slots)
      if (spare.size() < kKept) spare.push_back(std::move(s));
  }
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;
  std::vector<std::unique_ptr<Slot>> slots;

 private:
  // As many as the most threads use; a few megabytes each.
  static constexpr std::size_t kKept = 16;
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::unique_ptr<Slot>>& pool() {
    static std::vector<std::unique_ptr<Slot>> spare;
    return spare;
  }
};

// Individuals are gathered in tiles of consecutive rows: the genome holds the rows of one block
// side by side, so a tile's blocks are gathered some cache lines at a time, and the lines of
// blocks a few ahead are asked for while these are copied (one block's rows lie far from the
// next block's, beyond what the processor foresees by itself). A tile's listed blocks are
// gathered a chunk at a time, and each row's fields of the chunk formed before the next: the
// chunk's words (32 KiB for a whole tile) stay in the fastest cache until they are formed, where
// the tile's whole rows of some thousand blocks each were read back from further out.
constexpr std::size_t kAhead = 4;

// What forming one set's rows takes, settled once for its files. The rows are formed in pieces of
// consecutive individuals, on as many threads as the process may use, and written in order; a
// piece is up to a couple of megabytes of text and each thread holds one, so what is held stays a
// few megabytes per thread whatever the generation's size. Every field is a blank and one digit,
// and every line (an id in 20 columns, the fields, the line end) has the same length.
struct RowPlan {
  const GenomeWords* genome = nullptr;
  std::int64_t startindiv = 0;
  std::size_t n = 0;          // listed sites
  std::size_t linebytes = 0;  // bytes of every line
  std::size_t nindiv = 0;
  std::size_t perpiece = 0;   // rows of a piece
  std::size_t npieces = 0;
  bool by_block = false;      // rows of bits by bit extraction, else fields through the byte tables
  bool counting = false;      // allele counts for the allele-frequency file
  chips::PhaseBits* keep = nullptr;
  Pieces pieces;                   // without bit extraction
  std::vector<BlockSites> blocks;  // with bit extraction
  std::vector<std::uint32_t> used;
};

RowPlan plan_rows(const GenomeWords& genome, const std::vector<std::int64_t>& sites, std::int64_t startindiv,
                  std::int64_t endindiv, bool counting, chips::PhaseBits* keep, core::BitWay way) {
  RowPlan plan;
  plan.genome = &genome;
  plan.startindiv = startindiv;
  plan.n = sites.size();
  plan.by_block = way == core::BitWay::Best && fast_bit_extraction();
  if (plan.by_block) {
    plan.blocks = blocks_of(sites);
  } else {
    plan.pieces = pieces_of(sites);
  }
  plan.used = listed_blocks(sites);
  plan.linebytes = 20 + 2 * plan.n + 1;
  plan.nindiv = static_cast<std::size_t>(endindiv - startindiv + 1);
  constexpr std::size_t kPieceBytes = std::size_t{2} << 20;
  plan.perpiece = std::clamp<std::size_t>(kPieceBytes / (3 * plan.linebytes), 1, 64);
  plan.npieces = (plan.nindiv + plan.perpiece - 1) / plan.perpiece;
  plan.counting = counting;
  plan.keep = keep;
  return plan;
}

// The threads that form the pieces. The pieces are written one at a time, and a thread forms rows
// about twice as fast as the kernel takes the same bytes into the page cache: by default two
// threads, one forming while the other writes, keep the file busy, and more only add processor
// time (the genome's words and the text then travel between processors) without shortening the
// whole. A count asked for is kept up to some sixteen, so that the pieces held stay within a few
// tens of megabytes.
int forming_threads(int asked, std::size_t npieces) {
  constexpr int kDefaultThreads = 2, kMostThreads = 16;
  if (npieces <= 1) return 1;
  return std::min(asked > 0 ? asked : std::min(usable_cpus(), kDefaultThreads), kMostThreads);
}

// Rows t0..t0+nt-1 of a piece whose first row is row `first` (from 0) of the generation, being
// formed in the piece's slot: where each row's bits and next fields go, and how much of its
// genotype row is summed.
struct Tile {
  const RowPlan& plan;
  Slot& slot;
  std::size_t first, t0, nt;
  std::array<BitRow, kTile> a1, a2;
  std::array<char*, kTile> q1, q2;        // where the next fields go
  std::array<std::size_t, kTile> summed;  // the bytes of fields already in the genotype row

  Tile(const RowPlan& p, Slot& s, std::size_t f, std::size_t t) : plan(p), slot(s), first(f), t0(t) {
    nt = std::min(kTile, slot.rows - t0);
    for (std::size_t k = 0; k < nt; ++k) {
      a1[k] = {0, 0, bitrow(k, 0)};
      a2[k] = {0, 0, bitrow(k, 1)};
      q1[k] = line(k) + 20;
      q2[k] = line(k) + plan.linebytes + 20;
      summed[k] = 0;
    }
  }
  // The generation's row (from 1) of the tile's first individual.
  std::int64_t r0() const { return static_cast<std::int64_t>(first + t0) + 1; }
  // Row t's sire line; its dam line follows it.
  char* line(std::size_t t) const { return slot.phase.data() + 2 * (t0 + t) * plan.linebytes; }
  char* genoline(std::size_t t) const { return slot.genotype.data() + (t0 + t) * plan.linebytes; }
  // Row t's bits of haplotype h: in the rows the run keeps, or in the slot.
  std::uint64_t* bitrow(std::size_t t, int h) const {
    const std::size_t stride = core::allele_words(plan.n);
    return plan.keep ? plan.keep->row(static_cast<std::int64_t>(first + t0 + t), h)
                     : slot.bits.data() + (2 * t + (h == 0 ? 0U : 1U)) * stride;
  }
  // Adds the fields formed so far to row t's genotype (the same number in both phase rows).
  void add(std::size_t t, const char* formed) {
    char* sire = line(t) + 20;
    const auto upto = static_cast<std::size_t>(formed - sire);
    core::add_code_text(sire + summed[t], sire + plan.linebytes + summed[t], upto - summed[t],
                        genoline(t) + 20 + summed[t]);
    summed[t] = upto;
  }
};

// Gathers the tile's words of listed blocks c0..c0+nc-1 into the slot, row t's at t * kChunk,
// asking for the blocks a few ahead meanwhile.
void gather_chunk(const Tile& tile, std::size_t c0, std::size_t nc) {
  const GenomeWords& genome = *tile.plan.genome;
  const std::vector<std::uint32_t>& used = tile.plan.used;
  const std::size_t nused = used.size();
  const std::int64_t r0 = tile.r0();
  for (std::size_t c = 0; c < nc; ++c) {
    const std::size_t b = c0 + c;
    if (b + kAhead < nused) {
      const auto ahead = static_cast<std::int64_t>(used[b + kAhead]) + 1;
      for (std::size_t t = 0; t < tile.nt; t += 8) {
        __builtin_prefetch(genome.at(r0 + static_cast<std::int64_t>(t), ahead, 1));
        __builtin_prefetch(genome.at(r0 + static_cast<std::int64_t>(t), ahead, 2));
      }
    }
    // The tile's words of this block, side by side in the genome.
    const auto block = static_cast<std::int64_t>(used[b]) + 1;
    const std::int64_t* w1 = genome.at(r0, block, 1);
    const std::int64_t* w2 = genome.at(r0, block, 2);
    std::uint64_t* to1 = tile.slot.sire.data() + c;
    std::uint64_t* to2 = tile.slot.dam.data() + c;
    for (std::size_t t = 0; t < tile.nt; ++t) {
      to1[t * kChunk] = static_cast<std::uint64_t>(w1[t]);
      to2[t * kChunk] = static_cast<std::uint64_t>(w2[t]);
    }
  }
}

// Forms every row's sites of gathered chunk `chunk` (listed blocks c0..c0+nc-1): appended to the
// rows of bits, or as fields through the byte tables with the genotype summed behind them.
void form_chunk(Tile& tile, std::size_t chunk, std::size_t c0, std::size_t nc) {
  std::vector<std::uint64_t>& b1 = tile.slot.sire;
  std::vector<std::uint64_t>& b2 = tile.slot.dam;
  if (tile.plan.by_block) {
    const BlockSites* blocks = tile.plan.blocks.data();
    reverse_words(b1.data(), tile.nt * kChunk);
    reverse_words(b2.data(), tile.nt * kChunk);
    for (std::size_t t = 0; t < tile.nt; ++t) {
      append_by_block(blocks + c0, blocks + c0 + nc, b1.data() + t * kChunk, tile.a1[t]);
      append_by_block(blocks + c0, blocks + c0 + nc, b2.data() + t * kChunk, tile.a2[t]);
    }
    return;
  }
  // Each stores up to 16 bytes past its fields: within the row, or over the line end and the next
  // line's id, which are set once the tile's rows are whole.
  const Pieces& pieces = tile.plan.pieces;
  const Piece* first = pieces.pieces.data() + pieces.chunkstart[chunk];
  const Piece* last = pieces.pieces.data() + pieces.chunkstart[chunk + 1];
  for (std::size_t t = 0; t < tile.nt; ++t) {
    form_fields(first, last, b1.data() + t * kChunk, tile.q1[t]);
    form_fields(first, last, b2.data() + t * kChunk, tile.q2[t]);
    tile.add(t, tile.q1[t]);
  }
}

// Completes the tile's fields: from the rows of bits, or the last of the genotype's sums.
void complete_fields(Tile& tile) {
  for (std::size_t t = 0; t < tile.nt; ++t) {
    if (tile.plan.by_block) {
      finish(tile.a1[t]);
      finish(tile.a2[t]);
      const std::uint64_t* sire = tile.bitrow(t, 0);
      const std::uint64_t* dam = tile.bitrow(t, 1);
      core::put_allele_fields(sire, tile.plan.n, tile.line(t) + 20);
      core::put_allele_fields(dam, tile.plan.n, tile.line(t) + tile.plan.linebytes + 20);
      core::put_genotype_fields(sire, dam, tile.plan.n, tile.genoline(t) + 20);
    } else {
      tile.add(t, tile.q1[t]);
    }
  }
}

// Sets each of the tile's lines' id and line end, adds its genotype to the allele counts and, when
// the run keeps the rows and they were formed as text, packs its phase rows into their bits.
void close_lines(Tile& tile, std::string& id) {
  const RowPlan& plan = tile.plan;
  const std::size_t linebytes = plan.linebytes;
  for (std::size_t t = 0; t < tile.nt; ++t) {
    char* sire = tile.line(t);
    char* dam = sire + linebytes;
    char* geno = tile.genoline(t);
    id.clear();
    fmt::put_i(id, plan.startindiv + static_cast<std::int64_t>(tile.first + tile.t0 + t), 20);
    for (char* l : {sire, dam, geno}) {
      std::memcpy(l, id.data(), 20);
      l[linebytes - 1] = '\n';
    }
    if (plan.counting) {
      const char* fields = geno + 20;
      std::uint16_t* lane = tile.slot.lanes.data();
      for (std::size_t q = 0; q < plan.n; ++q) {
        std::uint16_t v;
        std::memcpy(&v, fields + 2 * q, 2);
        lane[q] = static_cast<std::uint16_t>(lane[q] + v - 0x3020);
      }
    }
    if (plan.keep && !plan.by_block) {
      const auto r = static_cast<std::int64_t>(tile.first + tile.t0 + t);
      core::pack_allele_fields(sire + 20, plan.n, plan.keep->row(r, 0));
      core::pack_allele_fields(dam + 20, plan.n, plan.keep->row(r, 1));
    }
  }
}

// Forms piece k's rows in `slot`.
void form_piece(const RowPlan& plan, std::size_t k, Slot& slot) {
  const std::size_t first = k * plan.perpiece;
  const std::size_t rows = std::min(plan.perpiece, plan.nindiv - first);
  slot.rows = rows;
  // 16 bytes of room past the last line: a row's fields are stored 16 bytes at a time.
  slot.phase.resize(2 * rows * plan.linebytes + 16);
  slot.genotype.resize(rows * plan.linebytes);
  if (plan.counting) slot.lanes.assign(plan.n, 0);
  slot.sire.resize(kTile * kChunk);
  slot.dam.resize(kTile * kChunk);
  if (plan.by_block && !plan.keep) slot.bits.resize(2 * kTile * core::allele_words(plan.n));
  const std::size_t nused = plan.used.size();
  std::string id;
  for (std::size_t t0 = 0; t0 < rows; t0 += kTile) {
    Tile tile(plan, slot, first, t0);
    for (std::size_t c0 = 0, chunk = 0; c0 < nused; c0 += kChunk, ++chunk) {
      const std::size_t nc = std::min(kChunk, nused - c0);
      gather_chunk(tile, c0, nc);
      form_chunk(tile, chunk, c0, nc);
    }
    complete_fields(tile);
    close_lines(tile, id);
  }
}

// The phase and genotype files being written, and the allele counts summed from the genotype rows
// written (QTN sets only).
struct SetOutput {
  TextOut phase;
  TextOut genotype;
  std::vector<std::int64_t> count;
};

// Writes a formed piece after those before it, and adds its allele counts.
void write_piece(const Slot& slot, std::size_t linebytes, SetOutput& out) {
  out.phase.lines(std::string_view(slot.phase.data(), 2 * slot.rows * linebytes),
                  static_cast<std::int64_t>(2 * slot.rows));
  out.genotype.lines(slot.genotype, static_cast<std::int64_t>(slot.rows));
  for (std::size_t q = 0; q < out.count.size(); ++q) out.count[q] += slot.lanes[q] >> 8;
}

// Forms the pieces one after another and writes each as it is formed.
void form_and_write_in_turn(const RowPlan& plan, SetOutput& out) {
  SlotLease lease(1);
  for (std::size_t k = 0; k < plan.npieces; ++k) {
    form_piece(plan, k, *lease.slots[0]);
    write_piece(*lease.slots[0], plan.linebytes, out);
  }
}

// Each thread forms a piece in a slot of its own and, when the pieces before it are written,
// writes it itself: the text goes to the file from the cache of the processor that formed it,
// where handing it to one writing thread made every byte cross between processors twice (the
// forming thread taking the lines back from the writer's cache, the writer fetching them from the
// former's). The writing stays in order, one piece at a time; once a piece fails, no later one is
// written.
class ThreadedPieces {
 public:
  ThreadedPieces(const RowPlan& plan, SetOutput& out, int threads)
      : plan_(plan), out_(out), threads_(threads), lease_(static_cast<std::size_t>(threads)) {}

  void run() {
    run_pieces(plan_.npieces, threads_, [this](std::size_t k) { piece(k); });
  }

 private:
  // This thread's slot, or none once a piece has failed.
  Slot* own_slot() {
    std::lock_guard lock(m_);
    if (stopped_) return nullptr;
    const auto mine =
        static_cast<std::size_t>(std::find(owners_.begin(), owners_.end(), std::this_thread::get_id()) - owners_.begin());
    if (mine == owners_.size()) owners_.push_back(std::this_thread::get_id());
    if (mine == lease_.slots.size()) lease_.slots.push_back(std::make_unique<Slot>());
    return lease_.slots[mine].get();
  }

  // Waits until piece k is next to be written; false once a piece has failed.
  bool wait_turn(std::size_t k) {
    std::unique_lock lock(m_);
    turn_.wait(lock, [&] { return stopped_ || written_ == k; });
    return !stopped_;
  }

  void piece(std::size_t k) {
    Slot* slot = own_slot();
    if (!slot) return;
    try {
      form_piece(plan_, k, *slot);
      if (!wait_turn(k)) return;
      write_piece(*slot, plan_.linebytes, out_);
    } catch (...) {
      {
        std::lock_guard lock(m_);
        stopped_ = true;
      }
      turn_.notify_all();
      throw;
    }
    {
      std::lock_guard lock(m_);
      ++written_;
    }
    turn_.notify_all();
  }

  const RowPlan& plan_;
  SetOutput& out_;
  int threads_;
  SlotLease lease_;
  std::mutex m_;
  std::condition_variable turn_;
  std::vector<std::thread::id> owners_;
  std::size_t written_ = 0;
  bool stopped_ = false;
};

// The allele-frequency file: per site, the share of alleles coded 1 among the 2 * nindiv gametes;
// the divisor is formed in single precision.
void write_frequency_file(const std::filesystem::path& path, const std::vector<std::int64_t>& sites,
                          const std::vector<std::int64_t>& count, std::int64_t nindiv) {
  const auto nf = static_cast<float>(nindiv);
  const auto divisor = static_cast<double>(nf + nf);
  TextOut freq(path, TextOut::Mode::Atomic);
  for (std::size_t q = 0; q < sites.size(); ++q)
    freq.i(static_cast<std::int64_t>(q) + 1, 20).i(sites[q], 20).f(static_cast<double>(count[q]) / divisor, 20, 10).nl();
  freq.close();
}

}  // namespace

void write_generation_files(const GenomeWords& tmpgenome, SiteSet set, std::int64_t chrom,
                          std::int64_t chip, std::int64_t currentgen, std::int64_t startindiv,
                          std::int64_t endindiv, std::int64_t nblock, std::int64_t nsnponarray, int threads,
                          chips::PhaseBits* keep, core::BitWay way) {
  const auto names = set_files(set, chip, currentgen);
  const auto sites =
      read_site_list(core::files::chromosome_file(chrom, names.information), nsnponarray, core::nlociperblock * nblock);
  const bool counting = !names.frequency.empty();
  const RowPlan plan = plan_rows(tmpgenome, sites, startindiv, endindiv, counting, keep, way);

  const std::filesystem::path phasefile = core::files::chromosome_file(chrom, names.phase);
  SetOutput out{TextOut(phasefile, TextOut::Mode::Atomic),
                TextOut(core::files::chromosome_file(chrom, names.genotype), TextOut::Mode::Atomic),
                std::vector<std::int64_t>(counting ? plan.n : 0, 0)};
  // Each piece's rows go into their own rows of the bits, so the pieces' threads share no word.
  if (keep) keep->shape(startindiv, endindiv, plan.n);
  threads = forming_threads(threads, plan.npieces);
  if (threads <= 1) {
    form_and_write_in_turn(plan, out);
  } else {
    ThreadedPieces(plan, out, threads).run();
  }
  out.phase.close();
  out.genotype.close();
  if (keep) keep->file = fsx::FileStamp::of(phasefile);

  if (counting)
    write_frequency_file(core::files::chromosome_file(chrom, names.frequency), sites, out.count,
                         endindiv - startindiv + 1);
}

void fill_chip_and_qtn_files(const core::Settings& g, const core::GenomeLayout& layout, const GenomeWords& tmpgenome, std::int64_t chrom,
                         std::int64_t currentgen, std::int64_t startindiv, std::int64_t endindiv, std::int64_t nblock,
                         int threads, chips::RecentPhase* recent, chips::ChipSpool* spool) {
  const auto write = [&](SiteSet set, std::int64_t chip, std::int64_t nsites) {
    write_generation_files(tmpgenome, set, chrom, chip, currentgen, startindiv, endindiv, nblock, nsites, threads);
  };
  for (std::int64_t h = 1; h <= g.nchip; ++h) {
    const bool kept = recent && h == g.tmpchip;
    if (!kept && !spool) {
      write(SiteSet::Chip, h, layout.nsnponthischipchrom(h, chrom));
      continue;
    }
    chips::PhaseBits rows = kept ? recent->reuse(chrom, currentgen) : spool->rows();
    write_generation_files(tmpgenome, SiteSet::Chip, chrom, h, currentgen, startindiv, endindiv, nblock,
                         layout.nsnponthischipchrom(h, chrom), threads, &rows);
    if (spool) spool->put(h, chrom, currentgen, rows);
    if (kept) {
      recent->keep(chrom, currentgen, std::move(rows));
    } else {
      spool->recycle(std::move(rows));
    }
  }
  write(SiteSet::Unrestricted, 0, layout.nqtnonthischrom(chrom));
  write(SiteSet::Restricted, 0, layout.nqtnonthischrom(chrom));
  if (g.recombselonoff) write(SiteSet::Recombination, 0, layout.nqtnrecombonthischrom(chrom));
}

chips::RecentPhase* chip_phase_keeper(const core::Settings& g, chips::RecentPhase& recent, std::int64_t gen) {
  // A cycle reading the chip with the QTN appended reads their phase files in step: it reads both.
  const bool read = g.ngensel > 0 && g.qtnonselectionchip != QtnOnSelectionChip::Appended;
  return read && gen >= g.ngen - 1 ? &recent : nullptr;
}

}  // namespace vx::chips
