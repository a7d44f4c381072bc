/*
 * Plays a scripted match from JSON against the real play scene and reports the board it ends on as
 * one line of JSON. RunScenarioText checks the script, points the preferences at a file, sets the
 * shared match constants, starts an engine on the play scene, places pins and then runs the steps
 * in order. Between steps Settle runs the game on until WaitingForPerson says a person has to act,
 * so a script needs no timings. The two flags `settle` and `rollStepNext` carry what the step loop
 * knows into that test and must be set before Settle is called. Input the runner refuses is thrown
 * by Fail and ends as a message and return code 2.
 */
#include "scenes/ScenarioRunner.h"

#include <array>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>
#include <unistd.h>

#include "board/ActionTimeController.h"
#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "board/ResponsePopupHandeller.h"
#include "board/WinHandeler_PlayOffline.h"
#include "moves/ComputerSeat.h"
#include "moves/PinMovement.h"
#include "engine/Graphics.h"
#include "common/Constants.h"
#include "common/PlayerModels.h"
#include "common/Preferences.h"
#include "common/RoomEventSender.h"
#include "common/RoomModels.h"
#include "common/UserProfile.h"
#include "common/Utility.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "rules/BoardGeometry.h"
#include "scenes/GameSetup.h"
#include "scenes/PopupRules.h"
#include "scenes/PopupVariationPlayOffline.h"

namespace scenes {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Carries a refusal from any depth of the helpers to the one catch in RunScenarioText, which
// prints the message and returns 2.
struct ScenarioError {
  std::string message;
};

[[noreturn]] void Fail(const std::string& m) { throw ScenarioError{m}; }
// Reads the mode at the moment of the call, so the answer counts only once RunScenarioText has
// applied the match and the "online" flag.
bool Offline() { return Constants::GamePlay == Constants::GamePlay_Local; }

// The value is read as a long long and compared before it is narrowed: 3000000000 is refused by
// the range instead of being cut down to some int. A number written as 4.0 is a float to the
// parser and is refused too.
int IntIn(const json& j, const char* what, int lo, int hi) {
  if (!j.is_number_integer()) Fail(std::string(what) + " must be an integer");
  const long long v = j.get<long long>();
  if (v < lo || v > hi)
    Fail(std::string(what) + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  return int(v);
}

// Turns the "match" object into an OfflineMatch. Keys left out keep the struct's defaults, and an
// unknown key is an error, so a misspelt one cannot quietly run a default match. The parser hands
// out keys in alphabetical order ("colors" before "players"), so checks that need several keys
// must wait until the loop is over.
OfflineMatch ReadMatch(const json& m) {
  OfflineMatch out;
  if (!m.is_object()) Fail("\"match\" must be an object");
  for (auto it = m.begin(); it != m.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if (k == "players") {
      out.players = IntIn(v, "match.players", 2, 4);
    } else if (k == "mode") {
      if (!v.is_string()) Fail("match.mode must be a string");
      out.mode = v.get<std::string>();
      if (out.mode != "Classic" && out.mode != "Quick" && out.mode != "Master")
        Fail("match.mode must be Classic, Quick or Master");
    } else if (k == "type") {
      if (!v.is_string()) Fail("match.type must be a string");
      out.type = v.get<std::string>();
    } else if (k == "teamUp") {
      if (!v.is_boolean()) Fail("match.teamUp must be true or false");
      out.teamUp = v.get<bool>();
    } else if (k == "names") {
      // The limit of four also keeps the index into `out.names` within the four seats.
      if (!v.is_array() || v.size() > 4) Fail("match.names must be a list of up to four strings");
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string()) Fail("match.names must hold strings");
        out.names[i] = v[i].get<std::string>();
        // The set-up popup refuses such names; a scenario cannot set up what a player cannot.
        if (eng::InputField::CodePointCount(out.names[i]) >= size_t(PopupVariationPlayOffline::kNameLengthLimit))
          Fail("match.names: the name of seat " + std::to_string(i) + " has " +
               std::to_string(eng::InputField::CodePointCount(out.names[i])) + " characters; names must be shorter than " +
               std::to_string(PopupVariationPlayOffline::kNameLengthLimit));
      }
    } else if (k == "colors") {
      if (!v.is_array()) Fail("match.colors must be a list of [seat, colour] pairs");
      for (const auto& p : v) {
        if (!p.is_array() || p.size() != 2) Fail("match.colors must be a list of [seat, colour] pairs");
        out.colors.emplace_back(IntIn(p[0], "match.colors seat", 0, 3),
                                IntIn(p[1], "match.colors colour", -1000, 1000));
      }
      // Two seats of one colour could not be told apart on the board. A number that names no
      // colour keeps the seat's own and is left out here.
      for (size_t a = 0; a < out.colors.size(); ++a)
        for (size_t b = a + 1; b < out.colors.size(); ++b) {
          const auto [seatA, colorA] = out.colors[a];
          const auto [seatB, colorB] = out.colors[b];
          if (seatA == seatB)
            Fail("match.colors gives seat " + std::to_string(seatA) + " a colour twice");
          // Numbers outside 0..3 may repeat: [[0,7],[1,7]] passes here, and both seats then keep
          // their own colours below.
          if (colorA == colorB && colorA >= 0 && colorA <= 3)
            Fail(std::string("match.colors gives colour ") + Utility::ColorIndexName(ColorIndex(colorA)) + " to two seats, " +
                 std::to_string(seatA) + " and " + std::to_string(seatB));
        }
    } else if (k == "bet") {
      out.bet = IntIn(v, "match.bet", 0, 1000000000);
    } else {
      Fail("unknown key in \"match\": " + k);
    }
  }
  if (!out.colors.empty()) {
    // The play scene reads the list by seat: a seat left out, or given a number that names no
    // colour, keeps its own. The whole list is spelled out here, and a colour that then falls
    // to two seats in play is refused, as when the file names it twice.
    std::vector<std::pair<int, int>> bySeat;
    // Each seat starts with the colour of its own number, then the script's valid colours are laid
    // over that. With two players and [[0,2]] the list becomes 2,1,2,3; seats 0 and 2 are in play
    // and both have colour 2, so the match is refused. With three players and [[0,3]] it becomes
    // 3,1,2,3 and passes, as seat 3 is out of play.
    for (int seat = 0; seat < 4; ++seat) bySeat.emplace_back(seat, seat);
    for (const auto& [seat, colour] : out.colors)
      if (colour >= 0 && colour <= 3) bySeat[size_t(seat)].second = colour;
    // Which seats play: all with four players, 0 to 2 with three, and the opposite seats 0 and 2
    // with two.
    auto inPlay = [&](int seat) { return out.players == 4 || (out.players == 3 ? seat < 3 : seat % 2 == 0); };
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        if (inPlay(a) && inPlay(b) && bySeat[size_t(a)].second == bySeat[size_t(b)].second)
          Fail(std::string("match.colors leaves colour ") +
               Utility::ColorIndexName(ColorIndex(bySeat[size_t(a)].second)) + " on two seats, " + std::to_string(a) +
               " and " + std::to_string(b) + " (a seat left out keeps its own colour)");
    // From here on a list that is not empty has exactly four entries, in seat order.
    out.colors = std::move(bySeat);
  }
  return out;
}

