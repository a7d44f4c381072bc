// The play scene's room event dispatcher in an online play scene on the virtual clock: the
// game-init announcement's timing, one event registration however often the dispatcher is
// enabled, every server code reaching its handler (and the content that stops it), chat muted
// by "GameChatOn", and the seat bubbles' lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/ActionTimeController.h"
#include "board/ChatHandeller.h"
#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "board/ResponsePopupHandeller.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomEventSender.h"
#include "common/RoomModels.h"
#include "common/RoomSession.h"
#include "common/UserProfile.h"
#include "common/Utility.h"
#include "engine/AudioPlayer.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "moves/PinMovement.h"
#include "online/EventController.h"
#include "online/RoomServiceManager.h"
#include "scenes/GameSetup.h"
#include "tests/online/RoomServiceTestSupport.h"

namespace {

using nlohmann::json;

// The local user. SetUp stores this id in the profile, and the player list puts it in seat 0, so a
// message with "u0" concerns this client and one with "u2" concerns the opponent.
constexpr const char* kMe = "u0";
constexpr const char* kThem = "u2";

// Both stakes are 300, while SetUp sets UserBetAmount to 200. The difference shows where an amount
// came from: 2 x 200 = 400 is the prize computed at scene start, and 300 + 300 = 600 is the pot
// summed from this list.
const char* kPlayers =
    R"([{"UserId":"u0","UserName":"Me","ColorIndex":"0","BetAmount":300,"position":0},)"
    R"({"UserId":"u2","UserName":"Them","ColorIndex":"2","BetAmount":300,"position":2}])";

// Runs the real play scene with its network edges replaced: messages go in through the service
// manager's event callback, outgoing events land in sent_, and leave requests are counted in
// room_. Time moves only through Step and Advance, so each test decides exactly how much of a
// delay has passed.
class EventControllerTest : public ::testing::Test {
 protected:
  // The static match settings, the profile, the sender and the room session are all in place
  // before the scene loads, because the scene reads its start state from them. A test that needs
  // another stake or game type would have to set it before LoadScene. One frame then runs before
  // the controllers are looked up.
  void SetUp() override {
    scenes::ResetSharedState();
    Constants::GamePlay = Constants::GamePlay_MultiPlayer;
    Constants::GameType = Constants::GAMETYPE_1_ON_1;
    Constants::UserBetAmount = 200;
    Utility::NumberOfPlayersPlaying = 2;
    ModelSocialProfile::UserProfile me;
    me.userId = kMe;
    me.userName = "Me";
    Preferences::SetUserProfile(me);
    RoomEventSender::SetCurrent(&sent_);
    RoomSession::SetCurrent(&room_);
    room_.SetInRoom(true);

    engine_ = std::make_unique<eng::Engine>();
    manager_ = &RoomServiceManager::Create(*engine_);
    scenes::RegisterAll(*engine_);
    engine_->scenes().LoadScene(Constants::Scene_GamePlayScene);
    engine_->Step(1.0f / 60);
    gc_ = GameController::instance;
    ASSERT_NE(gc_, nullptr);
    // The controller holds its dispatcher under a more general type, so the cast also proves that
    // the scene attached the online dispatcher.
    events_ = dynamic_cast<EventController*>(gc_->EventController.get());
    ASSERT_NE(events_, nullptr);
  }

  // The engine goes first, while the sender and session its objects may use are still set. The two
  // static pointers are cleared next, since they point at members of this fixture and would
  // otherwise dangle into the next test.
  void TearDown() override {
    engine_.reset();
    RoomEventSender::SetCurrent(nullptr);
    RoomSession::SetCurrent(nullptr);
    scenes::ResetSharedState();
  }

  // A server message as the room service hands it over: the content is the payload's JSON text.
  void Server(uint8_t code, const std::string& text) {
    // json(text) wraps the text as one JSON string value and does not parse it. Malformed text
    // such as "not json" therefore still reaches the dispatcher as valid string content, and it is
    // the handler that has to cope with it. One frame follows, so each call also moves the clock
    // by 1/60 s.
    manager_->EventCallback(code, json(text), 7);
    engine_->Step(1.0f / 60);
  }

