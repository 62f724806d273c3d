/*
 * Checks, trims, cuts and escapes UTF-8 text held as raw bytes. Validation is strict and stands
 * apart from the rest: trimming and cutting find character boundaries by continuation bytes alone,
 * so callers validate first. Both return views into the caller's bytes, which must outlive them,
 * whereas escaping builds a new string.
 */
#include "os/text.hpp"

namespace corvale::os {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence that a lead byte starts; 0 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms; leads above F4 would pass
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes the character of valid UTF-8 that starts at the front of the bytes.
char32_t decode_front(std::string_view bytes, std::size_t length) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (length == 1) return lead;
  // The shift leaves just the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E3
  // 80 80 gives 3, then 0xC0, then 0x3000.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the first character, never running past the end of the bytes.
std::size_t first_char_length(std::string_view bytes) {
  std::size_t length = 1;
  while (length < bytes.size() && is_continuation(static_cast<unsigned char>(bytes[length]))) {
    ++length;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = sequence_length(lead);
    // Subtracting from the size keeps the reads below in bounds: a three-byte lead with two bytes
    // left is refused here.
    if (length == 0 || bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!is_continuation(static_cast<unsigned char>(bytes[i + k]))) return false;
    }
    if (length > 1) {
      // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      // E0 9F BF would decode to U+07FF, which fits in two bytes; likewise ED A0 80 would be the
      // surrogate U+D800.
      if (lead == 0xE0 && second < 0xA0) return false;
      if (lead == 0xED && second > 0x9F) return false;
      if (lead == 0xF0 && second < 0x90) return false;
      if (lead == 0xF4 && second > 0x8F) return false;
    }
    i += length;
  }
  return true;
}

bool has_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

bool is_nul_free_utf8(std::string_view bytes) { return !has_nul(bytes) && is_valid_utf8(bytes); }

std::string_view trim_text(std::string_view utf8) {
  while (!utf8.empty()) {
    const std::size_t length = first_char_length(utf8);
    if (!is_white_space(decode_front(utf8, length))) break;
    utf8.remove_prefix(length);
  }
  while (!utf8.empty()) {
    // Backs up from the last byte to its character's lead byte. For "a" followed by E3 80 80 it
    // goes from index 3 to 1, and all three bytes are dropped together.
    std::size_t start = utf8.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(utf8[start]))) --start;
    if (!is_white_space(decode_front(utf8.substr(start), utf8.size() - start))) break;
    utf8.remove_suffix(utf8.size() - start);
  }
  return utf8;
}

std::string_view take_leading_chars(std::string_view utf8, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < n && end < utf8.size(); ++taken) {
    // Advances by whole characters, so the cut never splits one: two characters of "éab" end at
    // byte 3.
    end += first_char_length(utf8.substr(end));
  }
  return utf8.substr(0, end);
}

std::string escape_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // Each input character is handled once, so the "&" of an entity just written is not escaped
    // again. Quotes pass unchanged.
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace corvale::os
