/*
 * Prepares the play scene for a match and carries its turns, leaving the decisions of the rules to
 * MatchSession. Awake splits the offline and online set-up; offline, Start then turns names and
 * colours into seats, begins the session and calls TurnIndicator, which starts the first turn.
 * Each offline turn hides the old dice, asks the session whether the turn passed, shows the new
 * seat's dice and blinks its cells, while FindMovablePins marks what the roll allows. Seats are
 * found in two ways that must not be mixed: by index in gamePlayers and PinContainerObjects, and
 * by the Position a seat carries, which SetPlayerPositions may change.
 */
#include "board/GameController.h"

#include "board/GameSounds.h"

#include <limits>
#include <string>

#include "board/DiceController.h"
#include "board/ExitGameHandeller.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PinAnimator.h"
#include "board/PlayerController.h"
#include "board/WinHandeler_PlayOffline.h"
#include "engine/Localization.h"
#include "moves/PinMovement.h"
#include "engine/Platform.h"
#include "moves/BotMovement.h"
#include "rules/MoveRules.h"
#include "common/Constants.h"
#include "common/PictureLoader.h"
#include "common/Preferences.h"
#include "common/Utility.h"
#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

// Null until a controller's Awake has run, and null again once that controller is destroyed.
GameController* GameController::instance = nullptr;

namespace {
// The mode is read afresh at each call, so Constants::GamePlay has to be set before the scene's
// Awake. Every value other than the local one counts as online.
bool IsOffline() { return Constants::GamePlay == Constants::GamePlay_Local; }
}  // namespace

// ---------------------------------------------------------------- lifecycle

void GameController::Awake() {
  // The first controller keeps the role; a second one that wakes while it lives does not replace
  // it.
  if (!instance) instance = this;
  ENG_ASSERT(Session, "the play scene hands its controller the match session");
  if (IsOffline()) {
    if (SearchingPlayer) SearchingPlayer->SetActive(false);
    if (EventController) EventController->SetEnabled(false);
    PinEnableDisableByMode();
    StartRulesButtonBlink();
    return;
  }
  // The session goes online before the room-event component is enabled, so that the events handled
  // from then on meet a match that has begun.
  if (Session) Session->BeginOnline();
  if (EventController) EventController->SetEnabled(true);
  for (const auto& o : PinsOfPlayer1)
    if (o) o->SetActive(true);
  // Slots 0 and 1 of the searching panel are left as they are; slots 2 and 3 show only in a match
  // of four.
  const bool four = Utility::NumberOfPlayersPlaying == 4;
  for (size_t i = 2; i < 4 && i < Playerlist.size(); ++i)
    if (Playerlist[i]) Playerlist[i]->SetActive(four);
  if (SearchingPlayer) SearchingPlayer->SetActive(true);
  const auto profile = Preferences::GetProfile();
  PictureLoader::Load(profile.photo, searching_myPlayerImg.get());
  if (searching_myPlayerName) searching_myPlayerName->SetText(profile.userName);
}

// Example: records at positions 0 and 2 with stakes of 500 each give a pot of 1000. A record whose
// position is outside 0..3 adds nothing.
void GameController::SetPotFromPlayerData(const std::vector<Playerdata>& records) {
  int pot = 0;
  for (const Playerdata& r : records)
    // The pot is shown as an int; a stake past that range counts as none, as it always read.
    if (r.position >= 0 && r.position < 4 && r.BetAmount > 0 && r.BetAmount <= std::numeric_limits<int>::max())
      pot += static_cast<int>(r.BetAmount);
  if (pot == 0) return;
  Constants::UserWinningAmount = pot;
  if (WinningAmount) WinningAmount->SetText(eng::Loc().Format("play_pot_amount", {std::to_string(pot)}));
}

