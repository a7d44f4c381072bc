#include "server/match/MatchRoom.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace server {
namespace {

// Room event codes of the match (docs/protocol.md, "Match logic").
enum Code : uint8_t {
  kGameInit = 1,
  kPlayerData = 2,
  kPosition = 3,
  kTurn = 4,
  kRoll = 5,
  kPinSelected = 6,
  kTurnSkip = 7,
  kPinBite = 8,
  kPlayerWin = 10,
  kWarning = 11,
  kStartGame = 13,
  kPinWinHome = 14,
  kLeaveRoom = 15,
  kDestroyPin = 21,
  kLeavePlayer = 22,
  kExtraTimer = 23,
  kChatText = 25,
  kChatQuick = 26,
  kChatEmoji = 27,
  kComputerCaptures = 28,
  kNoPlayerFound = 29,
  kGameWin = 50,
  kDiceNumber = 105,
  kPinMoved = 106,
  kUpdatedPlayers = 180,
  kGameRunning = 181,
  kGameClosed = 182,
};

bool IsServerCode(uint8_t code) {
  switch (code) {
    case kPlayerData: case kPosition: case kTurn: case kTurnSkip: case kPinBite: case kWarning:
    case kStartGame: case kPinWinHome: case kDestroyPin: case kLeavePlayer: case kExtraTimer:
    case kComputerCaptures: case kNoPlayerFound: case kGameWin: case kDiceNumber: case kPinMoved:
    case kUpdatedPlayers: case kGameRunning: case kGameClosed:
    // Codes of the table that no side sends today (start of a private game, winner declared,
    // flash message, background and foreground notices) are kept from clients as well.
    case 9: case 12: case 16: case 17: case 18: case 20:
      return true;
    default:
      return false;
  }
}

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

// An integer entry of a request table, written as text ("3") or as a number.
std::optional<int> ReadInt(const Json& table, const char* key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  if (it->is_number_integer()) {
    const int64_t n = it->get<int64_t>();
    if (n < -1000 || n > 1000) return std::nullopt;
    return static_cast<int>(n);
  }
  if (!it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < -1000 || value > 1000) return std::nullopt;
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
    ToAll(kNoPlayerFound, Json::object());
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
    ToAll(kGameClosed, {{"IsGameClose", true}});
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
  Json players = Json::array();
  Json positions = Json::array();
  for (const Seat& s : seats_) {
    players.push_back({{"UserId", s.userId},
                       {"UserName", s.name},
                       {"CountryFlag", s.flag},
                       {"ProfilePic", s.photo},
                       {"ColorIndex", std::to_string(s.seat)},
                       {"BetAmount", stake_},
                       {"position", s.seat},
                       {"countryName", s.country}});
    positions.push_back({{"Pos", s.seat}});
  }
  for (int actor : actors) {
    ToActor(actor, kPlayerData, players);
    ToActor(actor, kPosition, positions);
    ToActor(actor, kStartGame, {{"Message", "The match begins"}});
    ToActor(actor, kGameRunning, {{"isGameRunning", true}});
  }
}

// ---------------------------------------------------------------- requests

EventDecision MatchRoom::OnEvent(RoomContext& room, int sender, uint8_t code, const Json& content) {
  room_ = &room;
  if (code == kChatText || code == kChatQuick || code == kChatEmoji) return OnChat(sender, code, content);
  if (code != kGameInit && code != kRoll && code != kPinSelected && code != kLeaveRoom && code != kPlayerWin) {
    // The match's other codes are the server's to send: a client's copy would read as the
    // server's. Codes outside the match's table mean nothing to it and pass as sent.
    return IsServerCode(code) ? EventDecision::Drop : EventDecision::Deliver;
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
  if (auto named = request->find("UserId"); named != request->end() && !(named->is_string() && *named == seat->userId)) {
    Warn(sender, seat->userId, "a request names another player");
    return EventDecision::Drop;
  }
  seat->actor = sender;
  switch (code) {
    case kGameInit: OnGameInit(*seat, sender); break;
    case kRoll: OnRollRequest(*seat, sender); break;
    case kPinSelected: OnMoveRequest(*seat, sender, *request); break;
    case kLeaveRoom: OnLeaveRequest(*seat); break;
    default: break;  // PLAYER_WIN: the server finds the winners itself
  }
  return EventDecision::Drop;
}

void MatchRoom::OnGameInit(Seat& seat, int actor) {
  if (stage_ == Stage::Waiting || stage_ == Stage::Starting) {
    seat.inited = true;
    ToActor(actor, kGameRunning, {{"isGameRunning", false}});
    TryStart();
    return;
  }
  if (stage_ != Stage::Running) return;
  // A client back in its scene (after a rejoin) gets the match as the server has it.
  SendSeatsTo({actor});
  ToActor(actor, kUpdatedPlayers, UpdatedPlayers());
  const int64_t used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - turnStarted_).count();
  ToActor(actor, kTurn, TurnModel(std::max<int64_t>(0, turnMs_ - used), turnMs_));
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

void MatchRoom::OnMoveRequest(Seat& seat, int actor, const Json& request) {
  if (stage_ != Stage::Running || serverActing_ || SeatOnTurn() != &seat ||
      state_->Phase() != rules::MatchPhase::AwaitingMove) {
    Warn(actor, seat.userId, "not your move now");
    return;
  }
  const std::optional<int> pin = ReadInt(request, "PinName");
  const std::optional<int> from = ReadInt(request, "PosFrom");
  const std::optional<int> to = ReadInt(request, "PosTo");
  const std::optional<int> dice = ReadInt(request, "Dice_Number");
  if (!pin || !from || !to || !dice) {
    Warn(actor, seat.userId, "a move needs PinName, PosFrom, PosTo and Dice_Number");
    return;
  }
  const std::vector<int> movable = state_->MovablePins();
  // The request must describe the very move the server would make: a stale or invented one
  // (another dice, another start cell, a pin this roll does not offer) changes nothing.
  if (*dice != state_->Dice() || std::find(movable.begin(), movable.end(), *pin) == movable.end() ||
      *from != state_->PinIndex(seat.seat, *pin) || *to != state_->DestinationOf(seat.seat, *pin, *dice)) {
    Warn(actor, seat.userId, "that move is not allowed");
    return;
  }
  seat.present = true;
  Move(*pin);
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
  auto named = message->find("UserId");
  if (named == message->end() || !named->is_string() || *named != who->userId) {
    Warn(actor, who->userId, "a chat message names another player");
    return EventDecision::Drop;
  }
  const char* field = code == kChatEmoji ? "EmojIndex" : "Message";
  const size_t limit = code == kChatEmoji ? kMaxEmojiName : static_cast<size_t>(settings_.chatMaxChars);
  auto text = message->find(field);
  if (text == message->end() || !text->is_string() || text->get_ref<const std::string&>().size() > limit) {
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
    ToActor(player.actor, kUpdatedPlayers, UpdatedPlayers());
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
  ToAll(kTurn, TurnModel(turnMs_, turnMs_));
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
    ToAll(kDestroyPin, {{"UserId", seat->userId}, {"BgCount", seat->bgCount}, {"Pos", seat->seat}, {"BetAmount", std::to_string(stake_)}});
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
    ToAll(kExtraTimer, TurnModel(settings_.extraTimeMs, settings_.extraTimeMs));
    StartTurnTimer(settings_.extraTimeMs);
    return;
  }
  ++seat->skips;
  ToAll(kTurnSkip, TurnSkips());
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
  ToAll(kDiceNumber, {{"UserId", seat->userId},
                      {"Position", seat->seat},
                      {"Dice_Number", out.dice},
                      {"Remainingtime", Seconds(turnMs_)},
                      {"TotalActiontime", Seconds(turnMs_)},
                      {"IsAutoMove", serverMoves},
                      {"IsDiceRotate", true}});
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
  ToAll(kPinMoved, {{"UserId", seat->userId},
                    {"Dice_Number", out.dice},
                    {"PinIndex", out.pin},
                    {"PosFrom", out.from},
                    {"PosTo", out.to},
                    {"ActionTime", hop},
                    {"Pos", seat->seat}});
  Json computerCaptures = Json::array();
  for (const rules::PinSentHome& bitten : out.captured) {
    const auto owner = std::find_if(seats_.begin(), seats_.end(), [&](const Seat& s) { return s.seat == bitten.seat; });
    const std::string ownerId = owner == seats_.end() ? "" : owner->userId;
    ToAll(kPinBite, {{"BitePinIndex", bitten.pin}, {"UserId", ownerId}, {"ActionTime", hop}, {"BiteBy_UserId", seat->userId}});
    computerCaptures.push_back({{"PinName", bitten.pin}, {"_PinIndex", bitten.from}, {"UserId", ownerId}});
  }
  if (seat->computer && !computerCaptures.empty()) ToAll(kComputerCaptures, computerCaptures);
  if (out.reachedWin) {
    ToAll(kPinWinHome, {{"PinIndexes", PinIndexes(seat->seat)},
                        {"UserId", seat->userId},
                        {"Dice_Number", out.dice},
                        {"IsMove", true},
                        {"IsRepeatMyTurn", out.extraRoll}});
  }
  if (!out.sentHome.empty()) ToAll(kUpdatedPlayers, UpdatedPlayers());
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
  ToAll(kLeavePlayer, {{"UserId", seat.userId}, {"BgCount", seat.bgCount}, {"Pos", seat.seat}, {"BetAmount", std::to_string(stake_)}});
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
  Json results = Json::array();
  for (int s : state_->Ranks()) {
    const auto seat = std::find_if(seats_.begin(), seats_.end(), [s](const Seat& x) { return x.seat == s; });
    if (seat == seats_.end()) continue;
    int64_t amount = 0;
    for (const auto& [user, won] : payout.amounts)
      if (user == seat->userId && !seat->computer) amount = won;
    results.push_back({{"UserId", seat->userId},
                       {"UserName", seat->name},
                       {"Rank", state_->Rank(s)},
                       {"Amount", std::to_string(amount)},
                       {"IsLeftRoom", seat->gone},
                       {"IsWinner", state_->Rank(s) == 1},
                       {"Pos", s}});
  }
  ToAll(kGameWin, results);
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
  if (wasRunning) ToAll(kGameClosed, {{"IsGameClose", true}});
  ReleaseAwaySeats();
  if (bank_ && stakesTaken_) {
    bank_->Refund(matchId_, [id = matchId_](bool ok) {
      if (!ok) spdlog::error("match {}: the stakes could not be refunded yet", id);
    });
  }
}

// ---------------------------------------------------------------- messages

// Player-given texts are not checked for valid UTF-8 when they come in; a bad byte is replaced
// rather than failing the message.
std::string MatchRoom::Wire(const Json& model) { return model.dump(-1, ' ', false, Json::error_handler_t::replace); }

void MatchRoom::ToAll(uint8_t code, const Json& model) { room_->SendEventToAll(code, Json(Wire(model))); }

void MatchRoom::ToActor(int actor, uint8_t code, const Json& model) {
  if (actor > 0) room_->SendEvent(code, Json(Wire(model)), {actor});
}

void MatchRoom::Warn(int actor, const std::string& userId, const std::string& message) {
  ToActor(actor, kWarning, {{"UserId", userId}, {"Message", message}});
}

Json MatchRoom::TurnModel(int64_t remainingMs, int64_t totalMs) const {
  const int s = state_ ? state_->SeatOnTurn() : -1;
  std::string userId;
  int bgCount = 0;
  for (const Seat& seat : seats_)
    if (seat.seat == s) {
      userId = seat.userId;
      bgCount = seat.bgCount;
    }
  return {{"UserId", userId},
          {"Color", std::to_string(s)},
          {"Pos", s},
          {"Remainingtime", Seconds(remainingMs)},
          {"TotalActiontime", Seconds(totalMs)},
          {"BgCount", bgCount},
          {"IsOpponentPinBite", s >= 0 && state_->HomeColumnOpen(s)}};
}

Json MatchRoom::PinIndexes(int rulesSeat) const {
  Json pins = Json::array();
  for (int p = 0; p < rules::kPinsPerSeat; ++p) pins.push_back({{"PinName", p}, {"_PinIndex", state_->PinIndex(rulesSeat, p)}});
  return pins;
}

Json MatchRoom::UpdatedPlayers() const {
  Json list = Json::array();
  for (const Seat& s : seats_)
    list.push_back({{"UserId", s.userId}, {"PinIndexes", PinIndexes(s.seat)}, {"BgCount", s.bgCount}, {"IsBackGround", !s.computer && !s.present}});
  return list;
}

Json MatchRoom::TurnSkips() const {
  Json list = Json::array();
  for (const Seat& s : seats_) list.push_back({{"Pos", s.seat}, {"UserId", s.userId}, {"TurnSkip", s.skips}});
  return list;
}

int MatchRoom::Seconds(int64_t ms) { return static_cast<int>((ms + 999) / 1000); }

}  // namespace server
