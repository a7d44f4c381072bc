/*
 * Keeps the shared profile split over two stores: its password in the credential storage,
 * everything else as JSON text in the preference store. GetProfile joins the two halves and
 * SetUserProfile splits them again, also handing the JSON to the local room player when there is
 * one. SetUpdateUserProfile is built on that pair as a read, modify, write sequence and announces
 * the result at the end. The turn text and device token are plain strings that pass through
 * unparsed.
 */
#include "common/Preferences.h"

#include <nlohmann/json.hpp>

#include "common/Constants.h"
#include "common/JsonFieldReader.h"
#include "engine/Credentials.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"

using nlohmann::ordered_json;

Preferences::UserProfile Preferences::GetProfile() {
  auto& prefs = eng::Prefs();
  std::optional<UserProfile> stored;
  if (prefs.HasKey(Constants::USER_PROFILE)) {
    stored = UserProfile::FromJsonText(prefs.GetString(Constants::USER_PROFILE));
    if (!stored) eng::log::Warn("stored user profile is unreadable; using a new profile");
  }
  UserProfile profile = stored ? std::move(*stored) : UserProfile();
  // The credential storage decides the password whatever the stored text held; with no credential
  // it becomes "".
  profile.Password = eng::Credentials().Get(PasswordCredentialKey).value_or("");
  return profile;
}

void Preferences::SetUserProfile(const UserProfile& profile) {
  auto& credentials = eng::Credentials();
  // An empty password deletes the credential, so the next GetProfile yields "" again. When Set
  // fails, that is only logged, and the rest of the profile is still stored and published.
  if (profile.Password.empty()) {
    credentials.Remove(PasswordCredentialKey);
  } else if (!credentials.Set(PasswordCredentialKey, profile.Password)) {
    eng::log::Warn("could not keep the profile password in the credential storage");
  }

  // The password is cleared on a copy before the text is built, because that one text goes both to
  // the preference store and to the room.
  UserProfile withoutPassword = profile;
  withoutPassword.Password.clear();
  const std::string json = withoutPassword.ToJsonText();
  eng::Prefs().SetString(Constants::USER_PROFILE, json);

  if (RoomPlayer* local = RoomPlayer::Local()) {
    local->SetCustomProperties({{Constants::USER_PROFILE, json}});
  }
}

bool Preferences::SetUpdateUserProfile(const UpdatePlayerProfile& update) {
  // The play scene reads the profile for the stake and the seat panels; a refresh must not
  // change it under a running match.
  if (eng::ActiveSceneName() == Constants::Scene_GamePlayScene) {
    eng::log::Info("profile refresh ignored during a match");
    return false;
  }
  // Both texts are parsed before the profile is loaded or changed, so a refusal cannot leave a
  // half-applied refresh. "250" passes, while "2.5" or "" refuses everything.
  const std::optional<int64_t> gold = JsonFieldReader::ParseDecimalInt64(update.CurrentGold);
  const std::optional<int64_t> earning = JsonFieldReader::ParseDecimalInt64(update.TotalEarning);
  if (!gold || !earning) {
    // If both texts are bad, only CurrentGold is named.
    eng::log::Warn(std::string("profile refresh refused: ") +
                   (!gold ? "CurrentGold" : "TotalEarning") + " is not a decimal integer");
    return false;
  }

  // Starting from the stored profile keeps the fields that a refresh does not carry, such as
  // userId.
  UserProfile profile = GetProfile();
  profile.currentGold = *gold;
  profile.OnlinePlayers = update.OnlinePlayers;
  profile.OnlineTables = update.OnlineTables;
  profile.userName = update.UserName;
  profile.playerId = update.PlayerId;
  profile.totalEarning = *earning;
  profile.player2Win = update.TwoPlayerWins;
  profile.player4Win = update.FourPlayerWins;
  profile.gamePlayed = std::to_string(update.GamePlayed);
  profile.WinRate = update.WinRate;
  // This overwrites the password too: an empty CurrentPassword makes SetUserProfile remove the
  // credential.
  profile.Password = update.CurrentPassword;
  profile.PrivateTableWin = update.PrivateTableWin;
  profile.gamesWon = update.GamesWon;
  profile.DrawGame = update.DrawGame;
  SetUserProfile(profile);

  // Runs after the profile has been written, so a handler that reads it back does not get the
  // values from before the refresh.
  if (OnProfileUpdated) OnProfileUpdated(profile);
  return true;
}

std::string Preferences::GetUserId() {
  // Loads the whole profile, credential lookup included, for this one field.
  return GetProfile().userId;
}

void Preferences::SetTurn(const std::string& turnJson) {
  // Replaced on every turn of a match and stale once the match is gone (a rejoin is told the
  // turn again): it rides along with the next write instead of calling for one of its own.
  auto& prefs = eng::Prefs();
  prefs.DeleteKey(Constants::KEY_PLAYER_TURN, eng::PrefStore::kWriteWithNext);
  prefs.SetString(Constants::KEY_PLAYER_TURN, turnJson, eng::PrefStore::kWriteWithNext);
}

std::string Preferences::GetPlayerTurn() {
  return eng::Prefs().GetString(Constants::KEY_PLAYER_TURN);
}

void Preferences::SetDeviceToken(const std::string& token) {
  eng::Prefs().SetString(Constants::KEY_DIVICE_TOKEN, token);
}

std::string Preferences::GetDeviceToken() {
  return eng::Prefs().GetString(Constants::KEY_DIVICE_TOKEN);
}

void Preferences::SetPlayerGameCustomProperties(const std::string& properties) {
  if (RoomPlayer* local = RoomPlayer::Local()) {
    local->SetCustomProperties({{Constants::PLAYER_GAME_DATA, properties}});
  }
}

std::optional<std::map<std::string, std::string>> Preferences::GetPlayerGameCustomProperties(
    const RoomPlayer& player) {
  const std::optional<std::string> text = player.GetCustomProperty(Constants::PLAYER_GAME_DATA);
  if (!text) return std::nullopt;
  // With exceptions off, a failed parse gives a discarded value, for which is_object() is false,
  // so the next test covers broken text as well as arrays and plain values.
  const ordered_json json = ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    eng::log::Warn("player game data is not a JSON object");
    return std::nullopt;
  }
  std::map<std::string, std::string> table;
  for (const auto& [key, value] : json.items()) {
    // One wrong value rejects the whole table: {"a":"1","b":2} gives none, although "a" was
    // already read.
    if (!value.is_string()) {
      eng::log::Warn("player game data holds a value that is not text: " + key);
      return std::nullopt;
    }
    table.emplace(key, value.get<std::string>());
  }
  return table;
}