void GameController::Start() {
  ValidToBlinkContainer = true;

  // A first value from the user's own stake: a bet of 100 with four players shows 400. Online,
  // SetPotFromPlayerData replaces it once a player list with stakes arrives.
  Constants::UserWinningAmount = Constants::UserBetAmount * Utility::NumberOfPlayersPlaying;
  if (WinningAmount) WinningAmount->SetText(eng::Loc().Format("play_pot_amount", {std::to_string(Constants::UserWinningAmount)}));

  if (!IsOffline()) return;
  const auto names = Utility::GetPlayerNameList();
  const auto colors = Utility::GetPlayerSeletedColorList();
  std::vector<PlayerdataOffline> records;
  std::vector<PositionModel> positions;
  for (size_t i = 0; i < names.size(); ++i) {
    // With two players the second name goes to seat 2, opposite seat 0.
    size_t m = i;
    // Example with two players and the names A, B, C: seat 0 gets A, seat 1 gets C and seat 2 gets
    // B. Only the name is swapped; colour and position still follow i.
    if (Utility::NumberOfPlayersPlaying == 2 && i == 1) m = 2;
    if (Utility::NumberOfPlayersPlaying == 2 && i == 2) m = 1;
    PlayerdataOffline r;
    r.UserName = m < names.size() ? names[m].second : Utility::DefaultPlayerName(int(m));
    // A shorter colour list than name list leaves the seat on its own default colour.
    r.ColorIndex = i < colors.size() ? colors[i].second : int(i % 4);
    r.position = int(i);
    records.push_back(r);
    positions.push_back(PositionModel{int(i)});
  }
  SetPlayerDataForOfflineMode(records);
  // The seats need their positions before TurnIndicator runs, because it finds the seat on turn by
  // Position and not by index.
  SetPlayerPositions(positions);
  if (!ENG_ASSERT(Session, "the play scene hands its controller the match session")) return;
  // The session must have begun before the first TurnIndicator, which reads PlayerTurnIndex and
  // the first-turn flag from it.
  Session->BeginOffline();
  TurnIndicator();
}

void GameController::OnEnable() {
  if (ButtonMenu) {
    // OnEnable can run more than once. Without the removal a second listener would be added, and
    // two toggles on one click would open the menu and close it again.
    ButtonMenu->onClick.RemoveAllListeners();
    ButtonMenu->onClick.AddListener([this] {
      if (PopupMenu) PopupMenu->SetActive(!PopupMenu->ActiveSelf());
    });
  }
  if (ButtonInfo) {
    ButtonInfo->onClick.RemoveAllListeners();
    ButtonInfo->onClick.AddListener([this] { OpenRulesPopup(); });
  }
}

void GameController::OnDestroy() {
  // A controller that never took the role must not clear the pointer of the one that holds it.
  if (instance == this) instance = nullptr;
}

// ---------------------------------------------------------------- look-ups

PlayerController* GameController::GetPlayer(int pos) const {
  for (const auto& r : gamePlayers)
    if (PlayerController* p = r.get(); p && p->Position == pos) return p;
  return nullptr;
}

// An empty UserId matches the first seat whose own UserId is empty, so a caller should not pass
// one to find a player.
PlayerController* GameController::GetPlayer(const std::string& UserId) const {
  for (const auto& r : gamePlayers)
    if (PlayerController* p = r.get(); p && p->UserId == UserId) return p;
  return nullptr;
}

std::shared_ptr<eng::Material> GameController::GetMaterialTexture(MaterialType materialType,
                                                                  ::ColorIndex colorIndex) const {
  // A negative colour turns into a huge unsigned number here, so the one upper bound check below
  // rejects both ends and gives null.
  const auto c = size_t(colorIndex);
  switch (materialType) {
    // These five kinds share one material per colour, so cells, pin boxes and the win box of a
    // seat match; only the pin itself has its own list.
    case MaterialType::Cell:
    case MaterialType::Cell_Home:
    case MaterialType::Pin_Box:
    case MaterialType::Pin_Home_Bg:
    case MaterialType::WinBox:
      return c < CellMaterial.size() ? CellMaterial[c] : nullptr;
    case MaterialType::PinTexture:
      return c < PinMaterial.size() ? PinMaterial[c] : nullptr;
  }
  return nullptr;
}

