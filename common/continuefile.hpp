// Continuing a whole-run file in a later generation window.
//
// Files that grow run after run (the pedigree, the chip and sequence rows, the tables of true
// values) keep, byte for byte, the records that an earlier run wrote for the generations before the
// window; the file is cut just after them and the window's records are appended. Finding that place
// and cutting the file there is done here, in one way, for every such file: records are counted as
// `LineReader` reads lines (a carriage return before an end of line belongs to its line; a last
// line without its end of line still counts, but a kept part must end with one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/textout.hpp"

namespace vx {

// The byte offset just after the first `header_lines` lines of `file` and the `rows` lines after
// them, counted line by line. A missing file, one that ends inside its header, or one that holds
// fewer rows is an error naming the file; a short file's error also says how many rows it holds
// and how many `what` (e.g. "the rows of generations 1..4") take.
std::uintmax_t offset_after_records(const std::filesystem::path& file, std::int64_t header_lines, std::int64_t rows,
                                    std::string_view what);

// Opens `file` for the records of the window. With `keep` empty nothing is kept: the file is
// started anew in the `fresh` mode (Replace, or Atomic where no half-written file may ever be
// seen). Otherwise the file is cut after its first `*keep` bytes (an offset from the function
// above, or from the simulator's reckoning of rows of one width) and continued there. A kept part
// that ends without its end of line is an error naming the file and line: it ends inside a record
// that was cut short.
// A continued file shared with another folder through a hard link is copied to one of its own
// before it is cut, and a symbolic link is refused: no other folder's file changes. A name that is
// no regular file (a FIFO, a folder) is an error saying what it is.
// A continued file that is not closed (a failure stopped the writing) is cut back to the kept
// bytes: it never holds some of the window's records.
TextOut continue_file(const std::filesystem::path& file, std::optional<std::uintmax_t> keep,
                      TextOut::Mode fresh = TextOut::Mode::Replace);

}  // namespace vx
