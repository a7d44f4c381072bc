// The SDL backend drawing into an offscreen surface: what ends up in the screenshot, what the
// window's events do to Input, and the CPU projection underneath.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/sdl/MeshProjector.h"
#include "engine/sdl/SdlBackend.h"
#include "engine/sdl/SdlFonts.h"
#include "engine/sdl/SdlTextCache.h"
#include "engine/sdl/SdlUiPainter.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

// Reads back as 32, 40, 48, dark enough that the bright test colours stand clear of it.
const Color kBackground = Color::Rgb(0x202830);

// Channels from 0 to 255, held as int so that differences may go negative before abs.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A decoded screenshot.
struct Picture {
  int w = 0, h = 0, bytesPerPixel = 0;
  std::vector<Rgb> px;
  // Row by row, top row first, with no bounds check: x must lie in 0 to w - 1 and y in 0 to h - 1.
  Rgb At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  Rgb At(Vec2 p) const { return At(int(p.x), int(p.y)); }
};

// Compares channel by channel after scaling c from 0..1 to 0..255 with rounding: 0.5 becomes 128.
// One channel beyond the tolerance is enough for false.
bool Near(Rgb a, Color c, int tolerance = 12) {
  auto b = [](float v) { return int(v * 255.0f + 0.5f); };
  return std::abs(a.r - b(c.r)) <= tolerance && std::abs(a.g - b(c.g)) <= tolerance &&
         std::abs(a.b - b(c.b)) <= tolerance;
}

std::string Describe(Rgb p) {
  return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp needs a writable string ending in six X and replaces them in place, so tmpl must be
    // a local, non-const string.
    std::string tmpl = (fs::temp_directory_path() / "sdl-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a whole engine over an SDL backend with no visible window. A test calls Start first, fills
// the scene with the Add helpers, and then compares pixels of Frame or Shot with the background or
// a plain colour; before Start the engine, backend and camera pointers are null.
class SdlBackendTest : public ::testing::Test {
 protected:
  // The final 0 keeps a driver already set in the environment, which is why a test that depends on
  // dummy checks the variable itself.
  static void SetUpTestSuite() { ::setenv("SDL_VIDEODRIVER", "dummy", 0); }

  void Start(int w = 320, int h = 240, bool skipUnchanged = false) {
    SdlOptions o;
    o.width = w;
    o.height = h;
    o.hidden = true;
    o.skipUnchangedFrames = skipUnchanged;
    auto b = SdlBackend::Create(o);
    ASSERT_NE(b, nullptr);
    // The raw pointer has to be taken before the move hands ownership to the engine; from then on
    // b is empty.
    backend = b.get();
    engine = std::make_unique<Engine>(std::move(b));
    Object& camObj = engine->CreateObject("Camera");
    // Five units in front of the origin looking along +Z, so an object at the origin lands in the
    // middle of the picture.
    camObj.transform.localPosition = {0, 0, -5};
    camera = &camObj.AddComponent<Camera>();
    camera->background = kBackground;
    engine->SetMainCamera(camera);
  }

  // Each call makes its own material, so a test can edit one mesh without touching another. Unlit
  // by default, so a visible pixel carries the plain material colour.
  MeshRenderer& AddMesh(std::shared_ptr<const Mesh> mesh, Color c, Vec3 pos, bool unlit = true,
                        Object* parent = nullptr) {
    Object& o = parent ? parent->CreateChild("Mesh") : engine->CreateObject("Mesh");
    o.transform.localPosition = pos;
    auto mat = Material::Make("m", c);
    mat->unlit = unlit;
    return o.AddComponent<MeshRenderer>(std::move(mesh), mat);
  }

  Canvas& AddCanvas(Vec2 reference, int sortOrder = 0) {
    Object& o = engine->CreateObject("Canvas");
    Canvas& c = o.AddComponent<Canvas>();
    c.referenceSize = reference;
    c.sortOrder = sortOrder;
    return c;
  }

  // A UI object under `parent` whose rect covers `r` (canvas units, parent at the canvas).
  Object& AddUi(Object& parent, const Rect& r) {
    Object& o = parent.CreateChild("UI");
    UIRect& ur = o.AddComponent<UIRect>();
    // With pivot and anchor both at the upper left corner, r.Min() is simply the offset from
    // there.
    ur.pivot = {0, 0};
    ur.SetFixed({0, 0}, r.Size(), r.Min());
    return o;
  }

  // Goes through the saved PNG rather than the backend's memory, so the pixels checked are those a
  // user of the file would see. If loading fails, the picture comes back empty with w and h at 0.
  Picture Shot() {
    const fs::path file = dir.path() / "shot.png";
    Picture pic;
    EXPECT_TRUE(backend->SaveScreenshot(file));
    SDL_Surface* s = IMG_Load(file.string().c_str());
    EXPECT_NE(s, nullptr) << IMG_GetError();
    if (!s) return pic;
    pic.w = s->w;
    pic.h = s->h;
    pic.bytesPerPixel = s->format->BytesPerPixel;
    // A loaded file may order its channels differently; in RGB24 the three bytes are red, green
    // and blue.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    pic.px.resize(size_t(pic.w) * size_t(pic.h));
    for (int y = 0; y < pic.h; ++y)
      for (int x = 0; x < pic.w; ++x) {
        // Rows may be padded, so the step from row to row is pitch and not w * 3.
        const Uint8* p = static_cast<const Uint8*>(rgb->pixels) + y * rgb->pitch + x * 3;
        pic.px[size_t(y) * size_t(pic.w) + size_t(x)] = {p[0], p[1], p[2]};
      }
    SDL_FreeSurface(rgb);
    return pic;
  }

  Picture Frame() {
    engine->Step(1.0f / 60.0f);
    return Shot();
  }

  // Pixels in `r` (screen) that differ clearly from the background.
  static int Inked(const Picture& pic, const Rect& r) {
    // The right and lower edges are excluded. With a tolerance of 40 a pixel counts once any
    // channel is off by more than that, so faint antialiased edges do not.
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.h); ++y)
      for (int x = int(r.x); x < int(r.x + r.w); ++x)
        if (!Near(pic.At(x, y), kBackground, 40)) ++n;
    return n;
  }

  Vec2 Project(Vec3 world) const {
    // Uses the camera's own projection at the backend's size, so tests find a world point without
    // fixed pixel numbers; the depth in s.z is dropped.
    const Vec3 s = camera->WorldToScreen(world, backend->ScreenSize());
    return {s.x, s.y};
  }

  TempDir dir;
  std::unique_ptr<Engine> engine;
  // Owned by engine, like the camera below through its object; neither may be used once engine is
  // gone.
  SdlBackend* backend = nullptr;
  Camera* camera = nullptr;
};

