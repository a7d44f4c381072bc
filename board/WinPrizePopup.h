// The prize bubble of an online match: a button beside the pot that shows, for two seconds,
// what the winner takes. It introduces itself once when an online match starts.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class WinPrizePopup : public eng::Behaviour {
 public:
  static constexpr float kBubbleSeconds = 2.0f;

  eng::Ref<eng::Button> ButtonWinPrize;      // the prize button
  eng::Ref<eng::Object> ButtonWinPrizePopup;  // the bubble
  eng::Ref<eng::Text> PrizeText;              // the bubble's text: the prize in gold
  int ButtonCount = 0;                         // 1 while the bubble is shown

  void Awake() override;
  void Start() override;

  // Shows the bubble for two seconds, or hides it at once when it is shown.
  void WinPopup();

 private:
  void HideBubble();
};
