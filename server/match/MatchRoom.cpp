#include "server/match/MatchRoom.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace server {
namespace {

using enum protocol::match::Code;
using ModelJson::PinToMove;
using ModelSocialProfile::BackgroundUserId;
using ModelSocialProfile::BotPinList;
using ModelSocialProfile::DiceNumberModel;
using ModelSocialProfile::EmojiSendModel;
using ModelSocialProfile::GameClose;
using ModelSocialProfile::GameRun;
using ModelSocialProfile::MessageSendModel;
using ModelSocialProfile::Online_PinBite;
using ModelSocialProfile::PinIndex;
using ModelSocialProfile::PinMoveDoneModel;
using ModelSocialProfile::PinWinHome;
using ModelSocialProfile::Playerdata;
using ModelSocialProfile::PositionModel;
using ModelSocialProfile::TextChatSendModel;
using ModelSocialProfile::TurnSkipModel;
using ModelSocialProfile::UpdatedPlayerPosition;
using ModelSocialProfile::WarningMessage;
using ModelSocialProfile::WelcomeMessage;
using ModelSocialProfile::WinnerModel;
using protocol::match::PinSelectedTable;
using protocol::match::UserIdTable;
using protocol::wire::Reading;
using protocol::wire::ReadReport;

constexpr int64_t kMaxStake = int64_t{1} << 50;
constexpr size_t kMaxProfileText = 256;
constexpr size_t kMaxEmojiName = 64;

// A room event's content: JSON text (once more inside a JSON string for a typed chat line), or
// an object sent as it is. None when it does not read as an object.
std::optional<Json> ReadContent(const Json& content) {
  Json value = content;
  for (int depth = 0; depth < 2 && value.is_string(); ++depth) {
    value = Json::parse(value.get<std::string>(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::string Text(const Json& object, const char* key, size_t limit) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  std::string text = it->get<std::string>();
  if (text.size() > limit) {
    // Cut on a character boundary: half a UTF-8 sequence would make the text unreadable.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text;
}

// The stake of a lobby "<type>_<Mode><stake>": its trailing digits; none without any.
std::optional<int64_t> TrailingNumber(const std::string& text) {
  size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  if (start == text.size() || text.size() - start > 15) return std::nullopt;
  return std::stoll(text.substr(start));
}

rules::Variant VariantOf(const std::string& mode) {
  if (mode.find("Quick") != std::string::npos) return rules::Variant::Quick;
  if (mode.find("Master") != std::string::npos) return rules::Variant::Master;
  return rules::Variant::Classic;
}

}  // namespace

MatchRoom::MatchRoom(const PluginSetup& setup, std::shared_ptr<MatchBank> bank, MatchSettings settings)
    : bank_(std::move(bank)), settings_(settings), dice_(settings.diceSeed), lobby_(setup.lobby) {
  seatCount_ = setup.maxPlayers >= 2 && setup.maxPlayers <= 4 ? setup.maxPlayers : 4;
  // "RoomProperties" is written by the room's creator; the lobby name is what every joiner
  // matched on, so a stake in the lobby name wins over one in the properties.
  Json properties = Json::object();
  if (auto it = setup.properties.find("RoomProperties"); it != setup.properties.end())
    if (auto read = ReadContent(*it)) properties = *read;
  std::string mode = Text(properties, "GameMode", kMaxProfileText);
  if (mode.empty()) mode = lobby_;
  if (auto fromLobby = TrailingNumber(lobby_)) {
    stake_ = *fromLobby;
  } else if (auto fromProperties = TrailingNumber(Text(properties, "BetAmount", 32))) {
    stake_ = *fromProperties;
  }
  stake_ = std::clamp<int64_t>(stake_, 0, kMaxStake);
  // Only the stakes the server offers are played: anything else is refused before anyone joins.
  if (bank_) {
    std::string variant = Text(properties, "GameMode", kMaxProfileText);
    if (variant.empty()) variant = "Classic";
    if (std::string refusal = bank_->StakeRefusal(lobby_, variant, stake_); !refusal.empty()) throw PluginRefusal(refusal);
    if (stake_ > 0) matchId_ = MatchBank::NewMatchId();
  }
  const bool teamUp = lobby_.rfind("team_up", 0) == 0 && seatCount_ == 4;
  kind_ = teamUp                ? MatchBank::Kind::TeamUp
          : seatCount_ == 2     ? MatchBank::Kind::TwoPlayer
          : seatCount_ == 3     ? MatchBank::Kind::ThreePlayer
                                : MatchBank::Kind::FourPlayer;
  setup_.seats = seatCount_;
  setup_.variant = VariantOf(mode);
  setup_.teamUp = teamUp;
  setup_.playOn = false;
  // Online a pin turns into its home column only after its seat has captured (the client
  // computes its destinations that way too).
  setup_.homeColumnNeedsCapture = true;
}

// ---------------------------------------------------------------- seats and start

MatchRoom::Seat* MatchRoom::SeatOfUser(const std::string& userId) {
  for (Seat& s : seats_)
    if (!s.computer && s.userId == userId) return &s;
  return nullptr;
}

MatchRoom::Seat* MatchRoom::SeatOfActor(int actor) {
  for (Seat& s : seats_)
    if (!s.computer && s.actor == actor) return &s;
  return nullptr;
}

MatchRoom::Seat* MatchRoom::SeatOnTurn() {
  if (!state_ || state_->IsOver()) return nullptr;
  for (Seat& s : seats_)
    if (s.seat == state_->SeatOnTurn()) return &s;
  return nullptr;
}

void MatchRoom::ReadProfile(Seat& seat, const Json& properties) const {
  Json profile = Json::object();
  if (auto it = properties.find("user_profile"); it != properties.end())
    if (auto read = ReadContent(*it)) profile = *read;
  seat.name = Text(profile, "userName", kMaxProfileText);
  seat.photo = Text(profile, "photo", kMaxProfileText);
  seat.flag = Text(profile, "countryFlag", kMaxProfileText);
  seat.country = Text(profile, "countryName", kMaxProfileText);
  if (seat.name.empty()) seat.name = "Guest";
}

void MatchRoom::OnCreated(RoomContext& room) {
  room_ = &room;
  StartSearch();
}

void MatchRoom::StartSearch() {
  const uint64_t serial = serial_;
  room_->StartTimer(std::chrono::milliseconds(settings_.searchTimeMs), [this, serial] {
    if (stage_ != Stage::Waiting || serial != serial_) return;
    searchOver_ = true;
    if (settings_.computerSeats && !seats_.empty()) {
      TryStart();
      return;
    }
    ToAll<NO_PLAYER_FOUND>({});
    room_->CloseRoom();
  });
}

HookVerdict MatchRoom::OnJoinRequest(RoomContext& room, const PlayerInfo& candidate, JoinKind kind) {
  room_ = &room;
  if (candidate.userId.empty()) return HookVerdict::Refuse("a match needs a signed-in player");
  Seat* seat = SeatOfUser(candidate.userId);
  if (kind == JoinKind::Rejoin) {
    if (!seat || seat->gone) return HookVerdict::Refuse("no seat in this match");
    return HookVerdict::Allow();
  }
  if (stage_ != Stage::Waiting || searchOver_) return HookVerdict::Refuse("the match has started");
  if (seat) return HookVerdict::Refuse("already in this match");
  if (static_cast<int>(seats_.size()) >= seatCount_) return HookVerdict::Refuse("the match is full");
  return HookVerdict::Allow();
}

bool MatchRoom::CheckJoinLater(RoomContext& room, const PlayerInfo& candidate, std::function<void(HookVerdict)> done) {
  room_ = &room;
  // Whether the joiner could pay is the store's to say, and a store may be a network away: the
  // bank answers from its own threads, never from this room's. The start takes the stakes of
  // all seats or of none, so gold spent after this check costs nobody else anything.
  if (!bank_ || stake_ == 0 || candidate.userId.empty() || stage_ != Stage::Waiting || searchOver_) return false;
  bank_->CanPay(candidate.userId, stake_, [done = std::move(done)](std::string refusal) {
    done(refusal.empty() ? HookVerdict::Allow() : HookVerdict::Refuse(std::move(refusal)));
  });
  return true;
}

void MatchRoom::OnJoined(RoomContext& room, const PlayerInfo& player) {
  room_ = &room;
  if (stage_ != Stage::Waiting || SeatOfUser(player.userId)) return;
  Seat seat;
  seat.actor = player.actor;
  seat.userId = player.userId;
  ReadProfile(seat, player.properties);
  seats_.push_back(std::move(seat));
}

void MatchRoom::TryStart() {
  if (stage_ != Stage::Waiting) return;
  const int humans = static_cast<int>(seats_.size());
  const bool full = humans == seatCount_;
  if (!full && !(searchOver_ && settings_.computerSeats && humans > 0)) return;
  for (const Seat& s : seats_)
    if (!s.inited || !s.present) return;
  stage_ = Stage::Starting;
  // Seats in join order: two players sit opposite each other, three on 0 to 2 (MatchSetup).
  const std::array<bool, rules::kSeats> inPlay = setup_.InPlay();
  size_t next = 0;
  for (int s = 0; s < rules::kSeats && next < seats_.size(); ++s)
    if (inPlay[static_cast<size_t>(s)]) seats_[next++].seat = s;
  std::vector<MatchBank::Entry> entries;
  for (const Seat& s : seats_)
    if (!s.paid) entries.push_back({s.userId, s.seat});
  if (!bank_ || entries.empty() || stake_ == 0) {
    MatchBank::StartResult free;
    free.ok = true;
    for (const Seat& s : seats_) free.paid.push_back(s.userId);
    OnStakes(free);
    return;
  }
  const uint64_t serial = ++serial_;
  RoomContext::Poster post = room_->MakePoster();
  starting_ = std::make_shared<StartWatch>();
  bank_->Start(matchId_, room_->Name(), lobby_, kind_, stake_, entries,
               [this, serial, post, watch = starting_, bank = bank_, id = matchId_](MatchBank::StartResult result) {
                 bool refund = false;
                 {
                   std::lock_guard lock(watch->mutex);
                   watch->answered = true;
                   watch->paid = !result.paid.empty();
                   refund = watch->abandoned && watch->paid;
                 }
                 // The match ended while its stakes were being taken: they go straight back.
                 if (refund) bank->Refund(id, [id](bool ok) {
                   if (!ok) spdlog::error("match {}: the stakes could not be refunded yet", id);
                 });
                 post([this, serial, result = std::move(result)] {
                   if (serial == serial_ && stage_ == Stage::Starting) OnStakes(result);
                 });
               });
}

void MatchRoom::OnStakes(const MatchBank::StartResult& result) {
  if (!result.ok || (result.paid.empty() && result.refused.empty())) {
    spdlog::warn("match {} of room {}: the stakes could not be taken: {}", matchId_, room_->Name(), result.error);
    ToAll<IS_GAME_CLOSED>(GameClose{true});
    stage_ = Stage::Over;
    room_->CloseRoom();
    // An answer lost on its way may hide stakes the bank did take: they go back (once).
    if (bank_ && stake_ > 0) {
      bank_->Refund(matchId_, [id = matchId_](bool ok) {
        if (!ok) spdlog::error("match {}: a start that failed could not be refunded yet", id);
      });
    }
    return;
  }
  for (Seat& s : seats_)
    if (std::find(result.paid.begin(), result.paid.end(), s.userId) != result.paid.end()) s.paid = true;
  const bool anyPaid = !result.paid.empty();
  if (anyPaid && bank_ && stake_ > 0) stakesTaken_ = true;
  // Everyone who paid left while the bank was answering: nobody is left to play for the stakes.
  if (anyPaid && std::none_of(seats_.begin(), seats_.end(), [](const Seat& s) { return s.paid; })) {
    std::vector<int> actors;
    for (const Seat& s : seats_) actors.push_back(s.actor);
    EndWithoutResult();  // first: the removals below then find the match over
    for (int actor : actors) room_->RemovePlayer(actor);
    return;
  }
  if (anyPaid) {
    BeginMatch();
    return;
  }
  // A seat that could not pay took nobody's stake, and neither did the start: that seat is told
  // and taken out, and the others wait, unpaid, for the seats to fill again.
  std::vector<Seat> refused;
  for (const Seat& s : seats_)
    if (std::find(result.refused.begin(), result.refused.end(), s.userId) != result.refused.end()) refused.push_back(s);
  seats_.erase(std::remove_if(seats_.begin(), seats_.end(),
                              [&](const Seat& s) {
                                return std::find(result.refused.begin(), result.refused.end(), s.userId) !=
                                       result.refused.end();
                              }),
               seats_.end());
  for (Seat& s : seats_) s.seat = -1;
  stage_ = Stage::Waiting;
  searchOver_ = false;
  const std::string why = "you cannot pay the stake of this match (" + std::to_string(stake_) + " gold)";
  for (const Seat& s : refused) {
    Warn(s.actor, s.userId, why);
    room_->RemovePlayer(s.actor);
  }
  StartSearch();  // a fresh search for the seats that became free
}

void MatchRoom::BeginMatch() {
  // Empty places of a match that has waited its search time go to computer players.
  const std::array<bool, rules::kSeats> inPlay = setup_.InPlay();
  for (int s = 0; s < rules::kSeats; ++s) {
    if (!inPlay[static_cast<size_t>(s)]) continue;
    bool taken = false;
    for (const Seat& seat : seats_) taken = taken || seat.seat == s;
    if (taken) continue;
    Seat computer;
    computer.seat = s;
    computer.computer = true;
    computer.userId = "computer-" + std::to_string(s);
    computer.name = "Computer " + std::to_string(s + 1);
    computer.inited = computer.paid = true;
    seats_.push_back(computer);
    setup_.computer[static_cast<size_t>(s)] = true;
  }
  std::sort(seats_.begin(), seats_.end(), [](const Seat& a, const Seat& b) { return a.seat < b.seat; });
  std::string error;
  state_ = rules::MatchState::Start(setup_, &error);
  if (!state_) {
    spdlog::error("match {}: cannot start: {}", room_->Name(), error);
    EndWithoutResult();
    return;
  }
  stage_ = Stage::Running;
  room_->CloseRoom();
  room_->MatchStarted();
  std::vector<int> everyone;
  for (const Seat& s : seats_)
    if (!s.computer) everyone.push_back(s.actor);
  SendSeatsTo(everyone);
  BeginTurn();
}

void MatchRoom::SendSeatsTo(const std::vector<int>& actors) {
  std::vector<Playerdata> players;
  std::vector<PositionModel> positions;
  for (const Seat& s : seats_) {
    players.push_back(Playerdata{s.userId, s.name, s.flag, s.photo, std::to_string(s.seat), stake_, s.seat, s.country});
    positions.push_back(PositionModel{s.seat});
  }
  for (int actor : actors) {
    ToActor<SET_PLAYER_DATA>(actor, players);
    ToActor<SET_POSITION>(actor, positions);
    ToActor<START_GAME>(actor, WelcomeMessage{"The match begins"});
    ToActor<GAME_RUNNING>(actor, GameRun{true});
  }
}

// ---------------------------------------------------------------- requests

EventDecision MatchRoom::OnEvent(RoomContext& room, int sender, uint8_t code, const Json& content) {
  room_ = &room;
  // Codes outside the match's events mean nothing to it and pass as sent.
  if (!protocol::match::FindEvent(code)) return EventDecision::Deliver;
  if (code == SEND_MESSAGE_EVENT || code == SEND_TEXT_MESSAGE_EVENT || code == SEND_EMOJI_MESSAGE_EVENT)
    return OnChat(sender, code, content);
  if (code != SEND_GAME_INIT && code != SEND_DICE_NUMBER && code != PIN_SELECTED && code != LEAVE_ROOM &&
      code != PLAYER_WIN) {
    // The match's other codes are the server's to send, or nobody's: a client's copy would read
    // as the server's.
    return EventDecision::Drop;
  }
  std::optional<PlayerInfo> who = room.Player(sender);
  Seat* seat = who ? SeatOfUser(who->userId) : nullptr;
  if (!seat || seat->gone) {
    Warn(sender, who ? who->userId : "", "not seated in this match");
    return EventDecision::Drop;
  }
  std::optional<Json> request = ReadContent(content);
  if (!request) {
    Warn(sender, seat->userId, "the request does not read as a table");
    return EventDecision::Drop;
  }
  // Each request is read as its code's payload, taking only the forms the protocol writes.
  ReadReport read;
  PinSelectedTable move;
  std::string named;
  if (code == PIN_SELECTED) {
    move = protocol::wire::Read<PinSelectedTable>(*request, Reading::Exact, &read);
    named = move.UserId;
  } else if (code == LEAVE_ROOM || code == PLAYER_WIN) {
    named = protocol::wire::Read<PinWinHome>(*request, Reading::Exact, &read).UserId;
  } else {
    named = protocol::wire::Read<UserIdTable>(*request, Reading::Exact, &read).UserId;
  }
  if (!read.Missing("UserId") && (read.Wrong("UserId") || named != seat->userId)) {
    Warn(sender, seat->userId, "a request names another player");
    return EventDecision::Drop;
  }
  seat->actor = sender;
  switch (code) {
    case SEND_GAME_INIT: OnGameInit(*seat, sender); break;
    case SEND_DICE_NUMBER: OnRollRequest(*seat, sender); break;
    case PIN_SELECTED: OnMoveRequest(*seat, sender, move, read); break;
    case LEAVE_ROOM: OnLeaveRequest(*seat); break;
    default: break;  // PLAYER_WIN: the server finds the winners itself
  }
  return EventDecision::Drop;
}

void MatchRoom::OnGameInit(Seat& seat, int actor) {
  if (stage_ == Stage::Waiting || stage_ == Stage::Starting) {
    seat.inited = true;
    ToActor<GAME_RUNNING>(actor, GameRun{false});
    TryStart();
    return;
  }
  if (stage_ != Stage::Running) return;
  // A client back in its scene (after a rejoin) gets the match as the server has it.
  SendSeatsTo({actor});
  ToActor<UPDATED_PLAYER_DATA>(actor, UpdatedPlayers());
  const int64_t used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - turnStarted_).count();
  ToActor<SET_TURN>(actor, Turn(std::max<int64_t>(0, turnMs_ - used), turnMs_));
}

void MatchRoom::OnRollRequest(Seat& seat, int actor) {
  if (stage_ != Stage::Running || serverActing_ || SeatOnTurn() != &seat ||
      state_->Phase() != rules::MatchPhase::AwaitingRoll) {
    Warn(actor, seat.userId, "not your roll now");
    return;
  }
  seat.present = true;
  Roll(/*byServer=*/false);
}

void MatchRoom::OnMoveRequest(Seat& seat, int actor, const PinSelectedTable& move, const ReadReport& read) {
  if (stage_ != Stage::Running || serverActing_ || SeatOnTurn() != &seat ||
      state_->Phase() != rules::MatchPhase::AwaitingMove) {
    Warn(actor, seat.userId, "not your move now");
    return;
  }
  // Numbers beyond any cell or dice are no reading of a move at all.
  const auto given = [&read](const char* key, int value) { return read.Took(key) && value >= -1000 && value <= 1000; };
  if (!given("PinName", move.PinName) || !given("PosFrom", move.PosFrom) || !given("PosTo", move.PosTo) ||
      !given("Dice_Number", move.Dice_Number)) {
    Warn(actor, seat.userId, "a move needs PinName, PosFrom, PosTo and Dice_Number");
    return;
  }
  const std::vector<int> movable = state_->MovablePins();
  // The request must describe the very move the server would make: a stale or invented one
  // (another dice, another start cell, a pin this roll does not offer) changes nothing.
  const int pin = move.PinName;
  if (move.Dice_Number != state_->Dice() || std::find(movable.begin(), movable.end(), pin) == movable.end() ||
      move.PosFrom != state_->PinIndex(seat.seat, pin) ||
      move.PosTo != state_->DestinationOf(seat.seat, pin, move.Dice_Number)) {
    Warn(actor, seat.userId, "that move is not allowed");
    return;
  }
  seat.present = true;
  Move(pin);
}

void MatchRoom::OnLeaveRequest(Seat& seat) {
  if (stage_ == Stage::Running) {
    RemoveFromMatch(seat, /*removeParticipant=*/true);
  } else if (stage_ == Stage::Waiting || stage_ == Stage::Starting) {
    room_->RemovePlayer(seat.actor);  // OnLeft gives the seat up
  }
}

EventDecision MatchRoom::OnChat(int actor, uint8_t code, const Json& content) {
  std::optional<PlayerInfo> who = room_->Player(actor);
  if (!who) return EventDecision::Drop;
  std::optional<Json> message = ReadContent(content);
  if (!message) {
    Warn(actor, who->userId, "the chat message does not read");
    return EventDecision::Drop;
  }
  // Read as the code's model; the message is still delivered exactly as it was sent.
  ReadReport read;
  std::string named, text;
  const char* field = "Message";
  if (code == SEND_MESSAGE_EVENT) {
    const TextChatSendModel m = protocol::wire::Read<TextChatSendModel>(*message, Reading::Exact, &read);
    named = m.UserId;
    text = m.Message;
  } else if (code == SEND_TEXT_MESSAGE_EVENT) {
    const MessageSendModel m = protocol::wire::Read<MessageSendModel>(*message, Reading::Exact, &read);
    named = m.UserId;
    text = m.Message;
  } else {
    const EmojiSendModel m = protocol::wire::Read<EmojiSendModel>(*message, Reading::Exact, &read);
    named = m.UserId;
    text = m.EmojIndex;
    field = "EmojIndex";
  }
  if (!read.Took("UserId") || named != who->userId) {
    Warn(actor, who->userId, "a chat message names another player");
    return EventDecision::Drop;
  }
  const size_t limit = code == SEND_EMOJI_MESSAGE_EVENT ? kMaxEmojiName : static_cast<size_t>(settings_.chatMaxChars);
  if (!read.Took(field) || text.size() > limit) {
    Warn(actor, who->userId, "the chat message is missing or too long");
    return EventDecision::Drop;
  }
  Seat* seat = SeatOfUser(who->userId);
  if (!seat) return EventDecision::Drop;  // only a match's players chat in it
  const auto now = std::chrono::steady_clock::now();
  if (now - seat->chatWindow >= std::chrono::milliseconds(settings_.chatWindowMs)) {
    seat->chatWindow = now;
    seat->chatCount = 0;
  }
  if (seat->chatCount >= settings_.chatBurst) {
    Warn(actor, who->userId, "too many chat messages; wait a moment");
    return EventDecision::Drop;
  }
  ++seat->chatCount;
  return EventDecision::Deliver;
}

HookVerdict MatchRoom::OnRoomPropertiesChangeRequest(RoomContext& room, int, const Json& changes, std::optional<bool>,
                                                     std::optional<bool>) {
  room_ = &room;
  // The match read its stake and mode when the room was made; nobody rewrites them later.
  if (changes.is_object() && changes.contains("RoomProperties"))
    return HookVerdict::Refuse("the match's properties are fixed");
  return HookVerdict::Allow();
}

// ---------------------------------------------------------------- presence

void MatchRoom::OnInactive(RoomContext& room, const PlayerInfo& player) {
  room_ = &room;
  Seat* seat = SeatOfUser(player.userId);
  if (!seat) return;
  // Its turn's time runs on: a client back within it plays the turn itself.
  seat->present = false;
  // After the end there is nothing to come back to: the seat goes, so that the player's next
  // "where am I" finds no room.
  if (stage_ == Stage::Over) {
    ReleaseAwaySeats();
    return;
  }
  // With nobody left to see it the match waits; a pending step of the server's pauses it itself.
  if (stage_ == Stage::Running && !serverActing_ && !AnyHumanPresent()) {
    if (timer_ != 0) room_->CancelTimer(timer_);
    timer_ = 0;
    paused_ = true;
  }
}

void MatchRoom::OnRejoined(RoomContext& room, const PlayerInfo& player) {
  room_ = &room;
  Seat* seat = SeatOfUser(player.userId);
  if (!seat) return;
  seat->present = true;
  seat->actor = player.actor;
  if (stage_ == Stage::Running) {
    ToActor<UPDATED_PLAYER_DATA>(player.actor, UpdatedPlayers());
    // The match waits while nobody is there to see it; a return resumes it with a fresh turn.
    if (paused_) {
      paused_ = false;
      After(settings_.pauseMs, &MatchRoom::BeginTurn);
    }
  } else if (stage_ == Stage::Waiting) {
    TryStart();
  }
}

void MatchRoom::OnLeft(RoomContext& room, const PlayerInfo& player, LeaveReason reason) {
  room_ = &room;
  Seat* seat = SeatOfUser(player.userId);
  if (!seat || seat->gone) return;
  seat->present = false;
  if (stage_ == Stage::Waiting || stage_ == Stage::Starting) {
    const std::string userId = seat->userId;
    seats_.erase(std::remove_if(seats_.begin(), seats_.end(), [&](const Seat& s) { return !s.computer && s.userId == userId; }),
                 seats_.end());
    const bool anyPaid = std::any_of(seats_.begin(), seats_.end(), [](const Seat& s) { return s.paid && !s.computer; });
    if (stakesTaken_ && !anyPaid) EndWithoutResult();
    return;
  }
  if (stage_ != Stage::Running) return;
  // Everybody gone by their time-to-live, nobody left to win: the stakes go back.
  if (reason == LeaveReason::TimeToLive && !AnyHumanPresent()) {
    EndWithoutResult();
    return;
  }
  RemoveFromMatch(*seat, /*removeParticipant=*/false);
}

void MatchRoom::OnRemoved(RoomContext& room) {
  room_ = &room;
  removing_ = true;
  if (stage_ == Stage::Running || stage_ == Stage::Starting || (stage_ == Stage::Waiting && stakesTaken_)) EndWithoutResult();
}

bool MatchRoom::AnyHumanPresent() const {
  return std::any_of(seats_.begin(), seats_.end(), [](const Seat& s) { return !s.computer && !s.gone && s.present; });
}

// ---------------------------------------------------------------- turns

void MatchRoom::After(int64_t ms, void (MatchRoom::*step)()) {
  serverActing_ = true;
  const uint64_t serial = ++serial_;
  room_->StartTimer(std::chrono::milliseconds(ms), [this, serial, step] {
    if (serial != serial_ || stage_ != Stage::Running) return;
    serverActing_ = false;
    (this->*step)();
  });
}

void MatchRoom::BeginTurn() {
  serverActing_ = false;
  extraGiven_ = false;
  Seat* seat = SeatOnTurn();
  if (!seat) return;
  if (!AnyHumanPresent()) {
    paused_ = true;  // resumed by the next rejoin
    return;
  }
  ++serial_;
  turnMs_ = settings_.turnTimeMs;
  turnStarted_ = std::chrono::steady_clock::now();
  ToAll<SET_TURN>(Turn(turnMs_, turnMs_));
  if (seat->computer) {
    After(settings_.pauseMs, &MatchRoom::PlayForSeat);
    return;
  }
  // An away seat's turn runs its full time too, so that a client back within it plays itself.
  StartTurnTimer(settings_.turnTimeMs);
}

void MatchRoom::StartTurnTimer(int64_t ms) {
  if (timer_ != 0) room_->CancelTimer(timer_);
  turnMs_ = ms;
  turnStarted_ = std::chrono::steady_clock::now();
  const uint64_t serial = serial_;
  timer_ = room_->StartTimer(std::chrono::milliseconds(ms), [this, serial] {
    timer_ = 0;
    if (serial == serial_ && stage_ == Stage::Running && !serverActing_) OnTimeUp();
  });
}

void MatchRoom::OnTimeUp() {
  Seat* seat = SeatOnTurn();
  if (!seat) return;
  // Nobody there to see the match: it waits, and nobody's absence counts against them.
  if (!AnyHumanPresent()) {
    paused_ = true;
    return;
  }
  if (!seat->present) {
    ++seat->bgCount;
    ToAll<DESTROY_PIN>(BackgroundUserId{seat->userId, seat->bgCount, seat->seat, std::to_string(stake_)});
    if (seat->bgCount >= settings_.awayTurnLimit) {
      RemoveFromMatch(*seat, /*removeParticipant=*/true);
      return;
    }
    PlayForSeat();
    return;
  }
  if (!extraGiven_ && settings_.extraTimeMs > 0 && seat->present) {
    extraGiven_ = true;
    turnMs_ = settings_.extraTimeMs;
    ToAll<EXTRA_TIMER>(Turn(settings_.extraTimeMs, settings_.extraTimeMs));
    StartTurnTimer(settings_.extraTimeMs);
    return;
  }
  ++seat->skips;
  ToAll<RESPONSE_TURN_SKIP>(TurnSkips());
  if (seat->skips >= settings_.missedTurnLimit) {
    RemoveFromMatch(*seat, /*removeParticipant=*/true);
    return;
  }
  PlayForSeat();
}


void MatchRoom::PlayForSeat() {
  Seat* seat = SeatOnTurn();
  if (!seat) return;
  if (!AnyHumanPresent()) {
    paused_ = true;  // resumed by the next rejoin
    return;
  }
  if (state_->Phase() == rules::MatchPhase::AwaitingRoll) {
    Roll(/*byServer=*/true);
  } else {
    Move(rules::ChooseMove(*state_, state_->Dice()));
  }
}

void MatchRoom::Roll(bool byServer) {
  Seat* seat = SeatOnTurn();
  const rules::RollOutcome out = state_->Roll(dice_.Roll());
  if (!out.ok()) {
    spdlog::error("match {}: a roll was refused: {}", room_->Name(), rules::ToString(out.error));
    return;
  }
  ++serial_;
  const bool serverMoves = !out.turnPasses && (out.autoMove || byServer);
  turnMs_ = settings_.turnTimeMs;
  ToAll<RESPONSE_DICE_NUMBER>(
      DiceNumberModel{seat->userId, seat->seat, out.dice, Seconds(turnMs_), Seconds(turnMs_), serverMoves, true});
  if (out.turnPasses) {
    After(settings_.pauseMs, &MatchRoom::BeginTurn);
  } else if (serverMoves) {
    After(settings_.pauseMs, &MatchRoom::PlayForSeat);
  } else {
    StartTurnTimer(settings_.turnTimeMs);
  }
}

void MatchRoom::Move(int pin) {
  Seat* seat = SeatOnTurn();
  const rules::MoveOutcome out = state_->Move(pin);
  if (!out.ok()) {
    spdlog::error("match {}: a move was refused: {}", room_->Name(), rules::ToString(out.error));
    return;
  }
  ++serial_;
  const std::string hop = std::to_string(settings_.hopTimeMs);
  ToAll<RESPONSE_PIN_SELECTED>(PinToMove{seat->userId, out.dice, out.pin, out.from, out.to, hop, seat->seat});
  std::vector<BotPinList> computerCaptures;
  for (const rules::PinSentHome& bitten : out.captured) {
    const auto owner = std::find_if(seats_.begin(), seats_.end(), [&](const Seat& s) { return s.seat == bitten.seat; });
    const std::string ownerId = owner == seats_.end() ? "" : owner->userId;
    ToAll<RESPONSE_PIN_BITE>(Online_PinBite{bitten.pin, ownerId, hop, seat->userId});
    computerCaptures.push_back(BotPinList{bitten.pin, bitten.from, ownerId});
  }
  if (seat->computer && !computerCaptures.empty()) ToAll<BOT_OPPONENT_CONTAINER_PIN_COUNT>(computerCaptures);
  if (out.reachedWin)
    ToAll<PIN_WIN_HOME>(PinMoveDoneModel{PinIndexes(seat->seat), seat->userId, out.dice, true, out.extraRoll});
  if (!out.sentHome.empty()) ToAll<UPDATED_PLAYER_DATA>(UpdatedPlayers());
  if (out.matchOver) {
    Finish();
    return;
  }
  const int steps = out.to >= out.from ? out.to - out.from : out.to + 52 - out.from;
  After(settings_.pauseMs + settings_.hopTimeMs * std::max(steps, 1), &MatchRoom::BeginTurn);
}

// ---------------------------------------------------------------- leaving and the end

void MatchRoom::RemoveFromMatch(Seat& seat, bool removeParticipant) {
  if (seat.gone || !state_) return;
  seat.gone = true;
  const rules::RemoveOutcome out = state_->RemoveSeat(seat.seat);
  ToAll<LEAVE_PLAYER>(BackgroundUserId{seat.userId, seat.bgCount, seat.seat, std::to_string(stake_)});
  if (removeParticipant && !seat.computer) room_->RemovePlayer(seat.actor);
  // The removal may have emptied the room, and its removal ended the match.
  if (!out.ok() || stage_ != Stage::Running) return;
  // With only computer seats left there is nobody to pay: the match ends without a result.
  if (!std::any_of(seats_.begin(), seats_.end(), [](const Seat& s) { return !s.computer && !s.gone; })) {
    EndWithoutResult();
    return;
  }
  if (out.matchOver) {
    Finish();
  } else if (out.wasOnTurn) {
    After(settings_.pauseMs, &MatchRoom::BeginTurn);
  }
}

void MatchRoom::Finish() {
  stage_ = Stage::Settling;
  ++serial_;
  serverActing_ = true;
  std::vector<std::string> ranks;
  for (int s : state_->Ranks())
    for (const Seat& seat : seats_)
      if (seat.seat == s && !seat.computer) ranks.push_back(seat.userId);
  if (!bank_ || stake_ == 0) {
    MatchBank::Payout none;
    none.ok = true;
    OnPayout(none);
    return;
  }
  RoomContext::Poster post = room_->MakePoster();
  bank_->Finish(matchId_, ranks, [this, post](MatchBank::Payout payout) {
    post([this, payout = std::move(payout)] {
      if (stage_ == Stage::Settling) OnPayout(payout);
    });
  });
}

void MatchRoom::OnPayout(const MatchBank::Payout& payout) {
  stage_ = Stage::Over;
  if (!payout.ok)
    spdlog::error("match {} of room {}: the prizes could not be paid: {}", matchId_, room_->Name(), payout.error);
  std::vector<WinnerModel> results;
  for (int s : state_->Ranks()) {
    const auto seat = std::find_if(seats_.begin(), seats_.end(), [s](const Seat& x) { return x.seat == s; });
    if (seat == seats_.end()) continue;
    int64_t amount = 0;
    for (const auto& [user, won] : payout.amounts)
      if (user == seat->userId && !seat->computer) amount = won;
    results.push_back(WinnerModel{seat->userId, seat->name, state_->Rank(s), std::to_string(amount), seat->gone,
                                  state_->Rank(s) == 1, s});
  }
  ToAll<NEW_GAME_WIN>(results);
  ReleaseAwaySeats();
}

void MatchRoom::ReleaseAwaySeats() {
  if (removing_) return;
  // From the room's own turn, not from inside the hook that ended the match.
  room_->StartTimer(std::chrono::milliseconds(0), [this] {
    std::vector<int> away;
    for (const Seat& seat : seats_)
      if (!seat.computer && !seat.present) away.push_back(seat.actor);
    for (int actor : away) room_->RemovePlayer(actor);
  });
}

void MatchRoom::EndWithoutResult() {
  const bool wasRunning = stage_ == Stage::Running || stage_ == Stage::Starting;
  if (stage_ == Stage::Starting && starting_) {
    // The bank may be taking the stakes right now: whichever of the two comes second refunds.
    std::lock_guard lock(starting_->mutex);
    starting_->abandoned = true;
    if (starting_->answered && starting_->paid) stakesTaken_ = true;
  }
  stage_ = Stage::Over;
  ++serial_;
  serverActing_ = true;
  if (wasRunning) ToAll<IS_GAME_CLOSED>(GameClose{true});
  ReleaseAwaySeats();
  if (bank_ && stakesTaken_) {
    bank_->Refund(matchId_, [id = matchId_](bool ok) {
      if (!ok) spdlog::error("match {}: the stakes could not be refunded yet", id);
    });
  }
}

// ---------------------------------------------------------------- messages

void MatchRoom::Warn(int actor, const std::string& userId, const std::string& message) {
  ToActor<WARNING_MESSAGE>(actor, WarningMessage{userId, message});
}

ModelSocialProfile::TurnModel MatchRoom::Turn(int64_t remainingMs, int64_t totalMs) const {
  const int s = state_ ? state_->SeatOnTurn() : -1;
  ModelSocialProfile::TurnModel turn;
  for (const Seat& seat : seats_)
    if (seat.seat == s) {
      turn.UserId = seat.userId;
      turn.BgCount = seat.bgCount;
    }
  turn.Color = std::to_string(s);
  turn.Pos = s;
  turn.Remainingtime = Seconds(remainingMs);
  turn.TotalActiontime = Seconds(totalMs);
  turn.IsOpponentPinBite = s >= 0 && state_->HomeColumnOpen(s);
  return turn;
}

std::vector<PinIndex> MatchRoom::PinIndexes(int rulesSeat) const {
  std::vector<PinIndex> pins;
  for (int p = 0; p < rules::kPinsPerSeat; ++p) pins.push_back(PinIndex{p, state_->PinIndex(rulesSeat, p)});
  return pins;
}

std::vector<UpdatedPlayerPosition> MatchRoom::UpdatedPlayers() const {
  std::vector<UpdatedPlayerPosition> list;
  for (const Seat& s : seats_)
    list.push_back(UpdatedPlayerPosition{s.userId, PinIndexes(s.seat), s.bgCount, !s.computer && !s.present});
  return list;
}

std::vector<TurnSkipModel> MatchRoom::TurnSkips() const {
  std::vector<TurnSkipModel> list;
  for (const Seat& s : seats_) list.push_back(TurnSkipModel{s.seat, s.userId, s.skips});
  return list;
}

int MatchRoom::Seconds(int64_t ms) { return static_cast<int>((ms + 999) / 1000); }

}  // namespace server