  // The match as the server starts it: both players, their positions, the start.
  void StartMatch() {
    // Three messages, so three frames or 0.05 s: far too short for the delayed announcement to go
    // out. Afterwards the prize is 600, not the initial 400.
    Server(Constants::SET_PLAYER_DATA, kPlayers);
    Server(Constants::SET_POSITION, R"([{"Pos":0},{"Pos":1},{"Pos":2},{"Pos":3}])");
    Server(Constants::START_GAME, R"({"Message":"start"})");
  }

  std::vector<uint8_t> SentCodes() const {
    std::vector<uint8_t> codes;
    for (const auto& e : sent_.Sent()) codes.push_back(e.code);
    return codes;
  }

  // False for a missing object as well as for a hidden one, so EXPECT_FALSE(Active(...)) does not
  // prove that the object exists. An inactive parent also makes it false.
  bool Active(const eng::Ref<eng::Object>& o) const { return o && o->ActiveInHierarchy(); }
  std::string TextOf(eng::Object* o) const {
    auto* t = o ? o->GetComponent<eng::Text>() : nullptr;
    return t ? t->text() : "<none>";
  }
  // Each chat line is one child of the list. The result is also 0 when there is no chat handler at
  // all.
  size_t ChatLines() const {
    eng::Object* list = ChatHandeller::Instance ? ChatHandeller::Instance->PlayerchatParent.get() : nullptr;
    return list ? list->ChildCount() : 0;
  }

