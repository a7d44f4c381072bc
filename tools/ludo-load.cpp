// ludo-load: a load generator for the room service. It opens N WebSocket connections on
// loopback (each a guest of its own), puts them in rooms of four, has every participant raise
// room events at a steady rate for a bounded time and prints the delivered events per second,
// the delivery latency (p50, p99, max) and the server's memory per connection. With --spawn it
// starts ludo-server itself (optionally pinned to some cores) so that the server's memory and
// CPU can be read. With --matches the connections are players instead, playing whole matches
// of the server's match logic at tables of two or four (bench/ludo-load.md).
//
//   ludo-load --spawn build/ludo-server --server-cpus 0,1 --connections 10000 --rate 12500 --duration 20
//   ludo-load --matches --spawn build/ludo-server --server-cpus auto --connections 1000 --pause-ms 20 --hop-ms 2
//
// Everything stays on this machine: only loopback addresses are accepted.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/MatchEvents.h"
#include "protocol/MatchModels.h"
#include "protocol/RoomProtocol.h"
#include "protocol/WireModel.h"
#include "rules/MatchState.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

namespace {

// The start of a message of the operation as the server writes it ("op" first, no spaces), so a
// reply is recognised without parsing it.
std::string OpStart(std::string_view op) { return "{\"op\":\"" + std::string(op) + "\""; }
const std::string kEventStart = OpStart(protocol::ops::kEvent);
const std::string kConnectStart = OpStart(protocol::ops::kConnect);
const std::string kJoinStart = OpStart(protocol::ops::kJoinOrCreateRoom);
const std::string kErrorStart = OpStart(protocol::ops::kError);

double Mib(long long bytes) { return static_cast<double>(bytes) / 1048576.0; }
double Ms(double microseconds) { return microseconds / 1000.0; }

// One write at a time on a WebSocket: texts sent while one is on its way wait behind it, in
// order. `keepAlive` is the owner of the stream and of this box; it lives until the writes end.
class OutBox {
 public:
  void Send(websocket::stream<beast::tcp_stream>& ws, std::shared_ptr<void> keepAlive, std::string text) {
    queue_.push_back(std::move(text));
    if (!writing_) Write(ws, std::move(keepAlive));
  }
  size_t Waiting() const { return queue_.size(); }

 private:
  void Write(websocket::stream<beast::tcp_stream>& ws, std::shared_ptr<void> keepAlive) {
    writing_ = true;
    ws.text(true);
    ws.async_write(asio::buffer(queue_.front()), [this, &ws, keepAlive](beast::error_code ec, size_t) {
      writing_ = false;
      queue_.pop_front();
      if (ec) return;
      if (!queue_.empty()) Write(ws, keepAlive);
    });
  }

  std::deque<std::string> queue_;
  bool writing_ = false;
};

// A CPU number of a --server-cpus list, when it is one the affinity mask can hold.
std::optional<size_t> CpuNumber(const std::string& text) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || n < 0 || n >= CPU_SETSIZE) return std::nullopt;
  return static_cast<size_t>(n);
}

struct Options {
  std::string host = "127.0.0.1";
  std::string port = "7700";
  std::string spawn;       // path of ludo-server to start, or empty to use a running one
  std::string serverCpus;  // e.g. "0,1": the spawned server runs on these cores only
  int serverThreads = 2;
  int connections = 1000;
  double rate = 1000;  // events raised per second, all connections together
  double duration = 10;
  int threads = 4;
  int roomSize = 4;
  std::string appId = "ludo-quorvel";
  std::string appVersion = "v2.1";
  // --matches: players in rooms of `seats` play the server's match logic.
  bool matches = false;
  int seats = 2;
  int64_t stake = 0;   // 0: a lobby without money, so guests can play
  int pauseMs = 100;   // the spawned server's match pause and hop time, short so matches run fast
  int hopMs = 10;
  int thinkMs = 0;     // a player waits up to this long (at random) before each roll and move
};

// Latency in buckets: 1 µs up to 1 ms, 10 µs up to 100 ms, 1 ms up to 10 s.
class Histogram {
 public:
  void Add(int64_t micros) {
    buckets_[Index(micros)].fetch_add(1, std::memory_order_relaxed);
    int64_t seen = max_.load(std::memory_order_relaxed);
    while (micros > seen && !max_.compare_exchange_weak(seen, micros, std::memory_order_relaxed)) {
    }
    count_.fetch_add(1, std::memory_order_relaxed);
  }
  uint64_t Count() const { return count_.load(); }
  int64_t Max() const { return max_.load(); }
  double Percentile(double p) const {
    uint64_t total = Count();
    if (total == 0) return 0;
    uint64_t wanted = static_cast<uint64_t>(p * static_cast<double>(total));
    uint64_t running = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
      running += buckets_[i].load();
      if (running > wanted) return static_cast<double>(Upper(i));
    }
    return static_cast<double>(Max());
  }

 private:
  static constexpr size_t kBuckets = 1000 + 9900 + 9900;
  static size_t Index(int64_t us) {
    if (us < 0) us = 0;
    if (us < 1000) return static_cast<size_t>(us);
    if (us < 100000) return 1000 + static_cast<size_t>((us - 1000) / 10);
    return std::min(kBuckets - 1, 10900 + static_cast<size_t>((us - 100000) / 1000));
  }
  static int64_t Upper(size_t i) {
    if (i < 1000) return static_cast<int64_t>(i) + 1;
    if (i < 10900) return 1000 + static_cast<int64_t>(i - 1000 + 1) * 10;
    return 100000 + static_cast<int64_t>(i - 10900 + 1) * 1000;
  }
  std::array<std::atomic<uint64_t>, kBuckets> buckets_{};
  std::atomic<int64_t> max_{0};
  std::atomic<uint64_t> count_{0};
};

struct Totals {
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
  std::atomic<int> closed{0};
  std::atomic<uint64_t> raised{0};
  std::atomic<uint64_t> skipped{0};  // not sent because the connection's queue was backed up
  std::atomic<uint64_t> delivered{0};
  std::atomic<bool> sending{false};
  std::atomic<bool> stopping{false};
  Histogram latency;
  std::string firstError;
  std::mutex errorMutex;
  Clock::time_point epoch = Clock::now();