// ----------------------------------------------------------------- the whole picture

TEST_F(SdlBackendTest, SceneAndUiEndUpInTheScreenshot) {
  Start(1280, 720);
  EXPECT_TRUE(backend->IsOffscreen());
  EXPECT_EQ(backend->ScreenSize(), (Vec2{1280, 720}));
  AddMesh(Mesh::Cube(), Color::Rgb(0xff0000), {0, 0, 0});
  Canvas& canvas = AddCanvas({1280, 720});
  AddUi(canvas.object(), {0, 0, 120, 80}).AddComponent<Image>(Color::Rgb(0x0000ff));
  Object& label = AddUi(canvas.object(), {900, 560, 360, 140});
  label.AddComponent<Text>("नमस्ते", 64);

  Picture pic = Frame();
  ASSERT_EQ(pic.w, 1280);
  ASSERT_EQ(pic.h, 720);
  EXPECT_EQ(pic.bytesPerPixel, 3);
  const Vec2 centre = Project({0, 0, 0});
  EXPECT_TRUE(Near(pic.At(centre), Color::Rgb(0xff0000))) << Describe(pic.At(centre));
  EXPECT_TRUE(Near(pic.At(2, 2), Color::Rgb(0x0000ff))) << Describe(pic.At(2, 2));
  EXPECT_TRUE(Near(pic.At(1000, 20), kBackground)) << Describe(pic.At(1000, 20));
  EXPECT_GT(Inked(pic, {900, 560, 360, 140}), 500);

  const SdlFrameStats& st = backend->LastFrameStats();
  EXPECT_EQ(st.triangles, 2u);  // a cube seen face on shows one face
  EXPECT_EQ(st.trianglesCulled, 10u);
  EXPECT_EQ(st.uiElements, 2u);
  EXPECT_GE(st.drawCalls, 1u);
  EXPECT_GT(st.milliseconds, 0.0);
}

TEST_F(SdlBackendTest, ScreenshotNeedsAFrameAndAWritableFolder) {
  Start();
  // No frame has been drawn yet, so there is nothing to save.
  EXPECT_FALSE(backend->SaveScreenshot(dir.path() / "early.png"));
  engine->Step(0.016f);
  EXPECT_FALSE(backend->SaveScreenshot(dir.path() / "missing" / "shot.png"));
  // Replacing an existing file leaves only the new picture, no temporary files.
  const fs::path file = dir.path() / "shot.png";
  ASSERT_TRUE(backend->SaveScreenshot(file));
  ASSERT_TRUE(backend->SaveScreenshot(file));
  size_t files = 0;
  for (auto& entry : fs::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "shot.png");
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(SdlBackendTest, DummyDriverDrawsOffscreenAndMissingVideoFailsCleanly) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver || std::string(driver) != "dummy") GTEST_SKIP() << "needs the dummy video driver";
  {
    SdlOptions o;
    o.width = 200;
    o.height = 100;
    auto b = SdlBackend::Create(o);  // a window is asked for, but none can show
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsOffscreen());
    EXPECT_EQ(b->RendererName(), "software");
    EXPECT_EQ(b->ScreenSize(), (Vec2{200, 100}));
  }
  std::vector<std::string> lines;
  log::SetCapture(&lines);
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  auto none = SdlBackend::Create({});
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  // lines is a local, so the capture must be lifted before it goes out of scope; the driver is put
  // back first for the tests that follow.
  log::SetCapture(nullptr);
  EXPECT_EQ(none, nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("SDL video cannot start"), std::string::npos) << lines.back();
}

// ----------------------------------------------------------------- 3D

// Every primitive, seen from outside, keeps its front faces: a winding fault would cull them.
TEST_F(SdlBackendTest, EveryPrimitiveShowsItsFrontFaces) {
  struct Case {
    const char* name;
    std::shared_ptr<const Mesh> mesh;
    Vec3 cameraAngles;
  };
  const Case cases[] = {{"cube", Mesh::Cube(), {0, 0, 0}},
                        {"sphere", Mesh::Sphere(), {0, 0, 0}},
                        {"cylinder side", Mesh::Cylinder(), {0, 0, 0}},
                        {"cylinder top", Mesh::Cylinder(), {90, 0, 0}},
                        {"cone", Mesh::Cone(), {0, 0, 0}},
                        {"quad from above", Mesh::Quad(), {90, 0, 0}}};
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object& camObj = camera->object();
    camObj.transform.localEulerAngles = c.cameraAngles;
    // Looking down from 5 above, or along +Z from 5 in front.
    camObj.transform.localPosition = c.cameraAngles.x == 90 ? Vec3{0, 5, 0} : Vec3{0, 0, -5};
    MeshRenderer& r = AddMesh(c.mesh, Color::Rgb(0x00ff00), {0, 0, 0});
    Picture pic = Frame();
    const Vec2 centre = Project({0, 0, 0});
    EXPECT_TRUE(Near(pic.At(centre), Color::Rgb(0x00ff00))) << Describe(pic.At(centre));
    // Removed so that it cannot stand in front of, or show around, the next primitive.
    engine->DestroyImmediate(r.object());
  }
}

