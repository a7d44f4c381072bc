#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/backend/Backend.h"

namespace server::backend {

// The room-service nodes of a separate backend (`room_nodes`), asked over their admin endpoint.
// Answers add up over the nodes; a node that does not answer within two seconds is passed over
// and logged, so one node down slows the backend's answers but does not stop them. With no
// nodes configured nobody is in a room.
class RoomNodes : public RoomKnowledge, public Pusher {
 public:
  RoomNodes(std::vector<std::string> nodes, std::string adminToken)
      : nodes_(std::move(nodes)), adminToken_(std::move(adminToken)) {}

  std::optional<Room> RoomNamed(const std::string& name) override;
  size_t WaitingIn(const std::string& lobby) override;
  std::vector<std::string> RoomsOf(const std::string& userId) override;
  size_t OnlinePlayers() override { return Total("players"); }
  size_t OnlineTables() override { return Total("tables"); }
  void Push(const std::string& userId, const Json& data) override;
  void EndSessions(const SessionEnd& end) override;

 private:
  size_t Total(const char* key) const;
  std::optional<Json> Ask(const std::string& url, const char* target, const Json& body) const;

  const std::vector<std::string> nodes_;
  const std::string adminToken_;
};

}  // namespace server::backend
