#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale::os {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no cut sequence. A NUL byte is the character U+0000 and passes.
bool is_valid_utf8(std::string_view bytes);

// Whether the bytes hold a NUL byte, where a reader of C strings (GLib's) cuts them short.
bool has_nul(std::string_view bytes);

// Valid UTF-8 without a NUL byte: text that GLib takes whole.
bool is_nul_free_utf8(std::string_view bytes);

// The text without its leading and trailing characters of the Unicode White_Space property.
// Expects valid UTF-8.
std::string_view trim_text(std::string_view utf8);

// The first n Unicode scalar values of valid UTF-8 text, or all of it when it is shorter.
std::string_view take_leading_chars(std::string_view utf8, std::size_t n);

// The text with "&", "<" and ">" written as entities, so that a reader of markup shows it as it is.
std::string escape_markup(std::string_view text);

}  // namespace corvale::os
