/*
 * Holds the non-template half of the JSON field mapping: parsing integer text, comparing boolean
 * words, classifying JSON values, querying a read report and printing compact JSON.
 * ParsePaddedInt64 only strips what strtoll would skip and hands the rest to ParseDecimalInt64, so
 * both share one range and trailing-text rule. Nothing here throws on bad input text; the parsers
 * return nullopt, which the field reader turns into an entry in `wrong`.
 */
#include "protocol/WireModel.h"

#include <algorithm>
#include <charconv>

namespace protocol::wire {

// Matches the full prefixed key, so a nested field is found as "winnerpos.IsMove", not as
// "IsMove".
bool ReadReport::Missing(std::string_view key) const {
  return std::find(missing.begin(), missing.end(), key) != missing.end();
}

bool ReadReport::Wrong(std::string_view key) const {
  return std::find(wrong.begin(), wrong.end(), key) != wrong.end();
}

std::string ReadReport::WrongList() const {
  std::string list;
  for (const std::string& key : wrong) {
    if (!list.empty()) list += ", ";
    list += key;
  }
  return list;
}

std::optional<int64_t> ParseDecimalInt64(std::string_view text) {
  // from_chars already refuses '+', spaces and overflow; the end check refuses trailing junk.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string_view ToString(JsonType type) {
  switch (type) {
    case JsonType::String:
      return "string";
    case JsonType::Integer:
      return "integer";
    case JsonType::Number:
      return "number";
    case JsonType::Boolean:
      return "boolean";
    case JsonType::List:
      return "list";
    case JsonType::Object:
      return "object";
  }
  return "object";
}

std::string Text(const nlohmann::ordered_json& json) {
  // Indent -1 keeps the text on one line; the default strict handler would throw on invalid UTF-8.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace detail {

std::optional<int64_t> ParsePaddedInt64(std::string_view text) {
  // As strtoll reads a whole text: blanks first, then an optional sign, then digits to the end.
  size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r')))
    ++start;
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would lose its plus and be read as -5; "+12" goes on as "12".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  return ParseDecimalInt64(text);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) {
    // Folds ASCII letters only, whatever the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

JsonType TypeOf(const nlohmann::ordered_json& value) {
  if (value.is_string()) return JsonType::String;
  if (value.is_boolean()) return JsonType::Boolean;
  // Has to precede is_number(), which is true for integers as well.
  if (value.is_number_integer()) return JsonType::Integer;
  if (value.is_number()) return JsonType::Number;
  if (value.is_array()) return JsonType::List;
  // Null also ends here, so Describe replaces the type of a null field with its declared one.
  return JsonType::Object;
}

}  // namespace detail
}  // namespace protocol::wire
