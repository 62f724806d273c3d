/*
 * Checks the rectangle a module's view takes inside the window, and the start URL each module id
 * maps to, with plain function calls and no running application.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.hpp"
#include "lib/modules.hpp"

namespace corvale {
namespace {

TEST(ModuleGeometry, CoversTheWindowFromLeftToTheRightEdge) {
  // The inner size is in physical pixels and is divided by the scale, while left is already
  // logical. In the first case 1600 / 2 = 800 and 800 - 220 = 580 wide, with 900 / 2 = 450 high.
  const struct {
    const char* name;
    platform::PhysicalSize inner;
    double scale, left;
    double x, width, height;
  } cases[] = {
      {"scale 2 halves the physical size", {1600, 900}, 2.0, 220, 220, 580, 450},
      {"scale 1 keeps it", {1280, 820}, 1.0, 220, 220, 1060, 820},
      {"left past the right edge gives width 0", {1600, 900}, 2.0, 900, 900, 0, 450},
      {"left exactly at the right edge", {800, 600}, 1.0, 800, 800, 0, 600},
      {"a negative left is used unchanged", {800, 600}, 1.0, -50, -50, 850, 600},
      {"sizes are not rounded", {1001, 601}, 2.0, 220, 220, 280.5, 300.5},
      {"an empty window", {0, 0}, 1.0, 220, 220, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleArea area = module_geometry(c.inner, c.scale, c.left);
    EXPECT_EQ(area.position.x, c.x);
    EXPECT_EQ(area.position.y, 0.0);
    EXPECT_EQ(area.size.width, c.width);
    EXPECT_EQ(area.size.height, c.height);
  }
}

TEST(ModuleUrl, MapsTheThreeIdsToTheRootOfTheirHostOverHttps) {
  EXPECT_EQ(module_url("photos"), "https://" + std::string(build::photos_host) + "/");
  EXPECT_EQ(module_url("viewer"), "https://" + std::string(build::viewer_host) + "/");
  EXPECT_EQ(module_url("messaging"), "https://" + std::string(build::messaging_host) + "/");
}

TEST(ModuleUrl, KnowsNoOtherId) {
  // Ids match exactly: a change of case, a trailing space, a shortened id or the view's label in
  // place of the id all give no URL.
  for (const char* id : {"Photos", "", "module-photos", "messaging ", "photo", "main"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(module_url(id), std::nullopt);
  }
}

}  // namespace
}  // namespace corvale
