// How a payload model of the match wire maps to JSON, declared once per model with
// LUDO_WIRE_MODEL (or LUDO_WIRE_TABLE for the clients' small string tables). The one list of
// fields gives the writer, the reader and the description that docs/match.md is checked against.
//
// nlohmann's NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE would be the natural choice, and the macros
// below are built from its own pieces (NLOHMANN_JSON_PASTE), but the 3.11.2 that Debian 12 ships
// cannot serve this wire as it stands: its to_json/from_json are written for nlohmann::json
// alone, which sorts keys (the wire keeps declaration order, so ordered_json is needed), and its
// from_json throws on a missing key or a value of another type, where a peer's odd field must
// never lose the whole event. So the writer is the same as nlohmann's (one `j[key] = member` per
// field, on any json type) and the reader is ours, with the lenient rules below.
//
// Writing: a model becomes a JSON object whose keys are its field names in declaration order;
// std::optional writes null when unset, std::nullptr_t always null. A table writes every value
// as text, booleans as "True"/"False".
//
// Reading never throws and always gives a whole model: a field that cannot be taken keeps its
// default and is named in the ReadReport.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace protocol::wire {

// Which forms of a received value are taken.
enum class Reading {
  // What the client takes from the server (and what it always took): a string field takes a
  // string or a number (as its JSON text); an integer field takes an integral number in range,
  // a whole number written as a float (5.0), or a whole decimal text ("12"; not "+12", " 12" or
  // "1e1"); a bool field takes true/false or the texts "True"/"False" in any case. Null counts as
  // missing.
  Lenient,
  // What the server takes from clients: only the JSON type the model writes (null only where it
  // writes null). Table fields are read by the table rules in both readings: text or an integral
  // number for an integer, "True"/"False" (any case) or a bool for a bool.
  Exact,
};

// The keys of one record that were not taken, by kind; a nested record's keys are named after
// their field ("PinIndexes[1]._PinIndex", "winnerpos.IsMove").
struct ReadReport {
  std::vector<std::string> missing;  // absent (or null, where null is not a value)
  std::vector<std::string> wrong;    // present with a value of a kind the field does not take

  bool Missing(std::string_view key) const;
  bool Wrong(std::string_view key) const;
  // Present and taken.
  bool Took(std::string_view key) const { return !Missing(key) && !Wrong(key); }
  // "a, b, c" of `wrong`, for a log line.
  std::string WrongList() const;
};

// A whole decimal integer text: an optional '-', digits only, within the 64-bit range. Anything
// else, "" included, is none.
std::optional<int64_t> ParseDecimalInt64(std::string_view text);

// The JSON types a field is described by.
enum class JsonType { String, Integer, Number, Boolean, List, Object };
std::string_view ToString(JsonType type);

struct ModelInfo;

struct FieldInfo {
  std::string name;
  JsonType type;
  const ModelInfo* nested = nullptr;  // the model of a list's entries or of an object field
};

struct ModelInfo {
  std::string name;  // the C++ name of the model, "TurnModel"
  bool table = false;
  std::vector<FieldInfo> fields;  // in wire order
};

// A type declared with LUDO_WIRE_MODEL or LUDO_WIRE_TABLE (found through its own namespace).
template <class T>
concept WireModel = requires(T& model, const T& constModel) {
  WireFields(model, [](const char*, auto&) {});
  WireFields(constModel, [](const char*, const auto&) {});
  { WireModelName(std::type_identity<T>{}) } -> std::convertible_to<std::string_view>;
  { WireIsTable(std::type_identity<T>{}) } -> std::convertible_to<bool>;
};

// Integer fields of these models also take the text forms strtoll reads ("+12", " 12"): the
// player records have always been read that way.
template <class T>
inline constexpr bool kPaddedIntegerText = false;

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using Entry = T;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Value = T;
};

template <class T>
concept Integer = std::signed_integral<T> && !std::same_as<T, bool>;

// Null is what these fields write, so reading null is no fault.
template <class T>
inline constexpr bool kNullable = IsOptional<T>::value || std::same_as<T, std::nullptr_t>;

std::optional<int64_t> ParsePaddedInt64(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Whole numbers within [min, max] from a JSON number; `allowFloat` takes exact floats too.
template <class J>
std::optional<int64_t> IntegerOf(const J& v, bool allowFloat) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.template get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.template get<int64_t>();
  if (allowFloat && v.is_number_float()) {
    // Some writers emit whole numbers as 5.0; they are taken when exact.
    const double d = v.template get<double>();
    if (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d)))
      return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

struct Context {
  Reading reading;
  bool table;
  bool paddedText;
  ReadReport* report;
  std::string prefix;  // of nested keys
};

