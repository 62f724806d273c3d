#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

namespace corvale::platform {

// A compiled glob ("*" and "?" as wildcards), matched case-sensitively against whole texts; a
// pattern or text that is not UTF-8 or holds a NUL matches nothing, since GLib's globs abort on
// other bytes and read only up to a NUL.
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
