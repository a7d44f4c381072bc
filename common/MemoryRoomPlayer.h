#pragma once

#include <map>
#include <optional>
#include <string>

#include "common/RoomPlayer.h"

// A room player that keeps its properties in memory: a stand-in for the local participant in
// tests and headless runs, and a record of how often its properties were changed.
class MemoryRoomPlayer : public RoomPlayer {
 public:
  std::optional<std::string> GetCustomProperty(const std::string& key) const override;
  void SetCustomProperties(const PropertyList& properties) override;

  const std::map<std::string, std::string>& Properties() const { return properties_; }
  // Number of SetCustomProperties calls so far; one call is one change the room sees.
  int ChangeCount() const { return changeCount_; }

 private:
  std::map<std::string, std::string> properties_;
  int changeCount_ = 0;
};