  void Fail(const std::string& why) {
    failed.fetch_add(1);
    std::lock_guard lock(errorMutex);
    if (firstError.empty()) firstError = why;
  }
  int64_t NowMicros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch).count();
  }
};

// One participant: connect, join its room, then raise events on its timer and time the ones
// that come back from the room.
class Participant : public std::enable_shared_from_this<Participant> {
 public:
  Participant(asio::io_context& context, const Options& options, Totals& totals, int index, std::string room,
              asio::ip::tcp::resolver::results_type endpoints, std::function<void()> opened)
      : strand_(asio::make_strand(context)),
        ws_(strand_),
        timer_(strand_),
        options_(options),
        totals_(totals),
        index_(index),
        room_(std::move(room)),
        endpoints_(std::move(endpoints)),
        opened_(std::move(opened)) {}

  void Start() {
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).async_connect(endpoints_, [self = shared_from_this()](beast::error_code ec, auto) {
      if (ec) return self->Fail("connect: " + ec.message());
      beast::get_lowest_layer(self->ws_).expires_never();
      self->ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      self->ws_.async_handshake(self->options_.host + ":" + self->options_.port, "/ws", [self](beast::error_code hec) {
        if (hec) return self->Fail("handshake: " + hec.message());
        // No token: the server makes each connection a guest of its own.
        self->Send(kConnectStart + ",\"protocol\":" + std::to_string(protocol::kProtocolVersion) + ",\"appId\":\"" + self->options_.appId + "\",\"appVersion\":\"" +
                   self->options_.appVersion + "\"}");
        self->Read();
      });
    });
  }

  void StartSending(Clock::duration period, Clock::duration firstDelay) {
    asio::post(strand_, [self = shared_from_this(), period, firstDelay] {
      self->period_ = period;
      self->timer_.expires_after(firstDelay);
      self->timer_.async_wait([self](beast::error_code ec) { self->Tick(ec); });
    });
  }

  void Stop() {
    asio::post(strand_, [self = shared_from_this()] {
      self->timer_.cancel();
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

 private:
  void Fail(const std::string& why) {
    if (!joined_ && !failed_) {
      failed_ = true;
      totals_.Fail(why);
      Opened();
    }
  }

  void Opened() {
    if (opened_) {
      auto done = std::move(opened_);
      opened_ = nullptr;
      done();
    }
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        if (!self->totals_.stopping) self->totals_.closed.fetch_add(1);
        self->Fail("read: " + ec.message());
        return;
      }
      self->OnMessage(std::string_view(static_cast<const char*>(self->buffer_.cdata().data()), self->buffer_.size()));
      self->buffer_.consume(self->buffer_.size());
      self->Read();
    });
  }

  void OnMessage(std::string_view text) {
    if (text.rfind(kEventStart, 0) == 0) {
      // Only the timestamp is read: a full parse here would measure the load generator.
      auto at = text.find("\"t\":");
      if (at != std::string_view::npos) {
        int64_t sent = std::strtoll(text.data() + at + 4, nullptr, 10);
        totals_.latency.Add(totals_.NowMicros() - sent);
        totals_.delivered.fetch_add(1, std::memory_order_relaxed);
      }
      return;
    }
    bool ok = text.find("\"ok\":true") != std::string_view::npos;
    if (text.rfind(kConnectStart, 0) == 0) {
      if (!ok) return Fail("connect refused: " + std::string(text.substr(0, 200)));
      Send(kJoinStart + ",\"room\":\"" + room_ + "\",\"lobby\":\"load\",\"options\":{\"maxPlayers\":" +
           std::to_string(options_.roomSize) + "}}");
    } else if (text.rfind(kJoinStart, 0) == 0) {
      if (!ok) return Fail("join refused: " + std::string(text.substr(0, 200)));
      joined_ = true;
      totals_.ready.fetch_add(1);
      Opened();
    } else if (text.rfind(kErrorStart, 0) == 0 || text.find("\"ok\":false") != std::string_view::npos) {
      totals_.Fail("server said: " + std::string(text.substr(0, 200)));
    }
  }

  void Tick(beast::error_code ec) {
    if (ec || !totals_.sending) return;
    if (out_.Waiting() > 64) {
      totals_.skipped.fetch_add(1, std::memory_order_relaxed);
    } else {
      Send(OpStart(protocol::ops::kRaiseEvent) + ",\"code\":25,\"content\":{\"t\":" + std::to_string(totals_.NowMicros()) +
           ",\"s\":" + std::to_string(sequence_++) + "}}");
      totals_.raised.fetch_add(1, std::memory_order_relaxed);
    }
    timer_.expires_at(timer_.expiry() + period_);
    timer_.async_wait([self = shared_from_this()](beast::error_code e) { self->Tick(e); });
  }

  void Send(std::string text) { out_.Send(ws_, shared_from_this(), std::move(text)); }

  asio::strand<asio::io_context::executor_type> strand_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  const Options& options_;
  Totals& totals_;
  int index_;
  std::string room_;
  asio::ip::tcp::resolver::results_type endpoints_;
  std::function<void()> opened_;
  OutBox out_;
  bool joined_ = false;
  bool failed_ = false;
  Clock::duration period_{};
  uint64_t sequence_ = 0;
};

// ---------------------------------------------------------------- --matches: real matches

// What a player of the match logic reads: the payload of an event and which of its keys came.
template <class T>
struct Received {
  T model;
  protocol::wire::ReadReport report;
  // The value when the key came and was taken, `otherwise` when not.
  template <class V>
  V Or(const char* key, const V& value, const V& otherwise) const {
    return report.Took(key) ? value : otherwise;
  }
};

template <class T>
Received<T> ReadModel(const nlohmann::json& content) {
  Received<T> r;
  r.model = protocol::wire::Read<T>(content, protocol::wire::Reading::Lenient, &r.report);
  return r;
}

