#include "server/rooms/JsonLimits.h"

#include <limits>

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

namespace {

// A forward-only reader of the top level of one JSON object. It checks the structure it walks
// (keys, colons, commas, balanced brackets) but not what it skips over inside values: it only
// has to find where each value ends.
class TopLevel {
 public:
  explicit TopLevel(std::string_view text) : t_(text) {}

  bool AtEnd() {
    SkipSpace();
    return i_ == t_.size();
  }
  bool Take(char c) {
    SkipSpace();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A string token; its raw bytes between the quotes (escapes left as they are).
  std::optional<std::string_view> String() {
    SkipSpace();
    if (i_ >= t_.size() || t_[i_] != '"') return std::nullopt;
    const size_t start = ++i_;
    for (bool escaped = false; i_ < t_.size(); ++i_) {
      if (escaped) {
        escaped = false;
      } else if (t_[i_] == '\\') {
        escaped = true;
      } else if (t_[i_] == '"') {
        return t_.substr(start, i_++ - start);
      }
    }
    return std::nullopt;
  }
  // Any value; the raw text of a scalar (a number, true, false, null), empty for a string, an
  // object or an array. None when the value does not end where JSON would.
  std::optional<std::string_view> Value() {
    SkipSpace();
    if (i_ >= t_.size()) return std::nullopt;
    const char c = t_[i_];
    if (c == '"') {
      if (!String()) return std::nullopt;
      return std::string_view();
    }
    if (c == '{' || c == '[') return Nested() ? std::optional<std::string_view>(std::string_view()) : std::nullopt;
    const size_t start = i_;
    while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && !Space(t_[i_])) ++i_;
    if (i_ == start) return std::nullopt;
    return t_.substr(start, i_ - start);
  }

 private:
  static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void SkipSpace() {
    while (i_ < t_.size() && Space(t_[i_])) ++i_;
  }
  // An object or array, skipped to its closing bracket (brackets inside strings do not count).
  bool Nested() {
    int depth = 0;
    for (bool inString = false, escaped = false; i_ < t_.size(); ++i_) {
      const char c = t_[i_];
      if (inString) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++i_;
          return true;
        }
      }
    }
    return false;
  }

  std::string_view t_;
  size_t i_ = 0;
};

// A JSON number that is a whole, non-negative int64: digits only, no leading zero, no
// fraction or exponent (1.0 and 1e2 read as floating point and are no request id).
std::optional<int64_t> WholeNumber(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<int64_t> TopLevelRid(std::string_view text) {
  TopLevel in(text);
  if (!in.Take('{')) return std::nullopt;
  std::optional<int64_t> rid;
  if (in.Take('}')) return in.AtEnd() ? rid : std::nullopt;
  do {
    const std::optional<std::string_view> key = in.String();
    if (!key || !in.Take(':')) return std::nullopt;
    const std::optional<std::string_view> value = in.Value();
    if (!value) return std::nullopt;
    if (*key == "rid") rid = WholeNumber(*value);
  } while (in.Take(','));
  if (!in.Take('}') || !in.AtEnd()) return std::nullopt;
  return rid;
}

}  // namespace server::JsonLimits