  // Members are destroyed in reverse order, so the isolated state outlives everything below it,
  // and the sender and room session outlive the engine. Keep this order.
  roomtest::IsolatedState state_;
  RecordingRoomEventSender sent_;
  MemoryRoomSession room_;
  std::unique_ptr<eng::Engine> engine_;
  // These three are plain pointers that own nothing. Those into the scene are valid only until
  // TearDown resets the engine.
  RoomServiceManager* manager_ = nullptr;
  GameController* gc_ = nullptr;
  EventController* events_ = nullptr;
};

TEST_F(EventControllerTest, TheUserIsAnnouncedOneSecondAfterTheSceneAndAgainOnEveryJoin) {
  EXPECT_EQ(manager_->ServiceCallbacks, events_);  // the menu's listener is replaced
  // SetUp already ran one frame, so this stands at about 0.92 s, just short of the one-second
  // delay; the next 0.2 s brings it to about 1.12 s.
  engine_->Advance(0.9);
  EXPECT_TRUE(sent_.Sent().empty());
  engine_->Advance(0.2);
  ASSERT_EQ(sent_.Sent().size(), 1u);
  EXPECT_EQ(sent_.Sent()[0].code, Constants::SEND_GAME_INIT);
  EXPECT_EQ(sent_.Sent()[0].content, R"({"UserId":"u0"})");
  EXPECT_TRUE(sent_.Sent()[0].options.encrypted);
  EXPECT_TRUE(sent_.Sent()[0].options.toAllIncludingSender);
  engine_->Advance(5);
  EXPECT_EQ(sent_.Sent().size(), 1u);  // once, not repeatedly

  // A rejoin after a lost connection arrives as a join: the server hears of the user again.
  manager_->ServiceCallbacks->JoinedRoom();
  // No time is advanced between the join and this check: a join announces the user at once,
  // without the one-second wait used at scene start.
  EXPECT_EQ(SentCodes(), (std::vector<uint8_t>{Constants::SEND_GAME_INIT, Constants::SEND_GAME_INIT}));
}

TEST_F(EventControllerTest, EnablingTheDispatcherAgainKeepsOneRegistrationAndRestartsTheInit) {
  StartMatch();
  EventController* events = events_;
  // Each round could leave behind an extra listener and an extra pending announcement. Disabling
  // has to undo both, which the two checks below count.
  for (int k = 0; k < 3; ++k) {
    events->SetEnabled(false);
    events->SetEnabled(true);
  }
  // A listener left over from the loop would handle this message again and add another line, so
  // exactly one line means one registration.
  Server(Constants::SEND_MESSAGE_EVENT, R"({"UserId":"u2","UserName":"Them","Message":"hi"})");
  EXPECT_EQ(ChatLines(), 1u);
  engine_->Advance(1.1);
  // The clock is now past one second for every wait ever started, the first included. A single
  // announcement shows that the earlier waits were cancelled.
  EXPECT_EQ(SentCodes(), std::vector<uint8_t>{Constants::SEND_GAME_INIT});
}

TEST_F(EventControllerTest, PlayersPositionsAndTheStartFillTheBoardAndThePrize) {
  // 200 x 2 = 400, from the stake and player count given in SetUp.
  const int prize = Constants::UserWinningAmount;  // the stake times the seats, set at start
  ASSERT_EQ(prize, 400);
  Server(Constants::SET_PLAYER_DATA, "[]");
  EXPECT_EQ(Constants::UserWinningAmount, prize);  // no records: unchanged
  EXPECT_TRUE(Active(gc_->SearchingPlayer));

  // The pot is the seated players' stakes, however often the list comes again.
  StartMatch();
  // The sum is built afresh from each list: a second copy of the same two players gives 600 again,
  // where adding to the old value would give 1200.
  Server(Constants::SET_PLAYER_DATA, kPlayers);
  EXPECT_EQ(Constants::UserWinningAmount, 600);
  EXPECT_EQ(gc_->WinningAmount->text(), "600 k Gold");
  EXPECT_EQ(gc_->GetPlayer(std::string(kMe)), gc_->gamePlayers[0].get());
  EXPECT_EQ(gc_->GetPlayer(std::string(kThem))->Position, 2);
  EXPECT_TRUE(gc_->Session->IsGameStart);

  // The search panel follows this flag in both directions, so a false value brings it back even
  // after the match has started.
  Server(Constants::GAME_RUNNING, R"({"isGameRunning":true})");
  EXPECT_FALSE(Active(gc_->SearchingPlayer));
  Server(Constants::GAME_RUNNING, R"({"isGameRunning":false})");
  EXPECT_TRUE(Active(gc_->SearchingPlayer));
}

TEST_F(EventControllerTest, EachServerCodeReachesItsHandler) {
  StartMatch();
  // The turn is stored exactly as it came, spacing and all.
  const std::string turn = R"({ "UserId": "u0", "Pos": 0, "Remainingtime": 9, "TotalActiontime": 10 })";
  Server(Constants::SET_TURN, turn);
  EXPECT_EQ(Preferences::GetPlayerTurn(), turn);
  // The animation marks the local user's own turn. It goes off further down, when the turn passes
  // to u2.
  EXPECT_TRUE(Active(gc_->TurnAnimation));

  ASSERT_NE(gc_->Session->Dice(), nullptr);
  Server(Constants::RESPONSE_DICE_NUMBER, R"({"UserId":"u0","Position":0,"Dice_Number":4,"IsDiceRotate":false})");
  EXPECT_EQ(gc_->Session->Dice()->DiceNumber, 4);

  // Set by hand so that the false below can only come from the win handler. The null winnerpos
  // must not stop that handler.
  gc_->Session->PinMove = true;
  Server(Constants::PLAYER_WIN, R"({"UserId":"u0","winnerpos":null})");
  EXPECT_FALSE(gc_->Session->PinMove);

  // The previous turn's movable-pin marker goes with the next turn.
  gc_->MarkPin(*gc_->gamePlayers[0]->Pins[0]);
  // One child belongs to the pin itself and the second is the marker, so the count falls back to 1
  // when the next turn removes it.
  ASSERT_EQ(gc_->gamePlayers[0]->Pins[0]->ChildCount(), 2u);
  Server(Constants::SET_TURN, R"({"UserId":"u2","Pos":2,"Remainingtime":10,"TotalActiontime":10})");
  EXPECT_EQ(gc_->gamePlayers[0]->Pins[0]->ChildCount(), 1u);
  EXPECT_FALSE(Active(gc_->TurnAnimation));

  // This code is handled even with empty content; its text comes from the localization table, not
  // from the message. The next START_GAME closes the popup again.
  Server(Constants::NO_PLAYER_FOUND, "");
  ASSERT_TRUE(ResponsePopupHandeller::instance->IsShown());
  EXPECT_EQ(ResponsePopupHandeller::instance->TextMsg->text(), eng::Loc().Get("no_player_found"));
  Server(Constants::START_GAME, R"({"Message":"again"})");
  EXPECT_FALSE(ResponsePopupHandeller::instance->IsShown());

  Server(Constants::IS_GAME_CLOSED, R"({"IsGameClose":false})");
  EXPECT_FALSE(Active(gc_->GameClosePopUp));
  Server(Constants::IS_GAME_CLOSED, R"({"IsGameClose":true})");
  EXPECT_TRUE(Active(gc_->GameClosePopUp));
}

TEST_F(EventControllerTest, MovesCapturesTimersAndReturnsFromTheServerReachTheBoard) {
  StartMatch();
  Server(Constants::SET_TURN, R"({"UserId":"u2","Pos":2,"Remainingtime":10,"TotalActiontime":10})");
  auto* pin = gc_->gamePlayers[2]->Pins[0]->GetComponent<PinHandeller>();
  ASSERT_NE(pin, nullptr);

  // The server's move walks the pin out; the move flag is cleared once it has started.
  gc_->Session->PinMove = true;
  Server(Constants::RESPONSE_PIN_SELECTED,
         R"({"UserId":"u2","Dice_Number":6,"PinIndex":0,"PosFrom":-1,"PosTo":1,"ActionTime":"100","Pos":2})");
  // The flag is already false after the single frame Server runs, while the pin still has to walk.
  // Its board index is therefore checked only after three more seconds.
  EXPECT_FALSE(gc_->Session->PinMove);
  // The mirror of the server's match took the move before the scene walked it.
  EXPECT_EQ(gc_->Session->Mirror().PinIndex(2, 0), 1);
  engine_->Advance(3);
  EXPECT_EQ(pin->CurrentBoardIndex, 1);

  // A return to the foreground puts every listed pin where the server has it.
  Server(Constants::UPDATED_PLAYER_DATA,
         R"([{"UserId":"u2","PinIndexes":[{"PinName":0,"_PinIndex":9}],"BgCount":0,"IsBackGround":false}])");
  engine_->Advance(2);
  EXPECT_EQ(pin->CurrentBoardIndex, 9);
  // Shown by hand: an update with no players in it must still take the loader away, or the user
  // would stay behind it.
  gc_->LoaderPanel->SetActive(true);
  Server(Constants::UPDATED_PLAYER_DATA, "[]");
  EXPECT_FALSE(Active(gc_->LoaderPanel));

  // A capture walks it back home.
  Server(Constants::RESPONSE_PIN_BITE, R"({"BitePinIndex":0,"UserId":"u2","ActionTime":"50","BiteBy_UserId":"u0"})");
  // As with the move, the mirror changes at once, to -1 for home, and the visible pin gets there
  // only after its walk.
  EXPECT_EQ(gc_->Session->Mirror().PinIndex(2, 0), -1);
  engine_->Advance(5);
  EXPECT_EQ(pin->CurrentBoardIndex, -1);

  // Missed turns show as red markers; more time restarts the seat's ring.
  Server(Constants::RESPONSE_TURN_SKIP, R"([{"Pos":2,"UserId":"u2","TurnSkip":2}])");
  const auto& balls = gc_->gamePlayers[2]->RedBall;
  EXPECT_EQ(std::count_if(balls.begin(), balls.end(), [](const auto& b) { return b->ActiveSelf(); }), 2);
  // The turn still belongs to u2, yet the ring of seat 0 starts: the seat is taken from the
  // message, not from the current turn.
  Server(Constants::EXTRA_TIMER, R"({"UserId":"u0","Pos":0,"Remainingtime":5,"TotalActiontime":10})");
  eng::Object& ring = gc_->gamePlayers[0]->PlayerTimerImage->object();
  EXPECT_TRUE(ring.ActiveSelf());
  EXPECT_TRUE(ring.GetComponent<ActionTimeController>()->IsActiveTimer);
}

TEST_F(EventControllerTest, ContentThatIsNotTextOrNotTheModelStopsTheHandling) {
  gc_->Session->IsGameStart = false;
  // Sent directly, because Server would turn the object into text and hide the case being checked.
  manager_->EventCallback(Constants::START_GAME, json{{"Message", "start"}}, 7);  // an object, not text
  Server(Constants::START_GAME, "not json");
  Server(Constants::START_GAME, "[1,2]");
  EXPECT_FALSE(gc_->Session->IsGameStart);
  Server(Constants::SET_PLAYER_DATA, R"({"UserId":"u0"})");  // an object where a list belongs
  EXPECT_EQ(Constants::UserWinningAmount, 400);
  // The client's own requests coming back, and codes it does not read, change nothing.
  for (uint8_t code : std::vector<uint8_t>{Constants::SEND_GAME_INIT, Constants::SEND_DICE_NUMBER, Constants::PIN_SELECTED,
                                          Constants::LEAVE_ROOM, Constants::WINNER_DECLARED, 99})
    Server(code, R"({"UserId":"u0"})");
  EXPECT_FALSE(gc_->Session->IsGameStart);
  // This holds only while the test stays short. SetUp and the nine Server calls make ten frames,
  // about 0.17 s; a test running past one second would record the announcement here.
  EXPECT_TRUE(sent_.Sent().empty());
}

TEST_F(EventControllerTest, TheEndOfTheMatchShowsTheLocalResultAndSkipsUnseatedEntries) {
  StartMatch();
  Server(Constants::SET_TURN, R"({"UserId":"u2","Pos":2,"Remainingtime":10,"TotalActiontime":10})");
  // The unseated entry comes first on purpose: it has to be skipped without ending the loop, or
  // the two real players after it would get no result.
  Server(Constants::NEW_GAME_WIN,
         R"([{"UserId":"ghost","Rank":3,"Amount":"0","IsLeftRoom":true},)"
         R"({"UserId":"u2","UserName":"Them","Rank":2,"Amount":"0","IsLeftRoom":true,"IsWinner":false},)"
         R"({"UserId":"u0","UserName":"Me","Rank":1,"Amount":"600","IsWinner":true}])");
  EXPECT_TRUE(Active(gc_->WinPopup));
  EXPECT_EQ(gc_->WinningBetAmount->text(), "600");
  EXPECT_FALSE(Active(gc_->LosePopup));
  EXPECT_FALSE(Active(gc_->gamePlayers[2]->DiceObject));
  EXPECT_FALSE(Active(gc_->TurnAnimation));
  EXPECT_EQ(room_.LeaveRequests(), 0);  // the winner stays until it leaves itself
}

// The match-start fanfare comes with the first turn only; the winner's with the win popup only.
TEST_F(EventControllerTest, TheFirstTurnSoundsTheMatchStartAndTheWinPopupTheWinner) {
  const auto count = [](const char* name) {
    const auto& played = eng::PlayedClipNames();
    return std::count(played.begin(), played.end(), std::string(name));
  };
  StartMatch();
  // Drops whatever sounded during the start messages, so the counts below cover only the turns and
  // the results.
  eng::ClearPlayedClipNames();
  Server(Constants::SET_TURN, R"({"UserId":"u2","Pos":2,"Remainingtime":10,"TotalActiontime":10})");
  Server(Constants::SET_TURN, R"({"UserId":"u0","Pos":0,"Remainingtime":10,"TotalActiontime":10})");
  EXPECT_EQ(count("SoundGameStart"), 1);
  Server(Constants::NEW_GAME_WIN, R"([{"UserId":"u2","Rank":1,"Amount":"600","IsWinner":true},)"
                                  R"({"UserId":"u0","Rank":2,"Amount":"0","IsWinner":false}])");
  EXPECT_TRUE(Active(gc_->LosePopup));
  EXPECT_EQ(count("WinnerScreen"), 0) << "a lost match has no winner's fanfare";
  // The same result arrives twice, and the fanfare must sound only for the first.
  Server(Constants::NEW_GAME_WIN, R"([{"UserId":"u0","Rank":1,"Amount":"600","IsWinner":true}])");
  Server(Constants::NEW_GAME_WIN, R"([{"UserId":"u0","Rank":1,"Amount":"600","IsWinner":true}])");
  EXPECT_TRUE(Active(gc_->WinPopup));
  EXPECT_EQ(count("WinnerScreen"), 1) << "once, however often the result is repeated";
  EXPECT_EQ(count("SoundGameStart"), 1);
}

// A place without a prize lost the stake; a lower place with a prize says it won that prize.
TEST_F(EventControllerTest, TheLosePopupSaysWhatTheLocalPlayerLostOrWon) {
  StartMatch();
  auto caption = [this] { return gc_->LosePopup->FindDeep("AmountCaption")->GetComponent<eng::Text>()->text(); };
  // With no prize the popup shows the stake of 200 from UserBetAmount, not the 300 in the player
  // list. A prize of 216 is shown as it came. The second case runs with the popup already open, so
  // it also checks that amount and caption are refreshed.
  const struct {
    const char* amount;
    const char* shown;
    const char* caption;
  } cases[] = {{"0", "200", "Gold lost"}, {"216", "216", "Gold won"}};
  for (const auto& c : cases) {
    Server(Constants::NEW_GAME_WIN, std::string(R"([{"UserId":"u2","Rank":1,"Amount":"600","IsWinner":true},)") +
                                        R"({"UserId":"u0","Rank":2,"Amount":")" + c.amount + R"(","IsWinner":false}])");
    EXPECT_TRUE(Active(gc_->LosePopup)) << c.amount;
    EXPECT_EQ(gc_->LoseAmount->text(), c.shown);
    EXPECT_EQ(caption(), c.caption);
  }
}

TEST_F(EventControllerTest, ALeavePlayerMessageActsOnlyForTheLocalUser) {
  StartMatch();
  Server(Constants::GAME_RUNNING, R"({"isGameRunning":true})");
  Server(Constants::LEAVE_PLAYER, R"({"UserId":"u2","BgCount":6,"Pos":2,"BetAmount":"300"})");
  EXPECT_FALSE(Active(gc_->LosePopup));
  EXPECT_EQ(room_.LeaveRequests(), 0);

  // Here the lost amount is the message's own BetAmount, 300, and not the local stake of 200. The
  // client also asks to leave the room exactly once.
  Server(Constants::LEAVE_PLAYER, R"({"UserId":"u0","BgCount":6,"Pos":0,"BetAmount":"300"})");
  EXPECT_EQ(room_.LeaveRequests(), 1);
  EXPECT_TRUE(Active(gc_->LosePopup));
  EXPECT_EQ(gc_->LoseAmount->text(), "300");
  EXPECT_EQ(gc_->LosePopup->FindDeep("AmountCaption")->GetComponent<eng::Text>()->text(), "Gold lost");
}

TEST_F(EventControllerTest, ChatReachesTheSendersSeatForOneAndAHalfSeconds) {
  StartMatch();
  eng::Object* bubble = gc_->PlayerChatBox[2].get();
  eng::Object* emoji = gc_->PlayerEmojiBox[2].get();
  ASSERT_TRUE(bubble && emoji);

  Server(Constants::SEND_TEXT_MESSAGE_EVENT, R"({"UserId":"u2","Message":"Good luck!"})");
  EXPECT_TRUE(bubble->ActiveInHierarchy());
  EXPECT_EQ(TextOf(bubble->Child(0)), "Good luck!");
  EXPECT_FALSE(gc_->PlayerChatBox[0]->ActiveInHierarchy());
  // With the frame run by Server this is about 1.42 s, still inside the 1.5 s; the next 0.15 s
  // makes it about 1.57 s.
  engine_->Advance(1.4);
  EXPECT_TRUE(bubble->ActiveInHierarchy());
  engine_->Advance(0.15);
  EXPECT_FALSE(bubble->ActiveInHierarchy());

  // The picture is found by name: "Emoji_Wink" becomes the sprite "GamePlay/Emoji_Wink", and the
  // null Emoji field is ignored.
  Server(Constants::SEND_EMOJI_MESSAGE_EVENT, R"({"UserId":"u2","Emoji":null,"EmojIndex":"Emoji_Wink"})");
  ASSERT_TRUE(emoji->ActiveInHierarchy());
  auto* picture = emoji->Child(0)->GetComponent<eng::Image>();
  ASSERT_TRUE(picture->sprite);
  EXPECT_EQ(picture->sprite->name(), "GamePlay/Emoji_Wink");
  engine_->Advance(1.6);
  EXPECT_FALSE(emoji->ActiveInHierarchy());

  // A typed line: in the bubble and in the chat list, whichever way the room encoded it.
  const std::string line = R"({"UserId":"u0","UserName":"Me","Message":"gg"})";
  // dump() quotes and escapes the line, and Server wraps it once more, so the dispatcher has to
  // unwrap two layers of text. This is the form RaiseEventSendMessage produces; other tests send
  // the same code with one layer, and both must work.
  Server(Constants::SEND_MESSAGE_EVENT, json(line).dump());
  EXPECT_TRUE(gc_->PlayerChatBox[0]->ActiveInHierarchy());
  ASSERT_EQ(ChatLines(), 1u);
  EXPECT_EQ(TextOf(ChatHandeller::Instance->PlayerchatParent->Child(0)->Child(0)), "Me : gg");

  // A second message within the time replaces the text; the first one's time still ends it.
  engine_->Advance(1.0);
  Server(Constants::SEND_TEXT_MESSAGE_EVENT, R"({"UserId":"u0","Message":"Hurry up!"})");
  EXPECT_EQ(TextOf(gc_->PlayerChatBox[0]->Child(0)), "Hurry up!");
  // About 1.63 s after the first message but only 0.62 s after the second, so the bubble closes on
  // the first one's timer.
  engine_->Advance(0.6);
  EXPECT_FALSE(gc_->PlayerChatBox[0]->ActiveInHierarchy());

  // A user without a seat shows nothing.
  Server(Constants::SEND_TEXT_MESSAGE_EVENT, R"({"UserId":"stranger","Message":"hi"})");
  for (const auto& box : gc_->PlayerChatBox) EXPECT_FALSE(box->ActiveInHierarchy());
}

TEST_F(EventControllerTest, GameChatOnMutesIncomingChatButNotSending) {
  StartMatch();
  // Despite the key's name, the value 1 is what mutes incoming chat.
  eng::Prefs().SetInt(EventController::GameChatOnKey, 1);
  Server(Constants::SEND_TEXT_MESSAGE_EVENT, R"({"UserId":"u2","Message":"hi"})");
  Server(Constants::SEND_EMOJI_MESSAGE_EVENT, R"({"UserId":"u2","EmojIndex":"Emoji_Smile"})");
  Server(Constants::SEND_MESSAGE_EVENT, R"({"UserId":"u2","UserName":"Them","Message":"hi"})");
  for (size_t s = 0; s < 4; ++s) {
    EXPECT_FALSE(gc_->PlayerChatBox[s]->ActiveInHierarchy());
    EXPECT_FALSE(gc_->PlayerEmojiBox[s]->ActiveInHierarchy());
  }
  EXPECT_EQ(ChatLines(), 0u);

  sent_.Clear();
  EXPECT_TRUE(gc_->RaiseEventSendMessage("hello"));
  EXPECT_TRUE(gc_->RaiseEventSendEmojiMessage("Emoji_Smile"));
  ASSERT_EQ(sent_.Sent().size(), 2u);
  EXPECT_EQ(sent_.Sent()[0].code, Constants::SEND_MESSAGE_EVENT);
  // A typed line goes out as JSON text encoded a second time, while the emoji below goes out as
  // plain JSON text.
  EXPECT_EQ(sent_.Sent()[0].content, json(R"({"UserId":"u0","UserName":"Me","Message":"hello"})").dump());
  EXPECT_FALSE(sent_.Sent()[0].options.encrypted);
  EXPECT_EQ(sent_.Sent()[1].content, R"({"UserId":"u0","Emoji":null,"EmojIndex":"Emoji_Smile"})");
}

TEST_F(EventControllerTest, ThePickersButtonsSendTheirLineAndTheirEmojiAndClose) {
  StartMatch();
  eng::Object* picker = gc_->EmojiPopup.get();
  ASSERT_NE(picker, nullptr);
  picker->SetActive(true);
  engine_->Step(1.0f / 60);
  sent_.Clear();
  // Pressing a choice both sends it and closes the picker, which is why it is opened again before
  // the emoji.
  picker->FindDeep("QuickChat_0")->GetComponent<eng::Button>()->OnClick();
  EXPECT_FALSE(picker->ActiveSelf());
  picker->SetActive(true);
  picker->FindDeep("Emoji_Love")->GetComponent<eng::Button>()->OnClick();
  ASSERT_EQ(sent_.Sent().size(), 2u);
  EXPECT_EQ(sent_.Sent()[0].code, Constants::SEND_TEXT_MESSAGE_EVENT);
  // The line is sent as the sender's localized text and not as its key, so the receiver shows it
  // in the sender's language.
  EXPECT_EQ(sent_.Sent()[0].content, R"({"UserId":"u0","Message":")" + eng::Loc().Get("chat_hello") + R"("})");
  EXPECT_EQ(sent_.Sent()[1].code, Constants::SEND_EMOJI_MESSAGE_EVENT);
  EXPECT_EQ(sent_.Sent()[1].content, R"({"UserId":"u0","Emoji":null,"EmojIndex":"Emoji_Love"})");
}

}  // namespace