TEST_F(SdlBackendTest, HiddenAndInactiveRenderersAreNotDrawn) {
  const std::vector<std::pair<const char*, std::function<void(MeshRenderer&)>>> cases = {
      {"visible off", [](MeshRenderer& r) { r.visible = false; }},
      {"disabled", [](MeshRenderer& r) { r.SetEnabled(false); }},
      {"object inactive", [](MeshRenderer& r) { r.object().SetActive(false); }},
      {"parent inactive", [](MeshRenderer& r) { r.object().Parent()->SetActive(false); }},
      {"no material", [](MeshRenderer& r) { r.materials.clear(); }},
      {"no mesh", [](MeshRenderer& r) { r.mesh = nullptr; }},
  };
  Start();
  for (auto& [name, hide] : cases) {
    SCOPED_TRACE(name);
    Object& parent = engine->CreateObject("Parent");
    MeshRenderer& r = AddMesh(Mesh::Cube(), Color::Rgb(0xff0000), {0, 0, 0}, true, &parent);
    hide(r);
    Picture pic = Frame();
    EXPECT_TRUE(Near(pic.At(Project({0, 0, 0})), kBackground));
    // Zero triangles, not merely an unchanged pixel: a hidden renderer must hand nothing to the
    // painter.
    EXPECT_EQ(backend->LastFrameStats().triangles, 0u);
    engine->DestroyImmediate(parent);
  }
}

TEST_F(SdlBackendTest, ObjectsKeptAcrossScenesAreDrawn) {
  Start();
  MeshRenderer& r = AddMesh(Mesh::Cube(), Color::Rgb(0xff0000), {0, 0, 0});
  engine->DontDestroyOnLoad(r.object());
  Picture pic = Frame();
  EXPECT_TRUE(Near(pic.At(Project({0, 0, 0})), Color::Rgb(0xff0000)));
}

TEST_F(SdlBackendTest, NearerSurfacesCoverFartherOnes) {
  Start();
  // Added near first, so only the depth order can put it on top.
  AddMesh(Mesh::Cube(), Color::Rgb(0x00ff00), {0, 0, -1});
  // Seen from z = -5, the point probed on this cube lies at 0.9 / 5.5 = 0.164 across while the
  // near cube ends at 0.5 / 3.5 = 0.143, so it shows beside it. In the middle of the picture the
  // two overlap.
  AddMesh(Mesh::Cube(), Color::Rgb(0xff0000), {0.5f, 0, 1});
  Picture pic = Frame();
  EXPECT_TRUE(Near(pic.At(Project({0, 0, -1.5f})), Color::Rgb(0x00ff00)));
  // Off to the side the far cube still shows.
  EXPECT_TRUE(Near(pic.At(Project({0.9f, 0, 0.5f})), Color::Rgb(0xff0000)));
}

TEST_F(SdlBackendTest, ASurfaceRunningUnderTheCameraKeepsItsPartInFront) {
  Start();
  // A big floor passing under the camera: some of it lies behind the camera.
  camera->object().transform.localEulerAngles = {30, 0, 0};
  camera->object().transform.localPosition = {0, 2, 0};
  Object& floor = AddMesh(Mesh::Quad(), Color::Rgb(0x00ff00), {0, 0, 0}).object();
  floor.transform.localScale = {40, 1, 40};
  // Dividing by the negative depth of a point behind the camera would mirror it to the far side of
  // the picture, so geometry there must be dropped or cut before projection.
  Picture pic = Frame();
  const SdlFrameStats& st = backend->LastFrameStats();
  EXPECT_GT(st.triangles, 0u);
  EXPECT_GT(st.trianglesCulled, 0u);  // the pieces reaching behind the near plane
  EXPECT_TRUE(Near(pic.At(160, 230), Color::Rgb(0x00ff00))) << Describe(pic.At(160, 230));
  // Nothing flung into the sky by a corner behind the camera.
  EXPECT_TRUE(Near(pic.At(160, 5), kBackground)) << Describe(pic.At(160, 5));
}

TEST_F(SdlBackendTest, SmallObjectsStandingOnALargeSurfaceStayVisible) {
  Start();
  camera->object().transform.localPosition = {0, 3, -6};
  camera->object().transform.localEulerAngles = {25, 0, 0};
  Object& floor = AddMesh(Mesh::Quad(), Color::Rgb(0x808080), {0, -0.5f, 0}).object();
  floor.transform.localScale = {8, 1, 6};
  AddMesh(Mesh::Cube(), Color::Rgb(0xff0000), {2, 0, 0});
  Picture pic = Frame();
  // One floor triangle's centre lies nearer than the cube: painted whole, it would cover it.
  const Vec2 front = Project({2, -0.2f, -0.5f});
  // Cutting the floor into smaller pieces, each with its own depth, lets the part beneath the cube
  // be painted before it.
  EXPECT_TRUE(Near(pic.At(front), Color::Rgb(0xff0000))) << Describe(pic.At(front));
}

TEST_F(SdlBackendTest, LightShadesLitMaterialsOnly) {
  Start();
  const Color white = Color::White();
  AddMesh(Mesh::Cube(), white, {-1, 0, 0}, /*unlit=*/false);
  AddMesh(Mesh::Cube(), white, {1, 0, 0}, /*unlit=*/true);
  Picture pic = Frame();
  const float front = MeshProjector::Shade({0, 0, -1});
  // Guards the comparison below: 0.95 * 255 is about 242, 13 away from the unlit 255, so with a
  // tolerance of 3 lit and unlit cannot be confused.
  ASSERT_LT(front, 0.95f);
  EXPECT_TRUE(Near(pic.At(Project({-1, 0, -0.5f})), {front, front, front, 1}, 3))
      << Describe(pic.At(Project({-1, 0, -0.5f})));
  EXPECT_TRUE(Near(pic.At(Project({1, 0, -0.5f})), white, 3));
  // The light comes from above: a top face is brighter than a front face.
  EXPECT_GT(MeshProjector::Shade({0, 1, 0}), front);
  // A face turned straight down gets nothing from the light, which leaves just the ambient share.
  EXPECT_EQ(MeshProjector::Shade({0, -1, 0}), MeshProjector::kAmbient);
}

TEST_F(SdlBackendTest, TexturesAreDrawnAndFollowPixelEdits) {
  Start();
  MeshRenderer& r = AddMesh(Mesh::Cube(), Color::White(), {0, 0, 0});
  auto tex = Texture::Solid("t", Color::Rgb(0x00ff00));
  r.materials.front()->texture = tex;
  EXPECT_TRUE(Near(Frame().At(Project({0, 0, 0})), Color::Rgb(0x00ff00)));
  // Edited after a frame has already drawn the texture, so anything the backend derived from the
  // old pixels must be renewed.
  for (uint32_t& p : tex->mutablePixels()) p = 0xffff0000;  // blue in 0xAABBGGRR
  EXPECT_TRUE(Near(Frame().At(Project({0, 0, 0})), Color::Rgb(0x0000ff)));
  // The material colour tints the texture.
  r.materials.front()->color = Color::Rgb(0x808080);
  // Tinting multiplies by channel: blue 255 * 128 / 255 gives 128, which is 0x80, while red and
  // green stay 0.
  EXPECT_TRUE(Near(Frame().At(Project({0, 0, 0})), Color::Rgb(0x000080), 4));
}

