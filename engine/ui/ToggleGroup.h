// Toggles in one group: turning one on turns the others off.
#pragma once

#include <vector>

#include "engine/Component.h"

namespace eng {

class Toggle;

class ToggleGroup : public Cloneable<ToggleGroup, Component> {
 public:
  ToggleGroup() = default;
  ToggleGroup(const ToggleGroup& o) : Cloneable(o), allowSwitchOff(o.allowSwitchOff) {}
  ~ToggleGroup() override;

  // False: clicking the toggle that is on leaves it on, so one stays on.
  bool allowSwitchOff = false;

  // The first toggle of the group that is on, or null.
  Toggle* ActiveToggle() const;
  const std::vector<Toggle*>& Toggles() const { return toggles_; }

 private:
  friend class Toggle;
  void Add(Toggle* t);
  void Remove(Toggle* t);
  void TurnOthersOff(Toggle* on);
  std::vector<Toggle*> toggles_;  // toggles of the group on active objects
};

}  // namespace eng
