/*
 * Runs the engine on SDL: it opens a window, or a memory surface when there is nothing to show,
 * passes SDL events on to the input and the engine, and paints frames. Create sets up video,
 * renderer, caches and painters in that order. PollEvents updates the pointer, keys and redraw
 * flag; Render records scene and UI into a draw list, and replays it unless skipping is switched
 * on and the picture would be the same. Where the renderer can draw into textures, a window's
 * frame is kept in one, which a screenshot reads later.
 */
#include "engine/sdl/SdlBackend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/sdl/MeshProjector.h"
#include "engine/sdl/SdlDrawList.h"
#include "engine/sdl/SdlFonts.h"
#include "engine/sdl/SdlTextCache.h"
#include "engine/sdl/SdlTextureCache.h"
#include "engine/sdl/SdlUiPainter.h"
#include "engine/ui/EventSystem.h"

namespace eng {

namespace {

// Textures whose engine texture is gone are released this often (frames).
constexpr unsigned long kPruneInterval = 120;

SDL_Color ToSdl(Color c) {
  // Clamped first, since converting a float outside the range of Uint8 is undefined. Adding 0.5
  // rounds to nearest: 0.5 becomes 128 and 1.0 becomes 255.
  auto b = [](float v) { return Uint8(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

}  // namespace

// After a successful Create exactly one of window and offscreen is set, and the methods choose
// their path by testing them. A failed Create leaves it partly filled, so the destructor has to
// cope with null members.
struct SdlBackend::Impl {
  bool videoStarted = false;
  SDL_Window* window = nullptr;
  SurfacePtr offscreen;  // the frame when there is no window
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;  // a window's frame, kept after present for screenshots
  bool targets = false;          // the renderer can draw into textures
  // Tightly packed RGB, three bytes a pixel. Empty means that the last read failed or that none
  // was needed.
  std::vector<uint8_t> lastFrame;  // read back before present when it cannot
  int lastFrameW = 0, lastFrameH = 0;

  std::unique_ptr<SdlTextureCache> textures;
  std::unique_ptr<SdlFonts> fonts;
  std::unique_ptr<SdlTextCache> texts;
  std::unique_ptr<SdlUiPainter> ui;
  MeshProjector projector;
  std::vector<SDL_Vertex> vertices;
  // This frame's drawing, and the last one drawn: equal lists with no texture changed in
  // between show the same picture.
  SdlDrawList list, lastList;
  bool skipUnchanged = false;
  bool mustDraw = true;  // the window lost its picture (exposed, resized, device reset)
  // Counters and size as they stood at the last drawn frame; Render only compares them for
  // equality with the current ones.
  size_t lastUploads = 0, lastTextRenders = 0;
  Vec2 lastScreen{0, 0};
  unsigned long long framesDrawn = 0;
  double refreshRate = 0;

  // Size of the drawing area in pixels, at least 1 by 1 once UpdateScreenSize has run. Pointer
  // positions and the scene use this space.
  Vec2 screen{0, 0};
  bool quit = false;
  bool frameDrawn = false;
  bool fingerDown = false;
  // Holds a meaningful id only while fingerDown is true.
  SDL_FingerID finger = 0;
  unsigned long frames = 0;
  SdlFrameStats stats;

  // Takes things down in the reverse of the order they were made. Painter and caches go before the
  // renderer, because destroying a renderer frees its textures and a later release would touch
  // dead ones. The renderer goes before the window or surface it draws into, and video shuts down
  // last.
  ~Impl() {
    ui.reset();
    texts.reset();
    fonts.reset();
    textures.reset();
    if (frame) SDL_DestroyTexture(frame);
    if (renderer) SDL_DestroyRenderer(renderer);
    offscreen.reset();
    if (window) SDL_DestroyWindow(window);
    if (videoStarted) {
      SDL_StopTextInput();
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
  }

  void UpdateScreenSize() {
    int w = 0, h = 0;
    if (offscreen) {
      w = offscreen->w;
      h = offscreen->h;
    } else {
      // Asked with the window as target: with a texture target bound the answer is its size.
      SDL_Texture* bound = SDL_GetRenderTarget(renderer);
      if (bound) SDL_SetRenderTarget(renderer, nullptr);
      SDL_GetRendererOutputSize(renderer, &w, &h);
      if (bound) SDL_SetRenderTarget(renderer, bound);
    }
    // A zero size would make the frame texture impossible to create, so each side is kept at 1 or
    // more.
    screen = {float(std::max(w, 1)), float(std::max(h, 1))};
  }

  // Window coordinates to drawing pixels (they differ on high-density displays).
  Vec2 FromWindow(float x, float y) const {
    // Without a window the coordinates are pixels already. With a window 800 units wide and 1600
    // pixels of drawing, x = 100 becomes 200.
    if (!window) return {x, y};
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    if (ww <= 0 || wh <= 0) return {x, y};
    return {x * screen.x / float(ww), y * screen.y / float(wh)};
  }

  // Leaves 0 when the rate is unknown: no window, no display mode, or a mode that names no rate.
  void UpdateRefreshRate() {
    refreshRate = 0;
    if (!window) return;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
      refreshRate = mode.refresh_rate;
  }

  void DropFrameTarget() {
    if (frame) SDL_DestroyTexture(frame);
    // Cleared because BindFrameTarget and the destructor take a non-null pointer for a live
    // texture.
    frame = nullptr;
  }

  // Returns true with the frame texture bound as render target, and remakes it when the screen
  // size has changed. On false, Render draws straight to the window or surface.
  bool BindFrameTarget() {
    if (!window || !targets) return false;
    int fw = 0, fh = 0;
    if (frame) SDL_QueryTexture(frame, nullptr, nullptr, &fw, &fh);
    if (!frame || fw != int(screen.x) || fh != int(screen.y)) {
      DropFrameTarget();
      frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                int(screen.x), int(screen.y));
      if (!frame) {
        log::Warn("cannot make a frame texture ({}); screenshots read the frame before present",
                  SDL_GetError());
        // Turns the texture path off for good, so later frames neither try again nor repeat the
        // warning.
        targets = false;
        return false;
      }
    }
    return SDL_SetRenderTarget(renderer, frame) == 0;
  }

  // Translates one event. Pointer positions are set before the press or release is reported, so
  // that a click belongs to the place where it happened and not to the previous position.
  void HandleEvent(Engine& engine, Input& input, const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT:
        quit = true;
        break;
      case SDL_MOUSEMOTION:
        if (ev.motion.which == SDL_TOUCH_MOUSEID) break;  // the finger events carry it
        input.SetPointer(FromWindow(float(ev.motion.x), float(ev.motion.y)));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
        input.SetPointer(FromWindow(float(ev.button.x), float(ev.button.y)));
        if (ev.type == SDL_MOUSEBUTTONDOWN)
          input.PressPrimary();
        else
          input.ReleasePrimary();
        break;
      case SDL_MOUSEWHEEL:
        if (ev.wheel.which == SDL_TOUCH_MOUSEID) break;
        if (auto* events = engine.GetSystem<EventSystem>()) {
          // The precise amount is used when there is one, else the whole notches. A flipped wheel
          // reports the opposite sign, which is turned back here.
          float notches = ev.wheel.preciseY != 0 ? ev.wheel.preciseY : float(ev.wheel.y);
          if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
          if (notches != 0) events->Scroll(engine, input.Pointer(), notches);
        }
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // made up from the mouse
        // The first finger down is the pointer until it lifts; others are ignored.
        if (ev.type == SDL_FINGERDOWN && fingerDown) break;
        // Motion or lifting of any other finger must not move or release the pointer held by the
        // first one.
        if (ev.type != SDL_FINGERDOWN && (!fingerDown || ev.tfinger.fingerId != finger)) break;
        // Finger positions come as 0..1 across the window, so they are scaled by the pixel size
        // and do not go through FromWindow.
        input.SetPointer({ev.tfinger.x * screen.x, ev.tfinger.y * screen.y});
        if (ev.type == SDL_FINGERDOWN) {
          fingerDown = true;
          finger = ev.tfinger.fingerId;
          input.PressPrimary();
        } else if (ev.type == SDL_FINGERUP) {
          fingerDown = false;
          input.ReleasePrimary();
        }
        break;
      }
      case SDL_KEYDOWN: {
        const SDL_Scancode sc = ev.key.keysym.scancode;
        // Has to stand before the repeat test, which drops the repeats of the other keys.
        if (sc == SDL_SCANCODE_BACKSPACE) {
          input.PressBackspace();  // held down, it keeps deleting
        } else if (ev.key.repeat) {
          break;
        } else if (sc == SDL_SCANCODE_ESCAPE || sc == SDL_SCANCODE_AC_BACK) {
          input.PressBack();
        } else if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) {
          input.PressEnter();
        }
        break;
      }
      case SDL_TEXTINPUT:
        // Typed characters arrive here and not as key presses, because layout, shift and input
        // methods are already applied.
        input.AddText(ev.text.text);
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
          engine.SendApplicationFocus(true);
        else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
          engine.SendApplicationFocus(false);
        else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          UpdateScreenSize();
        else if (ev.window.event == SDL_WINDOWEVENT_MOVED || ev.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
          UpdateRefreshRate();
        // The window system may have dropped what was shown: the next frame draws it again.
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SHOWN ||
            ev.window.event == SDL_WINDOWEVENT_RESTORED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          mustDraw = true;
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        engine.SendApplicationPause(true);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        engine.SendApplicationPause(false);
        break;
      case SDL_RENDER_TARGETS_RESET:
        // Target textures have lost their pixels but the device lives on, so the frame is remade
        // while the caches stay.
        DropFrameTarget();
        mustDraw = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        // Every texture of the old device is gone; they are made again on use.
        DropFrameTarget();
        mustDraw = true;
        textures->Clear();
        texts->Clear();
        break;
      default:
        break;
    }
  }

  // Records the scene as batches of neighbouring triangles that share a texture. Since the list is
  // in painting order, triangles are never moved to join an earlier batch: textures A, A, B, A
  // make three calls. Colour is stored per vertex, so different materials with the same texture,
  // or with none, can share a batch.
  void DrawScene(Engine& engine, const Camera& camera) {
    projector.Begin(camera, screen);
    projector.AddSubtree(engine.SceneRoot());
    projector.AddSubtree(engine.PersistentRoot());
    projector.Sort();
    const ProjectionCounts& counts = projector.Counts();
    // Whole mesh triangles and split pieces are added together here, so the sum can exceed the
    // number of triangles in the meshes.
    stats.trianglesCulled =
        counts.nearCulled + counts.backCulled + counts.outside;

    vertices.clear();
    SDL_Texture* batchTexture = nullptr;
    const Material* lastMaterial = nullptr;
    SDL_Texture* lastTexture = nullptr;
    auto flush = [&] {
      if (vertices.empty()) return;
      list.Triangles(batchTexture, vertices.data(), vertices.size());
      ++stats.drawCalls;
      vertices.clear();
    };
    for (const ProjectedTriangle& t : projector.Triangles()) {
      // Looks the texture up only when the material changes, not for each triangle.
      if (t.material != lastMaterial) {
        lastMaterial = t.material;
        lastTexture = t.material->texture ? textures->Get(t.material->texture) : nullptr;
      }
      if (lastTexture != batchTexture) {
        // Must run before batchTexture changes, because flush reads it for the vertices gathered
        // so far.
        flush();
        batchTexture = lastTexture;
      }
      const SDL_Color c = ToSdl(t.color);
      for (int k = 0; k < 3; ++k)
        vertices.push_back({{t.screen[k].x, t.screen[k].y}, c, {t.uv[k].x, t.uv[k].y}});
    }
    // The last batch has no texture change after it that would send it off.
    flush();
    stats.triangles = projector.Triangles().size();
  }

  // Copies the last drawn frame out as packed RGB. It comes from the bytes saved before present
  // when a window has no frame texture, else from that texture or the offscreen surface. False
  // means that nothing was drawn yet or the read failed.
  bool ReadFrame(std::vector<uint8_t>& rgb, int& w, int& h) {
    if (!frameDrawn) return false;
    if (!offscreen && !frame) {
      if (lastFrame.empty()) return false;
      rgb = lastFrame;
      w = lastFrameW;
      h = lastFrameH;
      return true;
    }
    if (frame) {
      SDL_QueryTexture(frame, nullptr, nullptr, &w, &h);
      if (SDL_SetRenderTarget(renderer, frame) != 0) return false;
    } else {
      w = offscreen->w;
      h = offscreen->h;
    }
    rgb.resize(size_t(w) * size_t(h) * 3);
    const int rc = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3);
    // Gives the window back as target whether or not the read worked, so later drawing does not
    // land in the frame texture.
    if (frame) SDL_SetRenderTarget(renderer, nullptr);
    if (rc != 0) log::Warn("cannot read the frame back: {}", SDL_GetError());
    return rc == 0;
  }
};

SdlBackend::SdlBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlBackend::~SdlBackend() = default;

// Returns null on failure after logging the reason. Each early return destroys the half-built
// Impl, whose destructor releases what exists by then.
std::unique_ptr<SdlBackend> SdlBackend::Create(const SdlOptions& options) {
  auto impl = std::make_unique<Impl>();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    log::Error("SDL video cannot start, no window: {}", SDL_GetError());
    return nullptr;
  }
  // Set only after the start succeeded, so the destructor's shutdown matches exactly one start.
  impl->videoStarted = true;
  const int w = std::max(options.width, 1), h = std::max(options.height, 1);
  const char* driverName = SDL_GetCurrentVideoDriver();
  const std::string driver = driverName ? driverName : "";
  const bool offscreen = options.hidden || driver == "dummy" || driver == "offscreen";