const std::string kLeaveStart = OpStart(protocol::ops::kLeaveRoom);
const std::string kLeftRoomStart = OpStart(protocol::ops::kLeftRoom);

struct MatchTotals {
  std::atomic<int> ready{0};      // connected and in their first room
  std::atomic<int> failed{0};     // could not connect or join
  std::atomic<int> closed{0};     // connections the server closed during the run
  std::atomic<int> inMatch{0};    // players whose match has started and not yet ended
  std::atomic<bool> playing{true};     // players go on to a new room after a match
  std::atomic<bool> measuring{false};  // figures are counted (after everyone is connected)
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> finished{0};   // matches to NEW_GAME_WIN, counted once per room
  std::atomic<uint64_t> finishedTurns{0};
  std::atomic<uint64_t> matchMillis{0};  // START_GAME to NEW_GAME_WIN over the finished matches
  std::atomic<uint64_t> unfinished{0};   // IS_GAME_CLOSED, NO_PLAYER_FOUND or removed
  std::atomic<uint64_t> requests{0};     // rolls and moves sent
  std::atomic<uint64_t> received{0};     // room events received
  std::atomic<uint64_t> warnings{0};     // WARNING_MESSAGE: a request the server did not accept
  std::atomic<uint64_t> timeouts{0};     // EXTRA_TIMER or RESPONSE_TURN_SKIP: a turn ran out
  std::atomic<uint64_t> mismatches{0};   // the server's answer is not what the rules say
  Histogram answer;    // a roll or move request to the server's answer to it
  Histogram lateness;  // the next turn's event after the pause the server announced
  std::string firstError;
  std::mutex errorMutex;

  void Note(std::atomic<uint64_t>& counter, const std::string& why) {
    counter.fetch_add(1);
    std::lock_guard lock(errorMutex);
    if (firstError.empty()) firstError = why;
  }
  void Fail(const std::string& why) {
    failed.fetch_add(1);
    std::lock_guard lock(errorMutex);
    if (firstError.empty()) firstError = why;
  }
};

// One player: connects as a guest, takes a seat at its table's room (rooms named by table and
// round, so the players of one table meet again without matchmaking), plays the match to its
// result as the game's client would, then leaves and takes the seat of the table's next room.
// It mirrors the match with the pure rules, fed the dice numbers the server announces, and
// moves the pin the computer player would choose; every answer is checked against the mirror.
class MatchPlayer : public std::enable_shared_from_this<MatchPlayer> {
 public:
  MatchPlayer(asio::io_context& context, const Options& options, MatchTotals& totals, std::string tablePrefix,
              asio::ip::tcp::resolver::results_type endpoints, std::function<void()> opened)
      : strand_(asio::make_strand(context)),
        ws_(strand_),
        think_(strand_),
        options_(options),
        totals_(totals),
        tablePrefix_(std::move(tablePrefix)),
        endpoints_(std::move(endpoints)),
        opened_(std::move(opened)),
        random_(static_cast<uint32_t>(std::hash<std::string>()(tablePrefix_))) {}