std::shared_ptr<eng::Texture> GameController::GetPlayerInfoPanel(PlayerAlignment align,
                                                                 ::ColorIndex colorIndex) const {
  const auto& list = align == PlayerAlignment::Left ? PlayerInfoPanelLeft : PlayerInfoPanelRight;
  const auto c = size_t(colorIndex);
  return c < list.size() ? list[c] : nullptr;
}

// Takes the seat index, not the position; the position is kept in the container's ContanerIndex.
// Null comes back for an index out of range, an empty slot or an object without the component.
PinContainerHandller* GameController::Container(int seat) const {
  if (seat < 0 || seat >= int(PinContainerObjects.size()) || !PinContainerObjects[size_t(seat)])
    return nullptr;
  return PinContainerObjects[size_t(seat)]->GetComponent<PinContainerHandller>();
}

// ---------------------------------------------------------------- set-up

void GameController::PinEnableDisableByMode() {
  // Seats 0 and 2, which face each other, are in play for every count; three players add seat 1,
  // four add seats 1 and 3. Nothing is switched off here, so containers not named keep the state
  // the scene gave them.
  const int players = eng::Prefs().GetInt("Players");
  auto activate = [&](size_t i) {
    if (PinContainerObjects[i]) PinContainerObjects[i]->SetActive(true);
  };
  activate(0);
  activate(2);
  if (players == 3) activate(1);
  if (players == 4) {
    activate(1);
    activate(3);
  }
  // The count is used once: a later scene start does not pick up the number of an earlier match.
  eng::Prefs().DeleteKey("Players");
}

// SetColor passes false for withInfoPanel to recolour the cells and pins while the seat's info
// panel stays as it is.
void GameController::SetSeatLooks(PlayerController& seat, ::ColorIndex c, bool withInfoPanel) {
  if (withInfoPanel) seat.SetInfoPanel(GetPlayerInfoPanel(seat.Alignment, c));
  seat.SetCellsMaterial(GetMaterialTexture(MaterialType::Cell, c));
  seat.SetPinTexture(GetMaterialTexture(MaterialType::PinTexture, c));
  seat.SetPinMaterial(GetMaterialTexture(MaterialType::Pin_Box, c));
  seat.SetCellHomeMaterial(GetMaterialTexture(MaterialType::Cell_Home, c));
  seat.SetWinBoxMaterial(GetMaterialTexture(MaterialType::WinBox, c));
}

void GameController::SetPlayerDataForOfflineMode(const std::vector<PlayerdataOffline>& records) {
  for (const auto& r : records) {
    // Offline the record's position is used as an index into gamePlayers, since Start sets up the
    // seats before they are numbered. A record without a seat is skipped.
    if (r.position < 0 || r.position >= int(gamePlayers.size()) || !gamePlayers[size_t(r.position)])
      continue;
    PlayerController& seat = *gamePlayers[size_t(r.position)];
    Playerdata d;
    d.UserName = r.UserName;
    d.position = r.position;
    d.ColorIndex = std::to_string(r.ColorIndex);
    seat.SetData(d);
    // The colour is read back from the seat after SetData, so the looks follow what the seat holds
    // and not the raw record.
    SetSeatLooks(seat, seat.ColorIndex, true);
  }
}

void GameController::SetPlayerData(const std::vector<Playerdata>& records) {
  SearchingPlayerAnimationSetup();
  for (const auto& r : records) {
    PlayerController* seat = GetPlayer(r.position);
    if (!seat) {
      eng::log::Warn("player record for position " + std::to_string(r.position) +
                     " matches no seat: skipped");
      continue;
    }
    // The container is searched by ContanerIndex because the record names a position, and the
    // container of that position may sit at another index.
    for (size_t i = 0; i < PinContainerObjects.size(); ++i) {
      auto* c = Container(int(i));
      if (c && c->ContanerIndex == r.position) {
        PinContainerObjects[i]->SetActive(true);
        break;
      }
    }
    seat->SetDataForSearchingPlayerAnimation(r);
    seat->SetData(r);
    SetSeatLooks(*seat, seat->ColorIndex, true);
    // The seat takes part: its info panel shows, as an offline seat's does from the start (the
    // name, the timer ring and the chat bubbles sit on it).
    if (seat->ImgProfileContainer) seat->ImgProfileContainer->object().SetActive(true);
  }
}

