// The play scene's end of the room event protocol: it sends the client's requests to the
// server room logic and turns every server message into calls on the match engine, its popups
// and scene changes. It exists only in the play scene and is enabled only in an online match.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "online/IRoomServiceCallbacks.h"

class GameController;

class EventController : public eng::Behaviour, public IRoomServiceCallbacks {
 public:
  // The play scene's controller, handed in by the scene's set-up: every server answer goes to it.
  eng::Ref<GameController> Controller;

  // How long after the dispatcher is enabled the user announces itself, so the scene has set
  // its seats up before the server's answers arrive.
  static constexpr float GameInitDelaySeconds = 1.0f;

  // The preference that mutes incoming chat and emoji while it holds a non-zero value.
  static inline const std::string GameChatOnKey = "GameChatOn";

  // --- requests to the server room logic ---
  void SendGameinitEvent();
  void SendDiceNumberEvent(const std::string& UserID);
  void PinSelected(const std::string& UserID, int SelectedPinIndex, int PosFrom, int PosTo, int DiceNumber,
                   bool flag, bool IsRepeatMyTurn);
  void PinWin(const std::string& UserId);
  // Tells the room the user leaves, leaves the room if in one and goes back to the menu.
  void LeaveRoom(const std::string& UserId);
  void StartPrivateGame();
  // Logs and sends `data` (JSON text) reliably to everyone in the room, encrypted. False while
  // the client is not in a room.
  bool RaiseEvent(uint8_t EventCode, const std::string& data);

  // The handler of every received room event. `data` is the event's content, the JSON text of
  // its payload; anything else is logged and dropped.
  void ServerResponse(uint8_t Responsecode, const nlohmann::json& data, int senderID);

  // Clears the previous turn's marks: movable-pin markers, timer rings and the dice on turn.
  void ResetPlayer();

  // --- room service listener ---
  // A join (a rejoin after a lost connection among them) announces the user again.
  void JoinedRoom() override;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Handle(uint8_t code, const std::string& text);
  void OnNewGameWin(const std::string& text);
  void OnLeavePlayer(const std::string& text);
  void Unregister();
};
