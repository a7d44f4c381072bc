#pragma once

#include <string_view>

namespace server {

// What the server accepts as ids and names from clients (docs/protocol.md). Narrow on purpose:
// names end up in logs, metrics labels of the future and HTTP paths, so they never carry
// spaces, control characters, slashes or quotes.
namespace NameRules {
bool IsUserId(std::string_view text);        // 1-64 of A-Za-z0-9 _ - . @ : +
bool IsRoomName(std::string_view text);      // 1-128 of the same and #
bool IsLobbyName(std::string_view text);     // 0-64 of A-Za-z0-9 _ - .
bool IsRpcName(std::string_view text);       // 1-64 of A-Za-z0-9 _ -
bool IsPropertyKey(std::string_view text);   // 1-64 bytes, no control characters
}  // namespace NameRules

}  // namespace server
