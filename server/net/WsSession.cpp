#include "server/net/WsSession.h"

#include <spdlog/spdlog.h>

#include "server/rooms/ClientSession.h"
#include "server/rooms/RoomService.h"

namespace server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

template <class Stream>
WsSession<Stream>::WsSession(Stream&& stream, std::shared_ptr<AsioStrand> strand, RoomService& service, bool secure,
                             std::string remote, ConnectionSlots::Slot slot)
    : ws_(std::move(stream)),
      strand_(std::move(strand)),
      service_(service),
      secure_(secure),
      remote_(std::move(remote)),
      idleTimer_(strand_->Executor()),
      readPause_(strand_->Executor()),
      lastHeard_(std::chrono::steady_clock::now()),
      slot_(std::move(slot)) {}

template <class Stream>
WsSession<Stream>::~WsSession() = default;

template <class Stream>
void WsSession<Stream>::Run(beast::http::request<beast::http::string_body> request) {
  const ServerConfig& config = service_.Config();
  if constexpr (!std::is_same_v<Stream, StrandSocket>) beast::get_lowest_layer(ws_).expires_never();
  // The idle time-out is ours (ArmIdleCheck): the WebSocket layer's own re-arms a timer on
  // every read, which costs more than the rest of handling a small message.
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws_.set_option(timeouts);
  ws_.control_callback([this](websocket::frame_type, beast::string_view) {
    lastHeard_ = std::chrono::steady_clock::now();
  });
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, "ludo-server"); }));
  ws_.read_message_max(config.maxMessageBytes);
  ws_.auto_fragment(false);
  Out().Attach(this->weak_from_this(), [this](beast::error_code ec, size_t bytes) { OnWritten(ec, bytes); });
  ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
}

template <class Stream>
void WsSession<Stream>::OnAccept(beast::error_code ec) {
  if (ec) return;  // the upgrade failed; nothing was opened
  Out().StartFrames();
  // Posted, not run: the budget is found exceeded on whichever thread queued the last bytes.
  account_ = service_.SendQueues().Open([weak = this->weak_from_this(), strand = strand_] {
    strand->Post([weak] {
      if (auto self = weak.lock()) self->CutOff("server send budget exceeded");
    });
  });
  session_ = service_.OpenSession(this->weak_from_this(), strand_, secure_);
  session_->Start();
  lastHeard_ = std::chrono::steady_clock::now();
  ArmIdleCheck();
  DoRead();
}

template <class Stream>
void WsSession<Stream>::ArmIdleCheck() {
  int64_t idleMs = service_.Config().idleTimeoutMs;
  if (idleMs <= 0 || finished_ || closeRequested_) return;
  idleTimer_.expires_after(std::chrono::milliseconds(idleMs / 2));
  idleTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
    if (!ec) self->OnIdleCheck();
  });
}

// Every half idle time: a peer silent for half the time gets a ping, and one that has not
// answered half the time after its ping is gone (a dropped participant becomes inactive). The
// drop waits for an unanswered ping, not for the silence alone: a peer last heard just after a
// check is under half at that check and could otherwise reach the whole time at the next one,
// a moment late, without ever having been asked.
template <class Stream>
void WsSession<Stream>::OnIdleCheck() {
  if (finished_) return;
  const auto now = std::chrono::steady_clock::now();
  const auto half = std::chrono::milliseconds(service_.Config().idleTimeoutMs) / 2;
  const bool askedSinceHeard = pingedAt_ > lastHeard_;
  if (askedSinceHeard && now - pingedAt_ >= half) {
    CloseSocket();
    return;
  }
  if (!askedSinceHeard && now - lastHeard_ >= half && !pinging_ && !closeRequested_) {
    pinging_ = true;
    pingedAt_ = now;
    ws_.async_ping({}, [self = this->shared_from_this()](beast::error_code) { self->pinging_ = false; });
  }
  ArmIdleCheck();
}

template <class Stream>
void WsSession<Stream>::DoRead() {
  ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
}

