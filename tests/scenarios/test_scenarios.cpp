// Runs every scenario case under tests/scenarios/<group>/ through the scenario runner and checks
// the printed state against the case's expectation. A case file holds
//   {"scenario": {...}, "expect": {...}}               -- runs, exit 0, state matches
//   {"scenario": {...}, "expectError": "some words"}   -- exit 2, the message contains the words
// "expect" is matched as a subset: objects need only the keys they list, lists match entry by
// entry and must have the same length, and {} in a list matches anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "scenes/ScenarioRunner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Mismatch(const json& want, const json& got, const std::string& path) {
  if (want.is_object()) {
    if (!got.is_object()) return path + ": expected an object, got " + got.dump();
    for (auto it = want.begin(); it != want.end(); ++it) {
      if (!got.contains(it.key())) return path + "." + it.key() + ": missing";
      auto m = Mismatch(it.value(), got[it.key()], path + "." + it.key());
      if (!m.empty()) return m;
    }
    return "";
  }
  if (want.is_array()) {
    if (!got.is_array() || got.size() != want.size())
      return path + ": expected " + want.dump() + ", got " + got.dump();
    for (size_t i = 0; i < want.size(); ++i) {
      auto m = Mismatch(want[i], got[i], path + "[" + std::to_string(i) + "]");
      if (!m.empty()) return m;
    }
    return "";
  }
  if (want.is_number() && got.is_number()) {
    if (std::abs(want.get<double>() - got.get<double>()) > 1e-4)
      return path + ": expected " + want.dump() + ", got " + got.dump();
    return "";
  }
  if (want != got) return path + ": expected " + want.dump() + ", got " + got.dump();
  return "";
}

std::vector<fs::path> Cases() {
  std::vector<fs::path> out;
  const fs::path root = fs::path(LUDO_SOURCE_DIR) / "tests" / "scenarios";
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class Scenario : public ::testing::TestWithParam<fs::path> {};

TEST_P(Scenario, ProducesExpectedState) {
  std::ifstream in(GetParam());
  json c = json::parse(in, nullptr, false);
  ASSERT_FALSE(c.is_discarded()) << GetParam() << " is not valid JSON";
  ASSERT_TRUE(c.contains("scenario")) << GetParam();
  std::ostringstream out, err;
  const int rc = scenes::RunScenarioText(c["scenario"].dump(), {}, out, err);
  if (c.contains("expectError")) {
    EXPECT_EQ(rc, 2);
    EXPECT_NE(err.str().find(c["expectError"].get<std::string>()), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());
    return;
  }
  ASSERT_EQ(rc, 0) << err.str();
  json state = json::parse(out.str(), nullptr, false);
  ASSERT_FALSE(state.is_discarded()) << out.str();
  const std::string m = Mismatch(c["expect"], state, "state");
  EXPECT_TRUE(m.empty()) << GetParam().filename() << ": " << m;
}

INSTANTIATE_TEST_SUITE_P(Cases, Scenario, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<fs::path>& p) {
                           std::string n = p.param.parent_path().filename().string() + "_" +
                                           p.param.stem().string();
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
