/*
 * Pins the registry of match events against tables written out by hand, so that a change in the
 * registry shows as a difference here. Codes are looked up by their byte through FindEvent and
 * EventName, with bytes that have an event and bytes that have none. A sample of events is then
 * checked for direction, payload kind and model, and the static_asserts tie the payload types to
 * the same events at compile time. The last test follows two payloads through Encode to their JSON
 * text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "protocol/MatchEvents.h"

namespace {

using namespace protocol::match;

// The bytes are what deployed clients and servers send: a code never moves.
TEST(MatchEvents, CodesKeepTheirBytesAndNames) {
  struct Case {
    Code code;
    int byte;
    const char* name;
  };
  const Case cases[] = {
      {SEND_GAME_INIT, 1, "SEND_GAME_INIT"},
      {SET_PLAYER_DATA, 2, "SET_PLAYER_DATA"},
      {SET_POSITION, 3, "SET_POSITION"},
      {SET_TURN, 4, "SET_TURN"},
      {SEND_DICE_NUMBER, 5, "SEND_DICE_NUMBER"},
      {PIN_SELECTED, 6, "PIN_SELECTED"},
      {RESPONSE_TURN_SKIP, 7, "RESPONSE_TURN_SKIP"},
      {RESPONSE_PIN_BITE, 8, "RESPONSE_PIN_BITE"},
      {START_PRIVATE_GAME, 9, "START_PRIVATE_GAME"},
      {PLAYER_WIN, 10, "PLAYER_WIN"},
      {WARNING_MESSAGE, 11, "WARNING_MESSAGE"},
      {WINNER_DECLARED, 12, "WINNER_DECLARED"},
      {START_GAME, 13, "START_GAME"},
      {PIN_WIN_HOME, 14, "PIN_WIN_HOME"},
      {LEAVE_ROOM, 15, "LEAVE_ROOM"},
      {FLASH_MESSAGE, 16, "FLASH_MESSAGE"},
      {BACKGROUND, 17, "BACKGROUND"},
      {FOREGROUND, 18, "FOREGROUND"},
      {FOREGROUND_COUNT, 20, "FOREGROUND_COUNT"},
      {DESTROY_PIN, 21, "DESTROY_PIN"},
      {LEAVE_PLAYER, 22, "LEAVE_PLAYER"},
      {EXTRA_TIMER, 23, "EXTRA_TIMER"},
      {SEND_MESSAGE_EVENT, 25, "SEND_MESSAGE_EVENT"},
      {SEND_TEXT_MESSAGE_EVENT, 26, "SEND_TEXT_MESSAGE_EVENT"},
      {SEND_EMOJI_MESSAGE_EVENT, 27, "SEND_EMOJI_MESSAGE_EVENT"},
      {BOT_OPPONENT_CONTAINER_PIN_COUNT, 28, "BOT_OPPONENT_CONTAINER_PIN_COUNT"},
      {NO_PLAYER_FOUND, 29, "NO_PLAYER_FOUND"},
      {NEW_GAME_WIN, 50, "NEW_GAME_WIN"},
      {RESPONSE_DICE_NUMBER, 105, "RESPONSE_DICE_NUMBER"},
      {RESPONSE_PIN_SELECTED, 106, "RESPONSE_PIN_SELECTED"},
      {UPDATED_PLAYER_DATA, 180, "UPDATED_PLAYER_DATA"},
      {GAME_RUNNING, 181, "GAME_RUNNING"},
      {IS_GAME_CLOSED, 182, "IS_GAME_CLOSED"},
  };
  // Makes the table complete: the loop below only visits codes listed here, so a new event without
  // a row would otherwise go unnoticed.
  ASSERT_EQ(Events().size(), std::size(cases)) << "an event was added or lost";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.code), c.byte);
    EXPECT_EQ(EventName(static_cast<uint8_t>(c.byte)), c.name);
    // Guards the dereference on the next line; a null result ends the test instead of crashing it.
    ASSERT_NE(FindEvent(static_cast<uint8_t>(c.byte)), nullptr);
    EXPECT_EQ(FindEvent(static_cast<uint8_t>(c.byte))->code, c.code);
  }
  // Bytes the match leaves out have no event.
  for (int unused : {0, 19, 24, 30, 49, 51, 104, 107, 179, 183, 255}) {
    // The bytes tried are both ends of the range, 0 and 255, the gaps 19 and 24, and the
    // neighbours of the later runs: 30 after 29, 49 and 51 around 50, 104 and 107 around 105 to
    // 106, 179 and 183 around 180 to 182.
    EXPECT_EQ(FindEvent(static_cast<uint8_t>(unused)), nullptr) << unused;
    EXPECT_EQ(EventName(static_cast<uint8_t>(unused)), "") << unused;
  }
}

// Who may send a code decides what the match room does with a client's copy of it.
TEST(MatchEvents, DirectionsAndPayloadsFollowWhoSendsWhat) {
  struct Case {
    Code code;
    Direction direction;
    PayloadKind payload;
    const char* model;  // "" for none
  };
  // A sample, not the whole registry: it has rows for three directions and for the payload kinds
  // StringTable, Object, List and None.
  const Case cases[] = {
      {SEND_GAME_INIT, Direction::ClientToServer, PayloadKind::StringTable, "UserIdTable"},
      {PIN_SELECTED, Direction::ClientToServer, PayloadKind::StringTable, "PinSelectedTable"},
      {LEAVE_ROOM, Direction::ClientToServer, PayloadKind::Object, "PinWinHome"},
      {PLAYER_WIN, Direction::Both, PayloadKind::Object, "PinWinHome"},
      {SEND_MESSAGE_EVENT, Direction::Both, PayloadKind::Object, "TextChatSendModel"},
      {SET_TURN, Direction::ServerToClients, PayloadKind::Object, "TurnModel"},
      {NEW_GAME_WIN, Direction::ServerToClients, PayloadKind::List, "WinnerModel"},
      {UPDATED_PLAYER_DATA, Direction::ServerToClients, PayloadKind::List, "UpdatedPlayerPosition"},
      {NO_PLAYER_FOUND, Direction::ServerToClients, PayloadKind::None, ""},
      {WINNER_DECLARED, Direction::ServerToClients, PayloadKind::None, ""},
  };
  for (const Case& c : cases) {
    const Event* e = FindEvent(c.code);
    // Has to come before the trace, which already reads the event's name.
    ASSERT_NE(e, nullptr);
    SCOPED_TRACE(std::string(e->name));
    EXPECT_EQ(e->direction, c.direction);
    EXPECT_EQ(e->payload, c.payload);
    // An event without payload has a null model, which is turned into "" to match the table.
    EXPECT_EQ(e->model ? e->model->name : "", c.model);
  }
  // In code order, each code once.
  for (size_t i = 1; i < Events().size(); ++i) EXPECT_LT(Events()[i - 1].code, Events()[i].code);
  // For a List event the payload type is a vector of the model, while the two events below use the
  // model or table type itself.
  static_assert(
      std::is_same_v<Payload<NEW_GAME_WIN>, std::vector<ModelSocialProfile::WinnerModel>>);
  static_assert(std::is_same_v<Payload<RESPONSE_PIN_SELECTED>, ModelJson::PinToMove>);
  static_assert(std::is_same_v<Payload<PIN_SELECTED>, PinSelectedTable>);
}

TEST(MatchEvents, AnEventWithoutPayloadIsWrittenAsAnEmptyObject) {
  EXPECT_EQ(protocol::wire::Text(Encode<NO_PLAYER_FOUND>({})), "{}");
  // The outer braces are the list and each inner pair is one element, so {0} and {2} become two
  // objects in the same order.
  EXPECT_EQ(protocol::wire::Text(Encode<SET_POSITION>({{0}, {2}})), R"([{"Pos":0},{"Pos":2}])");
}

}  // namespace