void GameController::SetColor(const std::vector<PositionModel>& positions) {
  for (size_t i = 0; i < positions.size(); ++i) {
    const int p = positions[i].Pos;
    PlayerController* seat = GetPlayer(p);
    if (!seat) continue;
    // A seat with a user keeps the colour that came with the player's record; only seats without
    // one take a colour from their position.
    if (!seat->UserId.empty()) {
      SetSeatLooks(*seat, seat->ColorIndex, false);
      continue;
    }
    if (i >= gamePlayers.size() || !gamePlayers[i]) continue;
    auto c = Utility::ToColorIndex(p);
    if (!c) {
      eng::log::Warn("position " + std::to_string(p) + " names no colour: seat colour kept");
      continue;
    }
    // The entry's index picks the seat here. When SetPlayerPositions has numbered the seats from
    // the same list, this is the seat at position p.
    gamePlayers[i]->ColorIndex = *c;
    SetSeatLooks(*gamePlayers[i], *c, false);
  }
}

void GameController::SetPlayerPositions(const std::vector<PositionModel>& positions) {
  // The server sends the player records first, and each went to the seat of its position. A
  // shorter list whose every position already holds its player (a one-on-one's [0, 2]) names
  // the seats in play: numbering the first seats by it would give a second, empty seat position
  // 2, and the turn, the dice and the pins of position 2 would go to a seat nobody sits in.
  bool seated = !positions.empty();
  for (const auto& p : positions)
    if (PlayerController* s = GetPlayer(p.Pos); !s || s->UserId.empty()) seated = false;
  // Example: [1, 2, 3, 0] has four entries, so seat 0 becomes position 1 and seat 3 becomes
  // position 0. [0, 2] with both players already seated changes no number. An empty list changes
  // none either, but the alignments below are still set.
  const bool renumber = positions.size() >= 4 || !seated;
  if (positions.size() < 4)
    eng::log::Warn("position list has " + std::to_string(positions.size()) + " entries: " +
                   (renumber ? "the other seats keep their numbers" : "its seats already hold their players"));
  for (size_t i = 0; i < 4 && i < gamePlayers.size(); ++i) {
    PlayerController* seat = gamePlayers[i].get();
    if (!seat) continue;
    if (renumber && i < positions.size()) {
      seat->Position = positions[i].Pos;
      // The container takes the same number as its seat, or SetPlayerData would switch on the pins
      // of another seat.
      if (auto* c = Container(int(i))) c->ContanerIndex = positions[i].Pos;
    }
    // Alignment belongs to the place on the screen and so follows the index, whatever the
    // position: 0 is bottom left, 1 top left, 2 top right and 3 bottom right.
    seat->Alignment = i > 1 ? PlayerAlignment::Right : PlayerAlignment::Left;
    seat->DiceAlignment = (i == 1 || i == 2) ? DiceAlignment::Top : DiceAlignment::Bottom;
  }
}

void GameController::SearchingPlayerAnimationSetup() {
  if (SearchingPlayer) SearchingPlayer->SetActive(true);
  const bool oneOnOne = Constants::GameType == Constants::GAMETYPE_1_ON_1;
  for (size_t i = 2; i < 4 && i < Playerlist.size(); ++i)
    if (Playerlist[i]) Playerlist[i]->SetActive(!oneOnOne);
}

// ---------------------------------------------------------------- turns

DiceController* GameController::DiceOf(const PlayerController& seat) const {
  if (!seat.DiceObject || seat.DiceObject->ChildCount() == 0) return nullptr;
  return seat.DiceObject->Child(0)->GetComponent<DiceController>();
}

