// The prize bubble of an online match: a button beside the pot that shows, for two seconds,
// what the winner takes. It introduces itself once when an online match starts.
#pragma once

#include "engine/Component.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class WinPrizePopup : public eng::Behaviour {
 public:
  static constexpr float kBubbleSeconds = 2.0f;

  eng::Button* ButtonWinPrize = nullptr;      // the prize button
  eng::Object* ButtonWinPrizePopup = nullptr;  // the bubble
  eng::Text* PrizeText = nullptr;              // the bubble's text: the prize in gold
  int ButtonCount = 0;                         // 1 while the bubble is shown

  void Awake() override;
  void Start() override;

  // Shows the bubble for two seconds, or hides it at once when it is shown.
  void WinPopup();

 private:
  void HideBubble();
};
