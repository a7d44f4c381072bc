/*
 * Checks names byte by byte against fixed ASCII sets and length limits, without locale or Unicode
 * handling, so a byte outside ASCII fails everything except a property key.
 */
#include "server/rooms/NameRules.h"

namespace server::NameRules {
namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool AllOf(std::string_view text, std::string_view extra) {
  for (char c : text)
    if (!IsAlnum(c) && extra.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace

bool IsUserId(std::string_view text) {
  return !text.empty() && text.size() <= 64 && AllOf(text, "_-.@:+");
}

bool IsRoomName(std::string_view text) {
  return !text.empty() && text.size() <= 128 && AllOf(text, "_-.@:+#");
}

bool IsLobbyName(std::string_view text) {
  return text.size() <= 64 && AllOf(text, "_-.");
}

bool IsRpcName(std::string_view text) {
  return !text.empty() && text.size() <= 64 && AllOf(text, "_-");
}

bool IsPropertyKey(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char ch : text) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a
    // control character without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace server::NameRules
