#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the fields of one received JSON object into a model whose members already hold their
// defaults. A missing or null key keeps the default; a value of the wrong kind also keeps it and
// is remembered, so the caller can log one line instead of failing the whole record. Nothing
// here throws on outside data.
//
// Accepted forms: a string field takes a string or a number (as its JSON text); an integer field
// takes an integral number in range or a decimal integer text; a bool field takes a bool only.
class JsonFieldReader {
 public:
  // `object` must be a JSON object and must outlive the reader.
  explicit JsonFieldReader(const nlohmann::ordered_json& object) : object_(object) {}

  void Read(const char* key, std::string& out);
  void Read(const char* key, bool& out);
  template <std::signed_integral T>
  void Read(const char* key, T& out) {
    if (auto value = ReadInteger(key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()))
      out = static_cast<T>(*value);
  }

  // Keys whose values were of the wrong kind, in reading order.
  const std::vector<std::string>& WrongFields() const { return wrongFields_; }
  // "a, b, c" of WrongFields(), for a log line.
  std::string WrongFieldList() const;

  // A whole decimal integer text: optional leading '-', digits only, no spaces, no '+', within
  // the 64-bit range. Anything else, including "", is none.
  static std::optional<int64_t> ParseDecimalInt64(std::string_view text);

 private:
  const nlohmann::ordered_json* Find(const char* key) const;
  std::optional<int64_t> ReadInteger(const char* key, int64_t min, int64_t max);

  const nlohmann::ordered_json& object_;
  std::vector<std::string> wrongFields_;
};
