/*
 * Converts player and position records to and from JSON. Reading starts from a default record and
 * lets Read overwrite the fields whose values it can take, so a bad field costs only itself;
 * ParseList applies that to every object of an array. Writing emits all fields, defaults included,
 * in the order they are assigned.
 */
#include "common/PlayerModels.h"

#include <cstdint>

namespace {

// Takes text or an integer for either kind of field: a ColorIndex sent as 2 becomes "2", and a
// position sent as "3" becomes 3. Other kinds, such as null or 5.0, leave out as it was.
template <class T>
void Read(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string())
      out = it->get<std::string>();
    else if (it->is_number_integer())
      out = std::to_string(it->get<long long>());
  } else {
    if (it->is_number_integer()) {
      const long long v = it->get<long long>();
      if (v >= INT32_MIN && v <= INT32_MAX) out = int(v);
    } else if (it->is_string()) {
      // Numbers sent as text by some peers are read when they are whole decimal integers.
      const std::string& s = it->get_ref<const std::string&>();
      // stoll stops at the first character it can't use: "12a" gives used 2 of size 3 and is
      // refused. Text without digits makes it throw, which the empty catch turns into keeping the
      // default.
      try {
        size_t used = 0;
        const long long v = std::stoll(s, &used, 10);
        if (used == s.size() && v >= INT32_MIN && v <= INT32_MAX) out = int(v);
      } catch (...) {
      }
    }
  }
}

template <class T, class F>
std::optional<std::vector<T>> ParseList(const std::string& text, F from) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  std::vector<T> out;
  for (const auto& e : j)
    if (e.is_object()) out.push_back(from(e));
  return out;
}

}  // namespace

nlohmann::ordered_json ToJson(const Playerdata& p) {
  nlohmann::ordered_json j;
  j["UserId"] = p.UserId;
  j["UserName"] = p.UserName;
  j["CountryFlag"] = p.CountryFlag;
  j["ProfilePic"] = p.ProfilePic;
  j["ColorIndex"] = p.ColorIndex;
  j["BetAmount"] = p.BetAmount;
  j["position"] = p.position;
  j["countryName"] = p.countryName;
  return j;
}

nlohmann::ordered_json ToJson(const PositionModel& p) {
  nlohmann::ordered_json j;
  j["Pos"] = p.Pos;
  return j;
}

Playerdata PlayerdataFromJson(const nlohmann::json& j) {
  Playerdata p;
  if (!j.is_object()) return p;
  Read(j, "UserId", p.UserId);
  Read(j, "UserName", p.UserName);
  Read(j, "CountryFlag", p.CountryFlag);
  Read(j, "ProfilePic", p.ProfilePic);
  Read(j, "ColorIndex", p.ColorIndex);
  Read(j, "BetAmount", p.BetAmount);
  Read(j, "position", p.position);
  Read(j, "countryName", p.countryName);
  return p;
}

PositionModel PositionModelFromJson(const nlohmann::json& j) {
  PositionModel p;
  if (j.is_object()) Read(j, "Pos", p.Pos);
  return p;
}

std::optional<std::vector<Playerdata>> ParsePlayerdataList(const std::string& text) {
  return ParseList<Playerdata>(text, PlayerdataFromJson);
}

std::optional<std::vector<PositionModel>> ParsePositionList(const std::string& text) {
  return ParseList<PositionModel>(text, PositionModelFromJson);
}
