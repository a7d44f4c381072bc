/*
 * Each Read looks its key up through Find, which folds a missing key and a JSON null into one null
 * pointer, so neither touches the target or leaves a report. A value that is present but unusable
 * also leaves the target alone, but its key goes into wrongFields_. Integers of every accepted
 * form meet in one optional, so one range check and one report serve them all.
 */
#include "common/JsonFieldReader.h"

#include <cmath>

#include "protocol/WireModel.h"

using nlohmann::ordered_json;

const ordered_json* JsonFieldReader::Find(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

void JsonFieldReader::Read(const char* key, std::string& out) {
  const ordered_json* value = Find(key);
  if (value == nullptr) return;
  if (value->is_string()) {
    out = value->get<std::string>();
  } else if (value->is_number()) {
    out = value->dump();
  } else {
    wrongFields_.emplace_back(key);
  }
}

void JsonFieldReader::Read(const char* key, bool& out) {
  const ordered_json* value = Find(key);
  if (value == nullptr) return;
  if (value->is_boolean()) {
    out = value->get<bool>();
  } else {
    wrongFields_.emplace_back(key);
  }
}

std::optional<int64_t> JsonFieldReader::ReadInteger(const char* key, int64_t min, int64_t max) {
  const ordered_json* value = Find(key);
  if (value == nullptr) return std::nullopt;
  std::optional<int64_t> result;
  // is_number_integer() is true for unsigned values as well, so this test must come first to catch
  // values above the int64_t maximum before they are converted.
  if (value->is_number_unsigned()) {
    uint64_t u = value->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      result = static_cast<int64_t>(u);
  } else if (value->is_number_integer()) {
    result = value->get<int64_t>();
  } else if (value->is_number_float()) {
    // Some writers emit whole numbers as 5.0; take them when they are exact and in range.
    double d = value->get<double>();
    // The limit 9.2e18 lies just below 2^63 (about 9.223e18), which keeps the cast defined.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
      result = static_cast<int64_t>(d);
  } else if (value->is_string()) {
    result = ParseDecimalInt64(value->get_ref<const std::string&>());
  }
  // For an int8_t target max is 127, so 200 is dropped here and reported.
  if (result && (*result < min || *result > max)) result.reset();
  if (!result) wrongFields_.emplace_back(key);
  return result;
}

std::string JsonFieldReader::WrongFieldList() const {
  std::string list;
  for (const std::string& key : wrongFields_) {
    if (!list.empty()) list += ", ";
    list += key;
  }
  return list;
}

std::optional<int64_t> JsonFieldReader::ParseDecimalInt64(std::string_view text) {
  return protocol::wire::ParseDecimalInt64(text);
}
