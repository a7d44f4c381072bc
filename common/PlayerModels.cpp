/*
 * Instantiates the shared list parser for both seat records, so they treat odd entries alike.
 */
#include "common/PlayerModels.h"

#include "common/RoomModels.h"

std::optional<std::vector<Playerdata>> ParsePlayerdataList(const std::string& text) {
  return ParseModelList<Playerdata>(text);
}

std::optional<std::vector<PositionModel>> ParsePositionList(const std::string& text) {
  return ParseModelList<PositionModel>(text);
}
