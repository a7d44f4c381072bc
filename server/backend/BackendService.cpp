/*
 * Runs the account backend behind the network layer: it opens the store, builds the Backend with
 * its match bank, and moves each blocking request onto a pool of worker threads. Requests arrive
 * in two ways: as direct calls (Forward, CheckSession) from a room service, or as HTTP through
 * Handle, where Answer sends them on to Rpc, Bank or the /api/ paths. Each route reports through a
 * callback, which runs on a worker, or on the calling thread once Stop has begun. When an
 * operation ended sessions, their live connections are closed only after its answer has been
 * handed on. AttachRoomService must come before /api/ changes can be accepted, since it supplies
 * the token checker.
 */
#include "server/backend/BackendService.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <charconv>
#include <filesystem>

#include "server/auth/SameSecret.h"
#include "server/auth/SessionTokens.h"
#include "server/backend/AssetPaths.h"
#include "server/backend/Countries.h"
#include "server/backend/LocalRooms.h"
#include "server/backend/Pictures.h"
#include "server/backend/RemoteMatchBank.h"
#include "server/backend/RoomNodes.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomService.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"

namespace server::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {
// Declared early because Forward needs it before the helpers further down are defined.
std::string AddressOnly(const std::string& remote);
}  // namespace

std::unique_ptr<store::Store> OpenStore(const ServerConfig& config) {
  const std::string& where = config.store;
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0) {
    store::PostgresStore::Options options;
    options.url = where;
    return std::make_unique<store::PostgresStore>(options);
  }
  std::string path = where;
  if (path.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.dataDir, ec);
    // The error code is tested rather than the return value, because create_directories also
    // returns false when the folder already exists.
    if (ec) throw std::runtime_error("cannot create the data folder " + config.dataDir + ": " + ec.message());
    path = (std::filesystem::path(config.dataDir) / "ludo.sqlite3").string();
  }
  store::SqliteStore::Options options;
  options.path = path;
  return std::make_unique<store::SqliteStore>(options);
}

// Bad settings throw and stop the start, as does a store that cannot be opened. Only the country
// list is optional.
BackendService::BackendService(const ServerConfig& config)
    : config_(config), store_(OpenStore(config)) {
  BackendConfig settings = BackendConfig::FromText(config.backendSettings);
  Backend::Parts parts;
  // Backend keeps a plain reference to the store, so store_ has to outlive backend_.
  parts.store = store_.get();
  try {
    parts.countries = std::make_shared<Countries>(settings.isoCodesFile.empty() ? kDefaultIsoCodesFile : settings.isoCodesFile);
  } catch (const std::exception& e) {
    // The list stays null after this, which Backend accepts as having no countries.
    spdlog::warn("no country list: {}", e.what());
  }
  parts.pictures = std::make_shared<Pictures>(
      settings.flagsDir.empty() ? kDefaultFlagsDir : settings.flagsDir,
      AvatarsDirIn(settings.assetsDir.empty() ? DefaultAssetsDir() : settings.assetsDir));
  // Inside ludo-server the backend reads this process's room directory once it is attached; a
  // separate backend asks the room-service nodes of `room_nodes`.
  if (config.BackendOnly()) {
    auto nodes = std::make_shared<RoomNodes>(config.roomNodes, config.adminToken);
    parts.rooms = nodes;
    parts.pusher = nodes;
  } else {
    localRooms_ = std::make_shared<LocalRooms>();
    parts.rooms = localRooms_;
    parts.pusher = localRooms_;
  }
  parts.publicUrl = config.publicUrl;
  parts.sessionTtlS = config.sessionTtlS;
  // Read before settings is moved into parts two steps on. After that move the object must not be
  // used for its values.
  const unsigned threads = settings.workerThreads;
  parts.config = std::move(settings);
  backend_ = std::make_unique<Backend>(std::move(parts));
  workers_ = std::make_unique<asio::thread_pool>(threads);
  // The bank works through references to the backend and the pool, so both are built first. The
  // node name marks which matches are this process's own, as the refund below depends on it.
  bank_ = std::make_shared<LedgerMatchBank>(*backend_, *workers_, config.NodeName());
  bank_->EnsureHouse();
  // Matches this node was running when it stopped cannot go on: their players get their stakes.
  if (!config.BackendOnly()) {
    const size_t refunded = bank_->RefundUnsettled();
    if (refunded > 0) spdlog::warn("refunded the stakes of {} matches left unsettled by the last run", refunded);
  }
  // Stakes taken before match ids for a match nobody recorded belong to no running match.
  if (const size_t legacy = bank_->RefundUnsettled(LedgerMatchBank::kLegacyNode); legacy > 0)
    spdlog::warn("refunded {} stakes taken before match ids that no match had recorded", legacy);
}

