// Where the account backend finds its data and pictures unless the configuration says otherwise
// (`iso_codes_file`, `flags_dir`, `assets_dir`).
#pragma once

#include <string>

namespace server::backend {

// Debian's iso-codes list of countries (package iso-codes).
constexpr const char* kDefaultIsoCodesFile = "/usr/share/iso-codes/json/iso_3166-1.json";
// Debian's flag icons, one <alpha-2>.png each (package famfamfam-flag-png).
constexpr const char* kDefaultFlagsDir = "/usr/share/flags/countries/16x11";

// The pictures that come with the server: server/assets of the source tree it was built from.
const char* DefaultAssetsDir();
// The avatars inside an assets folder.
inline std::string AvatarsDirIn(const std::string& assetsDir) {
  return assetsDir + "/avatars";
}

}  // namespace server::backend
