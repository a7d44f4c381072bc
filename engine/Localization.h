// Texts shown to the user, looked up by key in the current language.
//
// Each language is a flat JSON object of key → text in AssetsDir()/i18n/<Language>.json.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

namespace eng {

class Localization {
 public:
  // Loads "English", "Hindi" (or another language file of that folder) and makes it current.
  // A missing or unusable file is logged and the current table stays as it is.
  bool Load(const std::string& language);

  // Same, from an explicit file; `language` becomes Language() on success.
  bool LoadFile(const std::filesystem::path& file, const std::string& language);

  // The text for `key`. A key without a text returns the key itself, logged once per key, so a
  // missing translation is visible on screen instead of an empty label.
  std::string Get(const std::string& key) const;

  // The text for `key` with "{0}", "{1}", ... replaced by `args` in order, so a language can put
  // a number or a name where its grammar wants it. A placeholder without an argument stays.
  std::string Format(const std::string& key, std::initializer_list<std::string> args) const;

  bool Has(const std::string& key) const { return texts_.count(key) > 0; }

  // Every key and its text: what a language switch needs to find the texts already shown.
  const std::map<std::string, std::string>& Texts() const { return texts_; }

  // The language of the current table; empty before the first successful load.
  const std::string& Language() const { return language_; }

 private:
  std::map<std::string, std::string> texts_;
  std::string language_;
  mutable std::set<std::string> reportedMissing_;
};

// The game's lookup; English is loaded on first use.
Localization& Loc();

}  // namespace eng
