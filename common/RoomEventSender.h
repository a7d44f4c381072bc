// The seam through which the play scene sends room events. The realtime room service client
// implements it and installs itself as the current sender while connected; with no current
// sender the app is offline and sends are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RoomEventSendOptions {
  bool reliable = true;
  bool toAllIncludingSender = true;  // the sender gets its own events back, chat included
  bool cached = false;
  bool encrypted = false;
};

class RoomEventSender {
 public:
  RoomEventSender() = default;
  RoomEventSender(const RoomEventSender&) = delete;
  RoomEventSender& operator=(const RoomEventSender&) = delete;
  // A sender that is still current when it goes away is uninstalled, so nothing sends through
  // a dead object.
  virtual ~RoomEventSender();

  // Hands one event to the room; false when it could not be sent.
  virtual bool RaiseEvent(uint8_t code, const std::string& content,
                          const RoomEventSendOptions& options) = 0;

  // The installed sender, or null while offline. Not owned.
  static RoomEventSender* Current();
  static void SetCurrent(RoomEventSender* sender);
};

// Keeps every event it is given, for tests and the headless runner.
class RecordingRoomEventSender : public RoomEventSender {
 public:
  struct Event {
    uint8_t code = 0;
    std::string content;
    RoomEventSendOptions options;
  };

  bool RaiseEvent(uint8_t code, const std::string& content,
                  const RoomEventSendOptions& options) override;

  const std::vector<Event>& Sent() const { return sent_; }
  void Clear() { sent_.clear(); }
  // What RaiseEvent answers (true unless told otherwise); events are recorded either way.
  void SetAccept(bool accept) { accept_ = accept; }

 private:
  std::vector<Event> sent_;
  bool accept_ = true;
};

// The event dispatcher's send: reliable, to all, not cached, encrypted. False while offline.
bool SendFromDispatcher(uint8_t code, const std::string& content);

// The play scene controller's send: reliable, to all, not cached, not encrypted. Suppressed
// (false, nothing sent) while the scene's internet-loss flag is set, and false while offline.
bool SendFromPlayScene(uint8_t code, const std::string& content, bool internetLost);