  void Start() {
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).async_connect(endpoints_, [self = shared_from_this()](beast::error_code ec, auto) {
      if (ec) return self->Fail("connect: " + ec.message());
      beast::get_lowest_layer(self->ws_).expires_never();
      self->ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      self->ws_.async_handshake(self->options_.host + ":" + self->options_.port, "/ws", [self](beast::error_code hec) {
        if (hec) return self->Fail("handshake: " + hec.message());
        self->Send(kConnectStart + ",\"protocol\":" + std::to_string(protocol::kProtocolVersion) + ",\"appId\":\"" +
                   self->options_.appId + "\",\"appVersion\":\"" + self->options_.appVersion + "\"}");
        self->Read();
      });
    });
  }

  void Stop() {
    asio::post(strand_, [self = shared_from_this()] {
      self->think_.cancel();
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

 private:
  using Json = nlohmann::json;

  void Fail(const std::string& why) {
    if (!opened_) return;
    totals_.Fail(why);
    Opened();
  }

  void Opened() {
    if (opened_) {
      auto done = std::move(opened_);
      opened_ = nullptr;
      done();
    }
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        if (!self->totals_.stopping) {
          self->totals_.closed.fetch_add(1);
          self->Fail("read: " + ec.message());
          self->LeaveMatch();
        }
        return;
      }
      // Once the run is over the players are closed one after another, so the matches still
      // going break up under the others (a seat leaves, a roll in flight meets a match that
      // ended): nothing the server answers then is counted.
      if (self->totals_.stopping) return;
      try {
        self->OnMessage(std::string_view(static_cast<const char*>(self->buffer_.cdata().data()), self->buffer_.size()));
      } catch (const std::exception& e) {
        // A message this player cannot read is the server's fault to report, not a crash here.
        self->totals_.Note(self->totals_.mismatches, std::string("unreadable message: ") + e.what());
      }
      self->buffer_.consume(self->buffer_.size());
      self->Read();
    });
  }

  void OnMessage(std::string_view text) {
    if (text.rfind(kEventStart, 0) == 0) return OnEvent(Json::parse(text));
    const bool ok = text.find("\"ok\":true") != std::string_view::npos;
    if (text.rfind(kConnectStart, 0) == 0) {
      if (!ok) return Fail("connect refused: " + std::string(text.substr(0, 200)));
      userId_ = Json::parse(text).value("userId", "");
      JoinTable();
    } else if (text.rfind(kJoinStart, 0) == 0) {
      if (!ok) {
        if (opened_) Fail("join refused: " + std::string(text.substr(0, 200)));
        else totals_.Note(totals_.unfinished, "join refused: " + std::string(text.substr(0, 200)));
        return NextRound();
      }
      if (opened_) {
        totals_.ready.fetch_add(1);
        Opened();
      }
      SendEvent<protocol::match::SEND_GAME_INIT>(protocol::match::UserIdTable{userId_});
    } else if (text.rfind(kLeaveStart, 0) == 0) {
      JoinTable();
    } else if (text.rfind(kLeftRoomStart, 0) == 0) {
      // Moved out of the room by the match logic (a seat removed): on to the next room.
      totals_.Note(totals_.unfinished, "left the room: " + std::string(text.substr(0, 200)));
      LeaveMatch();
      ++round_;
      JoinTable();
    } else if (text.rfind(kErrorStart, 0) == 0 || text.find("\"ok\":false") != std::string_view::npos) {
      totals_.Note(totals_.warnings, "server said: " + std::string(text.substr(0, 200)));
    }
  }

  void JoinTable() {
    if (!totals_.playing) return;
    const std::string lobby = (options_.seats == 2 ? "one_on_one_Classic" : "four_player_Classic") + std::to_string(options_.stake);
    Send(kJoinStart + ",\"room\":\"" + tablePrefix_ + "-" + std::to_string(round_) + "\",\"lobby\":\"" + lobby +
         "\",\"options\":{\"plugins\":[\"" + std::string(protocol::kMatchPluginName) + "\"],\"maxPlayers\":" +
         std::to_string(options_.seats) + ",\"playerTtl\":0,\"emptyRoomTtl\":0}}");
  }

  // Out of the room for good, then into the table's next one (JoinTable on the reply).
  void NextRound() {
    LeaveMatch();
    ++round_;
    Send(kLeaveStart + ",\"becomeInactive\":false}");
  }

  void LeaveMatch() {
    if (started_) totals_.inMatch.fetch_sub(1);
    started_ = false;
    mirror_.reset();
    mySeat_ = -1;
    awaiting_ = 0;
    resultAt_.reset();
  }

  void OnEvent(const Json& message) {
    using namespace protocol::match;
    if (message.value("sender", -1) != 0) return;  // only the match logic's events
    totals_.received.fetch_add(1, std::memory_order_relaxed);
    const int code = message.value("code", -1);
    const auto content = message.find("content");
    const Json table = content != message.end() && content->is_string()
                           ? Json::parse(content->get<std::string>(), nullptr, /*allow_exceptions=*/false)
                           : Json();
    const auto now = Clock::now();
    switch (code) {
      case SET_PLAYER_DATA: return OnSeats(table);
      case START_GAME:
        if (!started_) totals_.inMatch.fetch_add(1);
        started_ = true;
        startedAt_ = now;
        turns_ = 0;
        return;
      case SET_TURN: return OnTurn(ReadModel<ModelSocialProfile::TurnModel>(table), now);
      case RESPONSE_DICE_NUMBER: return OnDice(ReadModel<ModelSocialProfile::DiceNumberModel>(table), now);
      case RESPONSE_PIN_SELECTED: return OnMoved(ReadModel<ModelJson::PinToMove>(table), now);
      case LEAVE_PLAYER:
        if (mirror_) {
          const auto left = ReadModel<ModelSocialProfile::BackgroundUserId>(table);
          mirror_->RemoveSeat(left.Or("Pos", left.model.Pos, -1));
        }
        return;
      case WARNING_MESSAGE:
        return totals_.Note(totals_.warnings, "warning: " + ReadModel<ModelSocialProfile::WarningMessage>(table).model.Message);
      case EXTRA_TIMER:
      case RESPONSE_TURN_SKIP:
        return totals_.Note(totals_.timeouts, "a turn ran out (" + std::string(EventName(static_cast<uint8_t>(code))) + ")");
      case NEW_GAME_WIN: return OnResult(now);
      case IS_GAME_CLOSED:
      case NO_PLAYER_FOUND:
        totals_.Note(totals_.unfinished, "no result (" + std::string(EventName(static_cast<uint8_t>(code))) + ")");
        return NextRound();
      default: return;  // captures, pins home, profiles: the mirror knows them from the moves
    }
  }

  void OnSeats(const Json& seats) {
    rules::MatchSetup setup;
    setup.seats = options_.seats;
    setup.homeColumnNeedsCapture = true;  // as the server plays online
    mirror_ = rules::MatchState::Start(setup);
    if (seats.is_array())
      for (const Json& entry : seats) {
        const auto seat = ReadModel<ModelSocialProfile::Playerdata>(entry);
        if (seat.report.Took("UserId") && seat.model.UserId == userId_) mySeat_ = seat.Or("position", seat.model.position, -1);
      }
    if (mySeat_ < 0) Mismatch("my seat is not among the players");
  }

  void OnTurn(const Received<ModelSocialProfile::TurnModel>& turn, Clock::time_point now) {
    Late(now);
    if (!mirror_) return;
    ++turns_;
    if (turn.Or("Pos", turn.model.Pos, -1) != mirror_->SeatOnTurn()) return Mismatch("SET_TURN names another seat than the rules");
    if (turn.model.UserId != userId_) return;
    Act([self = shared_from_this()] {
      self->Ask(protocol::match::RESPONSE_DICE_NUMBER);
      self->SendEvent<protocol::match::SEND_DICE_NUMBER>(protocol::match::UserIdTable{self->userId_});
    });
  }

  void OnDice(const Received<ModelSocialProfile::DiceNumberModel>& dice, Clock::time_point now) {
    Answered(protocol::match::RESPONSE_DICE_NUMBER, now);
    if (!mirror_) return;
    const rules::RollOutcome rolled = mirror_->Roll(dice.Or("Dice_Number", dice.model.Dice_Number, 0));
    if (!rolled.ok() || rolled.seat != dice.Or("Position", dice.model.Position, -1)) return Mismatch("a roll the rules refuse");
    if (dice.model.UserId != userId_) return;
    const bool serverMoves = dice.model.IsAutoMove;
    // The server's own step comes after its pause: a roll that passes, or a move it makes.
    if (rolled.turnPasses || serverMoves) return Expect(now, options_.pauseMs);
    if (rolled.autoMove) return Mismatch("a single movable pin without IsAutoMove");
    const int pin = rules::ChooseMove(*mirror_, rolled.dice);
    const int seat = mySeat_;
    Act([self = shared_from_this(), pin, seat, d = rolled.dice] {
      if (!self->mirror_) return;
      self->Ask(protocol::match::RESPONSE_PIN_SELECTED);
      protocol::match::PinSelectedTable move;
      move.UserId = self->userId_;
      move.PinName = pin;
      move.PosFrom = self->mirror_->PinIndex(seat, pin);
      move.PosTo = self->mirror_->DestinationOf(seat, pin, d);
      move.Dice_Number = d;
      self->SendEvent<protocol::match::PIN_SELECTED>(move);
    });
  }

  void OnMoved(const Received<ModelJson::PinToMove>& moved, Clock::time_point now) {
    Late(now);
    Answered(protocol::match::RESPONSE_PIN_SELECTED, now);
    if (!mirror_) return;
    const rules::MoveOutcome out = mirror_->Move(moved.Or("PinIndex", moved.model.PinIndex, -1));
    if (!out.ok() || out.from != moved.Or("PosFrom", moved.model.PosFrom, -9) ||
        out.to != moved.Or("PosTo", moved.model.PosTo, -9))
      return Mismatch("a move the rules do not make");
    if (moved.model.UserId != userId_ || out.matchOver) return;
    const int steps = out.to >= out.from ? out.to - out.from : out.to + 52 - out.from;
    Expect(now, options_.pauseMs + options_.hopMs * std::max(steps, 1));
  }

  void OnResult(Clock::time_point now) {
    if (mirror_ && !mirror_->IsOver()) Mismatch("NEW_GAME_WIN while the rules play on");
    // One count per room: the player on position 0 (every match has one) counts its match.
    if (started_ && mySeat_ == 0 && totals_.measuring) {
      totals_.finished.fetch_add(1);
      totals_.finishedTurns.fetch_add(turns_);
      totals_.matchMillis.fetch_add(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - startedAt_).count()));
    }
    NextRound();
  }

  // A player's request goes out at once, or after a random think time up to --think-ms.
  void Act(std::function<void()> action) {
    if (options_.thinkMs <= 0) return action();
    think_.expires_after(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, options_.thinkMs)(random_)));
    think_.async_wait([action = std::move(action)](beast::error_code ec) {
      if (!ec) action();
    });
  }

  void Ask(int answer) {
    awaiting_ = answer;
    askedAt_ = Clock::now();
    totals_.requests.fetch_add(1, std::memory_order_relaxed);
  }

  void Answered(int code, Clock::time_point now) {
    if (awaiting_ != code) return;
    awaiting_ = 0;
    if (totals_.measuring)
      totals_.answer.Add(std::chrono::duration_cast<std::chrono::microseconds>(now - askedAt_).count());
  }

  // After this player's roll or move the server announces its next step for `afterMs` later.
  void Expect(Clock::time_point now, int64_t afterMs) {
    resultAt_ = now;
    expectedMs_ = afterMs;
  }

  void Late(Clock::time_point now) {
    if (!resultAt_) return;
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(now - *resultAt_).count();
    resultAt_.reset();
    if (totals_.measuring) totals_.lateness.Add(std::max<int64_t>(0, waited - expectedMs_ * 1000));
  }

  // The mirror no longer agrees with the server: counted, and this player stops choosing (the
  // server plays its turns when they run out) until the next match.
  void Mismatch(const std::string& what) {
    totals_.Note(totals_.mismatches, what);
    mirror_.reset();
  }

  // As the game sends it: the payload's JSON text inside the event's content.
  template <protocol::match::Code C>
  void SendEvent(const protocol::match::Payload<C>& payload) {
    Send(OpStart(protocol::ops::kRaiseEvent) + ",\"code\":" + std::to_string(static_cast<int>(C)) +
         ",\"content\":" + Json(protocol::wire::Text(protocol::match::Encode<C>(payload))).dump() + "}");
  }

  void Send(std::string text) { out_.Send(ws_, shared_from_this(), std::move(text)); }

  asio::strand<asio::io_context::executor_type> strand_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer think_;
  beast::flat_buffer buffer_;
  const Options& options_;
  MatchTotals& totals_;
  std::string tablePrefix_;
  asio::ip::tcp::resolver::results_type endpoints_;
  std::function<void()> opened_;
  std::mt19937 random_;
  OutBox out_;
  std::string userId_;
  int round_ = 0;
  std::optional<rules::MatchState> mirror_;
  int mySeat_ = -1;
  bool started_ = false;
  Clock::time_point startedAt_{};
  uint64_t turns_ = 0;
  int awaiting_ = 0;  // the answer code of the request in flight, 0 for none
  Clock::time_point askedAt_{};
  std::optional<Clock::time_point> resultAt_;
  int64_t expectedMs_ = 0;
};

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Resident memory of a process in bytes, from /proc.
long long ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return -1;
}