void GameController::TurnIndicator() {
  if (!IsOffline()) return;
  if (!ENG_ASSERT(Session, "the play scene hands its controller the match session")) return;
  // This has to come before GetPlayerTurn, which may move PlayerTurnIndex on; afterwards the dice
  // of the seat that just played could no longer be found through it.
  HideDice(Session->PlayerTurnIndex);
  const int turn = GetPlayerTurn();
  // Stopping comes before the new turn is assigned, because StopBlinking whitens the cells of
  // CurrentPlayerIndex and the next blink overwrites that index.
  StopBlinking();
  AssignPlayerTurn(turn);
  if (DiceController* dice = Session->Dice(); dice && dice->ParticlesOnSix && dice->ParticlesOnSix->ActiveSelf())
    dice->ParticlesOnSix->SetActive(false);
}

// Not a plain getter: when the turn has passed it moves the session to the next seat. The first
// turn leaves the starting seat in place.
int GameController::GetPlayerTurn() {
  MatchSession& s = *Session;
  // The rules have already decided who plays next (the same seat after a six it could play, a
  // capture or a pin reaching the win cell); the scene hands the turn over.
  if (!s.IsFirstTurn && s.TurnPassed()) Turn();
  return s.PlayerTurnIndex;
}

void GameController::Turn() {
  Session->PlayerTurnIndex = Session->NextSeat();
  // Offline the vibration comes only when the turn moves on, so a seat that plays again gets none.
  // Online this is skipped, as AssignPlayerTurn does it for each turn.
  if (IsOffline() && eng::Prefs().GetInt("VibrationOn") == 0) eng::Vibrate();
}

void GameController::PlayMatchStartSoundOnce() {
  if (matchStartSounded_) return;
  matchStartSounded_ = true;
  PlayGameSound(GameSound::SoundGameStart);
}

void GameController::AssignPlayerTurn(int currentTurn) {
  PlayMatchStartSoundOnce();
  if (!IsOffline() && eng::Prefs().GetInt("VibrationOn") == 0) eng::Vibrate();
  SetDiceColor(currentTurn);
  // Opens the turn: a roll is allowed, no pin is moving, and the pin picked in the previous turn
  // is dropped so that it cannot carry over.
  Session->ValidToRoll = true;
  Session->PinMove = false;
  if (Session->Movement) Session->Movement->SelectedPin = nullptr;
  // The handle is about to be overwritten, after which an older blink could no longer be stopped
  // through it.
  if (cellBlink_.valid()) StopSequence(cellBlink_);
  cellBlink_ = StartSequence(BoardCellBlinkAnimation(currentTurn));
}

void GameController::SetDiceColor(int pos) {
  // Set even when no seat has this position, so it records the turn and not whether a dice was
  // found.
  PlayerOnTurnPosition = pos;
  PlayerController* s = GetPlayer(pos);
  if (!s || !s->DiceObject) return;
  s->DiceObject->SetActive(true);
  DiceController* dice = DiceOf(*s);
  if (!dice) return;
  dice->rollDice = false;
  dice->SetLastDiceNumber();
  if (dice->Dice) {
    if (auto* r = dice->Dice->GetComponent<eng::MeshRenderer>()) {
      auto m = GetMaterialTexture(MaterialType::Cell, s->ColorIndex);
      if (m) r->SetSharedMaterial(m);
    }
    // Lets the dice be hit by taps again for the new turn.
    if (auto* col = dice->Dice->GetComponent<eng::BoxCollider>()) col->SetEnabled(true);
  }
}

// Takes a position, as SetDiceColor does, and does nothing for a position without a seat or dice
// object.
void GameController::HideDice(int pos) {
  PlayerController* s = GetPlayer(pos);
  if (!s || !s->DiceObject) return;
  if (auto* dice = DiceOf(*s)) dice->rollDice = false;
  s->DiceObject->SetActive(false);
}