TEST_F(SdlBackendTest, AFrameThatShowsNothingNewIsNotDrawnAgain) {
  Start(320, 240, true);
  MeshRenderer& cube = AddMesh(Mesh::Cube(), Color::White(), {0, 0, 0});
  auto tex = Texture::Solid("t", Color::Rgb(0x00ff00));
  cube.materials.front()->texture = tex;
  Canvas& canvas = AddCanvas({320, 240});
  Image& box = AddUi(canvas.object(), {0, 0, 60, 40}).AddComponent<Image>(Color::Rgb(0x0000ff));
  Text& label = AddUi(canvas.object(), {0, 160, 320, 80}).AddComponent<Text>("Ludo", 40);
  auto step = [&] {
    engine->Step(1.0f / 60.0f);
    return backend->LastFrameStats().drawn;
  };
  // The first frame has no predecessor to match, so it is painted; the two after it change
  // nothing, which leaves FramesDrawn at 1.
  EXPECT_TRUE(step());
  EXPECT_FALSE(step());
  EXPECT_FALSE(step());
  EXPECT_EQ(backend->FramesDrawn(), 1u);
  EXPECT_TRUE(Near(Shot().At(Project({0, 0, 0})), Color::Rgb(0x00ff00)));  // the last picture stays

  // Every kind of change shows in the next frame, and the one after is still again.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"an image's colour", [&] { box.color = Color::Rgb(0xff0000); }},
      {"a text", [&] { label.SetText("Lido"); }},
      {"a texture's pixels", [&] { for (uint32_t& p : tex->mutablePixels()) p = 0xffff0000; }},
      {"a mesh moved", [&] { cube.object().transform.localPosition.x = 0.5f; }},
      {"the background", [&] { camera->background = Color::Rgb(0x101010); }},
  };
  // The changes pile up, each compared with the frame before. Lido has as many letters as Ludo, so
  // the text itself must be compared, not its length.
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change();
    EXPECT_TRUE(step());
    EXPECT_FALSE(step());
  }
  EXPECT_TRUE(Near(Shot().At(Project({0.5f, 0, 0})), Color::Rgb(0x0000ff)));
  EXPECT_TRUE(Near(Shot().At({10, 10}), Color::Rgb(0xff0000)));
  // One first frame plus five changes makes 6; the repeated step after each change adds none.
  EXPECT_EQ(backend->FramesDrawn(), 1u + std::size(changes));
}

TEST_F(SdlBackendTest, WithoutSkippingEveryFrameIsDrawn) {
  Start();
  AddMesh(Mesh::Cube(), Color::White(), {0, 0, 0});
  for (int i = 0; i < 3; ++i) engine->Step(1.0f / 60.0f);
  EXPECT_EQ(backend->FramesDrawn(), 3u);
  EXPECT_TRUE(backend->LastFrameStats().drawn);
}

// ----------------------------------------------------------------- projection order

class MeshProjectorTest : public SdlBackendTest {};

TEST_F(MeshProjectorTest, PaintsLayerByLayerAndFarToNearWithinALayer) {
  Start();
  MeshRenderer& a = AddMesh(Mesh::Quad(), Color::Rgb(0xff0000), {0, 0, 0});
  MeshRenderer& b = AddMesh(Mesh::Quad(), Color::Rgb(0x00ff00), {0, 0, 0});
  MeshRenderer& far = AddMesh(Mesh::Quad(), Color::Rgb(0x0000ff), {0, 0, 3});
  for (MeshRenderer* r : {&a, &b, &far}) r->object().transform.localEulerAngles = {-90, 0, 0};
  a.sortBias = 1;  // a lies exactly on b and should show on top of it

  MeshProjector p;
  // Begin clears what an earlier pass collected and takes the camera and screen size; then
  // renderers are added, and Sort comes last, before the order of Triangles means anything.
  p.Begin(*camera, {320, 240});
  p.AddSubtree(engine->SceneRoot());
  p.Sort();
  const auto& tris = p.Triangles();
  ASSERT_EQ(tris.size(), 6u);
  const Material* order[] = {far.materials.front().get(), b.materials.front().get(),
                             a.materials.front().get()};
  // Two triangles per quad, so i / 2 maps 0 and 1 to far, 2 and 3 to b, 4 and 5 to a.
  for (size_t i = 0; i < tris.size(); ++i) EXPECT_EQ(tris[i].material, order[i / 2]) << i;
  EXPECT_TRUE(Near(Frame().At(Project({0, 0, 0})), Color::Rgb(0xff0000)));
  // With -1, a is painted first of all, even before the farther quad, and b ends up on top.
  a.sortBias = -1;
  EXPECT_TRUE(Near(Frame().At(Project({0, 0, 0})), Color::Rgb(0x00ff00)));
  // A higher layer is painted over a nearer surface of a lower one.
  far.sortBias = 2;
  EXPECT_TRUE(Near(Frame().At(Project({0, 0, 0})), Color::Rgb(0x0000ff)));
}

TEST_F(MeshProjectorTest, DeepTrianglesAreSplitAndFacingOnesAreNot) {
  Start();
  MeshRenderer& wall = AddMesh(Mesh::Quad(), Color::White(), {0, 0, 0});
  wall.object().transform.localEulerAngles = {-90, 0, 0};  // faces the camera: one depth
  MeshProjector p;
  p.Begin(*camera, {320, 240});
  p.AddRenderer(wall);
  EXPECT_EQ(p.Triangles().size(), 2u);
  EXPECT_EQ(p.Counts().split, 0u);

  MeshRenderer& floor = AddMesh(Mesh::Quad(), Color::White(), {0, -1, 2});
  // Lying flat and reaching away from the camera, it covers a wide span of depths in just two
  // triangles.
  floor.object().transform.localScale = {6, 1, 6};
  p.Begin(*camera, {320, 240});
  p.AddRenderer(floor);
  EXPECT_GT(p.Triangles().size(), 2u);
  // Each split turns one triangle into two and so adds one. The 2 are the floor's own: the second
  // Begin has dropped the wall.
  EXPECT_EQ(p.Triangles().size(), 2 + p.Counts().split);
}