// User plus system CPU seconds of a process, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3..13
  long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The `count` least busy cores over a short sample, as "a,b": on a shared machine the server
// should not start on cores that another program is using.
std::string IdlestCores(int count) {
  auto sample = [] {
    std::vector<std::pair<long long, long long>> cores;  // busy, total
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      if (line.rfind("cpu", 0) != 0 || !std::isdigit(static_cast<unsigned char>(line[3]))) continue;
      std::istringstream fields(line.substr(line.find(' ')));
      long long v[8] = {};
      for (auto& x : v) fields >> x;
      long long idle = v[3] + v[4];
      long long total = 0;
      for (auto x : v) total += x;
      cores.emplace_back(total - idle, total);
    }
    return cores;
  };
  auto before = sample();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto after = sample();
  std::vector<std::pair<double, int>> load;
  for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
    double total = static_cast<double>(after[i].second - before[i].second);
    load.emplace_back(total > 0 ? static_cast<double>(after[i].first - before[i].first) / total : 1.0, static_cast<int>(i));
  }
  std::sort(load.begin(), load.end());
  std::string list;
  for (int i = 0; i < count && i < static_cast<int>(load.size()); ++i)
    list += (i ? "," : "") + std::to_string(load[static_cast<size_t>(i)].second);
  return list;
}

