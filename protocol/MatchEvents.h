// The room events of a match: their codes, who sends them and what they carry, each written
// once in LUDO_MATCH_EVENTS. The enum, the registry that docs/match.md is checked against and
// the typed payload of every code all come from that list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/MatchModels.h"
#include "protocol/WireModel.h"

namespace protocol::match {

enum class Direction { ClientToServer, ServerToClients, Both };

enum class PayloadKind {
  None,         // nothing is read; the server writes {}
  Object,       // one model as a JSON object
  List,         // a JSON array of one model
  StringTable,  // a small table of texts, booleans "True"/"False"
};

// X(name, code, direction, payload kind, payload model), in code order. A code nobody sends
// today is still listed: the server keeps the server's codes from clients, and so these too.
#define LUDO_MATCH_EVENTS(X)                                                                    \
  X(SEND_GAME_INIT, 1, ClientToServer, StringTable, ::protocol::match::UserIdTable)             \
  X(SET_PLAYER_DATA, 2, ServerToClients, List, ::ModelSocialProfile::Playerdata)                \
  X(SET_POSITION, 3, ServerToClients, List, ::ModelSocialProfile::PositionModel)                \
  X(SET_TURN, 4, ServerToClients, Object, ::ModelSocialProfile::TurnModel)                      \
  X(SEND_DICE_NUMBER, 5, ClientToServer, StringTable, ::protocol::match::UserIdTable)           \
  X(PIN_SELECTED, 6, ClientToServer, StringTable, ::protocol::match::PinSelectedTable)          \
  X(RESPONSE_TURN_SKIP, 7, ServerToClients, List, ::ModelSocialProfile::TurnSkipModel)          \
  X(RESPONSE_PIN_BITE, 8, ServerToClients, Object, ::ModelSocialProfile::Online_PinBite)        \
  X(START_PRIVATE_GAME, 9, ClientToServer, None, ::protocol::match::NoContent)                  \
  X(PLAYER_WIN, 10, Both, Object, ::ModelSocialProfile::PinWinHome)                             \
  X(WARNING_MESSAGE, 11, ServerToClients, Object, ::ModelSocialProfile::WarningMessage)         \
  X(WINNER_DECLARED, 12, ServerToClients, None, ::protocol::match::NoContent)                   \
  X(START_GAME, 13, ServerToClients, Object, ::ModelSocialProfile::WelcomeMessage)              \
  X(PIN_WIN_HOME, 14, ServerToClients, Object, ::ModelSocialProfile::PinMoveDoneModel)          \
  X(LEAVE_ROOM, 15, ClientToServer, Object, ::ModelSocialProfile::PinWinHome)                   \
  X(FLASH_MESSAGE, 16, ServerToClients, None, ::protocol::match::NoContent)                     \
  X(BACKGROUND, 17, ServerToClients, None, ::protocol::match::NoContent)                        \
  X(FOREGROUND, 18, ServerToClients, None, ::protocol::match::NoContent)                        \
  X(FOREGROUND_COUNT, 20, ServerToClients, None, ::protocol::match::NoContent)                  \
  X(DESTROY_PIN, 21, ServerToClients, Object, ::ModelSocialProfile::BackgroundUserId)           \
  X(LEAVE_PLAYER, 22, ServerToClients, Object, ::ModelSocialProfile::BackgroundUserId)          \
  X(EXTRA_TIMER, 23, ServerToClients, Object, ::ModelSocialProfile::TurnModel)                  \
  X(SEND_MESSAGE_EVENT, 25, Both, Object, ::ModelSocialProfile::TextChatSendModel)              \
  X(SEND_TEXT_MESSAGE_EVENT, 26, Both, Object, ::ModelSocialProfile::MessageSendModel)          \
  X(SEND_EMOJI_MESSAGE_EVENT, 27, Both, Object, ::ModelSocialProfile::EmojiSendModel)           \
  X(BOT_OPPONENT_CONTAINER_PIN_COUNT, 28, ServerToClients, List, ::ModelSocialProfile::BotPinList) \
  X(NO_PLAYER_FOUND, 29, ServerToClients, None, ::protocol::match::NoContent)                   \
  X(NEW_GAME_WIN, 50, ServerToClients, List, ::ModelSocialProfile::WinnerModel)                 \
  X(RESPONSE_DICE_NUMBER, 105, ServerToClients, Object, ::ModelSocialProfile::DiceNumberModel)  \
  X(RESPONSE_PIN_SELECTED, 106, ServerToClients, Object, ::ModelJson::PinToMove)                \
  X(UPDATED_PLAYER_DATA, 180, ServerToClients, List, ::ModelSocialProfile::UpdatedPlayerPosition) \
  X(GAME_RUNNING, 181, ServerToClients, Object, ::ModelSocialProfile::GameRun)                  \
  X(IS_GAME_CLOSED, 182, ServerToClients, Object, ::ModelSocialProfile::GameClose)

// The codes as they travel: a byte. Unscoped, so a code passes where a byte is taken.
enum Code : uint8_t {
#define LUDO_MATCH_CODE_(name, code, direction, kind, model) name = code,
  LUDO_MATCH_EVENTS(LUDO_MATCH_CODE_)
#undef LUDO_MATCH_CODE_
};

struct Event {
  std::string_view name;  // "SET_TURN"
  Code code;
  Direction direction;
  PayloadKind payload;
  const wire::ModelInfo* model;  // its keys in wire order; null for PayloadKind::None
};

// Every match event, in code order.
std::span<const Event> Events();
// The event of a received byte; null when the match defines none.
const Event* FindEvent(uint8_t code);
// "SET_TURN" for 4; "" for a byte the match defines no event for.
std::string_view EventName(uint8_t code);

// As docs/match.md writes them: "client to server", "server to clients", "both"; "none",
// "object", "list", "string table".
std::string_view ToString(Direction direction);
std::string_view ToString(PayloadKind kind);

// The "## Events" section of docs/match.md as the registry has it, with the Meaning column left
// for the writer (tools/ludo-matchdoc prints it).
std::string EventsMarkdown();

// --- The typed payload of each code ---------------------------------------------------------

template <Code C>
struct EventPayload;

#define LUDO_MATCH_PAYLOAD_(name, code, direction, kind, model)                                    \
  template <>                                                                                     \
  struct EventPayload<name> {                                                                     \
    using Model = model;                                                                          \
    static constexpr PayloadKind kKind = PayloadKind::kind;                                       \
    using Type = std::conditional_t<kKind == PayloadKind::List, std::vector<Model>, Model>;      \
  };
LUDO_MATCH_EVENTS(LUDO_MATCH_PAYLOAD_)
#undef LUDO_MATCH_PAYLOAD_

// What code C carries: its model, or a list of it.
template <Code C>
using Payload = typename EventPayload<C>::Type;

// The JSON of code C's payload, so a sender cannot put another code's model under it.
template <Code C>
nlohmann::ordered_json Encode(const Payload<C>& payload) {
  return wire::ToJson(payload);
}

}  // namespace protocol::match
