#include "common/filehash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"

namespace vx {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t K1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t K2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t K3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t K4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t K5 = 0x27D4EB2F165667C5ULL;

std::uint64_t word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Odd multipliers and a rotation: for a given v, a different w always gives a different result.
std::uint64_t round(std::uint64_t v, std::uint64_t w) { return std::rotl(v + w * K2, 31) * K1; }

}  // namespace

void FileHash::stripe(const unsigned char* p) {
  lane_[0] = round(lane_[0], word(p));
  lane_[1] = round(lane_[1], word(p + 8));
  lane_[2] = round(lane_[2], word(p + 16));
  lane_[3] = round(lane_[3], word(p + 24));
}

void FileHash::add(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += n;
  if (nheld_ > 0) {
    const std::size_t k = std::min<std::size_t>(n, 32 - nheld_);
    std::memcpy(held_.data() + nheld_, p, k);
    nheld_ += static_cast<std::uint32_t>(k);
    p += k;
    n -= k;
    if (nheld_ < 32) return;
    stripe(held_.data());
    nheld_ = 0;
  }
  // The lanes in locals: the bytes read may alias the members, which would keep the compiler from
  // holding the lanes in registers across the stripes.
  std::uint64_t v0 = lane_[0], v1 = lane_[1], v2 = lane_[2], v3 = lane_[3];
  for (; n >= 32; p += 32, n -= 32) {
    v0 = round(v0, word(p));
    v1 = round(v1, word(p + 8));
    v2 = round(v2, word(p + 16));
    v3 = round(v3, word(p + 24));
  }
  lane_ = {v0, v1, v2, v3};
  std::memcpy(held_.data(), p, n);
  nheld_ = static_cast<std::uint32_t>(n);
}

std::uint64_t FileHash::value() const {
  std::uint64_t h = total_ * K3;
  for (const std::uint64_t v : lane_) h = (h ^ round(0, v)) * K1 + K4;
  std::uint32_t k = 0;
  for (; k + 8 <= nheld_; k += 8) h = std::rotl(h ^ round(0, word(held_.data() + k)), 27) * K1 + K4;
  for (; k < nheld_; ++k) h = std::rotl(h ^ (held_[k] * K5), 11) * K1;
  h ^= h >> 33;
  h *= K2;
  h ^= h >> 29;
  h *= K3;
  h ^= h >> 32;
  return h;
}

std::string hash_text(std::uint64_t hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int k = 15; k >= 0; --k, hash >>= 4) out[static_cast<std::size_t>(k)] = kDigits[hash & 15];
  return out;
}

FileHash hash_file(const fs::path& file, std::uint64_t bytes) {
  const int fd = open_input(file);
  const FdCloser closer(fd);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::unique_ptr<char[]> buf(new char[kPiece]);
  FileHash hash;
  while (hash.bytes() < bytes) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes - hash.bytes()));
    const std::size_t k = read_some(fd, buf.get(), want, file);
    if (k == 0) break;
    hash.add(buf.get(), k);
  }
  if (bytes != UINT64_MAX && hash.bytes() < bytes)
    fail("cannot read " + file.string() + ": it holds " + std::to_string(hash.bytes()) + " bytes, fewer than the " +
         std::to_string(bytes) + " expected");
  known_files::note(fd, file, hash);
  return hash;
}

namespace known_files {

namespace {

struct Stamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = -1, seconds = 0, nanoseconds = 0;
};

Stamp stamp_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

using Key = std::pair<std::uint64_t, std::uint64_t>;  // device and inode

struct Known {
  Stamp stamp;
  fs::path path;  // absolute, in normal form
  FileHash hash;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return std::hash<std::uint64_t>()(k.first * 0x9E3779B97F4A7C15ULL ^ k.second);
  }
};

// The files noted, and the path each was last noted at. Each path leads to one entry: a file
// noted at a path that led to another file (the one a rename replaced) takes that one's place, so
// that the table holds no more than the paths noted. The paths are kept in order, so that those
// under a folder lie together.
struct Table {
  std::unordered_map<Key, Known, KeyHash> files;
  std::map<fs::path, Key> paths;

  // Forgets the file at `key` if it was last noted at `path`.
  void drop(const Key& key, const fs::path& path) {
    const auto it = files.find(key);
    if (it != files.end() && it->second.path == path) files.erase(it);
  }
};

std::mutex known_mutex;
Table& known() {
  static Table table;
  return table;
}

void keep(const struct stat& st, const fs::path& path, const FileHash& hash) {
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != hash.bytes()) return;
  const Stamp s = stamp_of(st);
  const Key key{s.device, s.inode};
  fs::path at = fsx::normal_path(path);
  const std::lock_guard lock(known_mutex);
  Table& t = known();
  // The path led to another file, or the file was noted at another path: neither holds any longer.
  if (const auto before = t.paths.find(at); before != t.paths.end() && before->second != key) t.drop(before->second, at);
  if (const auto before = t.files.find(key); before != t.files.end() && before->second.path != at) {
    const auto p = t.paths.find(before->second.path);
    if (p != t.paths.end() && p->second == key) t.paths.erase(p);
  }
  t.paths[at] = key;
  t.files[key] = {s, std::move(at), hash};
}

}  // namespace

void note(int fd, const fs::path& path, const FileHash& hash) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) keep(st, path, hash);
}

std::optional<FileHash> of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const Stamp s = stamp_of(st);
  const std::lock_guard lock(known_mutex);
  const auto it = known().files.find({s.device, s.inode});
  if (it == known().files.end()) return std::nullopt;
  const Stamp& k = it->second.stamp;
  if (k.size != s.size || k.seconds != s.seconds || k.nanoseconds != s.nanoseconds) return std::nullopt;
  return it->second.hash;
}

FileHash hash(const fs::path& path) {
  if (const auto known = of(path)) return *known;
  return hash_file(path);
}

FileHash of_first(const fs::path& path, std::uint64_t bytes) {
  if (const auto hash = of(path); hash && hash->bytes() == bytes) return *hash;
  return hash_file(path, bytes);
}

void forget_under(const fs::path& folder) {
  const fs::path dir = fsx::normal_path(folder);
  const std::lock_guard lock(known_mutex);
  Table& t = known();
  // The paths under the folder follow it in the order of paths (compared part by part).
  auto it = t.paths.lower_bound(dir);
  while (it != t.paths.end() && fsx::is_within(it->first, dir)) {
    t.drop(it->second, it->first);
    it = t.paths.erase(it);
  }
}

}  // namespace known_files

}  // namespace vx
