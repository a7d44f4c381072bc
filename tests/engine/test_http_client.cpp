// The engine's HTTP client against a small HTTP server on loopback that runs on the same
// frame-polled loop (plain, or TLS with a certificate made for the test).
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpForm.h"
#include "engine/net/HttpUrl.h"
#include "engine/net/NetLoop.h"
#include "tests/engine/HttpTestServer.h"
#include "tests/engine/TestCertificate.h"
#include "tests/engine/PlatformTestSupport.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using eng::net::HttpCallbacks;
using eng::net::HttpClient;
using eng::net::HttpError;
using eng::net::HttpFailure;
using eng::net::HttpOptions;
using eng::net::HttpResponse;
using eng::net::NetLoop;
using eng::testing::Always;
using eng::testing::Answer;
using eng::testing::Route;
using eng::testing::Seen;
using eng::testing::TestHttpServer;
using eng::testing::ReadBytes;
using eng::testing::TempFolder;
using eng::testing::TestCertificate;
using eng::testing::WriteBytes;

namespace {


// Counts both callbacks, so a test sees that exactly one of them ran, once.
struct Outcome {
  // The callbacks made below capture `this`, so an Outcome has to stay where it is for as long as
  // its request can still answer.
  int successes = 0;
  int failures = 0;
  std::optional<HttpResponse> response;
  std::optional<HttpFailure> failure;
  // Called last, once the count and the result are stored, so it may tear down the client and the
  // test can still read the outcome.
  std::function<void()> after;  // runs inside the callback
  HttpCallbacks Callbacks() {
    return {[this](HttpResponse r) {
              ++successes;
              response = std::move(r);
              if (after) after();
            },
            [this](HttpFailure f) {
              ++failures;
              failure = std::move(f);
              if (after) after();
            }};
  }
  int Calls() const { return successes + failures; }
};

// Binding to port 0 lets the system pick a free port. The acceptor is destroyed on return, so a
// later connection to that port is expected to be refused.
uint16_t UnusedPort(asio::io_context& io) {
  tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}  // closed again: nobody listens there now

class HttpClientTest : public ::testing::Test {
 protected:
  // Polls until `outcome` has an answer, then a little longer, so a second callback would show.
  void Finish(Outcome& outcome, int maxMs = 5000) {
    // A failed ASSERT returns from Finish alone; the test that called it runs on.
    ASSERT_TRUE(loop.PollUntil([&] { return outcome.Calls() > 0; }, maxMs));
    Linger();
    ASSERT_EQ(outcome.Calls(), 1);
  }
  // The condition is never true, so this polls for the full 20 ms and gives a late or repeated
  // callback the chance to show itself.
  void Linger() { loop.PollUntil([] { return false; }, 20); }

  // Part of a download's answer, then nothing more: the download stays in flight.
  static Answer Stalled() {
    // The raw text promises 100000 bytes and carries 500. That is enough for the client to start
    // writing its file and too little for it to finish, and the final true keeps the server from
    // ending the answer.
    return {200, {}, "", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(500, 'p'), true};
  }

  // Servers and clients in the tests are locals built on this loop's context, so as a fixture
  // member it outlives them.
  NetLoop loop;
  TempFolder dir;
};

}  // namespace

TEST(HttpForm, EncodesEveryByteThatCouldBeReadAsStructure) {
  // These are the rules for form fields, not for paths: a space becomes a plus sign, a real plus
  // becomes %2B, and the tilde is escaped while the asterisk is not. Text outside ASCII is escaped
  // byte by byte from its UTF-8 form, so the two bytes of one accented letter give %C3%A9.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain-Text_0.9*", "plain-Text_0.9*"},
      {"two words", "two+words"},
      {"a&b=c+d%e", "a%26b%3Dc%2Bd%25e"},
      {"~/?#:@\r\n", "%7E%2F%3F%23%3A%40%0D%0A"},
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},                               // "été"
      {"\xE0\xA4\xB2\xE0\xA5\x82\xE0\xA4\xA1\xE0\xA5\x8B", "%E0%A4%B2%E0%A5%82%E0%A4%A1%E0%A5%8B"},  // Hindi
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(eng::net::EncodeFormComponent(text), encoded);
  }
  // Fields keep the order they were given in and are not sorted by name. Names are encoded like
  // values, and an empty value still keeps its equals sign.
  EXPECT_EQ(eng::net::EncodeForm({{"b", "2"}, {"a", "1 2"}, {"k&", ""}}), "b=2&a=1+2&k%26=");
  EXPECT_EQ(eng::net::EncodeForm({}), "");
}

