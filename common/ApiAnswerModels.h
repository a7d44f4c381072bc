// The answers of the HTTP API's start-up queries: the notice and maintenance lists, and the
// latest app versions with their store pages. Keys are the field names exactly.
//
// Reading never throws: a field that is missing, null or of the wrong kind keeps its default;
// an answer that is not a JSON object is none.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ModelJson {

// One start-up notice or maintenance window.
struct MessageData {
  std::string id;
  std::string title;
  std::string msg;
  std::string startDate;
  std::string stopDate;
  std::string type;  // "Maintenance" marks a maintenance notice
  bool isForcefully = false;
};

struct MessageNotification {
  std::string success;  // "true" on success
  std::string message;
  // None when the answer carries no list; entries that are not objects are skipped.
  std::optional<std::vector<MessageData>> data;

  static std::optional<MessageNotification> FromJsonText(const std::string& text);
};

}  // namespace ModelJson

namespace ModelSocialProfile {

struct AppVersion {
  // The latest Android and iOS versions; none when the answer's value is not a plain decimal
  // number (a JSON number, or a text of digits with at most one '.'), so it cannot be compared.
  std::optional<double> appVersion;
  std::optional<double> appVersionIOS;
  std::string androidLink;  // store pages
  std::string iosLink;
};

struct VersionUpdate {
  std::string success;
  std::string message;
  std::optional<AppVersion> data;  // none when the answer carries no object

  static std::optional<VersionUpdate> FromJsonText(const std::string& text);
};

// A version text as a number when it is a plain decimal ("2", "2.1", "10.25"); none for
// anything else ("", "v2.1", "0.1.0", "2.", " 2", "-1").
std::optional<double> PlainDecimalVersion(std::string_view text);

}  // namespace ModelSocialProfile