// Times the server's threads were taken off their core for another task: on a shared machine
// this, not the server, is what makes the latency tail.
long long Preemptions(pid_t pid) {
  long long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) total += std::atoll(line.c_str() + 27);
  }
  return total;
}

// A private folder for the spawned server's files (its account store), removed with the object,
// so a run leaves nothing in the working folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ludo-load-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Starts ludo-server on an ephemeral loopback port and returns its pid and port.
pid_t SpawnServer(const Options& options, const std::string& dataDir, std::string& port) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    if (!options.serverCpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      std::stringstream list(options.serverCpus);
      std::string cpu;
      while (std::getline(list, cpu, ','))
        if (auto n = CpuNumber(cpu)) CPU_SET(*n, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    setenv("LUDO_SERVER_LISTEN_ADDRESS", "127.0.0.1", 1);
    setenv("LUDO_SERVER_PORT", "0", 1);
    setenv("LUDO_SERVER_THREADS", std::to_string(options.serverThreads).c_str(), 1);
    setenv("LUDO_SERVER_LOG_LEVEL", "warn", 1);
    setenv("LUDO_SERVER_MAX_CONNECTIONS", std::to_string(options.connections + 100).c_str(), 1);
    setenv("LUDO_SERVER_IDLE_TIMEOUT_MS", "120000", 1);
    // Every connection comes from this machine: the per-address limits would stop the load.
    setenv("LUDO_SERVER_UNLIMITED_ADDRESSES", "127.0.0.1,::1", 1);
    if (!dataDir.empty()) setenv("LUDO_SERVER_DATA_DIR", dataDir.c_str(), 1);
    if (options.matches) {
      // Short pauses so that matches run fast; a long turn time, so a turn runs out only when
      // the server falls that far behind (counted as time-outs).
      const std::string match = "{\"pause_ms\":" + std::to_string(options.pauseMs) + ",\"hop_time_ms\":" +
                                std::to_string(options.hopMs) + ",\"turn_time_ms\":15000,\"search_time_ms\":60000}";
      setenv("LUDO_SERVER_MATCH", match.c_str(), 1);
      // The per-connection message limit is set for players at a human pace; with pauses of a
      // few milliseconds a player sends far faster than any person could.
      setenv("LUDO_SERVER_MESSAGES_PER_SECOND", "5000", 1);
      setenv("LUDO_SERVER_MESSAGE_BURST", "10000", 1);
    }
    execl(options.spawn.c_str(), options.spawn.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  auto at = line.find("ws://127.0.0.1:");
  if (at == std::string::npos) return -1;
  port = line.substr(at + 15, line.find('/', at + 15) - (at + 15));
  return pid;
}

// Runs the load generator on the cores the server does not have, so the two do not compete.
void KeepOffCores(const std::string& serverCpus) {
  if (serverCpus.empty()) return;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  std::stringstream list(serverCpus);
  std::string cpu;
  while (std::getline(list, cpu, ','))
    if (auto n = CpuNumber(cpu)) CPU_CLR(*n, &set);
  if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
}

void Usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: ludo-load [--host 127.0.0.1] [--port 7700] [--spawn PATH/ludo-server [--server-cpus 0,1|auto]\n"
               "                 [--server-threads 2]] [--connections 1000] [--rate 1000] [--duration 10]\n"
               "                 [--threads 4] [--room-size 4] [--app-id ludo-quorvel] [--app-version v2.1]\n"
               "  --rate is events raised per second by all connections together; each is delivered to\n"
               "  every participant of its room, the sender included. Loopback only; at most 50000\n"
               "  connections and 300 seconds. --server-cpus auto takes the least busy cores, one per\n"
               "  server thread.\n"
               "\n"
               "       ludo-load --matches [--connections 1000] [--seats 2|4] [--pause-ms 100] [--hop-ms 10]\n"
               "                 [--think-ms 0] [--duration 10] [--spawn ...] [--server-cpus ...] [--threads 4]\n"
               "  Real matches: every connection is a guest player; tables of --seats players meet in\n"
               "  rooms of the match logic (lobby without a stake), play each match to its result with\n"
               "  the rules' computer choice, then start the next. A spawned server gets the pause and\n"
               "  hop times given here. --connections must be a multiple of --seats.\n");
}

// Stops a spawned server: SIGTERM, then SIGKILL when it has not ended within 5 s.
void StopServer(pid_t server) {
  kill(server, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500 && waitpid(server, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(server, &status, WNOHANG) == 0) {
    kill(server, SIGKILL);
    waitpid(server, &status, 0);
  }
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--host") o.host = value();
    else if (a == "--port") o.port = value();
    else if (a == "--spawn") o.spawn = value();
    else if (a == "--server-cpus") o.serverCpus = value();
    else if (a == "--server-threads") o.serverThreads = std::atoi(value().c_str());
    else if (a == "--connections") o.connections = std::atoi(value().c_str());
    else if (a == "--rate") o.rate = std::atof(value().c_str());
    else if (a == "--duration") o.duration = std::atof(value().c_str());
    else if (a == "--threads") o.threads = std::atoi(value().c_str());
    else if (a == "--room-size") o.roomSize = std::atoi(value().c_str());
    else if (a == "--app-id") o.appId = value();
    else if (a == "--app-version") o.appVersion = value();
    else if (a == "--matches") o.matches = true;
    else if (a == "--seats") o.seats = std::atoi(value().c_str());
    else if (a == "--pause-ms") o.pauseMs = std::atoi(value().c_str());
    else if (a == "--hop-ms") o.hopMs = std::atoi(value().c_str());
    else if (a == "--think-ms") o.thinkMs = std::atoi(value().c_str());
    else return false;
  }
  return true;
}

}  // namespace

static int RunMatches(Options& options, pid_t server);