// Puts pins on the board before the first step. It needs the scene's first frame to have run,
// since it works on the seats' containers. The checks here cover form and range; whether the four
// places can occur together is left to PlacePins, whose reason goes into the message.
void ApplyPins(GameController& gc, const json& pins, int players) {
  if (!pins.is_object()) Fail("\"pins\" must be an object of seat -> four board indices");
  for (auto it = pins.begin(); it != pins.end(); ++it) {
    int seat = -1;
    // stoi throws on a key that is no number, which leaves `seat` at -1, but it accepts a number
    // with a tail: "2x" gives 2 with `used` at 1. Comparing `used` with the key's length refuses
    // that as well.
    try {
      size_t used = 0;
      seat = std::stoi(it.key(), &used);
      if (used != it.key().size()) seat = -1;
    } catch (...) {
    }
    if (seat < 0 || seat > 3) Fail("\"pins\" keys must be seats 0..3, not \"" + it.key() + "\"");
    // Offline the seat count decides which seats play; online the server's lists do, later.
    if (Offline() && !gc.PinContainerObjects[size_t(seat)]->ActiveSelf())
      Fail("\"pins\" places pins for seat " + it.key() + ", which is out of play in a match of " +
           std::to_string(players) + " players");
    const json& list = it.value();
    if (!list.is_array() || list.size() != 4) Fail("pins of a seat must be four board indices");
    std::array<int, 4> indices{};
    for (int p = 0; p < 4; ++p) indices[size_t(p)] = IntIn(list[size_t(p)], "pin board index", -1, rules::kWinIndex);
    std::string why;
    if (!gc.PlacePins(seat, indices, &why)) Fail("\"pins\" of seat " + it.key() + " make a board the rules cannot reach: " + why);
  }
  // Done once, after the last seat, so that the sizes are worked out on the finished board and not
  // on a half-placed one.
  if (PinMovement* pm = gc.Session->Movement.get()) {
    pm->ResizeAllPins();
    pm->ResizeAllWinPins();
  }
}

