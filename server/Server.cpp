/*
 * Wires the server's parts together and runs their life cycle. Start checks the configuration,
 * builds the parts in order of dependency, opens the port and only then starts the threads; Stop
 * closes the intake, drains the connections and joins the threads. The parts live in Impl, whose
 * two flags turn a repeated Start or Stop into a no-op and rule out a restart after Stop. The
 * flags are plain bools, so these calls must not overlap.
 */
#include "server/Server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <future>
#include <thread>
#include <vector>

#include "server/net/AsioStrandFactory.h"
#include "server/net/ConnectionSlots.h"
#include "server/backend/BackendService.h"
#include "server/backend/BankSlot.h"
#include "server/backend/RemoteMatchBank.h"
#include "server/net/HttpWebRpcForwarder.h"
#include "server/net/IoThreads.h"
#include "server/net/Listener.h"
#include "server/rooms/PluginRegistry.h"
#include "server/rooms/RoomService.h"

namespace server {

namespace asio = boost::asio;

namespace {

// The descriptors this process may open (its soft limit, what accept runs out at).
uint64_t DescriptorLimit() {
  rlimit limit{};
  // A failed query and an unlimited setting both count as 1048576, so that callers get a finite
  // number.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return uint64_t{1} << 20;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

// Members are built in declaration order, which the constructor relies on: threads reads the
// config already moved into place, and strands takes the finished threads.
struct Server::Impl {
  explicit Impl(ServerConfig c, std::shared_ptr<PluginRegistry> p)
      : config(std::move(c)), plugins(p ? std::move(p) : std::make_shared<PluginRegistry>()),
        threads(config.EffectiveThreads()), strands(threads) {}

  // Declared first, destroyed last: everything below holds work or strands of it.
  ServerConfig config;
  std::shared_ptr<PluginRegistry> plugins;
  IoThreads threads;
  AsioStrandFactory strands;
  std::unique_ptr<asio::ssl::context> tls;
  // The slot exists from construction, so MatchMoney can hand it out before Start attaches a bank
  // to it.
  std::shared_ptr<backend::BankSlot> bank = std::make_shared<backend::BankSlot>();
  std::shared_ptr<backend::BackendService> backend;
  std::unique_ptr<RoomService> service;
  std::shared_ptr<ConnectionSlots> slots;
  std::shared_ptr<Listener> listener;
  uint16_t port = 0;
  bool started = false;
  bool stopped = false;
};

Server::Server(ServerConfig config, std::shared_ptr<PluginRegistry> plugins)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(plugins))) {}

Server::~Server() {
  // After a Start that threw this does nothing, because the started flag is set last; the resets
  // below still release what had been built.
  Stop();
  // Rooms and sessions are released before the io_context they post to goes away.
  impl_->listener.reset();
  impl_->service.reset();
}

void Server::Start() {
  Impl& s = *impl_;
  if (s.started) return;
  s.config.Validate();
  const uint64_t descriptors = DescriptorLimit();
  // ConfigError is rethrown as runtime_error, like the TLS and listening failures below. Validate
  // stands outside the try, so its exceptions pass unchanged.
  try {
    for (const auto& warning : s.config.FitDescriptorLimit(descriptors)) spdlog::warn("{}", warning);
  } catch (const ConfigError& e) {
    throw std::runtime_error(e.what());
  }
  // The log's registry is made here, before any thread of ours exists: a thread that logs first
  // would otherwise make it while this one does too.
  (void)spdlog::default_logger_raw();
  if (s.config.TlsEnabled()) {
    s.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    // With the older protocols switched off, a client has to speak TLS 1.2 or later.
    s.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    try {
      s.tls->use_certificate_chain_file(s.config.tlsCertificate);
      s.tls->use_private_key_file(s.config.tlsPrivateKey, asio::ssl::context::pem);
    } catch (const boost::system::system_error& e) {
      throw std::runtime_error("cannot use the TLS certificate or key: " + std::string(e.what()));
    }
  }
  // The backend in this process takes precedence over a configured URL; with neither, the room
  // service is given a null forwarder.
  std::shared_ptr<WebRpcForwarder> forwarder;
  if (s.config.ServesBackend()) {
    s.backend = std::make_shared<backend::BackendService>(s.config);
    forwarder = s.backend;
  } else if (!s.config.webRpcUrl.empty()) {
    forwarder = std::make_shared<HttpWebRpcForwarder>(s.threads.Main(), s.config);
  }
  s.service = std::make_unique<RoomService>(s.config, *s.plugins, s.strands, forwarder);
  if (s.backend) {
    // The two need each other: the service received the backend as its forwarder, and the backend
    // gets the service only now that it exists. SetApi takes a bare pointer, which holds because
    // the backend is declared before the service and so outlives it.
    s.backend->AttachRoomService(*s.service);
    s.service->SetApi(s.backend.get());
    s.bank->Attach(s.backend->Bank());
  } else if (!s.config.webRpcUrl.empty() && s.config.webRpcUrl.rfind("http://", 0) == 0) {
    // Stakes and prizes go to the separate backend; the matches this node lost come back first.
    auto remote = std::make_shared<backend::RemoteMatchBank>(s.config);
    remote->RecoverLater();
    s.bank->Attach(remote);
  }
  s.slots = std::make_shared<ConnectionSlots>(s.config.maxConnections, s.config.maxHttpConnections);
  s.listener = std::make_shared<Listener>(s.threads, s.tls.get(), *s.service, s.slots);
  try {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address(s.config.listenAddress), s.config.port);
    s.listener->Open(endpoint);
    // With port 0 the system picks a free one, so the real port is read back from the open
    // listener. HttpBase uses it, hence the public URL is set afterwards.
    s.port = s.listener->LocalEndpoint().port();
    if (s.backend) s.backend->SetPublicUrl(HttpBase() + "/api/");
  } catch (const boost::system::system_error& e) {
    // An address that does not parse ends here too, since make_address throws the same exception
    // type.
    throw std::runtime_error("cannot listen on " + s.config.listenAddress + ":" + std::to_string(s.config.port) +
                             ": " + e.code().message());
  }
  s.listener->Start();
  s.service->Start();
  s.threads.Start();
  s.started = true;
  spdlog::info("listening on {} with {} threads; {} WebSocket and {} HTTP connections at most (descriptor limit {})",
               Url(), s.threads.Count(), s.config.maxConnections, s.config.maxHttpConnections, descriptors);
}

