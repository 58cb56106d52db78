// Word and line helpers used by every reader of the simulator.
//
// Settings and selector words are compared through `parse_string_windows`: the text up to its first
// blank, with the ASCII capitals lowered, so case never matters and anything after the first blank
// is ignored. A tab or a carriage return does not end the word. Texts are compared as if the
// shorter were padded with blanks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::core {

// `str` cut or blank-padded to 512 characters, capitals A-Z lowered.
std::string tlc(std::string_view str);
// The lower-cased characters of `str` before its first blank (empty when it starts with a blank).
std::string parse_string_windows(std::string_view str);
// Equality of two texts with trailing blanks ignored.
bool text_equal(std::string_view a, std::string_view b);
// Shorthand: does the word of `setting` equal the lower-case `literal`?
bool word_is(std::string_view setting, std::string_view literal);
// Number of lines of a text file that hold at least one character other than blank, tab and
// carriage return (a quoted value spanning lines counts once).
std::int64_t count_lines(const std::filesystem::path& filename);

}  // namespace vx::core
