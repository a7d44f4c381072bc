// The country list comes from Debian's iso-codes: ids are the numeric codes as written there,
// names the everyday ones, "0" names nothing, and a broken file stops the backend with a
// message instead of serving a partial list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/backend/AssetPaths.h"
#include "server/backend/Countries.h"

namespace backend = server::backend;

namespace {

// Checks the country list in two ways: against the installed iso-codes data, and against small
// broken files written to a temporary path. The tests on the installed data each load their own
// Countries and share nothing, so they can run in any order but need that file on the machine. The
// ordering test turns names into positions through IndexOf, which records a failure for an absent
// name and returns the list's size, one past the last valid index.
size_t IndexOf(const backend::Countries& countries, const std::string& name) {
  const auto& all = countries.All();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].name == name) return i;
  ADD_FAILURE() << name << " is not listed";
  return all.size();
}

}  // namespace

TEST(Countries, TheIsoCodesFileGivesIdsCodesAndEverydayNames) {
  const backend::Countries countries(backend::kDefaultIsoCodesFile);
  struct Case {
    const char* id;
    const char* alpha2;
    const char* name;
  };
  // "004" and "068" would fail if ids went through an integer and lost their leading zeros.
  for (const Case& c : {Case{"356", "IN", "India"}, Case{"004", "AF", "Afghanistan"},
                        Case{"068", "BO", "Bolivia"}, Case{"410", "KR", "South Korea"}}) {
    const auto* country = countries.Find(c.id);
    // Stops the test here on a null result, since the checks below dereference it.
    ASSERT_NE(country, nullptr) << c.id;
    EXPECT_EQ(country->id, c.id);
    EXPECT_EQ(country->alpha2, c.alpha2);
    EXPECT_EQ(country->name, c.name);
  }
  // A lower bound rather than an exact count, so a data update that adds or drops a country does
  // not break the test.
  EXPECT_GT(countries.All().size(), 200u);
}

TEST(Countries, NoCountryAndUnknownIdsNameNothing) {
  const backend::Countries countries(backend::kDefaultIsoCodesFile);
  // Lookup has to match the whole text: "4" and "04" equal "004" as numbers but still find
  // nothing. The explicit length 3 keeps the NUL byte in the string; without it the id would end
  // at "35".
  const std::string ids[] = {"0",
                             "",
                             "4",
                             "04",
                             "0356",
                             "999",
                             "IN",
                             "356 ",
                             std::string("35\0", 3),
                             std::string(10000, '3')};
  for (const auto& id : ids) EXPECT_EQ(countries.Find(id), nullptr) << id;
}

TEST(Countries, TheListIsByNameWithAccentedLettersAmongTheirBaseLetters) {
  const backend::Countries countries(backend::kDefaultIsoCodesFile);
  EXPECT_EQ(countries.All().front().name, "Afghanistan");
  EXPECT_EQ(countries.All().back().name, "Zimbabwe");
  // Plain byte order would put "Å" after "Z", as its UTF-8 form starts above the ASCII range. Read
  // as "Aland" it falls between "Afghanistan" and "Albania"; likewise "Turkiye" comes before
  // "Turkmenistan" because "i" precedes "m".
  EXPECT_LT(IndexOf(countries, "Afghanistan"), IndexOf(countries, "Åland Islands"));
  EXPECT_LT(IndexOf(countries, "Åland Islands"), IndexOf(countries, "Albania"));
  EXPECT_LT(IndexOf(countries, "Côte d'Ivoire"), IndexOf(countries, "Croatia"));
  EXPECT_LT(IndexOf(countries, "Tunisia"), IndexOf(countries, "Türkiye"));
  EXPECT_LT(IndexOf(countries, "Türkiye"), IndexOf(countries, "Turkmenistan"));
}

TEST(Countries, AMissingOrMalformedFileIsAClearError) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("countries-test-" + std::to_string(getpid()) + ".json");
  struct Case {
    const char* text;
    const char* message;  // a part of the error's text
  };
  const Case cases[] = {
      {"", "is not JSON"},
      {"{\"3166-1\": [", "is not JSON"},
      {"[]", "no \"3166-1\" list"},
      {"{\"3166-2\": []}", "no \"3166-1\" list"},
      {"{\"3166-1\": {}}", "no \"3166-1\" list"},
      {"{\"3166-1\": []}", "lists no country"},
      {"{\"3166-1\": [7]}", "entry 0 is not an object"},
      {"{\"3166-1\": [{\"alpha_2\": \"IN\", \"name\": \"India\"}]}",
       "\"numeric\" is not three digits"},
      {"{\"3166-1\": [{\"alpha_2\": \"IN\", \"numeric\": 356, \"name\": \"India\"}]}",
       "\"numeric\" is not a string"},
      {"{\"3166-1\": [{\"alpha_2\": \"IN\", \"numeric\": \"35a\", \"name\": \"India\"}]}",
       "not three digits"},
      {"{\"3166-1\": [{\"alpha_2\": \"in\", \"numeric\": \"356\", \"name\": \"India\"}]}",
       "\"alpha_2\" is not two capital letters"},
      {"{\"3166-1\": [{\"alpha_2\": \"I/\", \"numeric\": \"356\", \"name\": \"India\"}]}",
       "two capital letters"},
      {"{\"3166-1\": [{\"alpha_2\": \"IN\", \"numeric\": \"356\"}]}", "the name is empty"},
      {"{\"3166-1\": [{\"alpha_2\": \"IN\", \"numeric\": \"356\", \"name\": \"India\", "
       "\"common_name\": []}]}",
       "\"common_name\" is not a string"},
      {"{\"3166-1\": [{\"alpha_2\": \"IN\", \"numeric\": \"356\", \"name\": \"India\"},"
       " {\"alpha_2\": \"IX\", \"numeric\": \"356\", \"name\": \"Indiana\"}]}",
       "lists the id 356 twice"},
  };
  for (const Case& c : cases) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Countries reads it. Each opening truncates the previous case's text.
    std::ofstream(path, std::ios::binary) << c.text;
    try {
      backend::Countries countries(path.string());
      // Reached only when the constructor did not throw; the loop then goes on to the remaining
      // cases.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.text << " → " << e.what();
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
  // Removing the last case's file also sets up the check below, where the same path no longer
  // exists.
  std::filesystem::remove(path);
  EXPECT_THROW(backend::Countries(path.string()), std::runtime_error);
}
