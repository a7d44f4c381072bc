#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomPlayer.h"
#include "common/Utility.h"
#include "engine/Credentials.h"
#include "engine/MemoryCredentialStore.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"

// Every test starts from the start-of-app state: its own preference file in a fresh temporary
// folder, an empty in-memory credential store, no room connection, no active scene.
class CommonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() /
           ("ludo-common-" + std::to_string(entropy()) + std::to_string(entropy()));
    std::filesystem::create_directories(dir_);
    eng::SetPrefsFile(PrefsFile());
    eng::SetCredentialStore(std::make_unique<eng::MemoryCredentialStore>());
    eng::ClearActiveSceneNameForTesting();
    RoomPlayer::SetLocal(nullptr);
    Preferences::OnProfileUpdated = nullptr;
    Constants::ResetSharedState();
    Utility::ResetSharedState();
  }

  void TearDown() override {
    RoomPlayer::SetLocal(nullptr);
    Preferences::OnProfileUpdated = nullptr;
    eng::ClearActiveSceneNameForTesting();
    eng::SetCredentialStore(nullptr);
    // Leave the store on a file that is gone with the folder, so nothing later writes here.
    eng::SetPrefsFile(dir_ / "closed.json");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path PrefsFile() const { return dir_ / "prefs.json"; }

  std::filesystem::path dir_;
};
