/*
 * Checks where secrets are kept: first the in-memory store on its own, then the store that
 * eng::Credentials() hands out to the whole program. That store is shared state: it is chosen on
 * the first call, kept for later calls, and dropped by SetCredentialStore(nullptr), after which
 * the next call chooses again. The fixture therefore resets it around each test, with environment
 * variables that rule out a keyring and point the data and cache folders into a temporary one.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/Credentials.h"
#include "engine/MemoryCredentialStore.h"
#include "engine/Platform.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

using eng::testing::LogCapture;
using eng::testing::ScopedEnv;
using eng::testing::TempFolder;

TEST(MemoryCredentialStoreTest, KeepsReplacesAndRemovesSecrets) {
  eng::MemoryCredentialStore store;
  EXPECT_FALSE(store.Persistent());
  EXPECT_FALSE(store.Get("Password").has_value());
  EXPECT_TRUE(store.Set("Password", "hunter2"));
  EXPECT_TRUE(store.Set("Other", ""));
  EXPECT_EQ(store.Get("Password"), "hunter2");
  EXPECT_EQ(store.Get("Other"), "");
  EXPECT_TRUE(store.Set("Password", "a longer replacement secret"));
  EXPECT_EQ(store.Get("Password"), "a longer replacement secret");
  store.Remove("Password");
  store.Remove("never-set");
  EXPECT_FALSE(store.Get("Password").has_value());
  EXPECT_EQ(store.Get("Other"), "");
}

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override { eng::SetCredentialStore(nullptr); }
  // Runs before the members below are destroyed, so the store goes while the environment it was
  // chosen under is still set.
  void TearDown() override { eng::SetCredentialStore(nullptr); }

  // Declared first because the two folder variables are built from it; members are initialised in
  // this order.
  TempFolder dir;
  ScopedEnv data{"LUDO_DATA_DIR", (dir / "data").string()};
  ScopedEnv cache{"LUDO_CACHE_DIR", (dir / "cache").string()};
  ScopedEnv noKeyring{"LUDO_NO_KEYRING", "1"};
};

TEST_F(CredentialsTest, WithoutKeyringSecretsStayInMemoryAndOutOfTheLog) {
  const auto dataDir = eng::DataDir();
  const auto cacheDir = eng::CacheDir();
  LogCapture log;
  const std::string secret = "s3cr3t-Pa55word";
  eng::CredentialStore& store = eng::Credentials();
  EXPECT_FALSE(store.Persistent());
  EXPECT_TRUE(store.Set("Password", secret));
  EXPECT_EQ(eng::Credentials().Get("Password"), secret);
  EXPECT_EQ(&store, &eng::Credentials()) << "chosen once";
  eng::Credentials().Remove("Password");
  EXPECT_FALSE(eng::Credentials().Get("Password").has_value());

  // Credentials() is called several times but the notice is expected once, so it belongs to
  // choosing the store and not to using it.
  EXPECT_EQ(log.Count("for this run only"), 1);
  EXPECT_FALSE(log.AnyContains(secret));
  EXPECT_TRUE(TempFolder::EntriesOf(dataDir).empty());
  EXPECT_TRUE(TempFolder::EntriesOf(cacheDir).empty());
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cache", "data"}));
}

TEST_F(CredentialsTest, TestsCanInstallTheirOwnStore) {
  class Recording final : public eng::CredentialStore {
   public:
    // The counter lives in the test, because the store itself is handed over in a unique_ptr.
    explicit Recording(int* sets) : sets_(sets) {}
    bool Set(const std::string&, const std::string&) override {
      ++*sets_;
      // A refused Set in a store that claims to be persistent is the reverse of the memory store,
      // so the expectations below hold only if the calls really arrive here.
      return false;
    }
    std::optional<std::string> Get(const std::string&) override { return "fixed"; }
    void Remove(const std::string&) override {}
    bool Persistent() const override { return true; }

   private:
    int* sets_;
  };
  int sets = 0;
  eng::SetCredentialStore(std::make_unique<Recording>(&sets));
  EXPECT_TRUE(eng::Credentials().Persistent());
  EXPECT_FALSE(eng::Credentials().Set("Password", "x"));
  EXPECT_EQ(eng::Credentials().Get("anything"), "fixed");
  EXPECT_EQ(sets, 1);
  eng::SetCredentialStore(nullptr);
  EXPECT_FALSE(eng::Credentials().Persistent()) << "nullptr chooses again: memory here";
}

}  // namespace