// Dims the seat's cells frame by frame and brightens them in steps of a quarter second, until the
// flag is cleared or the sequence is stopped. CurrentPlayerIndex is set first, as StopBlinking
// needs it to find the cells to restore.
eng::Sequence GameController::BoardCellBlinkAnimation(int playerTurnIndex) {
  ValidToBlinkContainer = true;
  CurrentPlayerIndex = playerTurnIndex;
  PlayerController* s = GetPlayer(playerTurnIndex);
  if (!s) co_return;
  // The seat's cells stay for the scene's life (and this sequence stops before they go), so
  // their renderers are looked up once, not in every frame of the blink.
  std::vector<eng::MeshRenderer*> renderers;
  renderers.reserve(s->Cell.size());
  for (const auto& cell : s->Cell)
    if (auto* r = cell ? cell->GetComponent<eng::MeshRenderer>() : nullptr) renderers.push_back(r);
  float b = 1;
  bool falling = true, first = true;
  double last = engine().time().unscaledTime;
  while (ValidToBlinkContainer) {
    if (!first)
      for (auto* r : renderers) r->tint = eng::Color{b, b, b, 1};
    first = false;
    const double now = engine().time().unscaledTime;
    // The extra 0.03 speeds up the fade. At 60 frames a second a falling step is about 0.047;
    // after a wait of 0.25 s a step is about 0.28, so the cells brighten from roughly 0.41 to 0.69
    // to 0.97.
    const float dt = float(now - last) + 0.03f;
    last = now;
    // Between 0.4 and 0.9 the direction stays as it was; a single limit would make the brightness
    // jitter around it.
    if (b > 0.9f) falling = true;
    if (b < 0.4f) falling = false;
    if (!falling) {
      b += dt;
      co_await eng::Seconds(0.25);
    } else {
      b -= dt;
      co_await eng::NextFrame();
    }
  }
}

void GameController::StopBlinking() {
  ValidToBlinkContainer = false;
  // Clearing the flag is not enough: the next blink sets it to true again, and an old sequence
  // still in its wait would wake up and go on tinting beside the new one.
  if (cellBlink_.valid()) StopSequence(cellBlink_);
  // The cells show their seat's own colour again: the tint multiplies the seat's cell material.
  if (PlayerController* s = GetPlayer(CurrentPlayerIndex))
    for (const auto& cell : s->Cell)
      if (auto* r = cell ? cell->GetComponent<eng::MeshRenderer>() : nullptr)
        r->tint = eng::Color::White();
}

// Works on the board's own cell groups by index, apart from the seats' Cell lists that
// StopBlinking restores. An index out of range is ignored.
void GameController::ResetPreviousTurnBoardColor(int playerTurnIndex) {
  if (playerTurnIndex < 0 || size_t(playerTurnIndex) >= BoardContainerCellObjects.size()) return;
  eng::Object* root = BoardContainerCellObjects[size_t(playerTurnIndex)].get();
  if (!root) return;
  for (size_t i = 0; i < root->ChildCount(); ++i)
    if (auto* r = root->Child(i)->GetComponent<eng::MeshRenderer>()) r->tint = eng::Color::White();
}

// ---------------------------------------------------------------- rules button

void GameController::OpenRulesPopup() {
  // The panel for the current mode is chosen before the popup is created and shown.
  ExitGameHandeller::ChooseRulesPanel(Constants::GameMode);
  if (!Rules_Popup || !Canvas) return;
  eng::Object& popup = engine().Instantiate(*Rules_Popup, *Canvas);
  popup.SetActive(true);
}

// Has no end of its own; it runs until StopRulesButtonBlink stops it through the handle.
eng::Sequence GameController::RulesButtonBlink() {
  eng::Graphic* g = ButtonInfo ? ButtonInfo->targetGraphic.get() : nullptr;
  for (;;) {
    if (g) g->color = eng::Color::Green();
    co_await eng::Seconds(0.25);
    if (g) g->color = eng::Color::White();
    co_await eng::Seconds(0.25);
  }
}