template <class J>
bool ReadValue(const J& v, std::string& out, const Context& c) {
  if (v.is_string()) {
    out = v.template get<std::string>();
    return true;
  }
  if (!c.table && c.reading == Reading::Lenient && v.is_number()) {
    out = v.dump();
    return true;
  }
  return false;
}

template <class J>
bool ReadValue(const J& v, bool& out, const Context& c) {
  if (v.is_boolean()) {
    out = v.template get<bool>();
    return true;
  }
  if ((c.table || c.reading == Reading::Lenient) && v.is_string()) {
    const std::string& text = v.template get_ref<const std::string&>();
    if (EqualsIgnoringCase(text, "true")) {
      out = true;
      return true;
    }
    if (EqualsIgnoringCase(text, "false")) {
      out = false;
      return true;
    }
  }
  return false;
}

template <class J, Integer I>
bool ReadValue(const J& v, I& out, const Context& c) {
  std::optional<int64_t> value;
  if (v.is_number()) {
    value = IntegerOf(v, /*allowFloat=*/!c.table && c.reading == Reading::Lenient);
  } else if (v.is_string() && (c.table || c.reading == Reading::Lenient)) {
    const std::string& text = v.template get_ref<const std::string&>();
    value = c.paddedText ? ParsePaddedInt64(text) : ParseDecimalInt64(text);
  }
  if (!value || *value < static_cast<int64_t>(std::numeric_limits<I>::min()) ||
      *value > static_cast<int64_t>(std::numeric_limits<I>::max()))
    return false;
  out = static_cast<I>(*value);
  return true;
}

// The image reference that always travels as null: nothing to take, whatever comes.
template <class J>
bool ReadValue(const J&, std::nullptr_t&, const Context&) {
  return true;
}

template <WireModel T, class J>
void ReadFields(const J& object, T& model, const Context& c);

// A nested record set only from an object.
template <class J, WireModel T>
bool ReadValue(const J& v, std::optional<T>& out, const Context& c) {
  if (!v.is_object()) return false;
  Context fieldContext = c;
  fieldContext.prefix = c.prefix + ".";
  T nested;
  ReadFields(v, nested, fieldContext);
  out = std::move(nested);
  return true;
}

// An array of records; entries that are not objects are skipped.
template <class J, WireModel T>
bool ReadValue(const J& v, std::vector<T>& out, const Context& c) {
  if (!v.is_array()) return false;
  out.clear();
  Context entryContext = c;
  size_t index = 0;
  for (const J& entry : v) {
    if (entry.is_object()) {
      entryContext.prefix = c.prefix + "[" + std::to_string(index) + "].";
      T nested;
      ReadFields(entry, nested, entryContext);
      out.push_back(std::move(nested));
    }
    ++index;
  }
  return true;
}

template <WireModel T, class J>
void ReadFields(const J& object, T& model, const Context& outer) {
  Context c{outer.reading, WireIsTable(std::type_identity<T>{}), kPaddedIntegerText<T>, outer.report,
            outer.prefix};
  WireFields(model, [&](const char* key, auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    const auto it = object.find(key);
    if (it == object.end() || (it->is_null() && !kNullable<Member> && c.reading == Reading::Lenient)) {
      if (c.report) c.report->missing.push_back(c.prefix + key);
      return;
    }
    if (it->is_null() && kNullable<Member>) {
      member = Member{};
      return;
    }
    if constexpr (IsVector<Member>::value || IsOptional<Member>::value) {
      // A nested record's keys are named after the field that holds it.
      Context nested = c;
      nested.prefix = c.prefix + key;
      if (!ReadValue(*it, member, nested) && c.report) c.report->wrong.push_back(c.prefix + key);
    } else {
      if (!ReadValue(*it, member, c) && c.report) c.report->wrong.push_back(c.prefix + key);
    }
  });
}

template <class J, class V>
void WriteValue(J& out, const V& value, bool table) {
  if constexpr (IsOptional<V>::value) {
    if (value)
      out = *value;
    else
      out = nullptr;
  } else if constexpr (std::same_as<V, std::nullptr_t>) {
    out = nullptr;
  } else if constexpr (std::same_as<V, bool>) {
    if (table)
      out = value ? "True" : "False";
    else
      out = value;
  } else if constexpr (Integer<V>) {
    if (table)
      out = std::to_string(value);
    else
      out = value;
  } else {
    out = value;
  }
}

