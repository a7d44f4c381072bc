/*
 * Turns the text of API answers into typed models, without throwing on malformed JSON. The
 * FromJsonText functions share one path: ParseObject yields an object or null, a JsonFieldReader
 * fills success and message, fields of the wrong kind are logged, and data is read only when it
 * has the expected shape. Callers therefore have to tell no answer (nullopt) from an answer
 * without data. App versions go through VersionValue and PlainDecimalVersion instead of the field
 * reader.
 */
#include "common/ApiAnswerModels.h"

#include <charconv>
#include <cmath>

#include "common/JsonFieldReader.h"
#include "engine/Log.h"

using nlohmann::ordered_json;

namespace {

// With exceptions off, a parse failure gives a discarded value, which is not an object. It becomes
// null here, as an array or a bare number does, so one is_object test in the caller covers all of
// these.
ordered_json ParseObject(const std::string& text) {
  ordered_json j = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  return j.is_object() ? j : ordered_json();
}

void LogWrong(const char* model, const JsonFieldReader& r) {
  if (!r.WrongFields().empty())
    eng::log::Debug("{}: kept the defaults of fields of the wrong kind: {}", model, r.WrongFieldList());
}

// A JSON number 2.1 and the text "2.1" give the same value. A missing key, null, a negative number
// or any other kind gives none.
std::optional<double> VersionValue(const ordered_json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) {
    const double d = it->get<double>();
    if (std::isfinite(d) && d >= 0) return d;
    return std::nullopt;
  }
  if (it->is_string()) return ModelSocialProfile::PlainDecimalVersion(it->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace

namespace ModelJson {

std::optional<GetUserTotalGold> GetUserTotalGold::FromJsonText(const std::string& text) {
  const ordered_json j = ParseObject(text);
  if (!j.is_object()) return std::nullopt;
  GetUserTotalGold g;
  JsonFieldReader r(j);
  r.Read("success", g.success);
  r.Read("message", g.message);
  LogWrong("GetUserTotalGold", r);
  auto data = j.find("data");
  // Without a data object the answer still counts: success and message are returned and data stays
  // none.
  if (data == j.end() || !data->is_object()) return g;
  GetUserTotalGoldData d;
  JsonFieldReader f(*data);
  f.Read("UserId", d.UserId);
  f.Read("Gold", d.Gold);
  f.Read("TotalGold", d.TotalGold);
  f.Read("Level", d.Level);
  f.Read("TotalEarning", d.TotalEarning);
  f.Read("League", d.League);
  f.Read("GamesWon", d.GamesWon);
  f.Read("GamePlayed", d.GamePlayed);
  f.Read("Player4Win", d.Player4Win);
  f.Read("Player2Win", d.Player2Win);
  f.Read("WinRate", d.WinRate);
  f.Read("PlayerId", d.PlayerId);
  LogWrong("GetUserTotalGoldData", f);
  g.data = std::move(d);
  return g;
}

std::optional<MessageNotification> MessageNotification::FromJsonText(const std::string& text) {
  const ordered_json j = ParseObject(text);
  if (!j.is_object()) return std::nullopt;
  MessageNotification n;
  JsonFieldReader r(j);
  r.Read("success", n.success);
  r.Read("message", n.message);
  LogWrong("MessageNotification", r);
  auto list = j.find("data");
  if (list == j.end() || !list->is_array()) return n;
  // The list is created before the loop, so an empty array, or one holding no objects, gives an
  // empty vector and not none.
  n.data.emplace();
  for (const ordered_json& entry : *list) {
    if (!entry.is_object()) continue;
    MessageData d;
    JsonFieldReader f(entry);
    f.Read("id", d.id);
    f.Read("title", d.title);
    f.Read("msg", d.msg);
    f.Read("startDate", d.startDate);
    f.Read("stopDate", d.stopDate);
    f.Read("type", d.type);
    f.Read("isForcefully", d.isForcefully);
    LogWrong("MessageData", f);
    n.data->push_back(std::move(d));
  }
  return n;
}

}  // namespace ModelJson

namespace ModelSocialProfile {

std::optional<ModelSuccesFailure> ModelSuccesFailure::FromJsonText(const std::string& text) {
  const ordered_json j = ParseObject(text);
  if (!j.is_object()) return std::nullopt;
  ModelSuccesFailure m;
  JsonFieldReader r(j);
  r.Read("success", m.success);
  r.Read("message", m.message);
  LogWrong("ModelSuccesFailure", r);
  auto list = j.find("data");
  // Here data is a plain vector, so a caller cannot tell a missing list from an empty one.
  if (list == j.end() || !list->is_array()) return m;
  for (const ordered_json& entry : *list) {
    // UserProfile reads its own fields and logs its own wrong ones.
    if (auto profile = UserProfile::FromJson(entry)) m.data.push_back(std::move(*profile));
  }
  return m;
}

std::optional<VersionUpdate> VersionUpdate::FromJsonText(const std::string& text) {
  const ordered_json j = ParseObject(text);
  if (!j.is_object()) return std::nullopt;
  VersionUpdate v;
  JsonFieldReader r(j);
  r.Read("success", v.success);
  r.Read("message", v.message);
  LogWrong("VersionUpdate", r);
  auto data = j.find("data");
  if (data == j.end() || !data->is_object()) return v;
  AppVersion a;
  // A version may arrive as a number or as text, so it is read by VersionValue; the reader below
  // handles only the links.
  a.appVersion = VersionValue(*data, "appVersion");
  a.appVersionIOS = VersionValue(*data, "appVersionIOS");
  JsonFieldReader f(*data);
  f.Read("androidLink", a.androidLink);
  f.Read("iosLink", a.iosLink);
  LogWrong("AppVersion", f);
  v.data = std::move(a);
  return v;
}

// The result orders as a decimal number, not part by part: "2.10" equals "2.1" and lies below
// "2.9".
std::optional<double> PlainDecimalVersion(std::string_view text) {
  // Digits, then optionally one '.' and more digits: nothing else may be compared.
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // At least one digit has to come first, which refuses "" and ".5".
  if (i == 0) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    // Marks where the digits after the dot begin. In "2." the scan does not move past it, and in
    // "0.1.0" it stops at the second dot before the end; both are refused.
    const size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == fraction || i != text.size()) return std::nullopt;
  }
  double value = 0;
  // from_chars would also take a minus sign or an exponent, which is why the scan above comes
  // first. It ignores the locale, so '.' is the decimal point everywhere, and a number too large
  // for a double reports an error and gives none.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace ModelSocialProfile