namespace {

TEST_F(EventControllerTest, AOneOnOneStartShowsThePanelsOfItsTwoSeatsAndKeepsTheirPositions) {
  Server(Constants::SET_PLAYER_DATA, kPlayers);
  // Only two entries, so an entry's index no longer equals its position: index 1 holds position 2.
  // Applying the list by index would give seat 1 the position 2, and the loop below would catch
  // it.
  Server(Constants::SET_POSITION, R"([{"Pos":0},{"Pos":2}])");
  Server(Constants::START_GAME, R"({"Message":"start"})");
  for (int s = 0; s < 4; ++s) {
    PlayerController& seat = *gc_->gamePlayers[size_t(s)];
    const bool inPlay = s == 0 || s == 2;
    ASSERT_TRUE(seat.ImgProfileContainer);
    EXPECT_EQ(Active(&seat.ImgProfileContainer->object()), inPlay) << s;
    EXPECT_EQ(seat.Position, s) << s;
  }
  EXPECT_EQ(TextOf(&gc_->gamePlayers[2]->TxtName->object()), "Them");
  // The turn of position 2 is the turn of the seat its player sits in.
  ASSERT_NE(gc_->GetPlayer(2), nullptr);
  // This overload looks a player up by board position instead of by user id.
  EXPECT_EQ(gc_->GetPlayer(2)->UserId, "u2");
}

}  // namespace