  if (offscreen) {
    impl->offscreen.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888));
    if (!impl->offscreen) {
      log::Error("cannot make a {}x{} offscreen surface: {}", w, h, SDL_GetError());
      return nullptr;
    }
    // This renderer draws straight into the surface's pixels, so the surface has to outlive it.
    impl->renderer = SDL_CreateSoftwareRenderer(impl->offscreen.get());
  } else {
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!impl->window) {
      log::Error("cannot open a {}x{} window ({} video driver): {}", w, h, driver,
                 SDL_GetError());
      return nullptr;
    }
    Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (options.vsync) rflags |= SDL_RENDERER_PRESENTVSYNC;
    impl->renderer = SDL_CreateRenderer(impl->window, -1, rflags);
    if (!impl->renderer) {
      log::Info("no accelerated renderer ({}); drawing in software", SDL_GetError());
      // Second try without acceleration or vsync; the null check below covers this path and the
      // offscreen one.
      impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  if (!impl->renderer) {
    log::Error("SDL cannot make a renderer: {}", SDL_GetError());
    return nullptr;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(impl->renderer, &info);
  // Asked of the renderer actually made, since the software fallback was not requested with
  // texture targets.
  impl->targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  SDL_SetRenderDrawBlendMode(impl->renderer, SDL_BLENDMODE_BLEND);
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0)
    log::Warn("SDL_image has no PNG support, screenshots will fail: {}", IMG_GetError());

  // Order matters: each later object is built on earlier ones. The painter also gets impl->list,
  // whose address stays the same because only the pointer to Impl is moved.
  impl->textures = std::make_unique<SdlTextureCache>(impl->renderer);
  impl->fonts = std::make_unique<SdlFonts>();
  impl->texts = std::make_unique<SdlTextCache>(impl->renderer, *impl->fonts);
  impl->ui = std::make_unique<SdlUiPainter>(impl->list, *impl->textures, *impl->texts);
  impl->skipUnchanged = options.skipUnchangedFrames;
  impl->UpdateScreenSize();
  impl->UpdateRefreshRate();
  SDL_StartTextInput();
  log::Info("SDL backend: {} renderer, {}x{} pixels, {}", info.name ? info.name : "?",
            int(impl->screen.x), int(impl->screen.y),
            offscreen ? "offscreen" : driver + " window");
  return std::unique_ptr<SdlBackend>(new SdlBackend(std::move(impl)));
}

