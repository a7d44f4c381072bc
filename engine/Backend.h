// What the frame loop needs from a platform: events into Input, drawing, screenshots.
// Two backends exist: the SDL2 window and the null backend for headless runs.
#pragma once

#include <filesystem>

#include "engine/Math.h"

namespace eng {

class Engine;
class Input;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void PollEvents(Engine&, Input&) {}
  virtual void Render(Engine&) = 0;
  // Writes the last drawn frame as PNG; false when there is nothing to read back.
  virtual bool SaveScreenshot(const std::filesystem::path&) { return false; }
  // Size of the drawing area in pixels.
  virtual Vec2 ScreenSize() const = 0;
  virtual bool QuitRequested() const { return false; }
  virtual bool IsHeadless() const { return false; }
  // Frames per second the display shows; 0 when it does not say (or there is no display).
  virtual double RefreshRate() const { return 0; }
};

class NullBackend : public Backend {
 public:
  explicit NullBackend(Vec2 size = {1280, 720}) : size_(size) {}
  void Render(Engine&) override { ++frames_; }
  Vec2 ScreenSize() const override { return size_; }
  bool IsHeadless() const override { return true; }
  unsigned long long FramesRendered() const { return frames_; }

 private:
  Vec2 size_;
  unsigned long long frames_ = 0;
};

}  // namespace eng
