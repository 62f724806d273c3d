// The compiled-in configuration, the page file table and how the built-in origin serves it.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "build_settings.hpp"
#include "config/app_config.hpp"
#include "config/page_files.hpp"
#include "desktop/messaging.hpp"
#include "platform/app.hpp"
#include "platform/core/acl.hpp"
#include "platform/core/asset_protocol.hpp"
#include "platform/core/z85.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using config::page_file_table;

// Finds the script and stylesheet by their endings, so the tests need not know their full names.
// The first match wins, and an empty string means no key has that ending.
std::string key_ending(std::string_view ending) {
  for (const auto& file : page_file_table.files) {
    if (file.key.ends_with(ending)) return std::string(file.key);
  }
  return {};
}

// The key brings its own leading slash, so it is joined straight onto the dist directory. A file
// that cannot be opened yields an empty vector, not an error, and shows up as a mismatch in the
// caller's comparison.
std::vector<std::uint8_t> built_file(const std::string& key) {
  std::ifstream in(std::string(CORVALE_PAGE_DIST) + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the compiled-in table behind the reader interface, so that serve_app_asset can be tested on
// the real page files without a running application.
class PageReader : public platform::AssetReader {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    return config::read_page_file(page_file_table, key);
  }
};

TEST(PageFileTable, HoldsTheThreeBuiltFilesCompressed) {
  // Three entries, together with the three keys looked up below, leave no room for an unexpected
  // file in the table.
  ASSERT_EQ(page_file_table.files.size(), 3u);
  std::size_t packed = 0, plain = 0;
  for (const std::string& key :
       {std::string("/index.html"), key_ending(".js"), key_ending(".css")}) {
    ASSERT_FALSE(key.empty());
    const auto bytes = config::read_page_file(page_file_table, key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, built_file(key)) << key << " differs from the built file";
    plain += bytes->size();
  }
  for (const auto& file : page_file_table.files) packed += file.brotli.size();
  // The compressed files together must take less than a third of the plain size: 300000 plain
  // bytes need fewer than 100000 packed ones. Multiplying avoids the rounding of an integer
  // division.
  EXPECT_LT(packed * 3, plain) << "the table should hold the files compressed";
  // Lookup in the table is exact: letter case and the leading slash both count. The leniency
  // tested under AppAsset therefore comes from serve_app_asset, not from here.
  EXPECT_FALSE(config::read_page_file(page_file_table, "/INDEX.HTML"));
  EXPECT_FALSE(config::read_page_file(page_file_table, "index.html"));
}

TEST(PageFileTable, DocumentNamesItsScriptAndStylesheetByTheirKeys) {
  const auto doc = config::read_page_file(page_file_table, "/index.html");
  ASSERT_TRUE(doc);
  const std::string html(doc->begin(), doc->end());
  // The surrounding quotes are part of the search, so the attribute must equal the key exactly and
  // not merely contain it.
  EXPECT_NE(html.find("src=\"" + key_ending(".js") + "\""), std::string::npos);
  EXPECT_NE(html.find("href=\"" + key_ending(".css") + "\""), std::string::npos);
}

// A browser hashes the script text it receives after any decompression, so the hash has to be
// taken over the plain bytes and not the stored ones.
TEST(PageFileTable, ScriptHashIsTheSha256OfThePlainScript) {
  ASSERT_EQ(page_file_table.script_hashes.size(), 1u);
  const auto script = config::read_page_file(page_file_table, key_ending(".js"));
  ASSERT_TRUE(script);
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, script->data(), static_cast<gssize>(script->size()));
  guint8 digest[32];
  // Goes in as the size of the buffer and comes back as the number of digest bytes written.
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* base64 = g_base64_encode(digest, length);
  const std::string expected = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  EXPECT_EQ(page_file_table.script_hashes[0], expected);
  // 8 characters for 'sha256- with its opening quote, 44 for 32 bytes in base64 and 1 for the
  // closing quote make 53.
  EXPECT_EQ(expected.size(), 53u);
  EXPECT_TRUE(page_file_table.page_hashes.empty()) << "the document has no inline script or style";
}

