// What the engine's HTTP client hands back: an answer (status, headers, body text) or a failure
// with a readable reason, and the settings every request of one client shares.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng::net {

// Header lines in the order they were given or received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;  // empty for a download: the answer went to the file

  // The first header of that name (names compare without case); empty when there is none.
  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return value;
    }
    return {};
  }
};

enum class HttpError {
  BadRequest,  // the address, a header or the destination was refused before anything was sent
  Transport,   // resolution, connection, TLS, or the connection broke
  Timeout,     // the request as a whole took longer than its time limit
  TooLarge,    // the answer exceeded the size limit
  Status,      // the server answered with a status outside 2xx (and not a redirect we follow)
  Redirect,    // a redirect that is not followed: POST, https -> http, a bad address, too many
  File,        // a download's file could not be written or put in place
};

struct HttpFailure {
  HttpError error = HttpError::Transport;
  std::string reason;  // readable, e.g. "HTTP 404 Not Found" or "could not connect: Connection refused"
  int status = 0;      // the status of the answer, 0 when none came
  std::string body;    // the text of an error answer (Status only), within the size limit
};

// Exactly one of the two runs for every request, on the main thread, unless the request is
// cancelled or its client destroyed first: then neither runs.
struct HttpCallbacks {
  std::function<void(HttpResponse)> onSuccess;
  std::function<void(HttpFailure)> onFailure;
};

struct HttpOptions {
  int timeoutMs = 15000;            // a GET or POST as a whole: resolve, connect, TLS, send, answer
  int downloadTimeoutMs = 120000;   // a download as a whole
  size_t maxBodyBytes = 4u << 20;   // an answer's body text
  size_t maxDownloadBytes = 32u << 20;
  int maxRedirects = 5;             // followed for GET and downloads only
  // A PEM file of trusted certificates for https in place of the system's store (tests,
  // private deployments). Certificates are always checked, and so is the host name.
  std::string caFile;
  std::string userAgent = "ludo-quorvel";
};

}  // namespace eng::net
