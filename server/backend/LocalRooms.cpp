/*
 * Answers the backend's questions about rooms and players from the room service in the same
 * process, and passes pushes and session ends on to it. The methods load the atomic service
 * pointer once into a local, so the null test and the call after it see the same pointer even if
 * Attach runs in between. While it is null, queries give an empty answer or 0 and pushes do
 * nothing.
 */
#include "server/backend/LocalRooms.h"

#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomService.h"

namespace server::backend {

std::optional<RoomKnowledge::Room> LocalRooms::RoomNamed(const std::string& name) {
  RoomService* s = service_.load();
  if (!s) return std::nullopt;
  auto facts = s->Directory().Facts(name);
  if (!facts) return std::nullopt;
  return Room{facts->lobby, facts->maxPlayers, facts->seated};
}

size_t LocalRooms::WaitingIn(const std::string& lobby) {
  RoomService* s = service_.load();
  return s ? s->Directory().WaitingIn(lobby) : 0;
}

std::vector<std::string> LocalRooms::RoomsOf(const std::string& userId) {
  RoomService* s = service_.load();
  return s ? s->Directory().RoomsOf(userId) : std::vector<std::string>{};
}

size_t LocalRooms::OnlinePlayers() {
  RoomService* s = service_.load();
  return s ? s->ConnectionCount() : 0;
}

size_t LocalRooms::OnlineTables() {
  RoomService* s = service_.load();
  return s ? s->Directory().RoomCount() : 0;
}

void LocalRooms::Push(const std::string& userId, const Json& data) {
  if (RoomService* s = service_.load()) s->Push(userId, data, "admin");
}

void LocalRooms::EndSessions(const SessionEnd& end) {
  if (RoomService* s = service_.load()) s->EndSessions(end.userId, end.sessionId, end.generation);
}

}  // namespace server::backend