void GameController::StartRulesButtonBlink() {
  // A second blink would overwrite the handle of the first, which could then no longer be stopped.
  if (RulesButtonBlinking()) return;
  rulesBlink_ = StartSequence(RulesButtonBlink());
}

void GameController::StopRulesButtonBlink() {
  if (rulesBlink_.valid()) StopSequence(rulesBlink_);
  rulesBlink_ = {};
  // The blink may have been stopped in its green phase, so the colour is put back to white.
  if (ButtonInfo && ButtonInfo->targetGraphic) ButtonInfo->targetGraphic->color = eng::Color::White();
}

// ---------------------------------------------------------------- movable pins

void GameController::MarkPin(eng::Object& pin) {
  // A marker on its way out (destroyed at the end of this frame) does not count.
  if (pin.ChildCount() >= 2 && pin.Child(1)->IsDestroyPending()) engine().DestroyImmediate(*pin.Child(1));
  // The marker is the pin's second child. A pin with fewer children gets a copy of the template;
  // one that already has a marker only shows it again, so repeated calls do not stack markers.
  if (pin.ChildCount() < 2 && CircleRoundPinTemplate) {
    // The copy keeps the template's place on the pin.
    eng::Object& marker = engine().Instantiate(*CircleRoundPinTemplate, pin);
    marker.SetActive(true);
  } else if (pin.ChildCount() >= 2) {
    pin.Child(1)->SetActive(true);
  }
  if (auto* h = pin.GetComponent<PinHandeller>()) h->IsPinValidToClick = true;
  if (auto* a = pin.GetComponent<PinAnimator>()) a->SetEnabled(true);
}

// Takes the seat index. It marks the pins that can move, lets a bot choose, counts the choices for
// the local user and, offline, may play the move itself. The count is reset first, so it is 0 even
// when the seat is rejected.
void GameController::FindMovablePins(int c) {
  MatchSession& session = *Session;
  session.NumberOfMovablePins = 0;
  if (!ENG_ASSERT(c >= 0 && c < 4 && Container(c), "the seat on turn has a pin container")) return;
  PinContainerHandller& cont = *Container(c);
  DiceController* dice = session.Dice();
  const int d = dice ? dice->DiceNumber : 0;
  // Offline the pins the roll offered; online the pins the board as the server left it lets move.
  const std::vector<int> movable = session.Offline() ? session.LastRoll().movable : session.MovablePinsOf(c, d);
  // Turns the list into one flag per pin: movable pins {0, 2} give true, false, true, false. The
  // pin numbers must lie in 0..3.
  std::array<bool, 4> offered{};
  for (int k : movable) offered[size_t(k)] = true;
  for (size_t k = 0; k < cont.Pins.size() && k < 4; ++k) {
    eng::Object* p = cont.Pins[k].get();
    auto* h = p ? p->GetComponent<PinHandeller>() : nullptr;
    if (!h) continue;
    if (offered[k]) {
      MarkPin(*p);
      if (d != 6) p->transform.localScale = eng::Vec3::One();
    }
    // A pin at home takes taps too (a tap that finds no marker does nothing).
    if (offered[k] || h->CurrentBoardIndex == rules::kAtHome)
      if (auto* col = p->GetComponent<eng::BoxCollider>()) col->SetEnabled(true);
  }
  // Against the computer seat 0 is the human, so the bot is asked only for the other seats, and
  // only after the pins have been marked.
  bool botChose = false;
  if (IsOffline() && Constants::GameType == Constants::GAMETYPE_PLAY_WITH_COMPUTER && c != 0 && session.Bot)
    botChose = session.Bot->OnAutoPlayBotSelectPinToMove();
  // On another player's online turn the markers are shown, but the count stays 0 and
  // SingleMovablePin is not touched.
  if (!IsOffline() && !LocalUserOnTurn()) return;
  for (int k : movable) {
    // Ends as the last pin of the list, so it is the only choice just when the count is 1.
    SingleMovablePin = cont.Pins[size_t(k)];
    ++session.NumberOfMovablePins;
  }
  if (!IsOffline()) return;
  // The roll asks for the move to be played without a tap. If the bot has already chosen, this is
  // skipped, as the turn would otherwise get a second move.
  if (session.LastRoll().autoMove && !botChose && SingleMovablePin && session.Movement) {
    if (auto* h = SingleMovablePin->GetComponent<PinHandeller>()) h->IsPinValidToClick = true;
    session.Movement->SelectedPin = SingleMovablePin;
    session.Movement->SetSelectedPin();
  }
}

