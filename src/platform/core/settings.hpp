#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::platform {

struct AccessTables;

// A decoded image, 4 bytes a pixel in the order red, green, blue, alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

struct WindowSettings {
  std::string label;
  std::string title;
  std::string page;  // a file of the built-in origin
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool create_at_start = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool maximized = false, fullscreen = false;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct BridgeSettings {
  std::optional<std::string> content_security_policy;  // none: no header, nothing rewritten
  bool freeze_prototype = false;
  bool global_object = true;  // the page interface in every page
};

struct Url {
  std::string scheme, host;
  std::optional<std::uint16_t> port;
  std::string path;
};

struct BuildSettings {
  Url dev_url;
  std::string frontend_dist;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string code_package_name;
};

// Test builds only: one certificate trusted for the given hosts.
struct TestTlsTrust {
  std::string certificate_file;
  std::vector<std::string> hosts;  // may carry a port
};

struct Settings {
  Identity identity;
  std::optional<TestTlsTrust> test_tls;
  std::vector<WindowSettings> windows;
  BridgeSettings bridge;
  BuildSettings build;
  std::vector<std::string> packaging_icons;
};

// The built-in page's files, asked for by key ("/index.html").
class AssetReader {
 public:
  virtual ~AssetReader() = default;
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
};

// Everything the application is built from; owned by the platform once the app runs.
struct AppContext {
  Settings settings;
  std::unique_ptr<const AssetReader> page_files;
  std::optional<RgbaImage> default_window_icon;
  std::optional<RgbaImage> app_icon;
  std::optional<RgbaImage> tray_icon_image;
  PackageIdentity package;
  std::shared_ptr<const AccessTables> access_tables;
  std::vector<std::string_view> global_bridge_scripts;
};

}  // namespace corvale::platform