BackendService::~BackendService() { Stop(); }

// Sets the flag first, so new requests are turned away, then waits for the queued work, whose
// tasks use this object's members. The exchange lets just one call do the joining, so an explicit
// Stop followed by the destructor is fine. A second call returns at once without waiting.
void BackendService::Stop() {
  if (stopped_.exchange(true)) return;
  workers_->join();
}

// Keeps a pointer to the service's token checker, so the service must outlive the requests handled
// here. localRooms_ is null in a separate backend.
void BackendService::AttachRoomService(RoomService& service) {
  tokens_ = &service.Tokens();
  if (localRooms_) localRooms_->Attach(service);
  // A guest whose first manage-user opened an account plays as that account, not in the
  // guests' share of the room table: the room service asks here when it needs to know.
  service.SetAccountLookup([this](const std::string& userId, std::function<void(bool)> done) {
    if (stopped_) return done(false);
    asio::post(*workers_, [this, userId, done = std::move(done)] {
      // Stays false when the account is missing or disabled or the store fails, so the room
      // service hears "yes" only for an account that was really found.
      bool owns = false;
      try {
        auto account = store_->FindAccount(userId);
        owns = account && !account->disabled;
      } catch (const std::exception& e) {
        spdlog::warn("looking up the account of {} failed: {}", userId, e.what());
      }
      done(owns);
    });
  });
}

void BackendService::SetPublicUrl(std::string url) {
  // An address set in the configuration wins over the one passed in. Backend does not guard this
  // field, so call it before the first request.
  if (config_.publicUrl.empty()) backend_->SetPublicUrl(std::move(url));
}

// Runs one web RPC for a connection of the room service in this process. The caller must be ready
// for done on another thread, or before Forward returns when the backend is stopping.
void BackendService::Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) {
  if (stopped_) {
    done(WebRpcAnswer{false, 0, "", "the backend is stopping", std::nullopt, std::nullopt});
    return;
  }
  asio::post(*workers_, [this, call = std::move(call), done = std::move(done)]() mutable {
    WebRpcAnswer answer;
    // Lives outside the try block because it is needed after the answer has gone out. It stays
    // empty when the operation throws.
    std::optional<SessionEnd> ended;
    try {
      auto outcome = backend_->WebRpc(call.name, call.body,
                                      Caller{call.userId, AddressOnly(call.address), call.sessionId, call.generation});
      answer.ok = true;
      answer.httpStatus = 200;
      answer.body = std::move(outcome.body);
      answer.bindUser = std::move(outcome.bindUser);
      answer.bindGeneration = outcome.bindGeneration;
      ended = std::move(outcome.ended);
    } catch (const std::exception& e) {
      spdlog::error("web RPC {} failed: {}", call.name, e.what());
      // The details go to the log only; the player's side gets this general text.
      answer.error = "the backend failed";
    }
    // The answer reaches the caller's connection first (both are posted to its strand in this
    // order), so the connection that logged out or changed the password is rebound before the
    // others of its session are ended.
    done(std::move(answer));
    if (ended) backend_->EndLiveSessions(*ended);
  });
}

