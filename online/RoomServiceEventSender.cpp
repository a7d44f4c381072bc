#include "online/RoomServiceEventSender.h"

#include "engine/Log.h"
#include "engine/net/RoomClient.h"

bool RoomServiceEventSender::RaiseEvent(uint8_t code, const std::string& content,
                                        const RoomEventSendOptions& options) {
  // The room caches no events, so a cached send is sent uncached rather than refused.
  if (options.cached) eng::log::Debug("room event {} asked to be cached; rooms cache nothing", int(code));
  eng::net::RoomEventOptions send;
  send.reliable = options.reliable;
  send.target = options.toAllIncludingSender ? eng::net::RoomEventOptions::Target::All
                                             : eng::net::RoomEventOptions::Target::Others;
  send.encrypt = options.encrypted;
  return client_.RaiseEvent(code, nlohmann::json(content), send);
}