TEST(HttpUrl, AcceptsWellFormedAddressesAndResolvesRedirectLocations) {
  struct Case {
    const char* text;
    const char* parsed;  // nullptr: refused
  };
  // Accepted addresses come back in one normal form: scheme in lower case, fragment dropped,
  // default port left out and an empty path turned into a slash. Refused are other schemes, a user
  // name in the address, an empty host, a port above 65535, and spaces or line breaks, which would
  // break up the request line.
  const Case parse[] = {
      {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/api/"},
      {"HTTPS://api.example.org/x?y=1#frag", "https://api.example.org/x?y=1"},
      {"http://[::1]/", "http://[::1]/"},
      {"https://host:443", "https://host/"},
      {"ftp://host/", nullptr},
      {"http://user:pw@host/", nullptr},
      {"http://host/a b", nullptr},
      {"http://host/a\r\nX: y", nullptr},
      {"http://host:99999/", nullptr},
      {"http:///path", nullptr},
  };
  for (const Case& c : parse) {
    SCOPED_TRACE(c.text);
    auto url = eng::net::ParseHttpUrl(c.text);
    // Compares acceptance first; the test below then keeps a null `parsed` from being used as
    // text.
    ASSERT_EQ(url.has_value(), c.parsed != nullptr);
    if (url) {
      EXPECT_EQ(url->ToString(), c.parsed);
    }
  }
  // The base has a port, a directory and a query, so each case shows which of them survives. A
  // bare "d" replaces the last segment c and gives /a/b/d; "../d" also drops b and gives /a/d;
  // surplus ".." steps stop at the root. "?n=2" keeps the path and replaces only the query, and
  // "//other:9/y" takes just the scheme from the base.
  const auto base = *eng::net::ParseHttpUrl("http://h:81/a/b/c?q=1");
  const Case resolve[] = {
      {"https://other/x", "https://other/x"},
      {"//other:9/y", "http://other:9/y"},
      {"/root?z", "http://h:81/root?z"},
      {"?n=2", "http://h:81/a/b/c?n=2"},
      {"d", "http://h:81/a/b/d"},
      {"../d#f", "http://h:81/a/d"},
      {"../../../../d", "http://h:81/d"},
      {"./", "http://h:81/a/b/"},
      {"", nullptr},
      {"/a b", nullptr},
  };
  for (const Case& c : resolve) {
    SCOPED_TRACE(c.text);
    auto url = eng::net::ResolveHttpLocation(base, c.text);
    ASSERT_EQ(url.has_value(), c.parsed != nullptr);
    if (url) {
      EXPECT_EQ(url->ToString(), c.parsed);
    }
  }
}

TEST_F(HttpClientTest, GetRoundTripOnTheEnginesFrameLoop) {
  eng::Engine engine;
  // Uses the engine's own loop in place of the fixture's. Client and server share its context, so
  // each Step below moves both ends of the connection on this one thread.
  NetLoop& frameLoop = NetLoop::Of(engine);
  TestHttpServer server(frameLoop.context(), Always({200, {{"X-Answer", "42"}}, "{\"success\":\"true\"}", "", false}));
  HttpClient client(frameLoop.context());
  Outcome outcome;
  client.Get(server.Url("/api/appversion"), {{"X-Token", "abc"}}, outcome.Callbacks());
  EXPECT_EQ(client.InFlight(), 1u);
  // The limit is in real time because sockets do not follow the engine's simulated time. The short
  // sleep in the loop keeps it from spinning while the system delivers data.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (outcome.Calls() == 0 && std::chrono::steady_clock::now() < deadline) {
    engine.Step(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.failures, 0);
  EXPECT_EQ(outcome.response->status, 200);
  EXPECT_EQ(outcome.response->body, "{\"success\":\"true\"}");
  // The server sent the name as X-Answer, so this lookup must ignore case.
  EXPECT_EQ(outcome.response->Header("x-answer"), "42");
  EXPECT_EQ(client.InFlight(), 0u);
  ASSERT_EQ(server.seen.size(), 1u);
  EXPECT_EQ(server.seen[0].method, "GET");
  EXPECT_EQ(server.seen[0].target, "/api/appversion");
  EXPECT_EQ(server.seen[0].Header("X-Token"), "abc");
  // The port is part of the Host header because the test server does not listen on the default
  // one.
  EXPECT_EQ(server.seen[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(server.seen[0].Header("User-Agent"), "ludo-quorvel");
}

TEST_F(HttpClientTest, FormPostSendsTheFieldsEncodedInOrder) {
  TestHttpServer server(loop.context(), Always({200, {}, "ok", "", false}));
  HttpClient client(loop.context());
  Outcome outcome;
  // The values contain characters that also structure a form. The ampersand in the country must
  // arrive as %26 or the server would see an extra field, and the plus in the mail address as %2B
  // or it would be read back as a space. The empty last field is sent too.
  client.PostForm(server.Url("/api/manage-user"),
                  {{"userName", "Ann Lee"},
                   {"countryName", "Bosnia & Herzegovina"},
                   {"emailId", "a+b@example.org"},
                   {"photo", "http://p.example/x?a=1&b=2"},
                   {"city", "\xE0\xA4\xA6\xE0\xA4\xBF\xE0\xA4\xB2\xE0\xA5\x8D\xE0\xA4\xB2\xE0\xA5\x80"},  // Delhi in Hindi
                   {"fbFriends", ""}},
                  {}, outcome.Callbacks());
  Finish(outcome);
  ASSERT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.response->body, "ok");
  ASSERT_EQ(server.seen.size(), 1u);
  EXPECT_EQ(server.seen[0].method, "POST");
  EXPECT_EQ(server.seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(server.seen[0].body,
            "userName=Ann+Lee&countryName=Bosnia+%26+Herzegovina&emailId=a%2Bb%40example.org"
            "&photo=http%3A%2F%2Fp.example%2Fx%3Fa%3D1%26b%3D2&city=%E0%A4%A6%E0%A4%BF%E0%A4%B2%E0%A5%8D%E0%A4%B2%E0%A5%80"
            "&fbFriends=");
}

TEST_F(HttpClientTest, StatusesOutside2xxFailWithStatusReasonAndText) {
  struct Case {
    int status;
    std::string body;
    const char* reason;
  };
  // 304 is listed because it is neither an error status nor a success: whatever lies outside 2xx
  // goes to the failure callback. The body is passed along with it, so a caller can still read
  // what the server said, as with the JSON text sent with 500.
  const Case cases[] = {{404, "no such page", "HTTP 404 Not Found"},
                        {500, "{\"success\":\"false\"}", "HTTP 500 Internal Server Error"},
                        {503, "", "HTTP 503 Service Unavailable"},
                        {304, "", "HTTP 304 Not Modified"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TestHttpServer server(loop.context(), Always({c.status, {}, c.body, "", false}));
    HttpClient client(loop.context());
    Outcome outcome;
    client.Get(server.Url("/api/maintenance"), {}, outcome.Callbacks());
    Finish(outcome);
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.failure->error, HttpError::Status);
    EXPECT_EQ(outcome.failure->status, c.status);
    EXPECT_EQ(outcome.failure->reason, c.reason);
    EXPECT_EQ(outcome.failure->body, c.body);
  }
}

TEST_F(HttpClientTest, TransportFailuresAreReportedOnceFromTheLoop) {
  // Takes the request but never answers it, so only the client's own time limit can end the wait.
  TestHttpServer silent(loop.context(), [](const Seen&) { return Answer{200, {}, "", "", true}; });
  HttpOptions options;
  options.timeoutMs = 200;
  HttpClient client(loop.context(), options);
  struct Case {
    std::string url;
    HttpError error;
    const char* reasonPart;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(UnusedPort(loop.context())) + "/api/", HttpError::Transport, "could not connect"},
      {silent.Url("/api/appversion"), HttpError::Timeout, "timed out after 200 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome outcome;
    client.Get(c.url, {}, outcome.Callbacks());
    EXPECT_EQ(outcome.Calls(), 0) << "reported from the loop, not inside Get";
    Finish(outcome);
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.failure->error, c.error);
    // No answer arrived, so there is no HTTP status to report and the field stays 0.
    EXPECT_EQ(outcome.failure->status, 0);
    EXPECT_NE(outcome.failure->reason.find(c.reasonPart), std::string::npos) << outcome.failure->reason;
  }
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentAreRefusedFromTheLoop) {
  TestHttpServer server(loop.context(), Always({}));
  HttpClient client(loop.context());
  struct Case {
    std::string url;
    eng::net::HttpHeaders headers;
  };
  // The first two fail on the address, the others on a header: a line break in a value would start
  // a new header line, and a space is not allowed in a name. Content-Length and Host are refused
  // because the client sets them itself; the lower-case "host" shows that the comparison ignores
  // case.
  const Case cases[] = {
      {"not an address", {}},
      {"ws://127.0.0.1/", {}},
      {server.Url("/"), {{"X-Evil", "a\r\nInjected: yes"}}},
      {server.Url("/"), {{"Bad Name", "x"}}},
      {server.Url("/"), {{"Content-Length", "9"}}},
      {server.Url("/"), {{"host", "elsewhere"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome outcome;
    client.Get(c.url, c.headers, outcome.Callbacks());
    EXPECT_EQ(outcome.Calls(), 0);
    Finish(outcome);
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.failure->error, HttpError::BadRequest);
  }
  Outcome nowhere;
  // Appending an empty name leaves a path that ends in a separator and names no file, so the
  // download has nowhere to go and is refused before it is sent.
  client.Download(server.Url("/"), dir.path() / "", nowhere.Callbacks());
  Finish(nowhere);
  EXPECT_EQ(nowhere.failure->error, HttpError::BadRequest);
  EXPECT_TRUE(server.seen.empty()) << "nothing was sent";
}

TEST_F(HttpClientTest, AnAnswerOverTheLimitFailsWhetherItsLengthIsKnownOrNot) {
  const std::string big(5000, 'x');
  // Each chunk size is hexadecimal: 1000 means 4096 bytes. The first chunk just fits the limit set
  // below and the second goes over it, so the client has to add up what it receives, with no
  // Content-Length to warn it. The other case announces its 5000 bytes in advance.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'y') +
                              "\r\n1000\r\n" + std::string(4096, 'y') + "\r\n0\r\n\r\n";
  const Answer cases[] = {{200, {}, big, "", false}, {200, {}, "", chunked, false}};
  for (const Answer& answer : cases) {
    TestHttpServer server(loop.context(), Always(answer));
    HttpOptions options;
    options.maxBodyBytes = 4096;
    HttpClient client(loop.context(), options);
    Outcome outcome;
    client.Get(server.Url("/big"), {}, outcome.Callbacks());
    Finish(outcome);
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.failure->error, HttpError::TooLarge);
    // The headers had arrived before the limit was hit, so the failure still carries the server's
    // status.
    EXPECT_EQ(outcome.failure->status, 200);
  }
  // Exactly at the limit is still an answer.
  TestHttpServer server(loop.context(), Always({200, {}, std::string(4096, 'z'), "", false}));
  HttpOptions options;
  options.maxBodyBytes = 4096;
  HttpClient client(loop.context(), options);
  Outcome outcome;
  client.Get(server.Url("/fits"), {}, outcome.Callbacks());
  Finish(outcome);
  ASSERT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.response->body.size(), 4096u);
}

TEST_F(HttpClientTest, ADownloadReplacesTheFileOnlyWhenItIsComplete) {
  const fs::path picture = dir / "avatar.png";
  WriteBytes(picture, "old picture");
  const std::string fresh(3000, '\x89');
  TestHttpServer good(loop.context(), Always({200, {{"Content-Type", "image/png"}}, fresh, "", false}));
  HttpClient client(loop.context());
  Outcome outcome;
  client.Download(good.Url("/avatar.png"), picture, outcome.Callbacks());
  Finish(outcome);
  ASSERT_EQ(outcome.successes, 1) << (outcome.failure ? outcome.failure->reason : "");
  EXPECT_EQ(outcome.response->status, 200);
  EXPECT_EQ(outcome.response->Header("Content-Type"), "image/png");
  EXPECT_EQ(ReadBytes(picture), fresh);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"avatar.png"}) << "no temporary file stays behind";

  Outcome nowhere;
  // The client does not create missing folders. The server's answer is good, yet the request fails
  // with a File error, and the picture from the first download stays untouched.
  client.Download(good.Url("/avatar.png"), dir / "no-such-folder" / "avatar.png", nowhere.Callbacks());
  Finish(nowhere);
  ASSERT_EQ(nowhere.failures, 1);
  EXPECT_EQ(nowhere.failure->error, HttpError::File);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"avatar.png"});
}