// Answers with three states so that a store that cannot be read is told apart from a session that
// has ended. Unknown also covers a backend that is stopping.
void BackendService::CheckSession(const std::string& userId, const std::string& sessionId, int64_t generation,
                                  std::function<void(SessionState)> done) {
  if (stopped_) {
    done(SessionState::Unknown);
    return;
  }
  asio::post(*workers_, [this, userId, sessionId, generation, done = std::move(done)] {
    auto live = backend_->SessionLive(Caller{userId, "", sessionId, generation});
    done(!live ? SessionState::Unknown : *live ? SessionState::Live : SessionState::Ended);
  });
}

// Answer cuts these prefixes off by their fixed lengths, so only targets that pass here should
// reach Handle.
bool BackendService::Serves(const std::string& target) const {
  return target.rfind("/api/", 0) == 0 || target.rfind("/rpc/", 0) == 0 || target.rfind("/bank/", 0) == 0;
}

// The HTTP counterpart of Forward: one task per request, with an exception turned into a plain 500
// whose cause is only logged.
void BackendService::Handle(HttpApiRequest request, std::function<void(HttpAnswer)> done) {
  if (stopped_) {
    done(HttpAnswer{503, "text/plain; charset=utf-8", "stopping\n"});
    return;
  }
  asio::post(*workers_, [this, request = std::move(request), done = std::move(done)]() {
    HttpAnswer answer;
    // Answer returns just the HTTP reply, so ended sessions come back through this second channel.
    // Of its routes only Rpc fills it.
    std::optional<SessionEnd> ended;
    try {
      answer = Answer(request, ended);
    } catch (const std::exception& e) {
      spdlog::error("API {} failed: {}", request.target, e.what());
      answer = HttpAnswer{500, "text/plain; charset=utf-8", "internal error\n"};
    }
    done(std::move(answer));
    // After the answer, so the node usually rebinds the caller's connection first (if the
    // push overtakes it, that connection is closed instead: it signs in again).
    if (ended) backend_->EndLiveSessions(*ended);
  });
}

