// Each test gets a preference store of its own in a fresh temporary folder, named after the
// process and the test (CTest runs tests side by side), and removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/Prefs.h"

class TempPrefs {
 public:
  explicit TempPrefs(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? info->name() : "test";
    std::replace(test.begin(), test.end(), '/', '_');  // parameterised names hold a slash
    dir_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + test);
    std::filesystem::create_directories(dir_);
    eng::SetPrefsFile(dir_ / "prefs.json");
  }
  ~TempPrefs() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempPrefs(const TempPrefs&) = delete;
  TempPrefs& operator=(const TempPrefs&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};
