#include "platform/core/json.hpp"

namespace corvale::platform {
namespace {

// Builds the value like the library's own DOM parser, but refuses nesting beyond the limit
// while parsing, before a deep text can cost memory or stack.
class DepthLimitedSax : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit DepthLimitedSax(Json& result) : Base(result, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

 private:
  bool enter() { return ++depth_ <= max_json_depth; }
  int depth_ = 0;
};

}  // namespace

std::optional<Json> parse_json_text(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the text and skips a leading byte
  // order mark; neither is whitespace, and no JSON text may hold a raw NUL.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  Json result;
  DepthLimitedSax sax(result);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || sax.is_errored()) return std::nullopt;
  return result;
}

}  // namespace corvale::platform
