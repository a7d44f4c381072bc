// The SDL2 backend: a window (or an offscreen surface), its events turned into Input, the
// 3D scene projected on the CPU and painted far to near with SDL_RenderGeometry, the UI drawn
// on top, and screenshots read back from the last frame.
//
// Without a visible window (`hidden`, or the dummy/offscreen video drivers used by tests and
// CI) the frame is drawn by SDL's software renderer into a surface, so screenshots still hold
// the real picture.
//
// This header pulls in no SDL header; only engine/sdl/ sources see SDL's video API.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Backend.h"

namespace eng {

struct SdlOptions {
  std::string title = "Ludo Quorvel";
  int width = 1280;
  int height = 720;
  bool resizable = true;
  bool vsync = true;
  // No window on screen: draw into an offscreen surface of width x height.
  bool hidden = false;
  // A frame that would draw exactly what the last drawn frame showed is not drawn or presented
  // again (a still menu then costs little); off, every frame is drawn, as a benchmark wants.
  bool skipUnchangedFrames = false;
};

// What the last Render call did, for benchmarks and diagnostics.
struct SdlFrameStats {
  size_t triangles = 0;        // 3D triangles drawn
  size_t trianglesCulled = 0;  // behind the near plane, facing away or off screen
  size_t uiElements = 0;       // images, texts and carets drawn
  size_t drawCalls = 0;        // SDL_RenderGeometry batches of the 3D pass
  double milliseconds = 0;     // time spent in Render, presenting included
  bool drawn = false;          // false: the frame equalled the last one drawn and was skipped
};

class SdlBackend : public Backend {
 public:
  // Null, with a log line saying why, when SDL, the window or the renderer cannot start.
  static std::unique_ptr<SdlBackend> Create(const SdlOptions& options = {});
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  void PollEvents(Engine& engine, Input& input) override;
  void Render(Engine& engine) override;
  // Writes the last drawn frame as a 24-bit RGB PNG, atomically (temporary file, then
  // rename); false with a log line when there is no frame yet or the file cannot be written.
  bool SaveScreenshot(const std::filesystem::path& path) override;
  Vec2 ScreenSize() const override;
  bool QuitRequested() const override;
  // The refresh rate of the window's display; 0 offscreen or when the display reports none.
  double RefreshRate() const override;
  // Frames drawn (and presented) so far; skipped frames do not count.
  unsigned long long FramesDrawn() const;

  // True when drawing into an offscreen surface rather than a window.
  bool IsOffscreen() const;
  // The renderer SDL picked ("software", "opengl", ...).
  std::string RendererName() const;
  const SdlFrameStats& LastFrameStats() const;

 private:
  struct Impl;
  explicit SdlBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace eng