static int Run(int argc, char** argv) {
  Options options;
  // Asked for, the usage is the answer rather than an error.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  if (!IsLoopback(options.host)) {
    std::fprintf(stderr, "ludo-load: only loopback addresses are load-tested (got %s)\n", options.host.c_str());
    return 2;
  }
  if (options.connections < 1 || options.connections > 50000 || options.duration <= 0 || options.duration > 300 ||
      options.rate <= 0 || options.threads < 1 || options.roomSize < 1 || options.roomSize > 255 ||
      (options.matches && (options.seats < 2 || options.seats > 4 || options.seats == 3 ||
                           options.connections % options.seats != 0 || options.pauseMs < 0 || options.pauseMs > 60000 ||
                           options.hopMs < 0 || options.hopMs > 10000 || options.thinkMs < 0 || options.thinkMs > 10000))) {
    Usage();
    return 2;
  }
  // Each connection is a descriptor here and one in the server.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < static_cast<rlim_t>(options.connections) + 64) {
    std::fprintf(stderr, "ludo-load: %d connections need more open files than the limit %llu\n", options.connections,
                 static_cast<unsigned long long>(files.rlim_cur));
    return 2;
  }

  pid_t server = -1;
  TempFolder dataDir;
  if (options.serverCpus == "auto") options.serverCpus = IdlestCores(options.serverThreads);
  if (!options.spawn.empty()) {
    server = SpawnServer(options, dataDir.Path(), options.port);
    if (server < 0) {
      std::fprintf(stderr, "ludo-load: could not start %s\n", options.spawn.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    KeepOffCores(options.serverCpus);
  }
  if (options.matches) return RunMatches(options, server);
  long long rssBefore = server > 0 ? ResidentBytes(server) : -1;

  asio::io_context context;
  auto work = asio::make_work_guard(context);
  std::vector<std::thread> threads;
  for (int i = 0; i < options.threads; ++i) threads.emplace_back([&] { context.run(); });
  asio::ip::tcp::resolver resolver(context);
  auto endpoints = resolver.resolve(options.host, options.port);

  Totals totals;
  std::vector<std::shared_ptr<Participant>> people;
  std::string run = std::to_string(getpid()) + "-" + std::to_string(std::time(nullptr));
  // Opening is paced: a few hundred handshakes at a time keep the listen queue from overflowing.
  std::atomic<int> inFlight{0};
  auto opened = [&] { inFlight.fetch_sub(1); };
  auto connectStart = Clock::now();
  auto openDeadline = connectStart + std::chrono::seconds(60);
  for (int i = 0; i < options.connections && Clock::now() < openDeadline; ++i) {
    while (inFlight.load() >= 256 && Clock::now() < openDeadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    inFlight.fetch_add(1);
    std::string room = "load-" + run + "-" + std::to_string(i / options.roomSize);
    people.push_back(std::make_shared<Participant>(context, options, totals, i, room, endpoints, opened));
    people.back()->Start();
  }
  while (totals.ready + totals.failed < static_cast<int>(people.size()) && Clock::now() < openDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double connectSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the server settle before measuring memory
  long long rssConnected = server > 0 ? ResidentBytes(server) : -1;

  int ready = totals.ready;
  std::printf("ludo-load: %d of %d connections in rooms of %d after %.1f s (%d failed)\n", ready, options.connections,
              options.roomSize, connectSeconds, totals.failed.load());
  if (!totals.firstError.empty()) std::printf("  first failure: %s\n", totals.firstError.c_str());

  double perConnection = options.rate / std::max(1, ready);
  auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perConnection));
  std::mt19937_64 random(42);
  totals.sending = true;
  double cpuBefore = server > 0 ? CpuSeconds(server) : -1;
  long long preemptedBefore = server > 0 ? Preemptions(server) : 0;
  auto sendStart = Clock::now();
  for (auto& p : people)
    p->StartSending(period, Clock::duration(std::uniform_int_distribution<int64_t>(0, period.count())(random)));
  std::this_thread::sleep_for(std::chrono::duration<double>(options.duration));
  totals.sending = false;
  double sendSeconds = std::chrono::duration<double>(Clock::now() - sendStart).count();
  double cpuAfter = server > 0 ? CpuSeconds(server) : -1;
  long long preempted = server > 0 ? Preemptions(server) - preemptedBefore : 0;
  uint64_t deliveredAtEnd = totals.delivered;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last events in flight
  long long rssEnd = server > 0 ? ResidentBytes(server) : -1;

  totals.stopping = true;
  for (auto& p : people) p->Stop();
  work.reset();
  for (auto& t : threads) t.join();
  people.clear();

  std::printf("events raised: %llu (%.0f/s, %llu skipped on backed-up connections)\n",
              static_cast<unsigned long long>(totals.raised.load()), static_cast<double>(totals.raised) / sendSeconds,
              static_cast<unsigned long long>(totals.skipped.load()));
  std::printf("events delivered: %llu (%.0f/s over %.1f s)\n", static_cast<unsigned long long>(totals.delivered.load()),
              static_cast<double>(deliveredAtEnd) / sendSeconds, sendSeconds);
  std::printf("latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Ms(totals.latency.Percentile(0.50)),
              Ms(totals.latency.Percentile(0.99)), Ms(static_cast<double>(totals.latency.Max())));
  if (totals.closed > 0) std::printf("connections closed during the run: %d\n", totals.closed.load());
  if (server > 0) {
    std::printf("server memory: %.1f MiB idle, %.1f MiB with %d connections, %.1f MiB after sending; %.1f KiB per connection\n",
                Mib(rssBefore), Mib(rssConnected), ready, Mib(rssEnd),
                ready > 0 ? static_cast<double>(rssConnected - rssBefore) / 1024.0 / ready : 0.0);
    std::printf("server CPU while sending: %.2f cores (%d threads%s%s), its threads preempted %lld times\n",
                (cpuAfter - cpuBefore) / sendSeconds, options.serverThreads, options.serverCpus.empty() ? "" : ", cores ",
                options.serverCpus.c_str(), preempted);
    StopServer(server);
  }
  return totals.failed > 0 ? 1 : 0;
}

// --matches: `options.connections` players at tables of `options.seats`, playing until the
// duration ends. The figures count from the moment every player is connected and seated.
static int RunMatches(Options& options, pid_t server) {
  long long rssBefore = server > 0 ? ResidentBytes(server) : -1;
  asio::io_context context;
  auto work = asio::make_work_guard(context);
  std::vector<std::thread> threads;
  for (int i = 0; i < options.threads; ++i) threads.emplace_back([&] { context.run(); });
  asio::ip::tcp::resolver resolver(context);
  auto endpoints = resolver.resolve(options.host, options.port);

  MatchTotals totals;
  std::vector<std::shared_ptr<MatchPlayer>> players;
  const std::string run = std::to_string(getpid()) + "-" + std::to_string(std::time(nullptr));
  std::atomic<int> inFlight{0};
  auto opened = [&] { inFlight.fetch_sub(1); };
  const auto connectStart = Clock::now();
  const auto openDeadline = connectStart + std::chrono::seconds(60);
  for (int i = 0; i < options.connections && Clock::now() < openDeadline; ++i) {
    while (inFlight.load() >= 256 && Clock::now() < openDeadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    inFlight.fetch_add(1);
    players.push_back(std::make_shared<MatchPlayer>(context, options, totals, "mt-" + run + "-" + std::to_string(i / options.seats),
                                                    endpoints, opened));
    players.back()->Start();
  }
  while (totals.ready + totals.failed < static_cast<int>(players.size()) && Clock::now() < openDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double connectSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
  std::printf("ludo-load: %d of %d players seated at tables of %d after %.1f s (%d failed); pause %d ms, hop %d ms, think up to %d ms\n",
              totals.ready.load(), options.connections, options.seats, connectSeconds, totals.failed.load(), options.pauseMs,
              options.hopMs, options.thinkMs);
  std::fflush(stdout);

  const double cpuBefore = server > 0 ? CpuSeconds(server) : -1;
  const double ownBefore = CpuSeconds(getpid());
  const long long preemptedBefore = server > 0 ? Preemptions(server) : 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.duration));
  totals.measuring = true;
  // Players in a running match, sampled ten times a second.
  long long sampledSum = 0;
  int samples = 0, fewest = options.connections, most = 0;
  long long rssPeak = 0;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int now = totals.inMatch.load();
    sampledSum += now;
    ++samples;
    fewest = std::min(fewest, now);
    most = std::max(most, now);
    if (server > 0) rssPeak = std::max(rssPeak, ResidentBytes(server));
  }
  totals.measuring = false;
  totals.playing = false;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuAfter = server > 0 ? CpuSeconds(server) : -1;
  const double ownAfter = CpuSeconds(getpid());
  const long long preempted = server > 0 ? Preemptions(server) - preemptedBefore : 0;

  totals.stopping = true;
  for (auto& p : players) p->Stop();
  work.reset();
  for (auto& t : threads) t.join();
  players.clear();

  const uint64_t finished = totals.finished;
  std::printf("players in a match: %.0f on average, %d to %d (of %d seated)\n", samples ? static_cast<double>(sampledSum) / samples : 0.0,
              fewest, most, totals.ready.load());
  std::printf("matches finished: %llu (%.1f/s over %.1f s), %.0f turns and %.1f s each on average\n",
              static_cast<unsigned long long>(finished), static_cast<double>(finished) / seconds, seconds,
              finished ? static_cast<double>(totals.finishedTurns) / static_cast<double>(finished) : 0.0,
              finished ? static_cast<double>(totals.matchMillis) / 1000.0 / static_cast<double>(finished) : 0.0);
  std::printf("requests: %llu rolls and moves (%.0f/s), %llu match events received (%.0f/s)\n",
              static_cast<unsigned long long>(totals.requests.load()), static_cast<double>(totals.requests) / seconds,
              static_cast<unsigned long long>(totals.received.load()), static_cast<double>(totals.received) / seconds);
  std::printf("answer latency (request to the server's answer): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              Ms(totals.answer.Percentile(0.50)), Ms(totals.answer.Percentile(0.99)), Ms(static_cast<double>(totals.answer.Max())));
  std::printf("turn lateness (next step after the announced pause): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              Ms(totals.lateness.Percentile(0.50)), Ms(totals.lateness.Percentile(0.99)),
              Ms(static_cast<double>(totals.lateness.Max())));
  std::printf("not accepted: %llu warnings, %llu turns ran out, %llu matches without a result, %llu answers against the rules\n",
              static_cast<unsigned long long>(totals.warnings.load()), static_cast<unsigned long long>(totals.timeouts.load()),
              static_cast<unsigned long long>(totals.unfinished.load()), static_cast<unsigned long long>(totals.mismatches.load()));
  if (!totals.firstError.empty()) std::printf("  first: %s\n", totals.firstError.c_str());
  if (totals.closed > 0) std::printf("connections closed during the run: %d\n", totals.closed.load());
  // When the generator's own threads are all busy, its figures measure it rather than the server.
  std::printf("generator CPU: %.2f cores of its %d threads\n", (ownAfter - ownBefore) / seconds, options.threads);
  if (server > 0) {
    std::printf("server memory: %.1f MiB idle, %.1f MiB at most during the run; %.1f KiB per player\n", Mib(rssBefore), Mib(rssPeak),
                totals.ready > 0 ? static_cast<double>(rssPeak - rssBefore) / 1024.0 / totals.ready : 0.0);
    std::printf("server CPU: %.2f cores (%d threads%s%s), its threads preempted %lld times\n", (cpuAfter - cpuBefore) / seconds,
                options.serverThreads, options.serverCpus.empty() ? "" : ", cores ", options.serverCpus.c_str(), preempted);
    StopServer(server);
  }
  // Every count of trouble fails the run: a load test that quietly lost matches proves little.
  const bool clean = totals.failed == 0 && totals.mismatches == 0 && totals.warnings == 0 && totals.closed == 0;
  return clean && finished > 0 ? 0 : 1;
}

// The load generator stands apart from the engine (it links none of it), so it catches here
// itself: an escaping exception is one line on stderr and a failing status.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ludo-load: fatal: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "ludo-load: fatal: an exception that is not a std::exception\n");
  }
  return 1;
}