template <class Stream>
void WsSession<Stream>::OnRead(beast::error_code ec) {
  if (ec) {
    if (ec == websocket::error::message_too_big) {
      Metrics::Add(service_.GetMetrics().errorsLimited);
      Metrics::Add(service_.GetMetrics().connectionsClosedByServer);
    }
    Finish();
    return;
  }
  lastHeard_ = std::chrono::steady_clock::now();
  if (closeRequested_) {
    // Closing: read on for the closing handshake, but act on nothing more.
    buffer_.consume(buffer_.size());
  } else if (ws_.got_text()) {
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    session_->OnText(std::move(text));
  } else {
    buffer_.consume(buffer_.size());
    session_->OnBinary();
  }
  if (const auto pause = session_->ReadPause(); pause.count() > 0 && !closeRequested_) {
    readPaused_ = true;
    readPause_.expires_after(pause);
    readPause_.async_wait([self = this->shared_from_this()](beast::error_code waited) {
      if (waited || !self->readPaused_ || self->finished_) return;
      self->readPaused_ = false;
      self->DoRead();
    });
    return;
  }
  DoRead();
}

template <class Stream>
void WsSession<Stream>::Write(std::shared_ptr<const std::string> text) {
  if (closeRequested_ || finished_) return;
  const size_t size = text->size();
  // Once Beast has answered a close or the socket failed, nothing more goes, nor is counted.
  if (!Out().QueueText(std::move(text))) return;
  queuedBytes_ += size;
  account_->Grow(size);
  if (queuedBytes_ > service_.Config().sendQueueLimitBytes) {
    // A client that does not read must not make the server hold its traffic without end.
    CutOff("send queue overflow");
  }
}

template <class Stream>
void WsSession<Stream>::CutOff(const char* reason) {
  if (finished_) return;
  DropUnsent();
  if (closeRequested_) return;  // closing already; its close frame now waits for less
  Metrics::Add(service_.GetMetrics().errorsLimited);
  Metrics::Add(service_.GetMetrics().connectionsClosedByServer);
  spdlog::warn("connection {}: {}, closed", remote_, reason);
  // The close frame follows the message on the wire, if the client reads that far; one that
  // reads nothing is cut off when the close times out.
  RequestClose(CloseCode::Policy, reason);
}

template <class Stream>
void WsSession<Stream>::DropUnsent() {
  const size_t dropped = Out().DropUnsent();
  queuedBytes_ -= dropped;
  if (account_) account_->Shrink(dropped);
}

template <class Stream>
void WsSession<Stream>::OnWritten(beast::error_code ec, size_t bytes) {
  queuedBytes_ -= bytes;
  if (account_) account_->Shrink(bytes);
  if (ec || finished_) {
    DropUnsent();
    return;  // the read side sees the failure too and finishes the session
  }
  if (closeRequested_ && !Out().HasData()) DoClose();
}

template <class Stream>
void WsSession<Stream>::Close(CloseCode code, std::string reason) {
  if (closeRequested_ || finished_) return;
  RequestClose(code, std::move(reason));
}

template <class Stream>
void WsSession<Stream>::RequestClose(CloseCode code, std::string reason) {
  closeRequested_ = true;
  if (readPaused_) {
    // The closing handshake and the end of the session come through the read.
    readPaused_ = false;
    readPause_.cancel();
    DoRead();
  }
  // A close reason must fit a control frame (125 bytes with the code).
  if (reason.size() > 120) reason.resize(120);
  closeReason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
  // A peer that never completes the closing handshake is cut off after a while.
  idleTimer_.expires_after(std::chrono::seconds(5));
  idleTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
    if (!ec && !self->finished_) self->CloseSocket();
  });
  if (!Out().HasData()) DoClose();
}

template <class Stream>
void WsSession<Stream>::CloseSocket() {
  beast::error_code ignored;
  if constexpr (std::is_same_v<Stream, StrandSocket>)
    beast::get_lowest_layer(ws_).close(ignored);  // the pending read fails and finishes
  else
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

template <class Stream>
void WsSession<Stream>::DoClose() {
  if (closing_) return;
  closing_ = true;
  ws_.async_close(closeReason_, [self = this->shared_from_this()](beast::error_code) {
    // The pending read ends with the close and finishes the session.
  });
}

template <class Stream>
void WsSession<Stream>::Finish() {
  if (finished_) return;
  finished_ = true;
  idleTimer_.cancel();
  readPause_.cancel();
  // The message on the wire stays until its write completes: the write still reads it.
  DropUnsent();
  if (session_) session_->OnClosed();
}

template class WsSession<StrandSocket>;
template class WsSession<TlsStream>;

}  // namespace server
