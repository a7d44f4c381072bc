#include "engine/ui/ToggleGroup.h"

#include <algorithm>

#include "engine/ui/Toggle.h"

namespace eng {

ToggleGroup::~ToggleGroup() {
  // The toggles may outlive the group (it sat on another object): they forget it.
  for (Toggle* t : toggles_) {
    t->group_ = nullptr;
    t->inGroup_ = false;
  }
}

Toggle* ToggleGroup::ActiveToggle() const {
  for (Toggle* t : toggles_)
    if (t->isOn()) return t;
  return nullptr;
}

void ToggleGroup::Add(Toggle* t) {
  if (std::find(toggles_.begin(), toggles_.end(), t) == toggles_.end()) toggles_.push_back(t);
}

void ToggleGroup::Remove(Toggle* t) {
  toggles_.erase(std::remove(toggles_.begin(), toggles_.end(), t), toggles_.end());
}

void ToggleGroup::TurnOthersOff(Toggle* on) {
  const auto list = toggles_;  // listeners may change the group
  for (Toggle* t : list)
    if (t != on && t->isOn()) t->SetIsOn(false);
}

}  // namespace eng
