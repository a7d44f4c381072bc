/*
 * Loads a language's table from JSON and answers text lookups from it. A load fills a separate
 * table and swaps it in only after every value has passed, so a failure at any step leaves the
 * former texts and language in force. Format takes its pattern from Get, which falls back to the
 * key, so neither has a failure result to check.
 */
#include "engine/Localization.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Platform.h"

namespace eng {
namespace {

// The language names a path: only letters, digits, '_' and '-' so it can never leave the
// i18n folder, whatever a preference or a peer handed us.
bool IsLanguageName(const std::string& language) {
  if (language.empty() || language.size() > 64) return false;
  for (char c : language) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    // Dots and slashes end here, so "../x" is refused at its first character.
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool Localization::Load(const std::string& language) {
  if (!IsLanguageName(language)) {
    // Not echoed: the name may come from anywhere.
    log::Error("localization: refused a language name that is not a plain word");
    return false;
  }
  return LoadFile(AssetsDir() / "i18n" / (language + ".json"), language);
}

bool Localization::LoadFile(const std::filesystem::path& file, const std::string& language) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    log::Error("localization: cannot read {}; keeping the current texts", file.string());
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(buffer.str());
  } catch (const nlohmann::json::parse_error& e) {
    log::Error("localization: {} is not valid JSON (near byte {}); keeping the current texts",
               file.string(), e.byte);
    return false;
  }
  if (!root.is_object()) {
    log::Error("localization: {} is not a JSON object; keeping the current texts", file.string());
    return false;
  }
  std::map<std::string, std::string> texts;
  for (const auto& [key, value] : root.items()) {
    // One number, null or nested object rejects the whole file, so a half-filled table never
    // becomes current.
    if (!value.is_string()) {
      log::Error("localization: the value of \"{}\" in {} is not a text; keeping the current texts",
                 key, file.string());
      return false;
    }
    texts[key] = value.get<std::string>();
  }
  texts_ = std::move(texts);
  language_ = language;
  // The warnings belonged to the old table; a key that the new language lacks too gets its own.
  reportedMissing_.clear();
  log::Info("localization: {} loaded ({} texts)", language_, texts_.size());
  return true;
}

std::string Localization::Get(const std::string& key) const {
  auto it = texts_.find(key);
  if (it != texts_.end()) return it->second;
  // The insert succeeds only the first time, so a label read every frame warns once per loaded
  // table. The set is mutable because lookups are const.
  if (reportedMissing_.insert(key).second) {
    log::Warn("localization: no {} text for \"{}\"",
              language_.empty() ? std::string("loaded") : language_, key);
  }
  return key;
}

std::string Localization::Format(const std::string& key,
                                 std::initializer_list<std::string> args) const {
  const std::string pattern = Get(key);
  std::string out;
  out.reserve(pattern.size());
  // One pass over the pattern: an argument that itself holds "{1}" is not expanded again.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const size_t close = pattern.find('}', i + 1);
      // Allows one or two characters between the braces, so indexes 0 to 99: "{7}" has a distance
      // of 2 and "{12}" of 3, while "{}" and "{123}" stay plain text.
      if (close != std::string::npos && close > i + 1 && close - i <= 3) {
        size_t index = 0;
        bool digits = true;
        for (size_t k = i + 1; k < close; ++k) {
          if (pattern[k] < '0' || pattern[k] > '9') digits = false;
          else index = index * 10 + size_t(pattern[k] - '0');
        }
        if (digits && index < args.size()) {
          out += *(args.begin() + index);
          // The loop's own increment then steps past the closing brace.
          i = close;
          continue;
        }
      }
    }
    // Also reached by a brace that opened no usable placeholder: "{0} of {1}" with the single
    // argument "3" gives "3 of {1}".
    out += pattern[i];
  }
  return out;
}

Localization& Loc() {
  // Initialized once, on the first call. If English fails to load, the table stays empty and
  // lookups return their keys until a later load succeeds.
  static Localization instance = [] {
    Localization l;
    l.Load("English");
    return l;
  }();
  return instance;
}

}  // namespace eng