// Taps the screen where `world` is seen, as a player's finger would.
void TapAt(eng::Engine& e, eng::Vec3 world) {
  eng::Camera* cam = e.mainCamera();
  if (!cam) Fail("the scene has no camera");
  const eng::Vec3 sp = cam->WorldToScreen(world, e.ScreenSize());
  // With LUDO_DEBUG_TAPS set, the log shows the screen point and the UI object found there, which
  // tells when a popup lay over the dice or pin the step meant.
  if (std::getenv("LUDO_DEBUG_TAPS")) {
    eng::Object* ui = eng::UIHit(e, {sp.x, sp.y});
    eng::log::Info("tap at " + std::to_string(sp.x) + "," + std::to_string(sp.y) + " ui=" + (ui ? ui->name : "-"));
  }
  e.input().Tap({sp.x, sp.y});
  // One frame runs with the tap in place, so the game has had its chance to react before the
  // caller's Settle asks whether it is waiting again.
  e.Step(1.0f / 60.0f);
}

// A dice that is missing or hidden ends the run instead of being passed over, so a script that has
// fallen out of step with the match is noticed at that step.
void TapDice(eng::Engine& e, GameController& gc) {
  DiceController* d = gc.Session->Dice();
  if (!d || !d->Dice || !d->object().ActiveInHierarchy()) Fail("no dice is shown to tap");
  TapAt(e, d->Dice->WorldPosition());
}

// Checks only that the pin exists. Whether it may move is not asked: the tap goes out as a
// player's would, and the board decides what it does.
void TapPin(eng::Engine& e, GameController& gc, const json& v) {
  if (!v.is_array() || v.size() != 2) Fail("tapPin takes [seat, pinIndex]");
  const int seat = IntIn(v[0], "tapPin seat", 0, 3), k = IntIn(v[1], "tapPin pin", 0, 3);
  auto* cont = gc.Container(seat);
  if (!cont || size_t(k) >= cont->Pins.size()) Fail("tapPin names no pin");
  eng::Object* pin = cont->Pins[size_t(k)].get();
  auto* col = pin->GetComponent<eng::BoxCollider>();
  // Aims at the middle of the collider, because that is the part a tap has to hit; a pin without
  // one is tapped at its own origin.
  const eng::Vec3 centre = pin->WorldMatrix().TransformPoint(col ? col->center : eng::Vec3{});
  TapAt(e, centre);
}

// An empty result means the content did not read as the model; most handlers below then leave the
// board alone.
template <class T>
std::optional<T> One(const std::string& content) { return ParseModel<T>(content); }
template <class T>
std::optional<std::vector<T>> List(const std::string& content) { return ParseModelList<T>(content); }

