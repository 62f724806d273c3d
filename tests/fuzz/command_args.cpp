// A page's arguments as the bridge reads them: the bytes as one JSON text, then every argument
// the commands read in each kind; and the same bytes as a raw byte payload.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/json.hpp"
#include "read_arguments.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto args = corvale::platform::parse_json_text(text)) {
    corvale::fuzz::read_arguments(std::move(*args), "desktop_notify");
  }
  corvale::fuzz::read_arguments(std::vector<std::uint8_t>(data, data + size), "desktop_notify");
  return 0;
}
