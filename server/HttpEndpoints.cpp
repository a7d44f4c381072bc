/*
 * Answers one HTTP request, given as plain strings, with a complete HttpAnswer. Handle picks the
 * route by path, then checks the method, and hands the admin routes their authorization header and
 * body. Both admin handlers pass the same gates in the same order: bearer token, nesting depth,
 * JSON parsing, so a caller without the token costs no parsing. Nothing is kept between requests;
 * whatever is read or changed lies behind the RoomService reference.
 */
#include "server/HttpEndpoints.h"

#include "server/Json.h"
#include "server/auth/SameSecret.h"
#include "server/rooms/JsonLimits.h"
#include "server/rooms/NameRules.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomService.h"

namespace server {
namespace {

HttpAnswer JsonAnswer(int status, const Json& body) {
  return HttpAnswer{status, "application/json", body.dump()};
}

}  // namespace

HttpAnswer HttpEndpoints::Handle(const std::string& method, const std::string& target,
                                 const std::string& authorization, const std::string& body) const {
  // Without a '?', find gives npos and substr keeps the whole target. "/metrics?x=1" becomes
  // "/metrics"; the comparisons below are exact, so "/metrics/" ends in the 404.
  std::string path = target.substr(0, target.find('?'));
  if (path == "/healthz") {
    if (method != "GET" && method != "HEAD") return {405, "text/plain; charset=utf-8", "method not allowed\n"};
    return {200, "text/plain; charset=utf-8", "ok\n"};
  }
  if (path == "/metrics") {
    if (method != "GET") return {405, "text/plain; charset=utf-8", "method not allowed\n"};
    return {200, "text/plain; version=0.0.4; charset=utf-8", service_.GetMetrics().Prometheus()};
  }
  if (path == "/admin/rooms") {
    // With no admin token configured the route looks like an unknown path, whatever the method.
    // This also keeps an empty token out of Admitted, where "Bearer " with nothing after it would
    // compare empty with empty.
    if (service_.Config().adminToken.empty()) return {404, "text/plain; charset=utf-8", "not found\n"};
    if (method != "POST") return {405, "text/plain; charset=utf-8", "method not allowed\n"};
    return AdminRooms(authorization, body);
  }
  if (path == "/admin/push") {
    if (service_.Config().adminToken.empty()) return {404, "text/plain; charset=utf-8", "not found\n"};
    if (method != "POST") return {405, "text/plain; charset=utf-8", "method not allowed\n"};
    return AdminPush(authorization, body);
  }
  return {404, "text/plain; charset=utf-8", "not found\n"};
}

bool HttpEndpoints::Admitted(const std::string& authorization) const {
  const std::string prefix = "Bearer ";
  // rfind from position 0 can match only at the start, so this is a starts-with test, case and
  // single space included. The && lets substr run only once the prefix is known to be there.
  return authorization.rfind(prefix, 0) == 0 &&
         SameSecret(authorization.substr(prefix.size()), service_.Config().adminToken);
}

// What a separate account backend asks a room-service node: {"room": name} (the room's lobby,
// seats and who holds them), {"lobby": name} (players waiting there), {"user": id} (the rooms
// the user sits in), or {} (how many are online). Several may be asked at once.
HttpAnswer HttpEndpoints::AdminRooms(const std::string& authorization, const std::string& body) const {
  if (!Admitted(authorization)) return JsonAnswer(401, {{"error", "admin token missing or wrong"}});
  // Depth is measured on the raw text, before a tree of values is built from it.
  if (JsonLimits::NestedDeeperThan(body)) return JsonAnswer(400, {{"error", "body nests too deeply"}});
  // With exceptions off, malformed text gives a discarded value, which the next line turns into a
  // 400.
  Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return JsonAnswer(400, {{"error", "body must be a JSON object"}});
  // The two totals are in every 200 answer; each question below adds its own key. A question that
  // is not a string is skipped rather than refused, and an unknown room just leaves "room" out.
  Json answer = {{"players", service_.ConnectionCount()}, {"tables", service_.Directory().RoomCount()}};
  if (auto room = request.find("room"); room != request.end() && room->is_string()) {
    if (auto facts = service_.Directory().Facts(room->get<std::string>()))
      answer["room"] = {{"lobby", facts->lobby}, {"maxPlayers", facts->maxPlayers}, {"seated", facts->seated}};
  }
  if (auto lobby = request.find("lobby"); lobby != request.end() && lobby->is_string())
    answer["waiting"] = service_.Directory().WaitingIn(lobby->get<std::string>());
  if (auto user = request.find("user"); user != request.end() && user->is_string())
    answer["rooms"] = service_.Directory().RoomsOf(user->get<std::string>());
  return JsonAnswer(200, answer);
}

// Does one of two things for a user: ends sessions when "endSessions" is present, ignoring any
// "data", or else pushes "data" to them.
HttpAnswer HttpEndpoints::AdminPush(const std::string& authorization, const std::string& body) const {
  if (!Admitted(authorization)) return JsonAnswer(401, {{"error", "admin token missing or wrong"}});
  if (JsonLimits::NestedDeeperThan(body)) return JsonAnswer(400, {{"error", "body nests too deeply"}});
  Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return JsonAnswer(400, {{"error", "body must be a JSON object"}});
  auto user = request.find("userId");
  if (user == request.end() || !user->is_string() || !NameRules::IsUserId(user->get<std::string>()))
    return JsonAnswer(400, {{"error", "userId missing or invalid"}});
  // {"endSessions": {"sessionId": id or "", "generation": n}}: the backend ended sessions of the
  // user; their connections here are told to sign in again and closed.
  if (auto end = request.find("endSessions"); end != request.end()) {
    if (!end->is_object()) return JsonAnswer(400, {{"error", "endSessions must be an object"}});
    auto session = end->find("sessionId");
    auto generation = end->find("generation");
    // The end() tests must come first, since the later ones dereference the iterators. 3.0 is
    // refused as not an integer, and an unsigned value of 2^63 or more turns negative in int64_t
    // and is refused too.
    if (session == end->end() || !session->is_string() || generation == end->end() ||
        !generation->is_number_integer() || generation->get<int64_t>() < 0)
      return JsonAnswer(400, {{"error", "endSessions needs sessionId and generation"}});
    size_t ended = service_.EndSessions(user->get<std::string>(), session->get<std::string>(), generation->get<int64_t>());
    return JsonAnswer(200, {{"ended", ended}});
  }
  // A missing "data" is pushed as null. contains comes first because operator[] would insert the
  // missing key, and ordered_json keeps its members in a vector, so the insertion could invalidate
  // `user`, used below.
  Json data = request.contains("data") ? request["data"] : Json();
  size_t delivered = service_.Push(user->get<std::string>(), data, "admin");
  return JsonAnswer(200, {{"delivered", delivered}});
}

}  // namespace server
