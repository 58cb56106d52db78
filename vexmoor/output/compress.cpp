#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/inorder.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"

namespace vx::output {

namespace fs = std::filesystem;

namespace {

// The input is deflated in pieces of a fixed size, each primed with the 32 KiB before it and each
// but the last ending on a byte boundary (a sync flush), so that the pieces deflated on several
// threads follow one another as one deflate stream of one gzip member. The pieces do not depend on
// the thread count: the compressed bytes are the same on one core and on many.
constexpr std::size_t kPiece = std::size_t{256} << 10;
constexpr std::size_t kWindow = std::size_t{32} << 10;

struct Piece {
  std::string out;
  uLong crc = 0;
  bool ok = false;
};

// Deflates `n` bytes at `data` (the `primed` bytes before them, at most 32 KiB, as the dictionary)
// as raw deflate data at the gzip program's default level.
void deflate_piece(const char* data, std::size_t n, std::size_t primed, bool last, Piece& piece) {
  piece.ok = false;
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  bool ok = primed == 0 || deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(data - primed),
                                                 static_cast<uInt>(primed)) == Z_OK;
  // Room for the worst case and the flush marker, so that one call does the piece.
  piece.out.resize(deflateBound(&z, static_cast<uLong>(n)) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(n);
  z.next_out = reinterpret_cast<Bytef*>(piece.out.data());
  z.avail_out = static_cast<uInt>(piece.out.size());
  if (ok) {
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
  }
  piece.out.resize(piece.out.size() - z.avail_out);
  deflateEnd(&z);
  piece.crc = crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
  piece.ok = ok;
}

void put_le32(std::string& s, uLong v) {
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

// One file to compress: its size when the work began, its pieces and, once they are written, the
// compressed copy beside its target.
struct Target {
  fs::path from, to;
  std::size_t size = 0, npieces = 1;
  std::optional<TextOut> out;
  uLong crc = 0;
  std::string error;
};

// Reads piece `p` of `t` (with the window before it) and deflates it; never throws: a failure is
// left in `piece` for the writer.
void read_and_deflate(const Target& t, std::size_t p, Piece& piece, std::string& error) {
  thread_local std::vector<char> buf(kWindow + kPiece);
  error.clear();
  piece.ok = false;
  const std::size_t primed = p == 0 ? 0 : kWindow;
  const std::size_t length = std::min(kPiece, t.size - p * kPiece);
  const std::size_t from = p * kPiece - primed;
  const int in = open_input(t.from, error);
  if (in < 0) return;
  std::size_t got = 0;
  while (got < primed + length) {
    const ssize_t k = ::pread(in, buf.data() + got, primed + length - got, static_cast<off_t>(from + got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      error = "cannot read " + t.from.string() + ": " + std::strerror(errno);
      break;
    }
    if (k == 0) {
      error = "cannot read " + t.from.string() + ": it became shorter while it was compressed";
      break;
    }
    got += static_cast<std::size_t>(k);
  }
  ::close(in);
  if (!error.empty()) return;
  deflate_piece(buf.data() + primed, length, primed, p + 1 == t.npieces, piece);
  if (!piece.ok) error = "compression of " + t.from.string() + " failed";
}

// Compressed bytes go out in the order of the pieces: a file's first piece opens its compressed
// copy (beside the target, renamed over it when whole), its last one ends the copy and removes the
// original.
void write_piece(Target& t, std::size_t p, const Piece& piece, const std::string& error) {
  if (t.error.empty() && !error.empty()) t.error = error;
  try {
    if (t.error.empty() && p == 0) {
      t.out.emplace(t.to, TextOut::Mode::Atomic);
      // The header the zlib library writes for the default level: no name, no time, Unix.
      t.out->a(std::string_view("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
      t.crc = crc32(0L, Z_NULL, 0);
    }
    if (t.error.empty()) {
      t.out->a(piece.out).flush();
      t.crc = crc32_combine(t.crc, piece.crc, static_cast<z_off_t>(std::min(kPiece, t.size - p * kPiece)));
    }
    if (t.error.empty() && p + 1 == t.npieces) {
      std::string trailer;
      put_le32(trailer, t.crc);
      put_le32(trailer, static_cast<uLong>(t.size));  // the length modulo 2^32
      t.out->a(trailer).close();
      // An original of an earlier run (a table a continued run carries on) stays until the run
      // ends well: should it fail or be killed, the earlier run's table comes back from it. One
      // this run made goes now.
      if (!RunLedger::remove_when_settled(t.from)) {
        std::error_code ec;
        fs::remove(t.from, ec);
        if (ec) t.error = "cannot remove " + t.from.string() + " after compressing it: " + ec.message();
      }
    }
  } catch (const Stop& s) {
    t.error = error_text(s);
  }
  // A copy not finished is discarded with its writer.
  if (!t.error.empty() || p + 1 == t.npieces) t.out.reset();
}

}  // namespace

std::vector<std::string> gzip_replace_all(const std::vector<fs::path>& files, int threads) {
  std::vector<Target> targets(files.size());
  // Piece g of the whole list is piece g - first[f] of file f = owner[g].
  std::vector<std::size_t> owner, first;
  for (std::size_t f = 0; f < files.size(); ++f) {
    Target& t = targets[f];
    t.from = files[f];
    t.to = files[f];
    t.to += ".gz";
    struct stat st {};
    if (::stat(t.from.c_str(), &st) != 0)
      t.error = "cannot open " + t.from.string() + ": " + std::strerror(errno);
    else
      t.size = static_cast<std::size_t>(st.st_size);
    t.npieces = std::max<std::size_t>(1, (t.size + kPiece - 1) / kPiece);
    first.push_back(owner.size());
    owner.insert(owner.end(), t.npieces, f);
  }
  // Pieces of every file, the next file's begun while the last of one finish, all in one stream of
  // work; the pieces, and so the bytes, follow from the files' sizes alone. A piece waits to start
  // while the one `ahead` places before it is not yet written, which bounds what is held (at most
  // 128 pieces of 256 KiB, 16 per thread, unless there are more threads than that) without the
  // threads ever waiting for one another in between. The piece the writer waits for never waits.
  const auto nthreads = static_cast<std::size_t>(std::max(1, threads));
  const std::size_t ahead = std::max(nthreads, std::min<std::size_t>(16 * nthreads, 128));
  std::vector<Piece> pieces(ahead);
  std::vector<std::string> errors(ahead);
  std::mutex m;
  std::condition_variable moved;
  std::size_t written = 0;
  bool given_up = false;  // the writer failed beyond a file's own error: no piece is to wait for it
  run_in_order(
      owner.size(), threads,
      [&](std::size_t g) {
        {
          std::unique_lock lock(m);
          moved.wait(lock, [&] { return given_up || g < written + ahead; });
          if (given_up) return;
        }
        const std::size_t f = owner[g];
        // Files that could not be looked at have nothing to read.
        if (targets[f].size == 0 && !targets[f].error.empty()) return;
        read_and_deflate(targets[f], g - first[f], pieces[g % ahead], errors[g % ahead]);
      },
      [&](std::size_t g) {
        const std::size_t f = owner[g];
        try {
          write_piece(targets[f], g - first[f], pieces[g % ahead], errors[g % ahead]);
        } catch (...) {
          {
            std::lock_guard lock(m);
            given_up = true;
          }
          moved.notify_all();
          throw;
        }
        std::string().swap(pieces[g % ahead].out);
        {
          std::lock_guard lock(m);
          written = g + 1;
        }
        moved.notify_all();
      });
  std::vector<std::string> out;
  for (auto& t : targets) out.push_back(std::move(t.error));
  return out;
}

std::string gzip_replace(const fs::path& file, int threads) {
  return gzip_replace_all({file}, threads).front();
}

void zip_sequence_output_files(const core::Settings& g, core::GenomeLayout& layout, const core::Population& pop,
                               std::int64_t firsttmpgen, std::int64_t lasttmpgen) {
  const Held heldcounts = founders::hold_chromosome_counts(g, pop.nindivp, layout);
  founders::read_segsites_data_from_all_chrom(g, pop.nindivp, layout);

  // The files there are, in the order they have always been compressed in; they are compressed
  // side by side, and a failure is reported for its file, the run going on.
  std::vector<fs::path> files;
  std::error_code ec;
  auto take = [&](const fs::path& file) {
    if (fs::is_regular_file(file, ec)) files.push_back(file);
  };
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    for (std::int64_t gen = firsttmpgen; gen <= lasttmpgen; ++gen) {
      take(core::files::sequence_genotype_file(c, gen));
      take(core::files::sequence_phase_file(c, gen));
    }
  }

  if (lasttmpgen == g.ngen + g.ngensel) {
    const fs::path data = core::files::simulateddata;
    take(data / kSequencePhase);
    take(data / kSequenceGenotype);
    take(data / kSequenceMap);
    // Every file of the chip folder, in name order; compressed copies stay as they are, and so do
    // the temporaries beside the tables (the rows a continued run has put aside until it ends).
    std::vector<fs::path> chips;
    for (fs::directory_iterator it(data / kChipFolder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() != ".gz" && !fsx::is_temporary(it->path()))
        chips.push_back(it->path());
    }
    std::sort(chips.begin(), chips.end());
    files.insert(files.end(), chips.begin(), chips.end());
  }

  for (const std::string& error : gzip_replace_all(files)) {
    if (error.empty()) continue;
    say("failure : Vexmoor : ZipSequenceOutputFiles");
    std::cerr << "WARNING: " << error << '\n';
  }
}

}  // namespace vx::output