void Server::Stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  // Set before the drain, so the destructor's call after RunUntilSignal returns at once.
  s.stopped = true;
  // One bound for the whole drain: rooms telling their participants, each connection sending
  // what it has queued, the closing handshakes. A client that does not keep up is cut off.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  s.listener->Stop();
  s.service->Shutdown(deadline);
  // Requests still running in the backend finish (their answers find closed sessions).
  if (s.backend) s.backend->Stop();
  // The threads must still run here, as the connections finish their sending on them. The loop
  // ends at the deadline even with connections left.
  while (s.service->ConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  s.threads.Stop();
  s.threads.Join();
  spdlog::info("stopped");
}

void Server::RunUntilSignal(const std::function<void()>& ready) {
  std::promise<int> signalled;
  // Signals are registered before ready is called, so one that arrives from then on is caught. The
  // handler runs on the server's threads: unless they have been started, the get below waits
  // forever.
  asio::signal_set signals(impl_->threads.Main(), SIGINT, SIGTERM);
  signals.async_wait([&signalled](const boost::system::error_code& ec, int number) {
    // A wait that ends in an error also fulfils the promise, with 0, so the caller is not left
    // blocked.
    signalled.set_value(ec ? 0 : number);
  });
  if (ready) ready();
  int number = signalled.get_future().get();
  spdlog::info("signal {}: stopping", number);
  Stop();
}

uint16_t Server::Port() const { return impl_->port; }

std::string Server::HttpBase() const {
  const std::string& address = impl_->config.listenAddress;
  std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  if (address == "0.0.0.0" || address == "::") host = "127.0.0.1";
  return std::string(impl_->config.TlsEnabled() ? "https://" : "http://") + host + ":" + std::to_string(impl_->port);
}

// Null before Start and when the configuration serves no backend; the server keeps its ownership.
backend::BackendService* Server::Backend() { return impl_->backend.get(); }

std::shared_ptr<MatchBank> Server::MatchMoney() { return impl_->bank; }

std::string Server::Url() const {
  const std::string& address = impl_->config.listenAddress;
  std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return std::string(impl_->config.TlsEnabled() ? "wss://" : "ws://") + host + ":" + std::to_string(impl_->port) + "/ws";
}

// To be called only after Start has built the service, since the pointer is null until then.
RoomService& Server::Service() { return *impl_->service; }

}  // namespace server
