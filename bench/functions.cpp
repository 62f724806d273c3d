// Function benchmarks of the shell's hot paths: the access check, the built-in origin's request
// mapping, the agent answer's parsing and the free-name search of downloads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "build_settings.hpp"
#include "config/app_config.hpp"
#include "config/page_files.hpp"
#include "lib/downloads.hpp"
#include "platform/core/acl.hpp"
#include "platform/core/asset_protocol.hpp"
#include "platform/core/download_names.hpp"
#include "platform/core/json.hpp"

namespace {

using namespace corvale;

// Built on the first call and shared from then on. BM_AccessCheck fetches its tables before the
// timed loop, so building them does not count as checking.
const platform::AppContext& context() {
  static const platform::AppContext built = config::build_app_context(config::page_file_table);
  return built;
}

// Command and third argument are fixed; the two captures differ in label and address. The access
// tables grant desktop_set_unread to the messaging view alone, so one capture times a match and
// the other a refusal.
void BM_AccessCheck(benchmark::State& state, const char* label, std::string url) {
  const platform::AccessTables& tables = *context().access_tables;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        platform::check_command_access(tables, "desktop_set_unread", label, "main", url));
  }
}
BENCHMARK_CAPTURE(BM_AccessCheck, admitted, "module-messaging",
                  "https://" + std::string(build::messaging_host) + "/inbox");
BENCHMARK_CAPTURE(BM_AccessCheck, refused, "module-photos",
                  "https://" + std::string(build::photos_host) + "/");

// The request mapping of one page file, its decompression included.
void BM_ServePageFile(benchmark::State& state, std::string key) {
  const std::string url = std::string(platform::builtin_origin) + key;
  std::size_t bytes = 0;
  for (auto _ : state) {
    platform::AssetResponse response = platform::serve_app_asset(*context().page_files, url);
    // Each iteration serves the same address, so the size of the last body stands for all of them
    // when the throughput is worked out below.
    bytes = response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The agent's answer as the HTTP client takes it apart: the body after the headers, parsed.
std::string agent_answer(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
}

void BM_ParseAgentAnswer(benchmark::State& state, std::string answer) {
  for (auto _ : state) {
    const std::string_view text(answer);
    // agent_answer writes the blank line, so the search always succeeds: its headers take 47
    // characters, find returns 47 and the body starts at 51. The search is part of the measured
    // time.
    const auto body = text.find("\r\n\r\n");
    benchmark::DoNotOptimize(platform::parse_json_text(text.substr(body + 4)));
  }
  // Counts the whole answer, headers included, since the search runs over them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK_CAPTURE(BM_ParseAgentAnswer, typical,
                  agent_answer(R"({"total":48213,"photos":45102,"videos":3111,"albums":87,)"
                               R"("connected":true,"email":"ana@example.org","name":"Ana"})"));

// About 1 MiB: an object holding an array of item records.
std::string large_agent_body() {
  std::string body = "{\"total\":100000,\"items\":[";
  // The length is tested before each record, so the text passes 1 MiB by less than one record and
  // its ending. That takes about 13,000 records; the total of 100000 is only a value to parse, not
  // their count.
  for (int i = 0; body.size() < (1u << 20); ++i) {
    // No comma before the first record, or the text would not be JSON.
    if (i > 0) body += ',';
    body += R"({"id":)" + std::to_string(i) + R"(,"name":"IMG_)" + std::to_string(i) +
            R"(.jpg","size":)" + std::to_string(1000000 + i) +
            R"(,"taken":"2024-05-01T10:00:00Z"})";
  }
  return body + "]}";
}
BENCHMARK_CAPTURE(BM_ParseAgentAnswer, one_mebibyte, agent_answer(large_agent_body()));

// A Downloads folder where the name and its 998 numbered forms are taken.
void BM_FreeNameSearch(benchmark::State& state) {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char folder_template[] = "/tmp/corvale-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(folder_template);
  std::ofstream(folder / "photo.jpg").put('x');
  // Together with photo.jpg this leaves photo (999).jpg as the first free numbered name. Filling
  // the folder and removing it stay outside the timed loop.
  for (int n = 1; n <= 998; ++n) {
    std::ofstream(folder / ("photo (" + std::to_string(n) + ").jpg")).put('x');
  }
  for (auto _ : state) {
    // Nothing creates the path found, so each iteration searches the same folder state.
    benchmark::DoNotOptimize(platform::unique_download_path(folder, "photo.jpg"));
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FreeNameSearch);

}  // namespace

int main(int argc, char** argv) {
  // One benchmark per page file, registered at run time from the table; this must come before
  // RunSpecifiedBenchmarks, which picks from what is registered.
  for (const config::PageFile& file : config::page_file_table.files) {
    benchmark::RegisterBenchmark(("BM_ServePageFile/" + std::string(file.key)).c_str(),
                                 BM_ServePageFile, std::string(file.key));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