TEST_F(HttpClientTest, AnswersWithoutABodyAreAnswersToo) {
  TestHttpServer noContent(loop.context(), Always({204, {}, "", "", false}));
  TestHttpServer empty(loop.context(), Always({200, {}, "", "", false}));
  HttpClient client(loop.context());
  Outcome get;
  Outcome download;
  // Both requests are in flight together on one client. While the first is waited for the second
  // may finish as well, in which case its own wait ends at once.
  client.Get(noContent.Url("/api/"), {}, get.Callbacks());
  client.Download(empty.Url("/empty.txt"), dir / "empty.txt", download.Callbacks());
  Finish(get);
  Finish(download);
  ASSERT_EQ(get.successes, 1);
  EXPECT_EQ(get.response->status, 204);
  EXPECT_EQ(get.response->body, "");
  ASSERT_EQ(download.successes, 1);
  // An empty answer still creates the file: a complete download of zero bytes is a success, not a
  // missing result.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"empty.txt"});
  EXPECT_EQ(ReadBytes(dir / "empty.txt"), "");
}

TEST_F(HttpClientTest, AFailedDownloadLeavesNoFileAndKeepsTheOldOne) {
  // Announces 2000 bytes, sends 1000 and ends. The announced length is below the limit of 2048
  // used here, so this case can fail only because the answer was cut short.
  const std::string cutOff = "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(1000, 'p');
  const Answer cases[] = {{200, {}, "", cutOff, false},
                          {404, {}, "gone", "", false},
                          {200, {}, std::string(3000, 'q'), "", false}};  // over the limit below
  for (const Answer& answer : cases) {
    SCOPED_TRACE(answer.status);
    TestHttpServer server(loop.context(), Always(answer));
    HttpOptions options;
    options.maxDownloadBytes = 2048;
    HttpClient client(loop.context(), options);
    const fs::path kept = dir / "kept.png";
    const fs::path absent = dir / "absent.png";
    // Written anew in each round, so that every kind of failure meets an existing file.
    WriteBytes(kept, "old picture");
    Outcome overOld;
    Outcome overNothing;
    client.Download(server.Url("/p.png"), kept, overOld.Callbacks());
    client.Download(server.Url("/p.png"), absent, overNothing.Callbacks());
    Finish(overOld);
    Finish(overNothing);
    EXPECT_EQ(overOld.failures, 1);
    EXPECT_EQ(overNothing.failures, 1);
    EXPECT_EQ(ReadBytes(kept), "old picture");
    // Just the old file is left: no absent.png, no temporary file, and for the 404 no file holding
    // the error text.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"kept.png"});
  }
}