// Drains the whole queue, so after several motions in one frame the pointer stands at the last of
// them.
void SdlBackend::PollEvents(Engine& engine, Input& input) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) impl_->HandleEvent(engine, input, ev);
}

// Builds the complete draw list even when the frame may be skipped, because comparing lists is how
// an unchanged picture is recognised. The time is measured on both paths.
void SdlBackend::Render(Engine& engine) {
  Impl& m = *impl_;
  const auto start = std::chrono::steady_clock::now();
  m.stats = {};
  m.UpdateScreenSize();

  Camera* camera = engine.mainCamera();
  const bool sceneVisible =
      camera && camera->enabled() && camera->object().ActiveInHierarchy();
  // Without an active camera the background is black and only the UI is painted. Alpha is forced
  // to opaque whatever the camera's colour says.
  SDL_Color bg = ToSdl(sceneVisible ? camera->background : Color::Black());
  bg.a = 255;
  m.list.Clear();
  m.list.SetBackground(bg);
  if (sceneVisible) m.DrawScene(engine, *camera);
  m.stats.uiElements = m.ui->Paint(engine, m.screen);

  // Textures are fetched while the list is made: an upload or a new text means new pixels
  // behind a pointer the list may already hold.
  const size_t uploads = m.textures->Uploads(), textRenders = m.texts->Renders();
  // All conditions must hold. The list comparison stands last, so it runs only once the cheap
  // tests have passed.
  const bool unchanged = m.skipUnchanged && m.frameDrawn && !m.mustDraw && m.screen == m.lastScreen &&
                         uploads == m.lastUploads && textRenders == m.lastTextRenders && m.list.SameAs(m.lastList);
  if (unchanged) {
    // Skipped frames count as well, so unused textures are also released while the picture stands
    // still.
    if (++m.frames % kPruneInterval == 0) m.textures->Prune();
    m.stats.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Nothing is presented, and lastList stays as it is, since it still describes what the screen
    // shows.
    return;
  }
  const bool toTexture = m.BindFrameTarget();
  m.list.Replay(m.renderer);

  if (toTexture) {
    // The target has to go back to the window first, or the copy would draw the frame texture into
    // itself.
    SDL_SetRenderTarget(m.renderer, nullptr);
    SDL_RenderCopy(m.renderer, m.frame, nullptr, nullptr);
  } else if (m.window) {
    // No texture to keep the frame in: copy it out before present leaves the buffer undefined.
    m.lastFrameW = int(m.screen.x);
    m.lastFrameH = int(m.screen.y);
    m.lastFrame.resize(size_t(m.lastFrameW) * size_t(m.lastFrameH) * 3);
    if (SDL_RenderReadPixels(m.renderer, nullptr, SDL_PIXELFORMAT_RGB24, m.lastFrame.data(),
                             m.lastFrameW * 3) != 0)
      m.lastFrame.clear();
  }
  if (m.window)
    SDL_RenderPresent(m.renderer);
  else
    SDL_RenderFlush(m.renderer);  // the surface holds the finished frame; the time counts it
  m.frameDrawn = true;
  m.stats.drawn = true;
  ++m.framesDrawn;
  // Cleared only after a real draw, so a request made by an event holds until it is met.
  m.mustDraw = false;
  m.lastScreen = m.screen;
  m.lastUploads = uploads;
  m.lastTextRenders = textRenders;
  // The drawn list becomes the reference for the next frame. The old one lands in list, where the
  // next Render clears it.
  m.list.Swap(m.lastList);
  if (++m.frames % kPruneInterval == 0) m.textures->Prune();
  m.stats.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool SdlBackend::SaveScreenshot(const std::filesystem::path& path) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!impl_->ReadFrame(rgb, w, h)) {
    log::Warn("no frame to save as '{}'", path.string());
    return false;
  }
  // The surface uses rgb's memory without copying it. As rgb is declared earlier, it is destroyed
  // after the surface.
  SurfacePtr surface(
      SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), w, h, 24, w * 3, SDL_PIXELFORMAT_RGB24));
  if (!surface) {
    log::Warn("cannot save '{}': {}", path.string(), SDL_GetError());
    return false;
  }
  // Written beside the target and renamed over it, so a reader never sees half a picture.
  std::filesystem::path temp = path;
  // The process id keeps two processes saving to the same path from sharing a temporary file. It
  // lies in the target's own directory, so the rename stays on one file system.
  temp += ".tmp-" + std::to_string(::getpid());
  std::error_code ec;
  if (IMG_SavePNG(surface.get(), temp.string().c_str()) != 0) {
    log::Warn("cannot write '{}': {}", path.string(), IMG_GetError());
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // Logged before the clean-up, because remove overwrites ec.
    log::Warn("cannot write '{}': {}", path.string(), ec.message());
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

Vec2 SdlBackend::ScreenSize() const { return impl_->screen; }
bool SdlBackend::QuitRequested() const { return impl_->quit; }
double SdlBackend::RefreshRate() const { return impl_->refreshRate; }
unsigned long long SdlBackend::FramesDrawn() const { return impl_->framesDrawn; }
bool SdlBackend::IsOffscreen() const { return impl_->offscreen != nullptr; }
// Refers to the live record, which the next Render resets; copy it to keep the numbers.
const SdlFrameStats& SdlBackend::LastFrameStats() const { return impl_->stats; }

// Gives an empty string when SDL cannot describe the renderer or has no name for it.
std::string SdlBackend::RendererName() const {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(impl_->renderer, &info) != 0 || !info.name) return {};
  return info.name;
}

}  // namespace eng