namespace {

HttpAnswer JsonAnswer(const Json& body, int status = 200) {
  // The replace handler swaps broken UTF-8 for the replacement character. The default handler
  // would throw, and one badly encoded name would turn the whole answer into a 500.
  return HttpAnswer{status, "application/json", body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// In the API bodies "success" is the text "false", not a JSON boolean, unlike "ok" in the bank
// answers. Keep the two apart when adding answers.
HttpAnswer NotFound() { return JsonAnswer(Json{{"success", "false"}, {"message", "not found"}, {"data", nullptr}}, 404); }

// A missing header and an empty one look the same to callers, which is why Rpc treats an empty
// generation as not given.
std::string Header(const HttpApiRequest& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? "" : it->second;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one name or value of a form: "a%2Bb+c" becomes "a+b c". The result may hold any byte,
// zero bytes and broken UTF-8 included.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both hex digits must exist: "%4" has size 2 and is refused, while "%41" has size 3 and
      // gives "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// An HTML form body (name=value&...); none when an escape is broken. A repeated name keeps
// its first value.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body) {
  std::map<std::string, std::string> form;
  while (!body.empty()) {
    size_t end = body.find('&');
    // Splitting comes before unescaping, so an escaped "%26" or "%3D" ends up inside a value
    // instead of acting as a separator.
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    // Skips the gaps in "a=1&&b=2" and a trailing "&". A name without "=" is kept with an empty
    // value.
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto name = Unescape(pair.substr(0, eq));
    auto value = Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    // emplace does nothing when the name is already there, which is what makes the first value
    // stick.
    form.emplace(std::move(*name), std::move(*value));
  }
  return form;
}

// "203.0.113.7:51234" or "::1:51234" without the port: attempts are counted per address.
std::string AddressOnly(const std::string& remote) {
  // Searches from the right because an IPv6 address has colons of its own: "::1:51234" has to
  // become "::1".
  size_t colon = remote.rfind(':');
  return colon == std::string::npos ? remote : remote.substr(0, colon);
}

}  // namespace

// Sorts a request by path and applies each route's own proof: a node check for /rpc/ and /bank/,
// none for pictures and the GET notices, a live session token for the two POST changes. The query
// string is cut off first and plays no part.
HttpAnswer BackendService::Answer(const HttpApiRequest& request, std::optional<SessionEnd>& ended) {
  std::string path = request.target.substr(0, request.target.find('?'));
  if (path.rfind("/rpc/", 0) == 0) return Rpc(request, path.substr(5), ended);
  if (path.rfind("/bank/", 0) == 0) return Bank(request, path.substr(6));
  path = path.substr(5);  // below /api/
  // Pictures are public: every player's client shows everyone's avatar and flag.
  if (path.rfind("pictures/", 0) == 0) {
    if (request.method != "GET" && request.method != "HEAD") return NotFound();
    // The picture set may be null, which reads the same as a picture that is not there. The path
    // keeps its "pictures/" prefix for the lookup.
    auto picture = backend_->PictureFiles() ? backend_->PictureFiles()->Find(path) : std::nullopt;
    if (!picture) return NotFound();
    HttpAnswer answer{200, std::string(picture->contentType), std::string(picture->bytes)};
    // Lets browsers and shared caches keep a picture for 86400 seconds, one day, so a file
    // replaced under the same name can show its old version that long.
    answer.headers.emplace_back("Cache-Control", "public, max-age=86400");
    return answer;
  }
  if (request.method == "GET") {
    if (path == "maintenance") return JsonAnswer(backend_->Notices(false));
    if (path == "Activemaintenance") return JsonAnswer(backend_->Notices(true));
    if (path == "appversion") return JsonAnswer(backend_->AppVersion());
    return NotFound();
  }
  if (request.method != "POST") return NotFound();
  // Tested before the token, so unknown paths get a 404 whether or not the caller is signed in. It
  // also leaves just two paths for the end of this method to tell apart.
  if (path != "manage-user" && path != "game-bet-deduct") return NotFound();
  // Changes need the session token the room service handed this player's connection.
  const std::string bearer = "Bearer ";
  if (request.authorization.rfind(bearer, 0) != 0)
    return JsonAnswer(Json{{"success", "false"}, {"message", "Sign in first"}, {"data", nullptr}}, 401);
  // tokens_ is null until AttachRoomService has run. A 503 says to try later, where a 401 would
  // wrongly send the player back to sign in.
  if (!tokens_) return HttpAnswer{503, "text/plain; charset=utf-8", "starting\n"};
  auto verdict = tokens_->Check(std::string_view(request.authorization).substr(bearer.size()));
  if (!verdict) return JsonAnswer(Json{{"success", "false"}, {"message", "Sign in again"}, {"data", nullptr}}, 401);
  // The identity comes from the checked token, never from the form, whose user id is only a claim.
  Caller caller{verdict.userId, AddressOnly(request.remoteAddress), verdict.sessionId, verdict.generation};
  // A token of an ended session is no better than a forged one: one store read per request.
  auto live = backend_->SessionLive(caller);
  // A store failure is kept apart from an ended session: the player may repeat the request with
  // the same token.
  if (!live) return HttpAnswer{503, "text/plain; charset=utf-8", "the store is unavailable, try again\n"};
  if (!*live) return JsonAnswer(Json{{"success", "false"}, {"message", "Sign in again"}, {"data", nullptr}}, 401);
  // The body is parsed only once the session has proved live.
  auto form = ParseForm(request.body);
  if (!form) return JsonAnswer(Json{{"success", "false"}, {"message", "The form cannot be read"}, {"data", nullptr}}, 400);
  if (path == "manage-user") return JsonAnswer(backend_->ManageUser(*form, caller));
  return JsonAnswer(backend_->GameBetDeduct(*form, caller));
}

// Without a shared secret only a node on this host is believed, and a reverse proxy on this host
// is none: what it forwards comes from anyone.
bool BackendService::FromRoomNode(const HttpApiRequest& request) const {
  // A configured secret settles the matter alone: a node on this host must show it too, and the
  // address is not looked at.
  if (!config_.webRpcSecret.empty()) return SameSecret(Header(request, "x-ludo-rpc-secret"), config_.webRpcSecret);
  if (request.peerIsProxy) return false;
  // Uses peerAddress, not the remoteAddress that Answer counts callers by. Any 127.x.x.x address
  // or ::1 counts as this host.
  const std::string peer = AddressOnly(request.peerAddress);
  return peer.rfind("127.", 0) == 0 || peer == "::1";
}

// The match money of room-service nodes (RemoteMatchBank): only for nodes of this cluster.
HttpAnswer BackendService::Bank(const HttpApiRequest& request, const std::string& what) {
  // Inside ludo-server these paths do not exist, since the room service there shares the process
  // with the bank.
  if (!config_.BackendOnly() || request.method != "POST") return NotFound();
  if (!FromRoomNode(request)) return HttpAnswer{401, "text/plain; charset=utf-8", "unknown room-service node\n"};
  // Parsing without exceptions yields a discarded value for broken JSON, which is not an object
  // and so gets the same 400.
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object()) return JsonAnswer(Json{{"ok", false}, {"error", "the body must be a JSON object"}}, 400);
  // A missing key and one of the wrong type both read as empty text, so the emptiness checks below
  // cover both cases.
  auto text = [&](const char* key) { return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : ""; };
  if (what == "can-pay") {
    // Anything but a whole number becomes 0, which the check on the stake then refuses.
    const int64_t stake = body.contains("stake") && body["stake"].is_number_integer() ? body["stake"].get<int64_t>() : 0;
    if (text("userId").empty() || stake <= 0)
      return JsonAnswer(Json{{"ok", false}, {"error", "userId and stake are needed"}}, 400);
    auto refusal = bank_->CanPayNow(text("userId"), stake);
    // Here "ok" says whether the question could be answered, not whether the player can pay; that
    // is in "refusal". The HTTP status stays 200, so a node has to read the body.
    if (!refusal) return JsonAnswer(Json{{"ok", false}, {"error", "the store cannot be reached"}});
    return JsonAnswer(Json{{"ok", true}, {"refusal", *refusal}});
  }
  if (what == "start") {
    auto kind = RemoteMatchBank::KindNamed(text("kind"));
    const int64_t stake = body.contains("stake") && body["stake"].is_number_integer() ? body["stake"].get<int64_t>() : 0;
    if (!kind || stake <= 0 || text("match").empty() || text("room").empty())
      return JsonAnswer(Json{{"ok", false}, {"error", "match, room, kind and stake are needed"}}, 400);
    std::vector<MatchBank::Entry> entries;
    // Entries without a text userId are left out rather than failing the request, and an entry
    // without a whole-number seat gets seat 0.
    for (const auto& e : body.value("entries", Json::array()))
      if (e.is_object() && e.contains("userId") && e["userId"].is_string())
        entries.push_back({e["userId"].get<std::string>(),
                           e.contains("seat") && e["seat"].is_number_integer() ? e["seat"].get<int>() : 0});
    // The node's name goes along with the match, and "recover" below later asks for unsettled
    // matches by such a name.
    auto result = bank_->StartNow(text("match"), text("room"), text("lobby"), *kind, stake, entries, text("node"));
    return JsonAnswer(Json{{"ok", result.ok}, {"paid", result.paid}, {"refused", result.refused}, {"error", result.error}});
  }
  // Finish and refund both act on one recorded match, so they share this check before either
  // touches the bank.
  if (text("match").empty() && (what == "finish" || what == "refund"))
    return JsonAnswer(Json{{"ok", false}, {"error", "match is needed"}}, 400);
  if (what == "finish") {
    // The order of the list is passed on as received, because it is the ranking.
    std::vector<std::string> ranks;
    for (const auto& r : body.value("ranks", Json::array()))
      if (r.is_string()) ranks.push_back(r.get<std::string>());
    auto payout = bank_->FinishNow(text("match"), ranks);
    Json amounts = Json::array();
    // Each payout is a pair such as ["u1", 360], in a list rather than an object, so the bank's
    // order is kept.
    for (const auto& [user, amount] : payout.amounts) amounts.push_back(Json::array({user, amount}));
    return JsonAnswer(Json{{"ok", payout.ok}, {"amounts", amounts}, {"error", payout.error}});
  }
  if (what == "refund") return JsonAnswer(Json{{"ok", bank_->RefundNow(text("match"))}});
  if (what == "recover") {
    // An empty name is refused so that a recovery concerns one named node, not matches that others
    // may still be running.
    if (text("node").empty()) return JsonAnswer(Json{{"ok", false}, {"error", "node is needed"}}, 400);
    return JsonAnswer(Json{{"ok", true}, {"refunded", bank_->RefundUnsettled(text("node"))}});
  }
  return NotFound();
}

// Runs a web RPC that a room-service node forwards over HTTP. What Forward gets as fields travels
// in headers here: the player's identity in the request, the new binding in the answer.
HttpAnswer BackendService::Rpc(const HttpApiRequest& request, const std::string& name,
                               std::optional<SessionEnd>& ended) {
  // Only a room-service node may speak for a player here: with a secret configured, the node
  // must show it; without one, only this machine may (a backend on loopback).
  if (!config_.BackendOnly() || request.method != "POST") return NotFound();
  if (!FromRoomNode(request))
    return HttpAnswer{401, "text/plain; charset=utf-8", "unknown room-service node\n"};
  // Stays 0 when the header is absent or empty, the same default a Caller has.
  int64_t generation = 0;
  const std::string generationText = Header(request, "x-ludo-session-generation");
  if (!generationText.empty()) {
    auto [end, ec] = std::from_chars(generationText.data(), generationText.data() + generationText.size(), generation);
    // from_chars stops at the first character it cannot use, so the end is compared too: "12x" is
    // refused, as are negative numbers and ones too large for 64 bits.
    if (ec != std::errc() || end != generationText.data() + generationText.size() || generation < 0)
      return HttpAnswer{400, "text/plain; charset=utf-8", "bad session generation\n"};
  }
  // These headers are taken at their word, which is only right after FromRoomNode has accepted the
  // sender. The client address is the player's as the node reports it, not the node's own.
  Caller caller{Header(request, "x-ludo-user-id"), AddressOnly(Header(request, "x-ludo-client-address")),
                Header(request, "x-ludo-session-id"), generation};
  // A node's question about the session a connecting token names (no client can send this
  // name: web RPC names have no dot).
  if (name == ".session") {
    // Both are required here because SessionLive answers true for a caller without a session id,
    // which would make a nameless session look live.
    if (caller.userId.empty() || caller.sessionId.empty())
      return HttpAnswer{400, "text/plain; charset=utf-8", "user and session are needed\n"};
    auto live = backend_->SessionLive(caller);
    // A separate status keeps a store failure from being read as "live": false.
    if (!live) return HttpAnswer{503, "text/plain; charset=utf-8", "the store is unavailable\n"};
    return JsonAnswer(Json{{"live", *live}});
  }
  auto outcome = backend_->WebRpc(name, request.body, caller);
  HttpAnswer answer{200, "application/json", std::move(outcome.body)};
  // The new binding goes in headers, leaving the body as the plain envelope meant for the player.
  // Without them the node keeps the connection bound as it was.
  if (outcome.bindUser) answer.headers.emplace_back("X-Ludo-Bind-User", *outcome.bindUser);
  if (outcome.bindGeneration)
    answer.headers.emplace_back("X-Ludo-Bind-Generation", std::to_string(*outcome.bindGeneration));
  // Only handed up here: Handle ends these sessions once the answer is out.
  ended = std::move(outcome.ended);
  return answer;
}

}  // namespace server::backend
