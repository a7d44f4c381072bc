// The countries a player can choose for the profile, read once from Debian's iso-codes data
// (iso_3166-1.json). A country's id is its ISO 3166-1 numeric code exactly as iso-codes writes
// it ("356" India, "004" Afghanistan): the text a client sends back as its country id. Id "0"
// is a new account's "no country" and names none.
//
// Immutable after construction, so one object serves every thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server::backend {

struct Country {
  std::string id;      // ISO numeric code, three digits
  std::string alpha2;  // ISO alpha-2 code, upper case ("IN")
  std::string name;    // the everyday name (iso-codes' common_name, else its name)
};

class Countries {
 public:
  // The id of a new account, which names no country.
  static constexpr std::string_view kNoCountry = "0";

  // Reads the iso-codes file; throws std::runtime_error naming the file and the fault when it
  // is missing, too large, not JSON, or an entry lacks a well-formed code or name.
  explicit Countries(const std::string& isoCodesFile);

  // The country of an id; nullptr for "0" and for any id that names none. The pointer lives as
  // long as this object.
  const Country* Find(std::string_view id) const;
  // Every country, by name (letters with accents sort with their base letter: Åland with A).
  const std::vector<Country>& All() const { return sorted_; }

 private:
  std::vector<Country> sorted_;
  std::unordered_map<std::string, size_t> byId_;  // id → index in sorted_
};

}  // namespace server::backend