TEST_F(HttpClientTest, ACancelledRequestCallsNothing) {
  // The picture gets a partial answer so that a file is begun; other requests get nothing at all.
  // This leaves one request waiting for headers and one in the middle of its body.
  TestHttpServer silent(loop.context(), [](const Seen& s) {
    return s.target == "/slow.png" ? Stalled() : Answer{200, {}, "", "", true};
  });
  TestHttpServer quick(loop.context(), Always({200, {}, "fast", "", false}));
  HttpClient client(loop.context());
  Outcome held;
  Outcome early;
  Outcome download;
  eng::net::HttpRequest waiting = client.Get(silent.Url("/slow"), {}, held.Callbacks());
  eng::net::HttpRequest atOnce = client.Get(quick.Url("/fast"), {}, early.Callbacks());
  eng::net::HttpRequest file = client.Download(silent.Url("/slow.png"), dir / "slow.png", download.Callbacks());
  atOnce.Cancel();  // before the loop ever ran
  // Waits until the server has seen both held requests and the partial file is in the folder.
  // Cancelling sooner would not show that a begun file is cleaned up.
  ASSERT_TRUE(loop.PollUntil([&] { return silent.seen.size() == 2 && dir.Entries().size() == 1; }, 5000));
  EXPECT_TRUE(waiting.InFlight());
  EXPECT_TRUE(file.InFlight());
  waiting.Cancel();
  file.Cancel();
  EXPECT_FALSE(waiting.InFlight());
  // Cancelling takes effect at once, before the loop is polled again.
  EXPECT_EQ(client.InFlight(), 0u);
  Linger();
  // A cancelled request reports neither success nor failure, so whoever cancels must not wait for
  // a callback.
  EXPECT_EQ(held.Calls() + early.Calls() + download.Calls(), 0);
  EXPECT_TRUE(dir.Entries().empty()) << "the partial download is gone";
  eng::net::HttpRequest().Cancel();  // an empty handle cancels nothing
}

