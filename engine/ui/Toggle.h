// An on/off switch. `graphic` (a check mark, a highlight) is active while the toggle is on.
#pragma once

#include "engine/Ref.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Signal.h"

namespace eng {

class Object;
class ToggleGroup;

class Toggle : public Cloneable<Toggle, Selectable> {
 public:
  Toggle() = default;
  Toggle(const Toggle& o);
  ~Toggle() override;

  Ref<Object> graphic;
  Signal<bool> onValueChanged;

  bool isOn() const { return isOn_; }
  // Fires onValueChanged when the value changes and `notify` is set; turning on a toggle of
  // a group turns the others off (they notify too).
  void SetIsOn(bool on, bool notify = true);

  ToggleGroup* group() const { return group_.get(); }
  void SetGroup(ToggleGroup* g);

  void OnClick() override;
  void OnEnable() override;
  void OnDisable() override;
  void Remap(const RefMap& map) override;

 private:
  friend class ToggleGroup;
  void ShowGraphic();
  bool isOn_ = false;
  Ref<ToggleGroup> group_;
  bool inGroup_ = false;  // listed in group_ (while enabled)
};

}  // namespace eng
