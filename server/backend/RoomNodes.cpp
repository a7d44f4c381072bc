/*
 * Gathers what the backend wants to know about rooms by asking the configured nodes one after
 * another on the calling thread. All requests go through Ask, which turns a failure into "no
 * answer", so the loops add up or collect what the other nodes said. With three silent nodes a
 * full round can take about six seconds.
 */
#include "server/backend/RoomNodes.h"

#include <spdlog/spdlog.h>

#include "server/backend/NodeHttp.h"

namespace server::backend {

// The first node that knows the room settles the answer and the later ones are not asked. A node
// without it is expected to leave "room" out of its answer.
std::optional<RoomKnowledge::Room> RoomNodes::RoomNamed(const std::string& name) {
  for (const auto& node : nodes_) {
    auto answer = Ask(node, "/admin/rooms", Json{{"room", name}});
    if (!answer || !answer->contains("room")) continue;
    const Json& r = (*answer)["room"];
    Room room{r.value("lobby", ""), r.value("maxPlayers", 0), {}};
    for (const auto& u : r.value("seated", Json::array()))
      if (u.is_string()) room.seated.push_back(u.get<std::string>());
    return room;
  }
  return std::nullopt;
}

size_t RoomNodes::WaitingIn(const std::string& lobby) {
  size_t waiting = 0;
  for (const auto& node : nodes_)
    if (auto answer = Ask(node, "/admin/rooms", Json{{"lobby", lobby}})) waiting += answer->value("waiting", size_t{0});
  return waiting;
}

std::vector<std::string> RoomNodes::RoomsOf(const std::string& userId) {
  std::vector<std::string> rooms;
  for (const auto& node : nodes_)
    if (auto answer = Ask(node, "/admin/rooms", Json{{"user", userId}}))
      for (const auto& r : answer->value("rooms", Json::array()))
        if (r.is_string()) rooms.push_back(r.get<std::string>());
  return rooms;
}

void RoomNodes::Push(const std::string& userId, const Json& data) {
  // The answer is dropped: a node that fails is logged by Ask and the push is not sent to it
  // again.
  for (const auto& node : nodes_) (void)Ask(node, "/admin/push", Json{{"userId", userId}, {"data", data}});
}

void RoomNodes::EndSessions(const SessionEnd& end) {
  const Json body = {{"userId", end.userId},
                     {"endSessions", {{"sessionId", end.sessionId}, {"generation", end.generation}}}};
  for (const auto& node : nodes_) (void)Ask(node, "/admin/push", body);
}

// Sums one number of the nodes' general answer, which an empty request body asks for; a node that
// leaves the key out counts as 0.
size_t RoomNodes::Total(const char* key) const {
  size_t total = 0;
  for (const auto& node : nodes_)
    if (auto answer = Ask(node, "/admin/rooms", Json::object())) total += answer->value(key, size_t{0});
  return total;
}

// Gives a JSON object or nothing, so callers can look up keys without checking the type of the
// answer itself. It makes one try, unlike the match bank's calls.
std::optional<Json> RoomNodes::Ask(const std::string& url, const char* target, const Json& body) const {
  std::string error;
  auto reply = PostToNode(url, target, body.dump(), {{"Authorization", "Bearer " + adminToken_}},
                          std::chrono::seconds(2), &error);
  if (!reply) {
    spdlog::warn("room-service node {} cannot be asked: {}", url, error);
    return std::nullopt;
  }
  if (reply->status != 200) {
    spdlog::warn("room-service node {} answered {} to {}", url, reply->status, target);
    return std::nullopt;
  }
  Json answer = Json::parse(reply->body, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  return answer;
}

}  // namespace server::backend