TEST_F(MeshProjectorTest, MirroredObjectsKeepTheirFrontFaces) {
  Start();
  MeshRenderer& r = AddMesh(Mesh::Cube(), Color::Rgb(0xff0000), {0, 0, 0});
  // A negative scale on one axis reverses the winding of every triangle, so the culling test must
  // be reversed too, or the cube would show its inside.
  r.object().transform.localScale = {-1, 1, 1};
  MeshProjector p;
  p.Begin(*camera, {320, 240});
  p.AddRenderer(r);
  EXPECT_EQ(p.Triangles().size(), 2u);
  EXPECT_EQ(p.Counts().backCulled, 10u);
}

// ----------------------------------------------------------------- UI

TEST_F(SdlBackendTest, CanvasIsScaledAndCentredLikeItsHitTests) {
  Start(320, 240);
  // A square canvas on a wide screen: scale 240/100, centred with 40 pixels each side.
  Canvas& canvas = AddCanvas({100, 100});
  Object& box = AddUi(canvas.object(), {0, 0, 10, 10});
  box.AddComponent<Image>(Color::Rgb(0x0000ff));
  Picture pic = Frame();
  const Rect screen = canvas.ScreenRect({0, 0, 10, 10}, backend->ScreenSize());
  EXPECT_FLOAT_EQ(screen.x, 40);
  EXPECT_FLOAT_EQ(screen.w, 24);
  // The 10 by 10 box at scale 2.4 covers x 40 to 64 and y 0 to 24. The probes sit one or two
  // pixels inside and outside these edges.
  EXPECT_TRUE(Near(pic.At(41, 1), Color::Rgb(0x0000ff)));
  EXPECT_TRUE(Near(pic.At(62, 22), Color::Rgb(0x0000ff)));
  EXPECT_TRUE(Near(pic.At(38, 1), kBackground));
  EXPECT_TRUE(Near(pic.At(66, 1), kBackground));
  EXPECT_TRUE(Near(pic.At(41, 26), kBackground));
}

TEST_F(SdlBackendTest, ImagesFillAndRoundAsAsked) {
  struct Case {
    const char* name;
    std::function<void(Image&)> set;
    std::vector<std::pair<Vec2, bool>> probes;  // point in the 100x100 rect, coloured?
  };
  const std::vector<Case> cases = {
      {"whole", [](Image&) {}, {{{2, 2}, true}, {{97, 97}, true}}},
      {"rounded corners", [](Image& i) { i.cornerRadius = 30; },
       {{{2, 2}, false}, {{97, 2}, false}, {{97, 97}, false}, {{2, 97}, false},
        {{50, 2}, true}, {{2, 50}, true}, {{50, 50}, true}}},
      {"horizontal half", [](Image& i) { i.fillMethod = FillMethod::Horizontal; i.fillAmount = 0.5f; },
       {{{10, 50}, true}, {{45, 90}, true}, {{55, 50}, false}, {{90, 10}, false}}},
      {"vertical quarter", [](Image& i) { i.fillMethod = FillMethod::Vertical; i.fillAmount = 0.25f; },
       {{{50, 90}, true}, {{50, 70}, false}, {{50, 10}, false}}},
      {"pie quarter clockwise",
       [](Image& i) { i.fillMethod = FillMethod::Radial360; i.fillAmount = 0.25f; },
       {{{75, 25}, true}, {{25, 25}, false}, {{75, 75}, false}, {{25, 75}, false}}},
      {"pie quarter anticlockwise",
       [](Image& i) {
         i.fillMethod = FillMethod::Radial360;
         i.fillAmount = 0.25f;
         i.fillClockwise = false;
       },
       {{{25, 25}, true}, {{75, 25}, false}, {{75, 75}, false}}},
      {"pie three quarters",
       [](Image& i) { i.fillMethod = FillMethod::Radial360; i.fillAmount = 0.75f; },
       {{{75, 25}, true}, {{75, 75}, true}, {{25, 75}, true}, {{25, 25}, false}}},
      {"fill zero", [](Image& i) { i.fillMethod = FillMethod::Horizontal; i.fillAmount = 0; },
       {{{50, 50}, false}}},
      {"transparent", [](Image& i) { i.color.a = 0; }, {{{50, 50}, false}}},
  };
  Start(320, 240);
  Canvas& canvas = AddCanvas({320, 240});
  // In the probes y grows downwards: a horizontal fill starts at the left, a vertical one at the
  // bottom, and a pie at the top centre line. With radius 30 the point (2,2) is 39.6 from the
  // corner's centre at (30,30), hence uncoloured.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object& o = AddUi(canvas.object(), {100, 60, 100, 100});
    Image& img = o.AddComponent<Image>(Color::Rgb(0xffff00));
    c.set(img);
    Picture pic = Frame();
    for (auto [p, coloured] : c.probes) {
      const Rgb px = pic.At(int(100 + p.x), int(60 + p.y));
      EXPECT_EQ(Near(px, Color::Rgb(0xffff00)), coloured)
          << "at " << p.x << "," << p.y << " " << Describe(px);
    }
    // Otherwise its yellow would show through wherever the next case expects no colour.
    engine->DestroyImmediate(o);
  }
}

TEST_F(SdlBackendTest, SpritesAreDrawnTintedAndTurnedRectsTurn) {
  Start(320, 240);
  Canvas& canvas = AddCanvas({320, 240});
  Object& o = AddUi(canvas.object(), {100, 100, 100, 20});
  Image& img = o.AddComponent<Image>(Color::Rgb(0x808080));
  img.sprite = Texture::Solid("s", Color::Rgb(0x00ffff));
  Picture pic = Frame();
  EXPECT_TRUE(Near(pic.At(150, 110), Color::Rgb(0x008080), 4)) << Describe(pic.At(150, 110));
  EXPECT_TRUE(Near(pic.At(150, 140), kBackground));
  // Before the turn the rect spans x 100 to 200 and y 100 to 120; afterwards x 140 to 160 and y 60
  // to 160. It turns about its centre even though AddUi put the pivot at a corner.
  o.transform.localEulerAngles.z = 90;  // now tall and thin about the same centre
  pic = Frame();
  EXPECT_TRUE(Near(pic.At(150, 140), Color::Rgb(0x008080), 4)) << Describe(pic.At(150, 140));
  EXPECT_TRUE(Near(pic.At(110, 110), kBackground));
}

