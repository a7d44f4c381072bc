// Layout across window shapes: a camera composed for one shape, full-canvas shades on a wider
// screen, and one line of text fitted into a width.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/sdl/SdlFonts.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/TextFit.h"
#include "engine/ui/UIRect.h"

namespace eng {
namespace {

TEST(ComposedCameraTest, KeepsTheComposedWidthOnTallerScreensAndTheHeightOnWiderOnes) {
  Engine e(std::make_unique<NullBackend>(Vec2{720, 1280}));
  Object& camObj = e.CreateObject("camera");
  camObj.transform.localPosition = {0, 0, -10};
  auto& cam = camObj.AddComponent<Camera>();
  cam.fieldOfView = 50;
  cam.composedAspect = 720.0f / 1280.0f;
  // A point on the composed shape's right edge, and one on its top edge.
  const Vec2 composed{720, 1280};
  const Vec3 right = {10 * std::tan(25 * kDeg2Rad) * 720 / 1280, 0, 0};
  const Vec3 top = {0, 10 * std::tan(25 * kDeg2Rad), 0};
  EXPECT_NEAR(cam.WorldToScreen(right, composed).x, 720, 0.5f);
  EXPECT_NEAR(cam.WorldToScreen(top, composed).y, 0, 0.5f);
  struct Case {
    Vec2 screen;
    bool widthKept;  // else the height is
  };
  for (const Case& c : {Case{{450, 975}, true}, Case{{360, 800}, true}, Case{{1280, 720}, false}}) {
    SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y);
    if (c.widthKept) {
      EXPECT_NEAR(cam.WorldToScreen(right, c.screen).x, c.screen.x, 0.5f);
    } else {
      EXPECT_NEAR(cam.WorldToScreen(top, c.screen).y, 0, 0.5f);
    }
    // Picking goes through the same field: the ray through the projected point finds it again.
    const Vec3 s = cam.WorldToScreen({1, 2, 0}, c.screen);
    const Ray ray = cam.ScreenPointToRay({s.x, s.y}, c.screen);
    const float t = (0 - ray.origin.z) / ray.direction.z;
    EXPECT_NEAR(ray.origin.x + ray.direction.x * t, 1, 1e-3f);
    EXPECT_NEAR(ray.origin.y + ray.direction.y * t, 2, 1e-3f);
  }
}

TEST(CanvasCoverTest, AFullCanvasShadeCoversAndBlocksTheWholeWiderScreen) {
  Engine e(std::make_unique<NullBackend>(Vec2{1920, 720}));
  e.AddSystem<EventSystem>();
  Object& canvasObj = e.CreateObject("Canvas");
  auto& canvas = canvasObj.AddComponent<Canvas>();  // 1280 x 720, letterboxed from x = 320
  Object& shade = canvasObj.CreateChild("Shade");
  shade.AddComponent<UIRect>().SetStretch();
  shade.AddComponent<Image>(Color{0, 0, 0, 0.5f});
  Object& panel = shade.CreateChild("Panel");
  panel.AddComponent<UIRect>().SetFixed({0, 0}, {100, 100}, {50, 50});
  panel.AddComponent<Image>(Color::White());
  // A picture of the canvas's size is a picture, not a shade: it keeps the canvas's shape.
  Object& picture = canvasObj.CreateChild("Picture");
  picture.AddComponent<UIRect>().SetStretch();
  picture.AddComponent<Image>().sprite = std::make_shared<Texture>("p", 1, 1, std::vector<uint32_t>{0});
  picture.SetActive(false);

  std::vector<UIDrawItem> items;
  canvas.CollectGraphics(items, e.ScreenSize());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].rect, (Rect{-320, 0, 1920, 720})) << "the shade reaches both screen edges";
  EXPECT_EQ(items[1].rect, (Rect{0, 0, 100, 100})) << "its children keep the canvas layout";
  EXPECT_EQ(UIHit(e, {10, 360}), &shade) << "the side strip is blocked too";
  EXPECT_EQ(UIHit(e, {370, 50}), &panel);

  shade.SetActive(false);
  picture.SetActive(true);
  items.clear();
  canvas.CollectGraphics(items, e.ScreenSize());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].rect, (Rect{0, 0, 1280, 720}));
}

// Widths as a monospaced font would give them: half the size per character.
int Monospaced(std::string_view s, int px) {
  return int(InputField::CodePointCount(std::string(s))) * px / 2;
}

TEST(TextFitTest, ShrinksToTheFloorThenCutsWithAnEllipsis) {
  struct Case {
    std::string text;
    int maxWidth;
    int size;          // expected pixel size
    std::string line;  // expected text
  };
  const std::vector<Case> cases = {
      {"Player 1", 200, 28, "Player 1"},                         // fits as it is
      {"ABCDEFGHIJKLMN", 170, 24, "ABCDEFGHIJKLMN"},             // 14 * 12 = 168 at 24
      {"ABCDEFGHIJKLMNOPQRST", 170, 20, "ABCDEFGHIJKLMNOP\xE2\x80\xA6"},  // 17 * 10 at the floor
      {"ABCD EFGHIJKLMNOPQRST", 50, 20, "ABCD\xE2\x80\xA6"},     // no space before the ellipsis
      {"anything", 5, 20, "\xE2\x80\xA6"},                       // nothing fits: the ellipsis
      {"no limit", 0, 28, "no limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FittedLine f = FitLine(c.text, 28, 20, c.maxWidth, Monospaced);
    EXPECT_EQ(f.pixelSize, c.size);
    EXPECT_EQ(f.text, c.line);
    EXPECT_EQ(f.cut, f.text != c.text);
  }
  // A Devanagari line is cut between syllables only: never before a vowel sign and never after
  // a virama (which joins the next letter into a conjunct).
  const std::string hindi = "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF";  // क्षि
  for (int w = 10; w < 120; ++w) {
    const FittedLine f = FitLine(hindi + hindi + hindi, 20, 20, w, Monospaced);
    SCOPED_TRACE(f.text);
    const std::string kept = f.text.substr(0, f.text.size() - 3);
    EXPECT_EQ(kept.size() % hindi.size(), 0u);
  }
}

TEST(TextFitTest, TheLongestAllowedNamesFitTheirRoomInRealFonts) {
  SdlFonts fonts;
  if (!fonts.Ok()) GTEST_SKIP() << "no fonts";
  const auto width = [&fonts](std::string_view t, int px) { return fonts.LineWidth(t, px, true); };
  // Fifteen of the widest letters in each script, at a name's size on a phone and at full size.
  std::string latin(15, 'W'), deva;
  for (int i = 0; i < 15; ++i) deva += "\xE0\xA4\xAE";  // म
  for (const std::string& name : {latin, deva, std::string("Player 1")})
    for (int px : {28, 12}) {
      SCOPED_TRACE(name + " at " + std::to_string(px));
      const int room = 180 * px / 28;
      const FittedLine f = FitLine(name, px, px * 7 / 10, room, width);
      EXPECT_LE(fonts.LineWidth(f.text, f.pixelSize, true), room);
      if (name == "Player 1") {
        EXPECT_FALSE(f.cut);
      }
    }
}

}  // namespace
}  // namespace eng
