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

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"

namespace vx::output {

namespace fs = std::filesystem;

namespace {

// Deflates `from` into `to` as one gzip member at the default level of the gzip program.
std::string deflate_file(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return "cannot open " + from.string() + ": " + std::strerror(errno);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot create " + to.string() + ": " + std::strerror(errno);

  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "cannot start the compression of " + from.string();
  constexpr std::size_t chunk = 1 << 20;
  std::vector<char> inbuf(chunk), outbuf(chunk);
  std::string error;
  int flush = Z_NO_FLUSH;
  while (error.empty() && flush != Z_FINISH) {
    in.read(inbuf.data(), static_cast<std::streamsize>(chunk));
    if (in.bad()) {
      error = "cannot read " + from.string();
      break;
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(inbuf.data());
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = reinterpret_cast<Bytef*>(outbuf.data());
      z.avail_out = static_cast<uInt>(chunk);
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        error = "compression of " + from.string() + " failed";
        break;
      }
      out.write(outbuf.data(), static_cast<std::streamsize>(chunk - z.avail_out));
      if (!out) {
        error = "cannot write " + to.string();
        break;
      }
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  if (error.empty()) {
    out.close();
    if (!out) error = "cannot write " + to.string();
  }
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

std::string gzip_replace(const fs::path& file) {
  fs::path target = file;
  target += ".gz";
  const fs::path partial = fsx::temporary_for(target);
  std::string error = deflate_file(file, partial);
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
