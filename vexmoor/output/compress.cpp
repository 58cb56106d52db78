#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/inorder.hpp"
#include "common/stop.hpp"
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

// Deflates `from` into `to` as one gzip member at the default level of the gzip program, the
// pieces on up to `threads` threads.
std::string deflate_file(const fs::path& from, const fs::path& to, int threads) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "cannot open " + from.string() + ": " + std::strerror(errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const std::string error = "cannot create " + to.string() + ": " + std::strerror(errno);
    ::close(in);
    return error;
  }
  std::string error;
  try {
    // The header the zlib library writes for the default level: no name, no time, Unix.
    const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    write_all(out, header, sizeof header, to);
    const std::size_t batch = static_cast<std::size_t>(std::max(1, threads)) * 4;
    // The pieces follow from the file's size alone, whatever the batch.
    struct stat st {};
    if (::fstat(in, &st) != 0) fail("cannot read " + from.string() + ": " + std::strerror(errno));
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t npieces = std::max<std::size_t>(1, (size + kPiece - 1) / kPiece);
    // The window of the batch before, then the batch's pieces.
    std::vector<char> buf(kWindow + batch * kPiece);
    std::vector<Piece> pieces(batch);
    std::size_t primed = 0;  // bytes of the window in front of the batch
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t first = 0; first < npieces; first += batch) {
      const std::size_t n = std::min(batch, npieces - first);
      const std::size_t want = std::min(size - first * kPiece, n * kPiece);
      std::size_t got = 0;
      while (got < want) {
        const std::size_t k = read_some(in, buf.data() + kWindow + got, want - got, from);
        if (k == 0) fail("cannot read " + from.string() + ": it became shorter while it was compressed");
        got += k;
      }
      const char* base = buf.data() + kWindow;
      auto length = [&](std::size_t k) { return std::min(kPiece, got - std::min(got, k * kPiece)); };
      run_in_order(
          n, threads,
          [&](std::size_t k) {
            deflate_piece(base + k * kPiece, length(k), k == 0 ? primed : kWindow, first + k + 1 == npieces, pieces[k]);
          },
          [&](std::size_t k) {
            if (!pieces[k].ok) fail("compression of " + from.string() + " failed");
            write_all(out, pieces[k].out.data(), pieces[k].out.size(), to);
            crc = crc32_combine(crc, pieces[k].crc, static_cast<z_off_t>(length(k)));
          });
      if (got >= kWindow) {
        std::memmove(buf.data(), base + got - kWindow, kWindow);
        primed = kWindow;
      }
    }
    const uLong total = static_cast<uLong>(size);
    if (error.empty()) {
      std::string trailer;
      put_le32(trailer, crc);
      put_le32(trailer, total);  // the length modulo 2^32
      write_all(out, trailer.data(), trailer.size(), to);
    }
  } catch (const Stop& s) {
    error = s.text();
    while (!error.empty() && error.back() == '\n') error.pop_back();
    if (error.starts_with("ERROR: ")) error.erase(0, 7);
  }
  ::close(in);
  if (::close(out) != 0 && error.empty()) error = "cannot write " + to.string() + ": " + std::strerror(errno);
  return error;
}

// Compresses one file that the run wrote, when it is there; a failure is reported and the run
// goes on.
void zip_one(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  const std::string error = gzip_replace(file);
  if (error.empty()) return;
  say("failure : Vexmoor : ZipSequenceOutputFiles");
  std::cerr << "WARNING: " << error << '\n';
}

}  // namespace

std::string gzip_replace(const fs::path& file, int threads) {
  fs::path target = file;
  target += ".gz";
  const fs::path partial = fsx::temporary_for(target);
  std::string error = deflate_file(file, partial, threads);
  std::error_code ec;
  if (error.empty()) {
    fs::rename(partial, target, ec);
    if (ec) error = "cannot rename " + partial.string() + " to " + target.string() + ": " + ec.message();
  }
  if (!error.empty()) {
    fs::remove(partial, ec);
    return error;
  }
  fs::remove(file, ec);
  if (ec) return "cannot remove " + file.string() + " after compressing it: " + ec.message();
  return {};
}

void zipsequenceoutputfiles(core::Run& run, std::int64_t firsttmpgen, std::int64_t lasttmpgen) {
  auto& g = run.global;
  const Held heldcounts = founders::holdchromosomecounts(g);
  founders::readsegsitesdatafromallchrom(g);

  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    for (std::int64_t gen = firsttmpgen; gen <= lasttmpgen; ++gen) {
      zip_one(core::files::sequencegenotypefile(c, gen));
      zip_one(core::files::sequencephasefile(c, gen));
    }
  }

  if (lasttmpgen == g.ngen + g.ngensel) {
    const fs::path data = core::files::simulateddata;
    zip_one(data / kSequencePhase);
    zip_one(data / kSequenceGenotype);
    zip_one(data / kSequenceMap);
    // Every file of the chip folder, in name order; compressed copies stay as they are.
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(data / kChipFolder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() != ".gz") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) zip_one(f);
  }
}

}  // namespace vx::output
