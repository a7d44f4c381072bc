/*
 * Holds an on/off value, shows its graphic to match and tells its group when it turns on. Group
 * membership follows enabling and disabling, with inGroup_ recording whether there is an entry to
 * remove.
 */
#include "engine/ui/Toggle.h"

#include "engine/Object.h"
#include "engine/ui/ToggleGroup.h"

namespace eng {

// The copy starts with no listeners and outside the group's list; OnEnable adds it.
Toggle::Toggle(const Toggle& o)
    : Cloneable(o), graphic(o.graphic), isOn_(o.isOn_), group_(o.group_) {}

Toggle::~Toggle() {
  if (group_ && inGroup_) group_->Remove(this);
}

void Toggle::SetIsOn(bool on, bool notify) {
  if (on == isOn_) return;
  isOn_ = on;
  ShowGraphic();
  // isOn_ is already set here, so listeners of the toggles being turned off run first and see this
  // one on.
  if (on && group_) group_->TurnOthersOff(this);
  if (notify) onValueChanged.InvokeFrom(*this, on);
}

void Toggle::SetGroup(ToggleGroup* g) {
  if (g == group_) return;
  if (group_ && inGroup_) group_->Remove(this);
  inGroup_ = false;
  group_ = g;
  if (group_ && isActiveAndEnabled()) {
    group_->Add(this);
    inGroup_ = true;
    if (isOn_) group_->TurnOthersOff(this);
  }
}

void Toggle::OnClick() {
  if (!IsInteractable()) return;
  // In a group that must keep one on, the one that is on stays on.
  if (isOn_ && group_ && !group_->allowSwitchOff) return;
  SetIsOn(!isOn_);
}

void Toggle::OnEnable() {
  ShowGraphic();
  if (group_ && !inGroup_) {
    group_->Add(this);
    inGroup_ = true;
  }
}

void Toggle::OnDisable() {
  Selectable::OnDisable();
  if (group_ && inGroup_) group_->Remove(this);
  inGroup_ = false;
}

void Toggle::Remap(const RefMap& map) {
  Selectable::Remap(map);
  graphic = Remapped(graphic, map);
  group_ = Remapped(group_, map);
}

void Toggle::ShowGraphic() {
  // A graphic that is the toggle's own object is left alone, or turning off would deactivate the
  // toggle itself.
  if (graphic && graphic != &object()) graphic->SetActive(isOn_);
}

}  // namespace eng
