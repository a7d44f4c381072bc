#include "server/backend/Countries.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace server::backend {
namespace {

// The real file is about 45 KB; anything far larger is not the file we were pointed at.
constexpr std::streamsize kMaxFileBytes = 4 << 20;
constexpr size_t kMaxNameBytes = 128;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("countries: cannot open " + path);
  std::string text;
  text.resize(static_cast<size_t>(kMaxFileBytes) + 1);
  in.read(text.data(), kMaxFileBytes + 1);
  if (in.bad()) throw std::runtime_error("countries: cannot read " + path);
  const std::streamsize got = in.gcount();
  if (got > kMaxFileBytes) throw std::runtime_error("countries: " + path + " is larger than 4 MiB");
  text.resize(static_cast<size_t>(got));
  return text;
}

bool IsDigits(const std::string& s, size_t length) {
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUpperLetters(const std::string& s, size_t length) {
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A text member of an entry, or "" when it is absent; a member of another kind is a fault.
std::string TextOf(const nlohmann::json& entry, const char* key, const std::string& where) {
  const auto it = entry.find(key);
  if (it == entry.end()) return {};
  if (!it->is_string()) throw std::runtime_error(where + ": \"" + key + "\" is not a string");
  return it->get<std::string>();
}

// The base letter of a Latin-1 letter with an accent (U+00C0..U+00FF, lower case), so that
// "Åland Islands" sorts among the A's and "Côte d'Ivoire" before "Croatia"; 0 for the few
// that have none (×, ÷).
char BaseOfLatin1(unsigned code) {
  static constexpr char kBase[] =
      "aaaaaaaceeeeiiiidnooooo\0ouuuuyts"   // U+00C0..U+00DF
      "aaaaaaaceeeeiiiidnooooo\0ouuuuyty";  // U+00E0..U+00FF
  return kBase[code - 0xC0];
}

// The order of names: ASCII letters without case, accented Latin-1 letters as their base
// letter; anything else by its bytes. Not a full collation, but right for every name iso-codes
// writes in English.
std::string SortKey(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c == 0xC3) && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0xBF) {
        const char base = BaseOfLatin1(0xC0u + (next - 0x80u));
        if (base != '\0') {
          key.push_back(base);
          ++i;
          continue;
        }
      }
    }
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
  }
  return key;
}

}  // namespace

Countries::Countries(const std::string& isoCodesFile) {
  const auto root =
      nlohmann::json::parse(ReadFile(isoCodesFile), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) throw std::runtime_error("countries: " + isoCodesFile + " is not JSON");
  if (!root.is_object() || !root.contains("3166-1") || !root["3166-1"].is_array()) {
    throw std::runtime_error("countries: " + isoCodesFile + " has no \"3166-1\" list");
  }
  const auto& list = root["3166-1"];
  if (list.empty()) throw std::runtime_error("countries: " + isoCodesFile + " lists no country");

  std::vector<std::pair<std::string, Country>> keyed;
  keyed.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& entry = list[i];
    const std::string where = "countries: " + isoCodesFile + ": entry " + std::to_string(i);
    if (!entry.is_object()) throw std::runtime_error(where + " is not an object");
    Country country;
    country.id = TextOf(entry, "numeric", where);
    country.alpha2 = TextOf(entry, "alpha_2", where);
    const std::string common = TextOf(entry, "common_name", where);
    country.name = common.empty() ? TextOf(entry, "name", where) : common;
    if (!IsDigits(country.id, 3))
      throw std::runtime_error(where + ": \"numeric\" is not three digits");
    if (!IsUpperLetters(country.alpha2, 2)) {
      throw std::runtime_error(where + ": \"alpha_2\" is not two capital letters");
    }
    if (country.name.empty() || country.name.size() > kMaxNameBytes) {
      throw std::runtime_error(where + ": the name is empty or longer than 128 bytes");
    }
    keyed.emplace_back(SortKey(country.name), std::move(country));
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
  });

  sorted_.reserve(keyed.size());
  for (auto& [key, country] : keyed) {
    if (!byId_.emplace(country.id, sorted_.size()).second) {
      throw std::runtime_error("countries: " + isoCodesFile + " lists the id " + country.id +
                               " twice");
    }
    sorted_.push_back(std::move(country));
  }
}

const Country* Countries::Find(std::string_view id) const {
  // Ids are three digits; checking the length first keeps a long request text from being copied.
  if (id.size() != 3) return nullptr;
  const auto it = byId_.find(std::string(id));
  return it == byId_.end() ? nullptr : &sorted_[it->second];
}

}  // namespace server::backend
