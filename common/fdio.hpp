// Raw reads and writes on a file descriptor, retried when a signal interrupts them; a failure is
// an error naming the file. The buffered readers and writers of common/ are built on these.
#pragma once

#include <cstddef>
#include <filesystem>

namespace vx {

// Writes all n bytes.
void write_all(int fd, const void* data, std::size_t n, const std::filesystem::path& path);
// Reads up to n bytes; returns how many were read, 0 at the end of the file.
std::size_t read_some(int fd, void* data, std::size_t n, const std::filesystem::path& path);

// Closes a file written to `path`, directly (`temp` empty) or aside under `temp`, which then
// replaces `path`: a file is only ever seen under its name whole. A failure removes the temporary
// and is an error naming the file.
void close_written(int fd, const std::filesystem::path& path, const std::filesystem::path& temp);

}  // namespace vx
