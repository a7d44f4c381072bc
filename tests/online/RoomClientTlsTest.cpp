// wss: the client checks the server's certificate and host name, and encrypted events need no
// warning there. The server runs with a certificate made for this test.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "tests/engine/TestCertificate.h"
#include "tests/online/RoomServiceTestSupport.h"

namespace {

namespace fs = std::filesystem;

using eng::testing::TestCertificate;

// Writes each connection outcome as one line, a failure with its cause name, so a test can compare
// the whole list at once. Event contents go to their own list, without code or sender.
struct Events : eng::net::RoomClientListener {
  std::vector<std::string> lines;
  std::vector<nlohmann::json> events;
  void OnConnectedToMaster() override { lines.push_back("master"); }
  void OnFailedToConnect(eng::net::DisconnectCause c, const std::string&) override {
    lines.push_back(std::string("failed ") + eng::net::DisconnectCauseName(c));
  }
  void OnEvent(uint8_t, const nlohmann::json& content, int) override { events.push_back(content); }
};

// Runs a wss server and leaves each test to make its own client on loop_, which moves on only
// while polled.
class RoomClientTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps runs at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("ludo-tls-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    certificate_ = std::make_unique<TestCertificate>(dir_);
    server::ServerConfig config;
    config.listenAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the tests take the address from Url().
    config.port = 0;
    config.threads = 2;
    config.logLevel = "warn";
    config.role = "rooms";
    config.tlsCertificate = certificate_->cert.string();
    config.tlsPrivateKey = certificate_->key.string();
    server_ = std::make_unique<server::Server>(config);
    server_->Start();
  }
  void TearDown() override {
    // The server goes before the directory that holds its certificate and key.
    roomtest::StopServerWhilePolling(server_, [this] { loop_.Poll(); });
    // With an error_code remove_all reports failure instead of throwing, so a leftover directory
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  roomtest::IsolatedState state_;
  eng::net::NetLoop loop_;
  fs::path dir_;
  std::unique_ptr<TestCertificate> certificate_;
  std::unique_ptr<server::Server> server_;
};

TEST_F(RoomClientTlsTest, ATrustedServerCarriesEncryptedEventsWithoutAWarning) {
  ASSERT_EQ(server_->Url().rfind("wss://127.0.0.1:", 0), 0u);
  eng::net::RoomClient client(loop_.context());
  Events events;
  client.AddListener(&events);
  auto settings = roomtest::SettingsFor(server_->Url());
  // The server's own certificate serves as the trusted authority, which lets the check succeed
  // without the system's store.
  settings.socket.caFile = certificate_->cert.string();
  ASSERT_TRUE(client.Connect(settings, "v2.1"));
  ASSERT_TRUE(loop_.PollUntil([&] { return client.IsConnectedAndReady(); }, 5000));
  EXPECT_TRUE(client.IsSecure());
  ASSERT_TRUE(client.JoinOrCreateRoom("tls-room", {}, {"team_up"}));
  ASSERT_TRUE(loop_.PollUntil([&] { return client.InRoom(); }, 5000));

  // Capturing starts after the join, so just the lines logged around the event count.
  roomtest::LogCapture capture;
  const std::vector<std::string>& log = capture.lines;
  eng::net::RoomEventOptions encrypted;
  encrypted.encrypt = true;
  ASSERT_TRUE(client.RaiseEvent(1, "{\"UserId\":\"alice\"}", encrypted));
  ASSERT_TRUE(loop_.PollUntil([&] { return events.events.size() == 1; }, 5000));
  EXPECT_EQ(events.events[0], "{\"UserId\":\"alice\"}");
  for (const std::string& line : log) EXPECT_EQ(line.find("unencrypted"), std::string::npos) << line;
}

TEST_F(RoomClientTlsTest, AServerWhoseCertificateIsNotTrustedIsNotTalkedTo) {
  eng::net::RoomClient client(loop_.context());
  Events events;
  client.AddListener(&events);
  // Trusting only some other certificate: the server's does not chain to it.
  fs::create_directories(dir_ / "other");
  TestCertificate other(dir_ / "other");
  auto settings = roomtest::SettingsFor(server_->Url());
  settings.socket.caFile = other.cert.string();
  // Connect only starts the attempt, so it returns true here; the rejection arrives later through
  // the listener.
  ASSERT_TRUE(client.Connect(settings, "v2.1"));
  ASSERT_TRUE(loop_.PollUntil([&] { return !events.lines.empty(); }, 5000));
  // Comparing the whole list also shows that "master" was not reported before the failure.
  EXPECT_EQ(events.lines, std::vector<std::string>{"failed ConnectFailed"});
  EXPECT_FALSE(client.IsConnected());
}

// Needs no server: the refusal is the return value of Connect itself.
TEST(RoomClientAddress, PlainWsToAnotherMachineIsRefusedUnlessAllowed) {
  eng::net::NetLoop loop;
  eng::net::RoomClient client(loop.context());
  // The last address starts with "127." but is a host name, so a check of the prefix alone would
  // take it for loopback.
  for (const char* address : {"ws://10.1.2.3:7700/ws", "ws://rooms.example.org/ws", "ws://127.example.org/ws"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(client.Connect(roomtest::SettingsFor(address), "v2.1"));
  }
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace
