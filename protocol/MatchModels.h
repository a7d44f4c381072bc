// The payloads of the match's room events (docs/match.md, "Events"), shared by the client and
// the server's match room: one struct per payload, its fields in wire order, and one mapping
// each (protocol/WireModel.h). The names are the game's own, odd spellings and the two
// namespaces included, since peers and the documents name them so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/WireModel.h"

namespace ModelSocialProfile {

// One entry of SET_PLAYER_DATA: a player of the match.
struct Playerdata {
  std::string UserId;
  std::string UserName;
  std::string CountryFlag;  // flag picture address
  std::string ProfilePic;   // avatar picture address
  std::string ColorIndex;   // a colour name or its number 0..3, as text
  int64_t BetAmount = 0;    // the stake in gold (a private table's may pass 32 bits)
  int position = 0;
  std::string countryName;
};
LUDO_WIRE_MODEL(Playerdata, UserId, UserName, CountryFlag, ProfilePic, ColorIndex, BetAmount,
                position, countryName)

// One entry of SET_POSITION.
struct PositionModel {
  int Pos = 0;
};
LUDO_WIRE_MODEL(PositionModel, Pos)

// SET_TURN and EXTRA_TIMER.
struct TurnModel {
  std::string UserId;  // player on turn
  std::string Color;
  int Pos = 0;              // seat position of the player on turn
  int Remainingtime = 0;    // seconds left of the turn
  int TotalActiontime = 0;  // full turn time in seconds
  int BgCount = 0;
  // Older servers do not send it; their turns behave as if a capture had already been made.
  bool IsOpponentPinBite = true;
};
LUDO_WIRE_MODEL(TurnModel, UserId, Color, Pos, Remainingtime, TotalActiontime, BgCount,
                IsOpponentPinBite)

// One entry of RESPONSE_TURN_SKIP.
struct TurnSkipModel {
  int Pos = 0;
  std::string UserId;
  int TurnSkip = 0;  // turns this player has missed so far
};
LUDO_WIRE_MODEL(TurnSkipModel, Pos, UserId, TurnSkip)

// RESPONSE_DICE_NUMBER.
struct DiceNumberModel {
  std::string UserId;
  int Position = 0;
  int Dice_Number = 0;  // 1..6
  int Remainingtime = 0;
  int TotalActiontime = 0;
  bool IsAutoMove = false;  // the server moves the pin itself; no pin is offered
  bool IsDiceRotate = false;
};
LUDO_WIRE_MODEL(DiceNumberModel, UserId, Position, Dice_Number, Remainingtime, TotalActiontime,
                IsAutoMove, IsDiceRotate)

// RESPONSE_PIN_BITE.
struct Online_PinBite {
  int BitePinIndex = 0;
  std::string UserId;  // owner of the captured pin
  std::string ActionTime;
  std::string BiteBy_UserId;  // capturer
};
LUDO_WIRE_MODEL(Online_PinBite, BitePinIndex, UserId, ActionTime, BiteBy_UserId)

// WARNING_MESSAGE.
struct WarningMessage {
  std::string UserId;
  std::string Message;
};
LUDO_WIRE_MODEL(WarningMessage, UserId, Message)

// START_GAME.
struct WelcomeMessage {
  std::string Message;
};
LUDO_WIRE_MODEL(WelcomeMessage, Message)

// Where one pin of a player stands.
struct PinIndex {
  int PinName = 0;    // pin 0..3 within its container
  int _PinIndex = 0;  // board index of that pin
};
LUDO_WIRE_MODEL(PinIndex, PinName, _PinIndex)

// PIN_WIN_HOME, and the optional part of PinWinHome.
struct PinMoveDoneModel {
  std::vector<PinIndex> PinIndexes;
  std::string UserId;
  int Dice_Number = 0;
  bool IsMove = false;
  bool IsRepeatMyTurn = false;
};
LUDO_WIRE_MODEL(PinMoveDoneModel, PinIndexes, UserId, Dice_Number, IsMove, IsRepeatMyTurn)

// PLAYER_WIN and LEAVE_ROOM. The client always sends winnerpos unset (null).
struct PinWinHome {
  std::string UserId;
  std::optional<PinMoveDoneModel> winnerpos;
};
LUDO_WIRE_MODEL(PinWinHome, UserId, winnerpos)

// DESTROY_PIN and LEAVE_PLAYER.
struct BackgroundUserId {
  std::string UserId;
  int BgCount = 0;  // turns this player has let run out
  int Pos = 0;
  std::string BetAmount;  // the stake as decimal text, shown as the loss of a leaver
};
LUDO_WIRE_MODEL(BackgroundUserId, UserId, BgCount, Pos, BetAmount)

// The turn-timer code reads the same record under this name.
using BgCountModel = BackgroundUserId;

// One entry of UPDATED_PLAYER_DATA: where a player's pins stand after a return to the app.
struct UpdatedPlayerPosition {
  std::string UserId;
  std::vector<PinIndex> PinIndexes;
  int BgCount = 0;
  bool IsBackGround = false;
};
LUDO_WIRE_MODEL(UpdatedPlayerPosition, UserId, PinIndexes, BgCount, IsBackGround)

// One entry of BOT_OPPONENT_CONTAINER_PIN_COUNT.
struct BotPinList {
  int PinName = 0;
  int _PinIndex = 0;
  std::string UserId;
};
LUDO_WIRE_MODEL(BotPinList, PinName, _PinIndex, UserId)

// One entry of NEW_GAME_WIN.
struct WinnerModel {
  std::string UserId;
  std::string UserName;
  int Rank = 0;
  std::string Amount;  // gold as decimal text
  bool IsLeftRoom = false;
  bool IsWinner = false;
  int Pos = 0;
};
LUDO_WIRE_MODEL(WinnerModel, UserId, UserName, Rank, Amount, IsLeftRoom, IsWinner, Pos)

// GAME_RUNNING.
struct GameRun {
  bool isGameRunning = false;
};
LUDO_WIRE_MODEL(GameRun, isGameRunning)

// IS_GAME_CLOSED.
struct GameClose {
  bool IsGameClose = false;
};
LUDO_WIRE_MODEL(GameClose, IsGameClose)

// SEND_MESSAGE_EVENT: a typed chat line.
struct TextChatSendModel {
  std::string UserId;
  std::string UserName;
  std::string Message;
};
LUDO_WIRE_MODEL(TextChatSendModel, UserId, UserName, Message)

// SEND_TEXT_MESSAGE_EVENT: a quick-chat line.
struct MessageSendModel {
  std::string UserId;
  std::string Message;
};
LUDO_WIRE_MODEL(MessageSendModel, UserId, Message)

// SEND_EMOJI_MESSAGE_EVENT. The picture never travels: it is always null on the wire and the
// receiver loads the resource "GamePlay/" + EmojIndex.
struct EmojiSendModel {
  std::string UserId;
  std::nullptr_t Emoji = nullptr;
  std::string EmojIndex;  // emoji name
};
LUDO_WIRE_MODEL(EmojiSendModel, UserId, Emoji, EmojIndex)

}  // namespace ModelSocialProfile

namespace ModelJson {

// RESPONSE_PIN_SELECTED: the move the server accepted.
struct PinToMove {
  std::string UserId;  // mover
  int Dice_Number = 0;
  int PinIndex = 0;  // 0..3 within the mover's container
  int PosFrom = 0;
  int PosTo = 0;
  std::string ActionTime;  // 64-bit integer as decimal text
  int Pos = 0;
};
LUDO_WIRE_MODEL(PinToMove, UserId, Dice_Number, PinIndex, PosFrom, PosTo, ActionTime, Pos)

}  // namespace ModelJson

namespace protocol::match {

// SEND_GAME_INIT and SEND_DICE_NUMBER: who asks.
struct UserIdTable {
  std::string UserId;
};
LUDO_WIRE_TABLE(UserIdTable, UserId)

// PIN_SELECTED: the move a player asks for, every value as text.
struct PinSelectedTable {
  std::string UserId;
  int PinName = 0;  // pin 0..3 within the mover's container
  int PosFrom = 0;  // where it stands (-1 at home)
  int PosTo = 0;    // where the move takes it
  int Dice_Number = 0;
  bool IsRepeatMyTurn = false;  // the move earns another roll
  // The mover's move-in-progress flag, set just before sending: true on every request.
  bool IsMove = true;
};
LUDO_WIRE_TABLE(PinSelectedTable, UserId, PinName, PosFrom, PosTo, Dice_Number, IsRepeatMyTurn,
                IsMove)

// The payload of an event that carries none; the server writes it as {}.
struct NoContent {};
template <class Visit>
void WireFields(NoContent&, Visit&&) {}
template <class Visit>
void WireFields(const NoContent&, Visit&&) {}
constexpr std::string_view WireModelName(std::type_identity<NoContent>) {
  return "NoContent";
}
constexpr bool WireIsTable(std::type_identity<NoContent>) {
  return false;
}

}  // namespace protocol::match

// The player records have always read numbers sent as text the way strtoll does.
template <>
inline constexpr bool protocol::wire::kPaddedIntegerText<ModelSocialProfile::Playerdata> = true;
template <>
inline constexpr bool protocol::wire::kPaddedIntegerText<ModelSocialProfile::PositionModel> = true;
