/*
 * Scans raw JSON text once, without recursion, counting open brackets outside strings and stopping
 * at the first one that goes past the limit.
 */
#include "server/rooms/JsonLimits.h"

namespace server::JsonLimits {

bool NestedDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // With a limit of 2, "[[[" returns true at the third bracket.
      if (++depth > limit) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

}  // namespace server::JsonLimits
