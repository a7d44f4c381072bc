#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <memory>
#include <string>

#include "server/net/AsioStrand.h"
#include "server/net/ConnectionSlots.h"
#include "server/net/OutgoingStream.h"
#include "server/net/Streams.h"
#include "server/rooms/Connection.h"
#include "server/rooms/SendBudget.h"

namespace server {

class ClientSession;
class RoomService;

// One WebSocket connection (plain or TLS): reads text messages into its ClientSession and
// writes what the session queues, all on the connection's strand. Beast reads and answers the
// control frames; every frame to the peer goes through one OutgoingStream under it, which
// gathers what is queued for the connection into one write.
template <class Stream>
class WsSession : public Connection, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  // `slot` is the connection's WebSocket slot, held until the socket is gone.
  WsSession(Stream&& stream, std::shared_ptr<AsioStrand> strand, RoomService& service, bool secure,
            std::string remote, ConnectionSlots::Slot slot);
  ~WsSession() override;

  // Answers the upgrade request; the session lives as long as its reads and writes.
  void Run(boost::beast::http::request<boost::beast::http::string_body> request);

  void Write(std::shared_ptr<const std::string> text) override;
  void Close(CloseCode code, std::string reason) override;
  bool IsSecure() const override { return secure_; }
  std::string RemoteAddress() const override { return remote_; }

 private:
  void OnAccept(boost::beast::error_code ec);
  void DoRead();
  void OnRead(boost::beast::error_code ec);
  // A write of the outgoing queue finished, carrying `bytes` of the connection's messages.
  void OnWritten(boost::beast::error_code ec, size_t bytes);
  OutgoingStream<Stream>& Out() { return ws_.next_layer(); }
  void DoClose();
  // Starts the closing handshake and cuts the socket if it has not ended in a while.
  void RequestClose(CloseCode code, std::string reason);
  // Too much unsent: what is not on the wire yet goes, and the connection closes with 1008.
  void CutOff(const char* reason);
  // Forgets the queued messages except those a write still reads.
  void DropUnsent();
  void Finish();
  void ArmIdleCheck();
  void CloseSocket();
  void OnIdleCheck();

  boost::beast::websocket::stream<OutgoingStream<Stream>> ws_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<AsioStrand> strand_;
  RoomService& service_;
  const bool secure_;
  const std::string remote_;
  std::shared_ptr<ClientSession> session_;
  size_t queuedBytes_ = 0;  // the messages' bytes not yet on the wire
  std::unique_ptr<SendBudget::Account> account_;  // queuedBytes_ in the server-wide budget
  bool closeRequested_ = false;
  bool closing_ = false;
  bool finished_ = false;
  boost::beast::websocket::close_reason closeReason_;
  // Liveness: anything heard from the peer (a message, a ping or a pong) counts.
  boost::asio::steady_timer idleTimer_;
  // Holds the next read back while the session pays off a fan-out (ClientSession::ReadPause):
  // what it sends meanwhile waits in the socket, unread and costing nothing.
  boost::asio::steady_timer readPause_;
  bool readPaused_ = false;
  std::chrono::steady_clock::time_point lastHeard_;
  // When the last ping since the peer was last heard went out; earlier than lastHeard_ when the
  // peer has spoken since.
  std::chrono::steady_clock::time_point pingedAt_;
  bool pinging_ = false;
  ConnectionSlots::Slot slot_;
};

// Plain connections run on the bare socket: the WebSocket layer keeps its own time-outs.
using PlainWsSession = WsSession<StrandSocket>;
using TlsWsSession = WsSession<TlsStream>;

}  // namespace server
