#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

namespace corvale::platform {

// A text with a NUL byte would be cut short where GLib reads it, so it parses and matches as
// nothing.
bool has_nul(std::string_view text);

// GLib's globs take only UTF-8 on both sides (it aborts on other bytes); anything else, or a
// text that GLib would cut short, matches nothing.
bool is_glob_text(std::string_view text);

// A compiled glob ("*" and "?" as wildcards), matched case-sensitively against whole texts; a
// pattern or text that is not UTF-8 or holds a NUL matches nothing.
// Copies share one compiled pattern, which is never changed after compiling.
class GlobPattern {
 public:
  explicit GlobPattern(std::string text);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  enum class Kind { literal, prefix, glob };

  std::string text_;
  std::shared_ptr<GPatternSpec> spec_;
  Kind kind_ = Kind::glob;
  std::size_t prefix_size_ = 0;  // for Kind::prefix: the text before the trailing "*"
};

// Compiled once per grant, for the web-view or window label it names.
GlobPattern compile_label_pattern(std::string_view pattern);

}  // namespace corvale::platform