TEST_F(HttpClientTest, DestroyingTheClientCallsNothingEvenFromInsideACallback) {
  TestHttpServer silent(loop.context(), [](const Seen& s) {
    return s.target == "/slow.png" ? Stalled() : Answer{200, {}, "", "", true};
  });
  // Held by pointer so that the callback below can destroy it.
  auto client = std::make_unique<HttpClient>(loop.context());
  Outcome first;
  Outcome held;
  Outcome download;
  // The client is destroyed while it is delivering this very callback, so its code must not touch
  // its own members once the callback returns. The two other requests are still open then and have
  // to end silently.
  first.after = [&] { client.reset(); };  // the owner goes away in the middle of the loop
  client->Get(silent.Url("/slow"), {}, held.Callbacks());
  client->Download(silent.Url("/slow.png"), dir / "slow.png", download.Callbacks());
  // The quick request starts only after both slow ones are under way, so that they are truly in
  // flight when the client goes.
  ASSERT_TRUE(loop.PollUntil([&] { return silent.seen.size() == 2 && dir.Entries().size() == 1; }, 5000));
  TestHttpServer quick(loop.context(), Always({200, {}, "fast", "", false}));
  client->Get(quick.Url("/fast"), {}, first.Callbacks());
  ASSERT_TRUE(loop.PollUntil([&] { return first.Calls() == 1; }, 5000));
  EXPECT_FALSE(client);
  Linger();
  EXPECT_EQ(first.Calls(), 1);
  EXPECT_EQ(held.Calls() + download.Calls(), 0);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(HttpClientTest, RedirectsAreFollowedForGetOnlyAndWithinLimits) {
  // /hop/N redirects to /hop/N-1 (relative), /hop/0 answers.
  auto hops = [](const Seen& s) {
    // Skips the five characters of "/hop/" and reads the number behind them.
    const int n = std::stoi(s.target.substr(5));
    if (n == 0) return Answer{200, {}, "arrived", "", false};
    // The location is a bare number, so it replaces the last segment: "2" sent for /hop/3 leads to
    // /hop/2. Odd steps answer 302 and even ones 307, so one chain covers both statuses.
    return Answer{n % 2 ? 302 : 307, {{"Location", std::to_string(n - 1)}}, "", "", false};
  };
  TestHttpServer server(loop.context(), hops);
  HttpOptions options;
  options.maxRedirects = 3;
  HttpClient client(loop.context(), options);
  struct Case {
    const char* path;
    bool post;
    bool ok;
    size_t requests;
  };
  // With three redirects allowed, /hop/3 makes four requests, for 3, 2, 1 and 0, and arrives.
  // /hop/4 also makes four, for 4, 3, 2 and 1, but the last answer would be a fourth redirect and
  // fails. The POST stops after its first request, so its fields are not sent a second time.
  const Case cases[] = {{"/hop/3", false, true, 4}, {"/hop/4", false, false, 4}, {"/hop/1", true, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The server is shared by all the cases, so its record is emptied before each one is counted.
    server.seen.clear();
    Outcome outcome;
    if (c.post) client.PostForm(server.Url(c.path), {{"a", "b"}}, {}, outcome.Callbacks());
    else client.Get(server.Url(c.path), {}, outcome.Callbacks());
    Finish(outcome);
    EXPECT_EQ(outcome.successes, c.ok ? 1 : 0);
    EXPECT_EQ(server.seen.size(), c.requests);
    if (c.ok) {
      EXPECT_EQ(outcome.response->body, "arrived");
    } else {
      EXPECT_EQ(outcome.failure->error, HttpError::Redirect);
    }
  }
  // A download follows too.
  Outcome download;
  // Two redirects lie on the way; the file must hold the final answer.
  client.Download(server.Url("/hop/2"), dir / "arrived.txt", download.Callbacks());
  Finish(download);
  ASSERT_EQ(download.successes, 1);
  EXPECT_EQ(ReadBytes(dir / "arrived.txt"), "arrived");
}

TEST_F(HttpClientTest, TheCallersHeadersDoNotFollowARedirectToAnotherHost) {
  TestHttpServer target(loop.context(), Always({200, {}, "there", "", false}));
  TestHttpServer sameHost(loop.context(), Always({302, {{"Location", target.Url("/x")}}, "", "", false}));
  // Leads to the same server as the redirect above, but under the name localhost in place of
  // 127.0.0.1. The name alone therefore decides whether the headers are kept.
  TestHttpServer otherHost(loop.context(), Always({302, {{"Location", target.Url("/x", "localhost")}}, "", "", false}));
  HttpClient client(loop.context());
  for (TestHttpServer* first : {&sameHost, &otherHost}) {
    target.seen.clear();
    Outcome outcome;
    client.Get(first->Url("/start"), {{"Authorization", "Bearer secret"}}, outcome.Callbacks());
    Finish(outcome);
    ASSERT_EQ(outcome.successes, 1) << outcome.failure->reason;
    ASSERT_EQ(target.seen.size(), 1u);
    // The redirecting server and the target listen on different ports, so a change of port on the
    // same host does not drop the header. Where it was dropped, the lookup gives an empty string.
    EXPECT_EQ(target.seen[0].Header("Authorization"), first == &sameHost ? "Bearer secret" : "");
  }
}

class HttpClientTlsTest : public HttpClientTest {
 protected:
  TestCertificate certificate{dir / "server", "DNS:localhost,IP:127.0.0.1"};
  std::unique_ptr<ssl::context> serverTls = certificate.ServerContext();

  // Makes the certificate's own file the client's list of trusted certificates.
  HttpOptions Trusting(const TestCertificate& c) {
    HttpOptions options;
    options.caFile = c.cert.string();
    return options;
  }
};

TEST_F(HttpClientTlsTest, AServerIsTalkedToOnlyWithATrustedCertificateForItsName) {
  TestHttpServer server(loop.context(), Always({200, {}, "secret answer", "", false}), serverTls.get());
  // Carries the same names as the server's certificate but is a different one, so trusting it must
  // not be enough.
  TestCertificate other(dir / "other", "DNS:localhost,IP:127.0.0.1");
  // The opposite case: the client trusts this certificate, but it was made for a name other than
  // the address that is asked for.
  TestCertificate wrongName(dir / "wrong", "DNS:elsewhere.example");
  auto wrongNameTls = wrongName.ServerContext();
  TestHttpServer misnamed(loop.context(), Always({200, {}, "should not arrive", "", false}), wrongNameTls.get());
  struct Case {
    const char* what;
    HttpOptions options;
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"trusted", Trusting(certificate), server.Url("/api/"), true},
      {"trusted, by name", Trusting(certificate), server.Url("/api/", "localhost"), true},
      {"another certificate trusted", Trusting(other), server.Url("/api/"), false},
      {"the system's store", HttpOptions{}, server.Url("/api/"), false},
      {"trusted but for another name", Trusting(wrongName), misnamed.Url("/api/"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The options are given at construction, so each case needs a client of its own.
    HttpClient client(loop.context(), c.options);
    Outcome outcome;
    client.Get(c.url, {}, outcome.Callbacks());
    Finish(outcome);
    EXPECT_EQ(outcome.successes, c.ok ? 1 : 0);
    if (c.ok) {
      EXPECT_EQ(outcome.response->body, "secret answer");
    } else {
      EXPECT_EQ(outcome.failure->error, HttpError::Transport);
      // A refused certificate is a Transport error like a refused connection; the reason text is
      // what tells them apart.
      EXPECT_NE(outcome.failure->reason.find("TLS"), std::string::npos) << outcome.failure->reason;
    }
  }
  EXPECT_TRUE(misnamed.seen.empty()) << "nothing was sent to a server whose name did not match";
}

TEST_F(HttpClientTlsTest, RedirectsMayGoUpToHttpsButNotDown) {
  TestHttpServer secure(loop.context(), Always({200, {}, "secure", "", false}), serverTls.get());
  TestHttpServer plain(loop.context(), Always({200, {}, "plain", "", false}));
  TestHttpServer up(loop.context(), Always({301, {{"Location", secure.Url("/s")}}, "", "", false}));
  // This redirecting server speaks TLS itself, so its Location leads from https to http. The one
  // above is plain and leads the other way.
  TestHttpServer down(loop.context(), Always({301, {{"Location", plain.Url("/p")}}, "", "", false}), serverTls.get());
  HttpClient client(loop.context(), Trusting(certificate));
  Outcome upward;
  Outcome downward;
  client.Get(up.Url("/start"), {}, upward.Callbacks());
  client.Get(down.Url("/start"), {}, downward.Callbacks());
  Finish(upward);
  Finish(downward);
  ASSERT_EQ(upward.successes, 1) << upward.failure->reason;
  EXPECT_EQ(upward.response->body, "secure");
  ASSERT_EQ(downward.failures, 1);
  EXPECT_EQ(downward.failure->error, HttpError::Redirect);
  // The failure carries the status of the redirect that was not followed, since that was the last
  // answer received. The plain server's empty record shows that the client stopped before sending
  // anything over the open connection.
  EXPECT_EQ(downward.failure->status, 301);
  EXPECT_TRUE(plain.seen.empty());
}

TEST_F(HttpClientTlsTest, AMissingTrustStoreFailsHttpsButNotHttp) {
  TestHttpServer plain(loop.context(), Always({200, {}, "plain", "", false}));
  HttpOptions options;
  // The missing file does not make the constructor fail. The problem is reported by each https
  // request that needs the list, and http requests work as before.
  options.caFile = (dir / "no-such.pem").string();
  HttpClient client(loop.context(), options);
  Outcome secure;
  Outcome clear;
  client.Get("https://127.0.0.1:1/", {}, secure.Callbacks());
  client.Get(plain.Url("/"), {}, clear.Callbacks());
  Finish(secure);
  Finish(clear);
  ASSERT_EQ(secure.failures, 1);
  // The reason must name the trusted certificates and not a failed connection, so the caller
  // learns that the setup is at fault and not the server.
  EXPECT_NE(secure.failure->reason.find("trusted certificates"), std::string::npos);
  EXPECT_EQ(clear.successes, 1);
}