// The bytes do not decode, and the reader must then report no file at all, not an empty or partly
// decoded one.
TEST(PageFileTable, DamagedStreamCountsAsMissing) {
  static constexpr std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
  static constexpr config::PageFile files[] = {{"/index.html", garbage}};
  const config::PageFileTable table{files, {}, {}};
  EXPECT_FALSE(config::read_page_file(table, "/index.html"));
}

TEST(AppAsset, MapsRequestsToPageFiles) {
  const PageReader files;
  const std::string script = key_ending(".js"), style = key_ending(".css");
  // Paths that match no file are answered with the document and status 200, not with an error. The
  // content type follows the file served, not the one asked for: the missing .png comes back as
  // text/html.
  struct Case {
    // A std::string, because one case carries a real NUL byte; a plain character pointer would end
    // there and the case would test the script's own address instead.
    std::string url;
    std::string key;
    std::string type;
  } cases[] = {
      {"corvale://localhost", "/index.html", "text/html"},
      {"corvale://localhost/", "/index.html", "text/html"},
      {"corvale://localhost/index.html?tab=1#top", "/index.html", "text/html"},
      {"corvale://localhost/index", "/index.html", "text/html"},
      {"corvale://localhost/%69ndex.html", "/index.html", "text/html"},
      {"corvale://localhost/INDEX.HTML", "/index.html", "text/html"},
      {"corvale://localhost/photos/album/7", "/index.html", "text/html"},
      {"corvale://localhost/assets/missing.png", "/index.html", "text/html"},
      {"corvale://localhost/%ff%fe", "/index.html", "text/html"},
      // A NUL in the path is one more byte of it, never its end.
      {"corvale://localhost" + script + "%00", "/index.html", "text/html"},
      {"corvale://localhost" + script + "%00y", "/index.html", "text/html"},
      {"corvale://localhost/index.html%00.js", "/index.html", "text/html"},
      {"corvale://localhost" + script + std::string("\0y", 2), "/index.html", "text/html"},
      {"corvale://localhost" + script, script, "text/javascript"},
      {"corvale://localhost" + script + "/", script, "text/javascript"},
      {"corvale://localhost" + script + "?v=2", script, "text/javascript"},
      {"corvale://localhost" + style, style, "text/css"},
  };
  for (const Case& c : cases) {
    const auto response = platform::serve_app_asset(files, c.url);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(response.content_type, c.type) << c.url;
    // Comparing with the file on disk also shows that the body is served decompressed.
    EXPECT_EQ(response.body, built_file(c.key)) << c.url;
  }
}

TEST(AppAsset, NothingFoundIsA500NamingTheAsset) {
  class Empty : public platform::AssetReader {
    // Finds nothing for any key, so even the fallback to the document fails, which is what leads
    // to the 500.
    std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return {}; }
  } empty;
  const auto response = platform::serve_app_asset(empty, "corvale://localhost/app/page?x");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  const std::string body(response.body.begin(), response.body.end());
  // Looks for the path without its leading slash and leaves the rest of the message free to
  // change.
  EXPECT_NE(body.find("app/page"), std::string::npos) << body;
}

TEST(CommandKey, IsZ85OfSixteenFreshBytes) {
  // The reference vector of the Z85 format.
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  // Each 4 bytes become 5 characters. 0x864FD26F is 2253378159; divided by 85^4, which is
  // 52200625, it gives 43, and position 43 in the alphabet below is H.
  EXPECT_EQ(platform::z85_encode(hello), "HelloWorld");
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    const std::string key = platform::draw_command_key();
    // 16 bytes are four groups of 4, and 4 times 5 characters is 20.
    EXPECT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
    keys.insert(key);
  }
  // The set drops repeats, so 8 entries remain only if all draws differ. A chance repeat among
  // 16-byte random keys is too rare to matter.
  EXPECT_EQ(keys.size(), 8u) << "every draw is fresh";
}