// Server answers delivered the way the room-event dispatcher hands them to the board: content
// that does not read as the expected model stops the handling, as online.
void DeliverServer(GameController& gc, const json& step) {
  // The caller has already seen the "server" key. The bound of 255 makes the later cast to uint8_t
  // exact.
  const int code = IntIn(step["server"], "server code", 0, 255);
  std::string content;
  // Text is passed on as it stands, so a script can deliver content that is not valid JSON; any
  // other value is written out as JSON first. Without "content" the handlers get an empty string.
  if (step.contains("content")) content = step["content"].is_string() ? step["content"].get<std::string>()
                                                                      : step["content"].dump();
  MatchSession& session = *gc.Session;
  PinMovement* pm = session.Movement.get();
  // Comes before the switch, so the session is told of the event even when its content does not
  // parse and the case below returns early.
  session.FollowServer(uint8_t(code), content);
  switch (code) {
    case Constants::SET_PLAYER_DATA: {
      auto list = ParsePlayerdataList(content);
      if (!list) return;
      gc.SetPlayerData(*list);
      gc.SetPotFromPlayerData(*list);
      return;
    }
    case Constants::SET_POSITION: {
      auto list = ParsePositionList(content);
      if (!list) return;
      gc.SetColor(*list);
      gc.SetPlayerPositions(*list);
      return;
    }
    case Constants::START_GAME:
      if (gc.SearchingPlayer) gc.SearchingPlayer->SetActive(false);
      if (ResponsePopupHandeller::instance) ResponsePopupHandeller::instance->Hide();
      session.IsGameStart = true;
      return;
    case Constants::NO_PLAYER_FOUND:
      if (ResponsePopupHandeller::instance)
        ResponsePopupHandeller::instance->Show("", eng::Loc().Get("no_player_found"));
      return;
    case Constants::SET_TURN: {
      auto turn = One<TurnModel>(content);
      if (!turn) return;
      // The raw text is stored, not the parsed model, and only after it parsed, so unreadable
      // content does not replace the turn stored before.
      Preferences::SetTurn(content);
      // The previous turn's markers, timers and dice go before the new turn is applied.
      for (const auto& p : gc.GameBoardPins)
        if (p->ChildCount() >= 2) gc.engine().DestroyImmediate(*p->Child(1));
      for (const auto& seat : gc.gamePlayers)
        if (seat->PlayerTimerImage) {
          seat->PlayerTimerImage->fillAmount = 0;
          if (auto* t = seat->PlayerTimerImage->object().GetComponent<ActionTimeController>()) t->SetEnabled(false);
        }
      // Must stay ahead of GetPlayerTurn: PlayerOnTurnPosition still holds the value left by the
      // turn that is ending.
      gc.HideDice(gc.PlayerOnTurnPosition);
      gc.GetPlayerTurn(*turn);
      return;
    }
    case Constants::EXTRA_TIMER:
      if (auto turn = One<TurnModel>(content)) gc.SetPlayerTurnTimer(*turn);
      return;
    case Constants::RESPONSE_TURN_SKIP:
      if (auto list = List<TurnSkipModel>(content)) gc.TurnSkipResponse(*list);
      return;
    case Constants::RESPONSE_DICE_NUMBER:
      if (auto dice = One<DiceNumberModel>(content); dice && session.Dice()) session.Dice()->RollOnlineDice(*dice);
      return;
    case Constants::RESPONSE_PIN_SELECTED:
      if (auto move = One<PinToMove>(content)) {
        gc.PinMove(*move);
        session.PinMove = false;
      }
      return;
    case Constants::RESPONSE_PIN_BITE:
      // The walk home is a sequence that plays over the following frames. The Settle after this
      // step waits for it, because a busy Movement counts as work there.
      if (auto bite = One<Online_PinBite>(content); bite && pm) pm->StartSequence(pm->OnlinePinBackToHome(*bite));
      return;
    case Constants::BOT_OPPONENT_CONTAINER_PIN_COUNT:
      if (auto list = List<BotPinList>(content)) gc.SetBotPinBiteData(*list);
      return;
    case Constants::PIN_WIN_HOME:
      if (auto done = One<PinMoveDoneModel>(content)) gc.SetPinToWinConatiner(*done);
      return;
    case Constants::PLAYER_WIN:
      session.PinMove = false;
      return;
    case Constants::DESTROY_PIN:
      if (auto bg = One<BackgroundUserId>(content)) gc.DestroyRoundCircleOfPins(*bg);
      return;
    case Constants::UPDATED_PLAYER_DATA: {
      auto list = List<UpdatedPlayerPosition>(content);
      // Unlike the other cases, unreadable content is not dropped here: the board is called with
      // null and deals with it itself.
      gc.UpdatePlayerDataOnReturningForeground(list ? &*list : nullptr);
      return;
    }
    case Constants::IS_GAME_CLOSED:
      if (auto close = One<GameClose>(content); close && close->IsGameClose) gc.ShowGameClosePopUp();
      return;
    case Constants::NEW_GAME_WIN: {
      auto list = List<WinnerModel>(content);
      if (!list) return;
      const std::string me = Preferences::GetUserId();
      // Points into `*list`, which lives until the end of this case. It stays null when the local
      // user is not in the list or has no seat, and then no result is shown.
      const WinnerModel* mine = nullptr;
      for (const auto& w : *list) {
        PlayerController* seat = gc.GetPlayer(w.UserId);
        if (!seat) continue;
        session.IsGameStart = true;
        gc.ManageTimer(false, seat);
        gc.HideDice(seat->Position);
        if (gc.TurnAnimation) gc.TurnAnimation->SetActive(false);
        if (w.IsLeftRoom) gc.PlayerLeftImagesOpen(seat);
        if (w.UserId == me) mine = &w;
      }
      // The local player's result waits until the loop is done, so the timers and dice of all
      // listed seats are already down when it appears.
      if (mine) {
        if (mine->IsWinner)
          gc.SetWinningData(*mine);
        else
          gc.SetLoseData(*mine);
      }
      return;
    }
    case Constants::SEND_MESSAGE_EVENT:
      if (auto line = ParseTextChat(content)) gc.SetPlayersMessageList(*line);
      return;
    case Constants::SEND_TEXT_MESSAGE_EVENT:
      if (auto line = One<MessageSendModel>(content)) gc.SetPlayerMessageInBoard(*line);
      return;
    case Constants::SEND_EMOJI_MESSAGE_EVENT:
      if (auto emoji = One<EmojiSendModel>(content)) gc.SetPlayerEmojiMessageInBoard(*emoji);
      return;
    // A code without a case is an error, so a script cannot believe it delivered something the
    // board never got.
    default:
      Fail("server code " + std::to_string(code) + " is not delivered by the runner");
  }
}

// A computer seat's dice rolls by itself: the runner waits for it only when the next step is a
// roll, which then forces that seat's draw.
bool rollStepNext = false;