bool GameController::LocalUserOnTurn() const { return Session && Session->LocalUserOnTurn(); }

// Every check comes before the first pin is moved, so a refusal leaves the pins on the board where
// they were. The seat's four pins must exist, and PinPath must reach the highest index used.
bool GameController::PlacePins(int seat, const std::array<int, 4>& indices, std::string* why) {
  auto* cont = Container(seat);
  if (!cont || cont->Pins.size() < 4) {
    if (why) *why = "no such seat";
    return false;
  }
  for (int i : indices)
    if (i < rules::kAtHome || i > rules::kWinIndex) {
      if (why) *why = "a path index outside -1..57";
      return false;
    }
  // The session gets the indices first and may refuse them with its own reason; the scene follows
  // only a placement the match has accepted.
  if (Session && !Session->PlacePins(seat, indices, why)) return false;
  for (int p = 0; p < 4; ++p) {
    eng::Object* pinObj = cont->Pins[size_t(p)].get();
    auto* pin = pinObj->GetComponent<PinHandeller>();
    const int i = indices[size_t(p)];
    // Example: {-1, 0, 10, 57} sends pin 0 home, puts pins 1 and 2 on path cells 0 and 10, and pin
    // 3 on the win cell.
    if (i == rules::kAtHome) {
      pin->ResetToHome();
      continue;
    }
    pin->CurrentBoardIndex = i;
    pin->CurrentBoardName = cont->PinPath[size_t(i)];
    const eng::Vec3 at = pin->CurrentBoardName->WorldPosition();
    // The pin stands 0.1 above the cell's own position. The local coordinates stored next are read
    // after this move, so they describe the new place.
    pinObj->SetWorldPosition({at.x, at.y + 0.1f, at.z});
    pin->CorrespondingPositionX = pinObj->transform.localPosition.x;
    pin->CorrespondingPositionZ = pinObj->transform.localPosition.z;
    pin->SyncState();
  }
  return true;
}

// ---------------------------------------------------------------- wins

void GameController::StartPlayWinPartical() { StartSequence(PlayWinPartical()); }

eng::Sequence GameController::PlayWinPartical() {
  if (WinPartical) WinPartical->SetActive(true);
  PlayGameSound(GameSound::WinBox);
  co_await eng::Seconds(1.5);
  if (WinPartical) WinPartical->SetActive(false);
}

void GameController::ShowOfflineWinPopup(int seat) {
  if (!WinPopup) return;
  WinnerSeat = seat;
  // The check must come before the popup is activated, or the sound would not play. A second call
  // while the popup is open changes the name without repeating the sound.
  if (!WinPopup->ActiveSelf()) PlayGameSound(GameSound::WinnerScreen);
  WinPopup->SetActive(true);
  if (WinningBetAmount) WinningBetAmount->SetText("");
  // The winner's name is copied from the seat's name text; with a seat outside 0..3 the popup
  // still opens and its name text stays unchanged.
  if (auto* w = WinPopup->GetComponent<WinHandeler_PlayOffline>())
    if (!w->WinnerPlayersName.empty() && w->WinnerPlayersName[0] && seat >= 0 && seat < 4 &&
        Text_PlayerName[size_t(seat)])
      w->WinnerPlayersName[0]->SetText(Text_PlayerName[size_t(seat)]->text());
}