TEST_F(SdlBackendTest, HigherSortOrderCanvasesDrawOnTopAndClipsHold) {
  Start(320, 240);
  Canvas& top = AddCanvas({320, 240}, 5);
  Canvas& bottom = AddCanvas({320, 240}, 0);  // later in the hierarchy, yet below
  AddUi(top.object(), {0, 0, 50, 50}).AddComponent<Image>(Color::Rgb(0xff0000));
  AddUi(bottom.object(), {0, 0, 100, 100}).AddComponent<Image>(Color::Rgb(0x00ff00));
  Object& viewport = AddUi(bottom.object(), {200, 0, 50, 50});
  viewport.GetComponent<UIRect>()->clipChildren = true;
  // Unclipped, this child would reach to 300, 100 and colour both of the last two probes; the
  // viewport ends at 250, 50.
  AddUi(viewport, {0, 0, 100, 100}).AddComponent<Image>(Color::Rgb(0x0000ff));
  Picture pic = Frame();
  EXPECT_TRUE(Near(pic.At(10, 10), Color::Rgb(0xff0000)));
  EXPECT_TRUE(Near(pic.At(75, 75), Color::Rgb(0x00ff00)));
  EXPECT_TRUE(Near(pic.At(220, 20), Color::Rgb(0x0000ff)));
  EXPECT_TRUE(Near(pic.At(270, 20), kBackground));  // the child is wider than its viewport
  EXPECT_TRUE(Near(pic.At(220, 70), kBackground));
}

TEST_F(SdlBackendTest, TextIsShapedOnceAndTintedFromTheCache) {
  Start(320, 240);
  Canvas& canvas = AddCanvas({320, 240});
  Object& o = AddUi(canvas.object(), {0, 0, 320, 120});
  Text& text = o.AddComponent<Text>("Ludo", 40);
  text.color = Color::Rgb(0xff0000);
  Picture pic = Frame();
  EXPECT_EQ(backend->LastFrameStats().uiElements, 1u);
  // Counts pixels close to pure red, which shows that the tint reached the glyphs and that their
  // solid parts, not just blended edges, carry it.
  int red = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 320; ++x) red += Near(pic.At(x, y), Color::Rgb(0xff0000), 30) ? 1 : 0;
  EXPECT_GT(red, 100);
  // Centred by default: nothing near the left edge.
  EXPECT_EQ(Inked(pic, {0, 0, 80, 120}), 0);
  EXPECT_GT(Inked(pic, {110, 30, 100, 60}), 100);

  text.SetAlignment(TextAlign::UpperLeft);
  pic = Frame();
  EXPECT_GT(Inked(pic, {0, 0, 80, 60}), 100);
  EXPECT_EQ(Inked(pic, {200, 60, 120, 60}), 0);
  text.SetText("");
  pic = Frame();
  EXPECT_EQ(Inked(pic, {0, 0, 320, 120}), 0);
  EXPECT_EQ(backend->LastFrameStats().uiElements, 0u);
}

TEST_F(SdlBackendTest, FittedTextStaysInsideItsRect) {
  Start(320, 240);
  Canvas& canvas = AddCanvas({320, 240});
  // A one-line rect and a two-line rect, each with a text far too long for it at its size.
  struct Case {
    const char* name;
    Rect rect;
    bool wrap;
  };
  const Case cases[] = {
      {"one line", {60, 20, 200, 40}, false},
      {"wrapped", {60, 80, 200, 60}, true},
  };
  const std::string longText = "Pins move round the board to the centre";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object& o = AddUi(canvas.object(), c.rect);
    Text& text = o.AddComponent<Text>(c.wrap ? longText : "Ludo Quorvel board", 28);
    text.SetWrap(c.wrap);
    text.SetAlignment(TextAlign::UpperLeft);
    // Strips to the right of the rect and below it, up to the screen edge. For the one-line case
    // they are x 260 to 320 and y 60 to 240.
    const Rect outside[2] = {{c.rect.x + c.rect.w, c.rect.y, 320 - c.rect.x - c.rect.w, c.rect.h},
                             {c.rect.x, c.rect.y + c.rect.h, c.rect.w, 240 - c.rect.y - c.rect.h}};
    // Unfitted, the text runs out of its rect (right for one line, below when wrapped) ...
    Picture pic = Frame();
    // Checked first, because the fitted result would prove nothing if the text had been short
    // enough all along.
    EXPECT_GT(Inked(pic, outside[c.wrap ? 1 : 0]), 20);
    // ... fitted, it stays inside and still shows.
    text.SetFitWidth(true);
    pic = Frame();
    EXPECT_EQ(Inked(pic, outside[0]), 0);
    EXPECT_EQ(Inked(pic, outside[1]), 0);
    EXPECT_GT(Inked(pic, c.rect), 100);
    // Switched off so that the next case finds a screen with only its own text.
    o.SetActive(false);
  }
}

TEST_F(SdlBackendTest, CaretBlinksAfterTheLastGlyph) {
  Start(320, 240);
  Canvas& canvas = AddCanvas({320, 240});
  Object& o = AddUi(canvas.object(), {0, 0, 320, 100});
  Text& text = o.AddComponent<Text>("", 40);
  text.SetAlignment(TextAlign::MiddleLeft);
  text.showCaret = true;
  engine->Step(0.1f);  // 0.1 s: shown
  Picture pic = Shot();
  // An empty left-aligned text leaves the caret at the very left, so the ink in the first 10
  // columns is the caret alone.
  EXPECT_GT(Inked(pic, {0, 0, 10, 100}), 20);
  engine->Step(0.6f);  // 0.7 s: hidden
  pic = Shot();
  EXPECT_EQ(Inked(pic, {0, 0, 320, 100}), 0);
  engine->Step(0.5f);  // 1.2 s: shown again, after the text
  text.SetText("abc");
  // A step of 0 s draws the new text without moving the blink on from 1.2 s.
  engine->Step(0.0f);
  pic = Shot();
  EXPECT_EQ(backend->LastFrameStats().uiElements, 2u);
}