// The test Settle runs the engine against: true when the game will not go on without input. The
// order matters. The stop for a forced roll comes first, then work in progress answers false, and
// only then are prompts looked for, so a popup or a ready dice does not end the settling while a
// pin still moves. Without a match it answers true at once, as there is nothing to wait for.
bool WaitingForPerson(eng::Engine& e) {
  (void)e;
  auto* gc = GameController::instance;
  MatchSession* s = gc ? gc->Session.get() : nullptr;
  if (!s) return true;
  ComputerSeat* computer = s->Computer.get();
  DiceController* dice = s->Dice();
  // A computer seat may roll while a captured pin still walks home: when the next step is a
  // roll, the settling stops there, so that the step forces that roll's number.
  if (rollStepNext && computer && computer->DiceWaiting()) return true;
  // Moves and walks back home still on their way are work, not waiting.
  if (s->Movement && s->Movement->Busy()) return false;
  if (dice && dice->rollDice) return false;  // still spinning
  // With a roll step next, the first test has already returned, so a computer seat that reaches
  // this line is left to roll by itself.
  if (computer && computer->DiceWaiting()) return rollStepNext;
  if (ResponsePopupHandeller::instance && ResponsePopupHandeller::instance->IsShown()) return true;
  if (gc->WinPopup && gc->WinPopup->ActiveInHierarchy()) return true;
  if (dice && s->ValidToRoll && dice->object().ActiveInHierarchy()) return true;
  for (const auto& pin : gc->GameBoardPins)
    if (auto* h = pin->GetComponent<PinHandeller>(); h && h->IsPinValidToClick) return true;
  // Nothing asks for the person, so the engine keeps running; if that stays so, Settle's limit
  // ends the wait.
  return false;
}

// False only for a step marked "noSettle". It outlives a run, so RunScenarioText sets it back to
// true at the start of each.
bool settle = true;
// The 60 seconds are an upper limit, so a match that never comes to wait for the person cannot
// hold the runner for ever.
void Settle(eng::Engine& e) {
  if (settle) e.AdvanceUntil([&] { return WaitingForPerson(e); }, 60.0);
}

// Gives an empty name for a missing object, renderer or material, so DescribeState can report a
// seat that is not fully built.
std::string MaterialName(eng::Object* o) {
  if (!o) return "";
  auto* r = o->GetComponent<eng::MeshRenderer>();
  return r && r->sharedMaterial() ? r->sharedMaterial()->name : "";
}

// Looks under the first child only: a marker hangs on the pin as its second child, and its
// material must not be taken for the pin's.
std::string PinMaterialName(eng::Object* pin) {
  if (!pin || pin->ChildCount() == 0) return "";
  std::vector<eng::MeshRenderer*> rs;
  pin->Child(0)->GetComponentsInChildren<eng::MeshRenderer>(rs, true);
  return rs.empty() || !rs.front()->sharedMaterial() ? "" : rs.front()->sharedMaterial()->name;
}

// The board indices every pin has had since set-up, in order, sampled at the end of each frame
// (repeats dropped): the cells a walk went through, as a player watching the board sees them.
// A hop shorter than a frame (a zero hop time) shows only where it ended.
class PinTrails : public eng::EngineSystem {
 public:
  void AfterUpdate(eng::Engine&) override { Sample(); }
  // Samples straight after clearing, so each trail opens with the index where the pin stands now.
  void Restart() {
    for (auto& t : trails_) t.clear();
    Sample();
  }
  void Sample() {
    auto* gc = GameController::instance;
    // Trails lie in one array at seat * 4 + pin, so seat 2's pin 1 is slot 9; the bounds of four
    // seats and four pins keep this inside the 16 slots.
    for (int s = 0; gc && s < 4; ++s) {
      auto* cont = gc->Container(s);
      for (size_t p = 0; cont && p < cont->Pins.size() && p < 4; ++p) {
        auto* h = cont->Pins[p] ? cont->Pins[p]->GetComponent<PinHandeller>() : nullptr;
        if (!h) continue;
        auto& t = trails_[size_t(s) * 4 + p];
        // Only the last entry is compared: frames at 5, 5, 6, 6, 7 leave 5, 6, 7, while a pin that
        // goes 5, 6, 5 keeps all three.
        if (t.empty() || t.back() != h->CurrentBoardIndex) t.push_back(h->CurrentBoardIndex);
      }
    }
  }
  // `pin` must be below 4, or the slot belongs to the next seat; DescribeState checks this before
  // it asks.
  const std::vector<int>& Of(int seat, size_t pin) const { return trails_[size_t(seat) * 4 + pin]; }

 private:
  std::array<std::vector<int>, 16> trails_;
};

