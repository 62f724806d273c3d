#include "platform/core/glob_pattern.hpp"

#include <utility>

#include "os/text.hpp"

namespace corvale::platform {

GlobPattern::GlobPattern(std::string text) : text_(std::move(text)) {
  if (!os::is_nul_free_utf8(text_)) return;  // matches nothing
  spec_.reset(g_pattern_spec_new(text_.c_str()), g_pattern_spec_free);
  // Labels and most URL parts are plain text, or plain text followed by "*": those match without
  // a copy of the subject. Anything else goes to GLib's matcher.
  const std::size_t wild = text_.find_first_of("*?");
  if (wild == std::string::npos) {
    kind_ = Kind::literal;
  } else if (text_.find_first_not_of('*', wild) == std::string::npos) {
    kind_ = Kind::prefix;
    prefix_size_ = wild;
  }
}

bool GlobPattern::matches(std::string_view text) const {
  if (!spec_ || !os::is_nul_free_utf8(text)) return false;
  switch (kind_) {
    case Kind::literal:
      return text == text_;
    case Kind::prefix:
      return text.starts_with(std::string_view(text_).substr(0, prefix_size_));
    case Kind::glob:
      break;
  }
  const std::string subject(text);
  return g_pattern_spec_match_string(spec_.get(), subject.c_str());
}

GlobPattern compile_label_pattern(std::string_view pattern) {
  return GlobPattern(std::string(pattern));
}

}  // namespace corvale::platform