// ----------------------------------------------------------------- events

TEST_F(SdlBackendTest, WindowEventsReachInput) {
  Start();
  Input& in = engine->input();
  // Takes the event by value, and SDL copies it into its queue, so the caller may change and reuse
  // ev at once. A result of 1 means it was queued.
  auto push = [](SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); };
  // Plays one frame boundary by hand: closing and reopening the input drops the Down and Up marks
  // of the previous poll, while held state lasts.
  auto poll = [&] {
    in.EndFrame();
    in.BeginFrame();
    backend->PollEvents(*engine, in);
  };

  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.x = 120;
  ev.motion.y = 45;
  push(ev);
  poll();
  EXPECT_EQ(in.Pointer(), (Vec2{120, 45}));
  EXPECT_FALSE(in.PrimaryHeld());

  ev = {};
  ev.type = SDL_MOUSEBUTTONDOWN;
  ev.button.button = SDL_BUTTON_LEFT;
  ev.button.x = 130;
  ev.button.y = 50;
  push(ev);
  poll();
  EXPECT_TRUE(in.PrimaryDown());
  EXPECT_TRUE(in.PrimaryHeld());
  EXPECT_EQ(in.Pointer(), (Vec2{130, 50}));
  ev.type = SDL_MOUSEBUTTONUP;
  push(ev);
  poll();
  EXPECT_TRUE(in.PrimaryUp());
  EXPECT_FALSE(in.PrimaryHeld());

  // A right click is not the primary button.
  ev.type = SDL_MOUSEBUTTONDOWN;
  ev.button.button = SDL_BUTTON_RIGHT;
  push(ev);
  poll();
  EXPECT_FALSE(in.PrimaryDown());

  // Fingers come in fractions of the screen; a second finger does not move the pointer.
  ev = {};
  ev.type = SDL_FINGERDOWN;
  ev.tfinger.touchId = 1;
  ev.tfinger.fingerId = 7;
  ev.tfinger.x = 0.5f;
  ev.tfinger.y = 0.25f;
  push(ev);
  SDL_Event other = ev;
  other.tfinger.fingerId = 8;
  other.tfinger.x = 0.9f;
  push(other);
  poll();
  EXPECT_TRUE(in.PrimaryDown());
  // 0.5 * 320 and 0.25 * 240, from the first finger; the second at 0.9 would have given x = 288.
  EXPECT_EQ(in.Pointer(), (Vec2{160, 60}));
  // ev still names finger 7, the one that pressed; its lift ends the press although finger 8 is
  // still down.
  ev.type = SDL_FINGERUP;
  push(ev);
  poll();
  EXPECT_TRUE(in.PrimaryUp());

  struct Key {
    SDL_Scancode code;
    bool repeat;
  };
  // Queued together and read in one poll. Key repeats count for backspace, so the two events there
  // give 2.
  for (Key k : {Key{SDL_SCANCODE_ESCAPE, false}, Key{SDL_SCANCODE_BACKSPACE, false},
                Key{SDL_SCANCODE_BACKSPACE, true}, Key{SDL_SCANCODE_RETURN, false}}) {
    ev = {};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.scancode = k.code;
    ev.key.repeat = k.repeat;
    push(ev);
  }
  ev = {};
  ev.type = SDL_TEXTINPUT;
  std::strcpy(ev.text.text, "न");
  push(ev);
  poll();
  EXPECT_TRUE(in.BackDown());
  EXPECT_EQ(in.Backspaces(), 2);
  EXPECT_TRUE(in.EnterDown());
  EXPECT_EQ(in.Text(), "न");

  ev = {};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
  push(ev);
  poll();
  EXPECT_TRUE(in.BackDown());

  EXPECT_FALSE(backend->QuitRequested());
  ev = {};
  ev.type = SDL_QUIT;
  push(ev);
  poll();
  EXPECT_TRUE(backend->QuitRequested());
  // One quit event has to reach both the backend's flag and the engine's.
  EXPECT_TRUE(engine->QuitRequested());
}

// Notes the callbacks in the order they arrive, so the test checks sequence as well as content.
class FocusLog : public Behaviour {
 public:
  std::vector<std::string> events;
  void OnApplicationFocus(bool f) override { events.push_back(f ? "focus" : "blur"); }
  void OnApplicationPause(bool p) override { events.push_back(p ? "pause" : "resume"); }
};

TEST_F(SdlBackendTest, FocusAndBackgroundEventsReachBehaviours) {
  Start();
  FocusLog& log = engine->CreateObject("Log").AddComponent<FocusLog>();
  engine->Step(0.016f);
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&ev);
  ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&ev);
  ev = {};
  ev.type = SDL_APP_WILLENTERBACKGROUND;
  SDL_PushEvent(&ev);
  ev.type = SDL_APP_DIDENTERFOREGROUND;
  SDL_PushEvent(&ev);
  // The step polls SDL itself; no direct call of PollEvents is needed here.
  engine->Step(0.016f);
  EXPECT_EQ(log.events, (std::vector<std::string>{"blur", "focus", "pause", "resume"}));
}

// ----------------------------------------------------------------- fonts and text

TEST(SdlFontsTest, TextIsCutIntoScriptRuns) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, bool>> runs;  // text, devanagari
  };
  // Spaces, digits and punctuation have no script of their own: they join the run before them, or
  // the first script that follows when they lead.
  const std::vector<Case> cases = {
      {"", {}},
      {"Ludo", {{"Ludo", false}}},
      {"नमस्ते", {{"नमस्ते", true}}},
      {"Hello नमस्ते!", {{"Hello ", false}, {"नमस्ते!", true}}},
      {"12 खिलाड़ी", {{"12 खिलाड़ी", true}}},           // leading digits take the first script
      {"स्कोर: 40 points", {{"स्कोर: 40 ", true}, {"points", false}}},
      {"a\xff" "b", {{"a\xff" "b", false}}},            // a stray byte stays with the Latin run
      {"\xe0\xa4", {{"\xe0\xa4", false}}},              // a cut-off sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runs = SdlFonts::SplitRuns(c.text);
    ASSERT_EQ(runs.size(), c.runs.size());
    // Runs are byte ranges. Each must begin where the last one ended, so no byte of the text is
    // lost or doubled.
    size_t end = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(c.text.substr(runs[i].begin, runs[i].end - runs[i].begin), c.runs[i].first);
      EXPECT_EQ(runs[i].devanagari, c.runs[i].second);
      EXPECT_EQ(runs[i].begin, end);
      end = runs[i].end;
    }
  }
  EXPECT_TRUE(SdlFonts::ContainsDevanagari("Score १"));
  EXPECT_FALSE(SdlFonts::ContainsDevanagari("Score 1"));
}

