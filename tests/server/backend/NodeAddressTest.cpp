/*
 * Feeds literal URLs to ReadNodeAddress and checks the host, port and path it returns, or that it
 * returns nothing for a malformed one.
 */
#include <gtest/gtest.h>

#include "server/backend/NodeHttp.h"

namespace server::backend {
namespace {

TEST(NodeAddressTest, ReadsHostPortAndPathOfEveryForm) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* path;
  };
  // A URL without a port gets 80, and one without a path keeps it empty, not "/".
  for (const Case& c : {Case{"http://127.0.0.1:7700/rpc", "127.0.0.1", "7700", "/rpc"},
                        Case{"http://backend.internal", "backend.internal", "80", ""},
                        Case{"http://[::1]:7701/api/rpc", "::1", "7701", "/api/rpc"},
                        Case{"http://[fd00::5]/rpc", "fd00::5", "80", "/rpc"}}) {
    const auto a = ReadNodeAddress(c.url);
    ASSERT_TRUE(a) << c.url;
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->path, c.path) << c.url;
  }
  // host drops an IPv6 literal's brackets, but hostPort keeps them, so the last colon still marks
  // the port.
  EXPECT_EQ(ReadNodeAddress("http://[::1]:7701/rpc")->hostPort, "[::1]:7701");
}

TEST(NodeAddressTest, RefusesWhatNoResolverCouldUse) {
  for (const char* url : {"https://127.0.0.1:7700", "http://", "http://:7700", "http://host:", "http://host:80x",
                          "http://host:123456", "http://[::1", "http://[::1]x:80", "ftp://host"})
    EXPECT_FALSE(ReadNodeAddress(url)) << url;
}

}  // namespace
}  // namespace server::backend
