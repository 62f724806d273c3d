// Raw bytes as the photo agent's answer, read as agent_get reads what its socket gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/agent_http.hpp"
#include "os/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const auto answer = corvale::parse_agent_answer(raw);
  // A value comes only from UTF-8 text with a head that ends in an empty line.
  if (answer && (!corvale::os::is_valid_utf8(raw) || raw.find("\r\n\r\n") == raw.npos)) {
    std::abort();
  }
  return 0;
}
