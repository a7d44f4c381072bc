// The input of one frame. The window fills it from its events; tests inject the same way.
#pragma once

#include <string>

#include "engine/Math.h"

namespace eng {

class Input {
 public:
  // --- injection (window or test) ---
  void SetPointer(Vec2 screenPos) { pointer_ = screenPos; }
  void PressPrimary() { down_ = true; held_ = true; }
  void ReleasePrimary() { up_ = held_; held_ = false; }
  void PressBack() { back_ = true; }
  void AddText(const std::string& utf8) { text_ += utf8; }
  void PressBackspace() { ++backspaces_; }
  void PressEnter() { enter_ = true; }
  // A whole tap at a screen point: down this frame, up the next.
  void Tap(Vec2 screenPos) {
    SetPointer(screenPos);
    PressPrimary();
    releaseNextFrame_ = true;
  }
  // A tap whose press and release arrive within one frame, as touchpads and quick clicks
  // send them: the frame sees it go down and up, and never held.
  void QuickTap(Vec2 screenPos) {
    SetPointer(screenPos);
    PressPrimary();
    ReleasePrimary();
  }

  // --- reading (game code) ---
  Vec2 Pointer() const { return pointer_; }
  bool PrimaryDown() const { return down_; }    // went down this frame
  bool PrimaryHeld() const { return held_; }
  bool PrimaryUp() const { return up_; }        // went up this frame
  // Held now, or went down this frame: a press and release that fell within one frame is a
  // press all the same. What reacts to a press (rather than to a click) reads this.
  bool PrimaryPressed() const { return held_ || down_; }
  bool BackDown() const { return back_; }
  const std::string& Text() const { return text_; }
  int Backspaces() const { return backspaces_; }
  bool EnterDown() const { return enter_; }

  // UI claims the pointer press of this frame before the board sees it.
  void ClaimPointer() { claimed_ = true; }
  bool PointerClaimed() const { return claimed_; }

  // Called by the engine at the end of each frame.
  void EndFrame() {
    down_ = up_ = back_ = enter_ = claimed_ = false;
    text_.clear();
    backspaces_ = 0;
    if (releaseNextFrame_) {
      releaseNextFrame_ = false;
      pendingRelease_ = true;
    }
  }
  // Called at the start of each frame, before the window's events.
  void BeginFrame() {
    if (pendingRelease_) {
      pendingRelease_ = false;
      ReleasePrimary();
    }
  }

 private:
  Vec2 pointer_{-1, -1};
  bool down_ = false, held_ = false, up_ = false, back_ = false, enter_ = false;
  bool claimed_ = false;
  bool releaseNextFrame_ = false, pendingRelease_ = false;
  int backspaces_ = 0;
  std::string text_;
};

}  // namespace eng