template <class T>
JsonType DeclaredType(bool table) {
  if (table) return JsonType::String;
  if constexpr (std::same_as<T, std::string>) return JsonType::String;
  if constexpr (std::same_as<T, bool>) return JsonType::Boolean;
  if constexpr (Integer<T>) return JsonType::Integer;
  if constexpr (std::floating_point<T>) return JsonType::Number;
  if constexpr (IsVector<T>::value) return JsonType::List;
  return JsonType::Object;
}

JsonType TypeOf(const nlohmann::ordered_json& value);

}  // namespace detail

// The model `object` holds. Not an object: the defaults (reported as nothing missing).
template <WireModel T, class J>
T Read(const J& object, Reading reading = Reading::Lenient, ReadReport* report = nullptr) {
  T model;
  if (object.is_object()) detail::ReadFields(object, model, detail::Context{reading, false, false, report, ""});
  return model;
}

template <WireModel T, class J>
void Write(J& out, const T& model) {
  out = J::object();
  const bool table = WireIsTable(std::type_identity<T>{});
  WireFields(model, [&](const char* key, const auto& member) { detail::WriteValue(out[key], member, table); });
}

template <WireModel T>
nlohmann::ordered_json ToJson(const T& model) {
  nlohmann::ordered_json j;
  Write(j, model);
  return j;
}

// A JSON array of the models, in list order: the form of the list events.
template <WireModel T>
nlohmann::ordered_json ToJson(const std::vector<T>& models) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const T& m : models) array.push_back(ToJson(m));
  return array;
}

// Compact JSON text as it goes on the wire. Text that is not valid UTF-8 (names typed on a
// device are not checked anywhere) is written with replacement characters instead of failing.
std::string Text(const nlohmann::ordered_json& json);

template <WireModel T>
std::string Text(const T& model) {
  return Text(ToJson(model));
}

// The model's keys and their JSON types in wire order, taken from what a default model writes,
// with the nested models of its list and object fields.
template <WireModel T>
const ModelInfo& Describe() {
  static const ModelInfo info = [] {
    ModelInfo m;
    m.name = std::string(WireModelName(std::type_identity<T>{}));
    m.table = WireIsTable(std::type_identity<T>{});
    const T sample{};
    const nlohmann::ordered_json written = ToJson(sample);
    WireFields(sample, [&](const char* key, const auto& member) {
      using Member = std::remove_cvref_t<decltype(member)>;
      FieldInfo f{key, detail::TypeOf(written.at(key)), nullptr};
      // Null is what an unset object field writes; what it holds when set is its declared type.
      if (written.at(key).is_null()) f.type = detail::DeclaredType<Member>(m.table);
      if constexpr (detail::IsVector<Member>::value) f.nested = &Describe<typename detail::IsVector<Member>::Entry>();
      if constexpr (detail::IsOptional<Member>::value) f.nested = &Describe<typename detail::IsOptional<Member>::Value>();
      m.fields.push_back(std::move(f));
    });
    return m;
  }();
  return info;
}

}  // namespace protocol::wire

#define LUDO_WIRE_FIELD_(member) visit(#member, model.member);

#define LUDO_WIRE_DECLARE_(Type, isTable, ...)                                                    \
  template <class Visit>                                                                          \
  void WireFields(Type& model, Visit&& visit) {                                                   \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(LUDO_WIRE_FIELD_, __VA_ARGS__))                      \
  }                                                                                               \
  template <class Visit>                                                                          \
  void WireFields(const Type& model, Visit&& visit) {                                             \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(LUDO_WIRE_FIELD_, __VA_ARGS__))                      \
  }                                                                                               \
  constexpr std::string_view WireModelName(std::type_identity<Type>) { return #Type; }            \
  constexpr bool WireIsTable(std::type_identity<Type>) { return isTable; }                        \
  template <class BasicJsonType,                                                                  \
            std::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>    \
  void to_json(BasicJsonType& j, const Type& model) {                                             \
    ::protocol::wire::Write(j, model);                                                            \
  }                                                                                               \
  template <class BasicJsonType,                                                                  \
            std::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>    \
  void from_json(const BasicJsonType& j, Type& model) {                                           \
    model = ::protocol::wire::Read<Type>(j);                                                      \
  }

// In the model's own namespace, after the struct: its fields in wire order. Gives WireFields
// (the one list), to_json/from_json for nlohmann (so j.get<Type>() reads leniently and never
// throws), and the model's name.
#define LUDO_WIRE_MODEL(Type, ...) LUDO_WIRE_DECLARE_(Type, false, __VA_ARGS__)
// The same for a small request table: every value text, booleans "True"/"False".
#define LUDO_WIRE_TABLE(Type, ...) LUDO_WIRE_DECLARE_(Type, true, __VA_ARGS__)