// Removes the temporary preferences folder on whichever way RunScenarioText is left. An empty
// `dir` means the caller gave a file of their own, and nothing is deleted. The error code keeps a
// failed removal from throwing out of the destructor.
struct TempPrefs {
  std::filesystem::path dir;
  ~TempPrefs() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

// Reads the board into JSON whose keys keep the order they are set in, so two reports can be
// compared as text. It also works without a match: the scene and sounds are still reported, with
// zeros, empty lists and null for the rest.
ordered_json DescribeState(eng::Engine& e) {
  ordered_json out;
  auto* gc = GameController::instance;
  out["scene"] = e.scenes().ActiveName();
  MatchSession* session = gc ? gc->Session.get() : nullptr;
  out["turn"] = session ? session->PlayerTurnIndex : 0;
  auto* dice = session ? session->Dice() : nullptr;
  // Null when no dice is shown, which keeps "no dice" apart from a number left over from an
  // earlier roll.
  out["dice"] = dice && dice->object().ActiveInHierarchy() ? ordered_json(dice->DiceNumber) : ordered_json();
  out["movable"] = session ? session->NumberOfMovablePins : 0;
  // Online: the server's events so far that the mirror of its match did not expect.
  out["contradictions"] = session && !session->Offline() ? session->Mirror().Contradictions() : 0;
  out["pot"] = gc && gc->WinningAmount ? gc->WinningAmount->text() : "";
  ordered_json popups = ordered_json::array();
  if (gc) {
    if (gc->SearchingPlayer && gc->SearchingPlayer->ActiveInHierarchy()) popups.push_back("SearchingPlayer");
    if (ResponsePopupHandeller::instance && ResponsePopupHandeller::instance->IsShown())
      popups.push_back("ResponsePopup");
    if (gc->PopupMenu && gc->PopupMenu->ActiveInHierarchy()) popups.push_back("PopupMenu");
    std::vector<PopupRules*> rules;
    if (gc->Canvas) gc->Canvas->GetComponentsInChildren<PopupRules>(rules);
    if (!rules.empty()) popups.push_back("Rules_Popup");
    if (auto* info = gc->Canvas ? gc->Canvas->Find("InfoPopup") : nullptr; info && info->ActiveInHierarchy())
      popups.push_back("InfoPopup");
    if (gc->WinPopup && gc->WinPopup->ActiveInHierarchy()) popups.push_back("WinPopup");
  }
  out["popups"] = popups;
  // Counted only while the searching panel is visible; otherwise 0, whatever state its slots are
  // in.
  int slots = 0;
  if (gc && gc->SearchingPlayer && gc->SearchingPlayer->ActiveInHierarchy())
    for (const auto& slot : gc->Playerlist)
      if (slot && slot->ActiveInHierarchy()) ++slots;
  out["searchingSlots"] = slots;
  ordered_json seats = ordered_json::array();
  PinTrails* trails = e.GetSystem<PinTrails>();
  // Takes one more sample first, so an index changed since the last frame ended is already in the
  // trails.
  if (trails) trails->Sample();
  // Reports all four seats, also those out of play; "active" tells them apart. A seat without a
  // container gets index -1 and no pins.
  for (int s = 0; gc && s < 4; ++s) {
    PlayerController* seat = gc->gamePlayers[size_t(s)].get();
    auto* cont = gc->Container(s);
    ordered_json j;
    j["seat"] = s;
    j["active"] = gc->PinContainerObjects[size_t(s)]->ActiveSelf();
    j["position"] = seat->Position;
    j["color"] = Utility::ColorIndexName(seat->ColorIndex);
    j["name"] = seat->TxtName ? seat->TxtName->text() : "";
    j["userId"] = seat->UserId;
    j["alignment"] = seat->Alignment == PlayerAlignment::Left ? "Left" : "Right";
    j["diceAlignment"] = seat->DiceAlignment == DiceAlignment::Bottom ? "Bottom" : "Top";
    j["containerIndex"] = cont ? cont->ContanerIndex : -1;
    j["sixCount"] = session ? session->SixesInARow(s) : 0;
    j["looks"] = {{"cells", MaterialName(seat->Cell.empty() ? nullptr : seat->Cell.front().get())},
                  {"home", MaterialName(seat->CellHome.get())},
                  {"winBox", MaterialName(seat->WinBox.get())},
                  {"pinBox", MaterialName(seat->PinBottom.empty() ? nullptr : seat->PinBottom.front().get())},
                  {"pins", PinMaterialName(seat->Pins.empty() ? nullptr : seat->Pins.front().get())},
                  {"panel", seat->ImgProfileContainer && seat->ImgProfileContainer->sprite
                                ? seat->ImgProfileContainer->sprite->name()
                                : ""}};
    ordered_json pins = ordered_json::array();
    for (size_t p = 0; cont && p < cont->Pins.size(); ++p) {
      eng::Object* po = cont->Pins[p].get();
      auto* h = po->GetComponent<PinHandeller>();
      // "marked" uses the same sign as the clean-up on SET_TURN: a second child on the pin is its
      // marker.
      ordered_json pin = {{"index", h->CurrentBoardIndex},
                          {"won", h->PinWinStatus},
                          {"tappable", h->IsPinValidToClick},
                          {"marked", po->ChildCount() >= 2},
                          {"scale", po->transform.localScale.x}};
      if (trails && p < 4) pin["trail"] = trails->Of(s, p);
      pins.push_back(std::move(pin));
    }
    j["pins"] = pins;
    seats.push_back(j);
  }
  out["seats"] = seats;
  // Stays null until the win popup is visible and has a name field; then it holds the first name
  // listed.
  ordered_json winner;
  if (gc && gc->WinPopup && gc->WinPopup->ActiveInHierarchy())
    if (auto* w = gc->WinPopup->GetComponent<WinHandeler_PlayOffline>(); w && !w->WinnerPlayersName.empty())
      winner = w->WinnerPlayersName[0]->text();
  out["winner"] = winner;
  out["sounds"] = eng::PlayedClipNames();
  return out;
}

// Returns 0 after writing one line to `out`, or 2 after a message to `err` with nothing written to
// `out`. The steps are judged one at a time as they are reached, so a bad step is reported after
// the ones before it have been played.
int RunScenarioText(const std::string& text, const ScenarioOptions& options, std::ostream& out,
                    std::ostream& err) {
  // Parsing with exceptions off gives a discarded value for broken text, which the next test turns
  // into a message.
  json scenario = json::parse(text, nullptr, false);
  if (scenario.is_discarded()) {
    err << "scenario: not valid JSON\n";
    return 2;
  }
  if (!scenario.is_object()) {
    err << "scenario: the top level must be a JSON object\n";
    return 2;
  }
  // Declared outside the try block so that it outlives the engine made inside it: the folder is
  // removed after the engine is gone.
  TempPrefs temp;
  try {
    for (auto it = scenario.begin(); it != scenario.end(); ++it)
      if (it.key() != "match" && it.key() != "pins" && it.key() != "steps" && it.key() != "seed" &&
          it.key() != "online" && it.key() != "user")
        Fail("unknown top-level key: " + it.key());
    OfflineMatch match;
    if (scenario.contains("match")) match = ReadMatch(scenario["match"]);
    if (scenario.contains("steps") && !scenario["steps"].is_array()) Fail("\"steps\" must be a list");
    if (scenario.contains("online") && !scenario["online"].is_boolean()) Fail("\"online\" must be true or false");

    if (!options.prefsFile.empty()) {
      std::string why;
      // Checked before the switch, so a file that does not validate is reported and never becomes
      // the preferences in use.
      if (!eng::ValidatePrefsFile(options.prefsFile, &why)) {
        err << "preferences " << options.prefsFile.string() << ": " << why << "\n";
        return 2;
      }
      eng::SetPrefsFile(options.prefsFile);
    } else {
      // mkdtemp writes the final name over the X's, so this has to be a writable array. A fresh
      // folder gives the run empty preferences, apart from those of any other run.
      char tmpl[] = "/tmp/ludo-scenario-XXXXXX";
      if (!mkdtemp(tmpl)) {
        err << "scenario: cannot make a temporary folder\n";
        return 2;
      }
      temp.dir = tmpl;
      eng::SetPrefsFile(temp.dir / "prefs.json");
    }

    // Constants, flags and the clip list belong to the process, so a second run has to clear what
    // the first left. This must come before the match is applied, or the reset would undo it.
    ResetSharedState();
    settle = true;
    eng::ClearPlayedClipNames();
    // Without a "seed" the generator starts from 1, so the same script gives the same draws each
    // time.
    eng::Rng().Seed(scenario.contains("seed") ? uint64_t(IntIn(scenario["seed"], "seed", 0, INT32_MAX)) : 1);
    ApplyOfflineMatch(match);
    // Follows ApplyOfflineMatch so that this mode is the last one written; the scene loaded below
    // and Offline() both go by it.
    if (scenario.value("online", false)) Constants::GamePlay = Constants::GamePlay_MultiPlayer;
    if (scenario.contains("user")) {
      const json& u = scenario["user"];
      if (!u.is_object() || !u.contains("userId") || !u["userId"].is_string())
        Fail("\"user\" must be {\"userId\": text, \"userName\": text}");
      ModelSocialProfile::UserProfile profile;
      profile.userId = u["userId"].get<std::string>();
      if (u.contains("userName") && u["userName"].is_string()) profile.userName = u["userName"].get<std::string>();
      Preferences::SetUserProfile(profile);
    }
    // Collects what the board sends to the server, for "sent" in the report. Offline it is not
    // installed, so that list stays empty.
    RecordingRoomEventSender sender;
    if (!Offline()) RoomEventSender::SetCurrent(&sender);

    // The caller may supply no factory, or one that returns null; either way the run falls back to
    // a backend without output, with a portrait screen of 540 by 960.
    std::unique_ptr<eng::Backend> backend = options.backend ? options.backend() : nullptr;
    if (!backend) backend = std::make_unique<eng::NullBackend>(eng::Vec2{540, 960});
    eng::Engine engine(std::move(backend));
    RegisterAll(engine);
    engine.scenes().LoadScene(Constants::Scene_GamePlayScene);
    engine.Step(1.0f / 60.0f);  // the scene's first frame: the set-up runs
    eng::ClearPlayedClipNames();  // the background music starting is not part of the match
    GameController* gc = GameController::instance;
    if (!gc) Fail("the play scene did not start");
    if (scenario.contains("pins")) ApplyPins(*gc, scenario["pins"], match.players);
    // Added after the pins are placed, so trails begin at the scenario's places and not at those
    // of the set-up.
    engine.AddSystem<PinTrails>().Restart();
    const json steps = scenario.value("steps", json::array());
    // Set before the first Settle, because a computer seat may have the opening turn: with a roll
    // step first, the settling must stop before that seat draws its own number.
    rollStepNext = !steps.empty() && steps[0].is_object() && steps[0].contains("roll");
    Settle(engine);
    if (!steps.empty())
      for (size_t i = 0; i < steps.size(); ++i) {
        const json& step = steps[i];
        if (!step.is_object()) Fail("each step must be an object");
        // Looks one step ahead, before this step settles. After the last step it is false, so
        // computer seats play on by themselves until the person is needed, and the report shows
        // that later board.
        rollStepNext = i + 1 < steps.size() && steps[i + 1].is_object() && steps[i + 1].contains("roll");
        // "noSettle": the next step begins at once, mid-animation (for pictures of a move).
        settle = !(step.contains("noSettle") && step["noSettle"] == true);
        // A step holding several of these keys does only the first one in the order of this chain;
        // the others are ignored.
        if (step.contains("wait")) {
          const json& w = step["wait"];
          if (!w.is_number() || w.get<double>() < 0 || w.get<double>() > 3600)
            Fail("wait must be a number of seconds between 0 and 3600");
          // No settling follows a wait, so exactly this much time passes and the next step may
          // begin in the middle of a move.
          engine.Advance(w.get<double>());
        } else if (step.contains("server")) {
          DeliverServer(*gc, step);
          Settle(engine);
        } else if (step.contains("roll")) {
          // A number still queued from before would be drawn ahead of this one, so the queue is
          // emptied first. It is emptied again after the roll, so that an unused number does not
          // turn up in some later draw.
          eng::Rng().ClearForced();
          eng::Rng().ForceNext(IntIn(step["roll"], "roll", 1, 6));
          ComputerSeat* bot = gc->Session->Computer.get();
          if (bot && bot->IsComputerSeat(gc->Session->PlayerTurnIndex)) {
            // The computer rolls by itself, after its pause; the step only chooses the number.
            const long rolled = bot->RollsMade;
            // The roll can take the match down with it; the reference is tested first, so the
            // lambda does not read `bot` once it is gone. The roll is noticed by the counter,
            // since the dice may show the same number twice running.
            const eng::Ref<ComputerSeat> alive = bot;
            engine.AdvanceUntil([&] { return !alive || bot->RollsMade > rolled; }, 60.0);
          } else {
            TapDice(engine, *gc);
          }
          eng::Rng().ClearForced();
          Settle(engine);
        } else if (step.contains("tapDice")) {
          // Unlike "roll", this leaves the number to the seeded generator.
          TapDice(engine, *gc);
          Settle(engine);
        } else if (step.contains("tapPin")) {
          TapPin(engine, *gc, step["tapPin"]);
          Settle(engine);
        } else if (step.contains("back")) {
          engine.input().PressBack();
          engine.Step(1.0f / 60.0f);
          Settle(engine);
        } else {
          Fail("step not supported: " + step.dump());
        }
      }
    // Runs while the scene is still alive and before the report, so whatever it does to the match
    // shows in the output.
    if (options.after) options.after(engine);
    ordered_json state = DescribeState(engine);
    ordered_json sent = ordered_json::array();
    for (const auto& ev : sender.Sent()) sent.push_back({{"code", ev.code}, {"content", ev.content}});
    state["sent"] = sent;
    RoomEventSender::SetCurrent(nullptr);
    out << state.dump() << "\n";
    return 0;
  } catch (const ScenarioError& e) {
    err << "scenario: " << e.message << "\n";
    return 2;
  }
}

// Runs a script from disk with the same return codes as RunScenarioText; a file that cannot be
// opened also gives 2.
int RunScenarioFile(const std::filesystem::path& file, const ScenarioOptions& options,
                    std::ostream& out, std::ostream& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << "scenario " << file.string() << ": cannot be read\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::ostringstream localErr;
  const int rc = RunScenarioText(text.str(), options, out, localErr);
  if (rc != 0) err << file.string() << ": " << localErr.str();
  return rc;
}

}  // namespace scenes