TEST(AppContext, HoldsTheCompiledInConfiguration) {
  const platform::AppContext context = config::build_app_context(page_file_table);
  // Refers into context, which has to outlive it.
  const auto& settings = context.settings;
  EXPECT_EQ(settings.identity.product_name, "Corvale");
  EXPECT_EQ(settings.identity.version, build::version);
  EXPECT_EQ(settings.identity.identifier, "com.corvale.desktop");
  ASSERT_EQ(settings.windows.size(), 1u);
  const platform::WindowSettings& main = settings.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Corvale");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 820);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  // Passes only when neither maximum is set, so the window has lower bounds on its size but no
  // upper ones.
  EXPECT_FALSE(main.max_width || main.max_height);
  EXPECT_TRUE(main.create_at_start && main.resizable && main.maximizable && main.minimizable &&
              main.closable && main.decorations && main.visible && main.focus);
  EXPECT_FALSE(main.maximized || main.fullscreen);
  EXPECT_FALSE(settings.bridge.content_security_policy);
  EXPECT_FALSE(settings.bridge.freeze_prototype);
  EXPECT_TRUE(settings.bridge.global_object);
  EXPECT_EQ(settings.build.dev_url.scheme, "http");
  EXPECT_EQ(settings.build.dev_url.port, 1420);
  EXPECT_EQ(settings.build.frontend_dist, "../dist");
  EXPECT_EQ(
      settings.packaging_icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  for (const std::string& icon : settings.packaging_icons) {
    // The icon paths are relative to the config directory of the source tree, so the test needs
    // that tree present where it runs.
    EXPECT_TRUE(fs::is_regular_file(fs::path(CORVALE_SOURCE_DIR) / "config" / icon)) << icon;
  }
  EXPECT_EQ(context.package.name, "Corvale");
  // The numbers are written out here, unlike the identity's version above, which is compared with
  // the build's own constant. A new package version means editing these lines.
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 1u);
  EXPECT_EQ(context.package.version.patch, 0u);
  EXPECT_TRUE(context.package.version.pre_release.empty() &&
              context.package.version.build_metadata.empty());
  EXPECT_EQ(context.package.authors, "Corvale");
  EXPECT_EQ(context.package.description,
            "Corvale desktop app: one sign-in, one window for Corvale's apps");
  EXPECT_EQ(context.package.code_package_name, "corvale-desktop");
  EXPECT_FALSE(context.app_icon || context.tray_icon_image);
  // The pointer is dereferenced on the next line, so the test must stop here if it is empty; the
  // same goes for page_files below.
  ASSERT_TRUE(context.access_tables);
  EXPECT_TRUE(context.access_tables->manifests.contains(platform::app_manifest_key));
  EXPECT_EQ(context.global_bridge_scripts.size(), 3u);
  ASSERT_TRUE(context.page_files);
  // The reader's key has a leading slash, although the window's page setting is plain index.html.
  EXPECT_TRUE(context.page_files->get("/index.html"));
}

TEST(AppContext, DefaultWindowIconIs32x32RgbaWithTransparentCorners) {
  const platform::AppContext context = config::build_app_context(page_file_table);
  ASSERT_TRUE(context.default_window_icon);
  const platform::RgbaImage& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels of 4 bytes make 4096. A shorter buffer ends the test before the indexing below
  // can run past it.
  ASSERT_EQ(icon.pixels.size(), 4096u);
  // The corners are pixels 0, 31, 992 and 1023, counted row by row. Alpha is the fourth byte of a
  // pixel, so the last corner reads byte 1023 * 4 + 3 = 4095, the final one.
  for (std::size_t corner : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) {
    EXPECT_EQ(icon.pixels[corner * 4 + 3], 0) << "corner pixel " << corner;
  }
  // Row 16, column 16 is pixel 528, whose alpha is byte 2115; 255 is fully opaque.
  EXPECT_EQ(icon.pixels[(16 * 32 + 16) * 4 + 3], 255) << "the centre is drawn";
}

TEST(SharedStates, SecondRegistrationOfATypeEndsTheProcess) {
  // In this style the child starts the test program afresh instead of going on from a bare fork,
  // which matters once the process may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so its end does not take the other tests with it. The
  // expected message ties the death to the repeated type; a crash for another reason would not
  // match.
  EXPECT_DEATH(
      {
        platform::AppBuilder builder = platform::new_app_builder();
        builder.register_shared_state<Unread>();
        builder.register_shared_state<Unread>();
      },
      "state for type 'corvale::Unread' is already being managed");
}

}  // namespace
}  // namespace corvale
