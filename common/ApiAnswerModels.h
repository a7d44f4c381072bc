// The answers of the HTTP API: the guest registration, the stake deduction, the start-up
// queries' notice and maintenance lists, and the latest app versions with their store pages.
// Keys are the field names exactly.
//
// Reading never throws: a field that is missing, null or of the wrong kind keeps its default;
// an answer that is not a JSON object is none.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/UserProfile.h"

namespace ModelJson {

// The account's gold and statistics after a stake was taken; every value is text.
struct GetUserTotalGoldData {
  std::string UserId;
  std::string Gold;
  std::string TotalGold;  // the balance after the stake
  std::string Level;
  std::string TotalEarning;
  std::string League;
  std::string GamesWon;
  std::string GamePlayed;
  std::string Player4Win;
  std::string Player2Win;
  std::string WinRate;
  std::string PlayerId;
};

// The answer of the stake deduction.
struct GetUserTotalGold {
  std::string success;  // "true" on success
  std::string message;
  std::optional<GetUserTotalGoldData> data;  // none when the answer carries no object

  static std::optional<GetUserTotalGold> FromJsonText(const std::string& text);
};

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

// The answer of the guest registration: the account as it now is.
struct ModelSuccesFailure {
  std::string success;  // "true" on success
  std::string message;
  // Entries that are not objects are skipped; empty when the answer carries no list.
  std::vector<UserProfile> data;

  static std::optional<ModelSuccesFailure> FromJsonText(const std::string& text);
};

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
