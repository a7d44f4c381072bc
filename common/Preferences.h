#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/RoomPlayer.h"
#include "common/UserProfile.h"

// Typed access to the preference store for what the scenes share: the stored user profile, the
// last turn announcement and the push-notification token, plus the profile values the local
// player publishes to its room.
namespace Preferences {

using UserProfile = ModelSocialProfile::UserProfile;
using UpdatePlayerProfile = ModelSocialProfile::UpdatePlayerProfile;

// Credential-storage key of the profile's Password; the preference store never holds it.
inline const std::string PasswordCredentialKey = "profile_password";

// The stored profile with its Password from the credential storage. A missing or unreadable
// stored profile yields a newly constructed one (logged when unreadable).
UserProfile GetProfile();
// Keeps Password in the credential storage, stores the rest under "user_profile" with
// Password "", and publishes the same text as the local room player's "user_profile".
void SetUserProfile(const UserProfile& profile);
// Applies a profile refresh from the account backend. Refused while a match is being played,
// and as a whole when CurrentGold or TotalEarning is not a decimal integer; the stored profile
// is then left untouched. Returns whether the refresh was applied.
bool SetUpdateUserProfile(const UpdatePlayerProfile& update);
// Called with the new profile after each applied refresh, so open views can reload their texts.
inline std::function<void(const UserProfile&)> OnProfileUpdated;

std::string GetUserId();

// The raw JSON of the last turn announcement.
void SetTurn(const std::string& turnJson);
std::string GetPlayerTurn();

void SetDeviceToken(const std::string& token);
std::string GetDeviceToken();

// Publishes `properties` as the local room player's "player_game_data"; nothing when offline.
void SetPlayerGameCustomProperties(const std::string& properties);
// The player's "player_game_data" read as a JSON object of strings; none when the property is
// absent, does not parse, or is not such an object.
std::optional<std::map<std::string, std::string>> GetPlayerGameCustomProperties(
    const RoomPlayer& player);

}  // namespace Preferences
