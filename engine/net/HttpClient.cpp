#include "engine/net/HttpClient.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "engine/net/HttpExchange.h"
#include "engine/net/TlsClient.h"

namespace eng::net {
namespace {

namespace ssl = boost::asio::ssl;

// RFC 9110 token characters: what a header name may hold.
bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Why a caller's header cannot be sent, or empty. The client frames the message itself, so the
// headers that frame it are its own; a line break in a value would start a header of its own.
std::string HeaderProblem(const std::string& name, const std::string& value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
    return "the header name \"" + name + "\" is not valid";
  if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }))
    return "the value of the header " + name + " holds a line break";
  static constexpr std::array<std::string_view, 7> kOwn = {"host", "content-length", "transfer-encoding", "connection",
                                                           "content-type", "te", "upgrade"};
  for (std::string_view own : kOwn)
    if (EqualsNoCase(name, own)) return "the header " + name + " is set by the client itself";
  return {};
}

}  // namespace

HttpClient::HttpClient(boost::asio::io_context& context, HttpOptions options)
    : context_(context), options_(std::move(options)) {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  // Without its trusted certificates the context would trust nothing; https then fails with
  // the reason, plain http still works.
  if (!tls::ConfigureClient(*tls, options_.caFile, ec))
    tlsError_ = "the trusted certificates could not be loaded: " + ec.message();
  else
    tls_ = std::move(tls);
}

HttpClient::~HttpClient() {
  CancelAll();
}

HttpRequest HttpClient::Get(const std::string& url, HttpHeaders headers, HttpCallbacks callbacks) {
  HttpExchangeSetup setup;
  setup.method = HttpExchangeSetup::Method::Get;
  setup.headers = std::move(headers);
  return Launch(url, std::move(setup), std::move(callbacks));
}

HttpRequest HttpClient::PostForm(const std::string& url, const HttpFormFields& fields, HttpHeaders headers,
                                 HttpCallbacks callbacks) {
  HttpExchangeSetup setup;
  setup.method = HttpExchangeSetup::Method::PostForm;
  setup.headers = std::move(headers);
  setup.body = EncodeForm(fields);
  return Launch(url, std::move(setup), std::move(callbacks));
}

HttpRequest HttpClient::Download(const std::string& url, const std::filesystem::path& destination,
                                 HttpCallbacks callbacks) {
  HttpExchangeSetup setup;
  setup.method = HttpExchangeSetup::Method::Download;
  setup.destination = destination;
  return Launch(url, std::move(setup), std::move(callbacks));
}

HttpRequest HttpClient::Launch(const std::string& url, HttpExchangeSetup setup, HttpCallbacks callbacks) {
  auto refuse = [&](std::string reason) {
    return Track(HttpExchange::Refuse(context_, HttpFailure{HttpError::BadRequest, std::move(reason), 0, {}},
                                      std::move(callbacks)));
  };
  auto parsed = ParseHttpUrl(url);
  if (!parsed) return refuse("the address \"" + url + "\" is not a valid http or https address");
  for (const auto& [name, value] : setup.headers)
    if (std::string problem = HeaderProblem(name, value); !problem.empty()) return refuse(problem);
  const bool download = setup.method == HttpExchangeSetup::Method::Download;
  if (download && (setup.destination.empty() || !setup.destination.has_filename()))
    return refuse("the download has no destination file");
  setup.url = std::move(*parsed);
  setup.timeoutMs = download ? options_.downloadTimeoutMs : options_.timeoutMs;
  setup.maxBodyBytes = download ? options_.maxDownloadBytes : options_.maxBodyBytes;
  setup.maxRedirects = options_.maxRedirects;
  setup.userAgent = options_.userAgent;
  setup.tls = tls_;
  setup.tlsError = tlsError_;
  return Track(HttpExchange::Start(context_, std::move(setup), std::move(callbacks)));
}

HttpRequest HttpClient::Track(std::shared_ptr<HttpExchange> exchange) {
  // Finished requests drop out here, so the list stays as long as what is in flight.
  std::erase_if(exchanges_, [](const std::weak_ptr<HttpExchange>& e) {
    auto live = e.lock();
    return !live || live->Finished();
  });
  exchanges_.push_back(exchange);
  return HttpRequest(exchange);
}

void HttpClient::CancelAll() {
  // Moved out first: nothing a cancellation does can change the list under the loop.
  auto exchanges = std::move(exchanges_);
  exchanges_.clear();
  for (auto& e : exchanges)
    if (auto live = e.lock()) live->Cancel();
}

size_t HttpClient::InFlight() const {
  return static_cast<size_t>(std::count_if(exchanges_.begin(), exchanges_.end(), [](const std::weak_ptr<HttpExchange>& e) {
    auto live = e.lock();
    return live && !live->Finished();
  }));
}

}  // namespace eng::net