TEST(SdlFontsTest, FontconfigFindsBothFacesAndDevanagariIsShaped) {
  bool exact = false, bold = false;
  // Fontconfig answers with some nearest font even for a family that is not installed, so exact is
  // needed to know the right one was found.
  EXPECT_FALSE(SdlFonts::FindFontFile(SdlFonts::kLatinFamily, false, &exact).empty());
  EXPECT_TRUE(exact);
  EXPECT_FALSE(SdlFonts::FindFontFile(SdlFonts::kDevanagariFamily, true, &exact, &bold).empty());
  EXPECT_TRUE(exact);
  EXPECT_TRUE(bold);

  SdlFonts fonts;
  ASSERT_TRUE(fonts.Ok());
  // Shaped, the conjunct "क्ष" is one glyph; unshaped it would be three advances.
  const int conjunct = fonts.LineWidth("क्ष", 40, false);
  const int apart = fonts.LineWidth("क", 40, false) + fonts.LineWidth("ष", 40, false);
  EXPECT_GT(conjunct, 0);
  EXPECT_LT(conjunct, apart);
  EXPECT_GT(fonts.LineWidth("Bold", 40, true), fonts.LineWidth("Bold", 40, false));
  // The limit is exactly the width of "one two", so a line that just fills it must not be broken.
  EXPECT_EQ(fonts.Wrap("one two three", 40, false, fonts.LineWidth("one two", 40, false)),
            (std::vector<std::string>{"one two", "three"}));
  // A width of 0 turns wrapping off and leaves only the newline as a break.
  EXPECT_EQ(fonts.Wrap("a\nb", 40, false, 0), (std::vector<std::string>{"a", "b"}));
  // A word wider than the limit gets a line to itself and stays whole.
  EXPECT_EQ(fonts.Wrap("enormousword x", 40, false, 5),
            (std::vector<std::string>{"enormousword", "x"}));
}

TEST(SdlTextCacheTest, KeepsTheMostRecentlyUsedWithinItsCapacity) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGB888));
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface.get());
  ASSERT_NE(renderer, nullptr);
  {
    // Inner scope, so the cache goes while the renderer its textures belong to still exists.
    SdlFonts fonts;
    SdlTextCache cache(renderer, fonts, 2);
    const TextBlock& a = cache.Get("a", 20, false, 0, 0);
    EXPECT_NE(a.texture, nullptr);
    EXPECT_GT(a.w, 0);
    cache.Get("b", 20, false, 0, 0);
    cache.Get("a", 20, false, 0, 0);  // a is now the most recent
    EXPECT_EQ(cache.Renders(), 2u);
    cache.Get("c", 20, false, 0, 0);  // b goes
    EXPECT_EQ(cache.Size(), 2u);
    cache.Get("a", 20, false, 0, 0);
    // Still 3: a, b and c were rendered once each and a has stayed. Fetching b next renders it
    // anew, which makes 4.
    EXPECT_EQ(cache.Renders(), 3u);
    cache.Get("b", 20, false, 0, 0);
    EXPECT_EQ(cache.Renders(), 4u);
    // Size and weight are part of the key.
    cache.Get("b", 21, false, 0, 0);
    cache.Get("b", 21, true, 0, 0);
    EXPECT_EQ(cache.Renders(), 6u);
    EXPECT_EQ(cache.Get("", 20, false, 0, 0).texture, nullptr);
  }
  SDL_DestroyRenderer(renderer);
}

// ----------------------------------------------------------------- geometry helpers

TEST(SdlUiPainterTest, PieAndHalfPlaneClipping) {
  const std::vector<Vec2> square = SdlUiPainter::RoundedRect({0, 0, 10, 10}, 0);
  ASSERT_EQ(square.size(), 4u);
  // Shoelace sum: the corners 0,0 10,0 10,10 0,10 give 0 + 100 + 100 + 0, halved to 100.
  auto area = [](const std::vector<Vec2>& p) {
    float a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const Vec2 u = p[i], v = p[(i + 1) % p.size()];
      a += u.x * v.y - v.x * u.y;
    }
    return a * 0.5f;  // positive: clockwise on a y-down screen
  };
  EXPECT_FLOAT_EQ(area(square), 100);
  // Keeps the side the normal points to, here x up to 3, so 3 * 10 remain. In the next check the
  // line lies at x = -1 and nothing is left.
  EXPECT_FLOAT_EQ(area(SdlUiPainter::ClipHalfPlane(square, {3, 0}, {-1, 0})), 30);
  EXPECT_TRUE(SdlUiPainter::ClipHalfPlane(square, {-1, 0}, {-1, 0}).empty());
  // Cut from a disc, a pie's area follows its fill.
  const auto disc = SdlUiPainter::RoundedRect({0, 0, 100, 100}, 80);  // radius clamped to 50
  // Pi * 50 * 50 is about 7854; the 25 leaves room for a polygon standing in for the circle.
  EXPECT_NEAR(area(disc), kPi * 2500, 25);
  for (float fill : {0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
    float total = 0;
    // A sector of more than 180 degrees is not convex, so the pie can come back in several pieces
    // whose areas must add up. A fill of 0.8 sweeps 288 degrees.
    for (auto& piece : SdlUiPainter::ClipPie(disc, {50, 50}, 0, 360 * fill)) total += area(piece);
    EXPECT_NEAR(total / area(disc), fill, 0.02f) << fill;
  }
  EXPECT_TRUE(SdlUiPainter::ClipPie(disc, {50, 50}, 0, 0).empty());
}

}  // namespace
}  // namespace eng
