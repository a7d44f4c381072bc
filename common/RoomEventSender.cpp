/*
 * The dispatcher's and the play scene's sends differ in encryption and in the internet-loss check,
 * then meet in Send. It forwards to currentSender, a non-owning pointer shared by this code, and
 * passes on that sender's answer. While the pointer is null an event is dropped, not queued, so a
 * caller that needs it delivered must send it again.
 */
#include "common/RoomEventSender.h"

#include "engine/Log.h"
#include "protocol/MatchEvents.h"

namespace {

RoomEventSender* currentSender = nullptr;

bool Send(uint8_t code, const std::string& content, const RoomEventSendOptions& options) {
  if (currentSender == nullptr) {
    eng::log::Debug("room event {} ({}) dropped: no room connection", int(code),
                    protocol::match::EventName(code));
    return false;
  }
  return currentSender->RaiseEvent(code, content, options);
}

}  // namespace

RoomEventSender::~RoomEventSender() {
  // The comparison protects a newer sender: destroying an old one after its replacement was
  // installed leaves the replacement current.
  if (currentSender == this) currentSender = nullptr;
}

RoomEventSender* RoomEventSender::Current() {
  return currentSender;
}

void RoomEventSender::SetCurrent(RoomEventSender* sender) {
  currentSender = sender;
}

bool RecordingRoomEventSender::RaiseEvent(uint8_t code, const std::string& content,
                                          const RoomEventSendOptions& options) {
  sent_.push_back(Event{code, content, options});
  return accept_;
}

bool SendFromDispatcher(uint8_t code, const std::string& content) {
  RoomEventSendOptions options;
  options.encrypted = true;
  return Send(code, content, options);
}

bool SendFromPlayScene(uint8_t code, const std::string& content, bool internetLost) {
  if (internetLost) {
    eng::log::Debug("room event {} ({}) suppressed: internet lost", int(code),
                    protocol::match::EventName(code));
    return false;
  }
  return Send(code, content, RoomEventSendOptions{});
}
