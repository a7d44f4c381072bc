#pragma once

#include <atomic>

#include "server/backend/Backend.h"

namespace server {
class RoomService;
}

namespace server::backend {

// The room service of this process as the backend sees it: its directory and its push channel.
// The backend is made before the room service; until the service is attached nobody is in a
// room and a push reaches nobody.
class LocalRooms : public RoomKnowledge, public Pusher {
 public:
  void Attach(RoomService& service) { service_.store(&service); }

  std::optional<Room> RoomNamed(const std::string& name) override;
  size_t WaitingIn(const std::string& lobby) override;
  std::vector<std::string> RoomsOf(const std::string& userId) override;
  size_t OnlinePlayers() override;
  size_t OnlineTables() override;
  void Push(const std::string& userId, const Json& data) override;
  void EndSessions(const SessionEnd& end) override;

 private:
  std::atomic<RoomService*> service_{nullptr};
};

}  // namespace server::backend
