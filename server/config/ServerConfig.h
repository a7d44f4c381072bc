#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// A configuration file or environment value that cannot be used; the message names the key.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Everything ludo-server can be told. The defaults serve a developer on one machine: loopback
// only, no TLS, no backend. Keys and environment names are listed in docs/server.md.
struct ServerConfig {
  std::string listenAddress = "127.0.0.1";
  uint16_t port = 7700;  // 0: any free port (the bound one is printed)
  unsigned threads = 0;  // 0: one per core

  std::string tlsCertificate;  // PEM files; both set: the port speaks wss only
  std::string tlsPrivateKey;

  std::string appId = "ludo-quorvel";
  std::vector<std::string> gameVersions{"v2.1"};

  // WebSocket connections; 0: what the process's descriptor limit leaves (FitDescriptorLimit).
  size_t maxConnections = 0;
  // Connections that are not WebSockets (yet): HTTP requests and upgrades being read; 0: a
  // sixteenth of the descriptor limit, 16 to 1024.
  size_t maxHttpConnections = 0;
  size_t maxRooms = 100000;
  size_t maxRoomsPerUser = 4;  // rooms a user created that still exist
  // What one address may hold, so one machine cycling new guests cannot fill the server.
  size_t maxRoomsPerAddress = 200;  // rooms created from it that still exist
  size_t maxConnectionsPerAddress = 1000;
  size_t maxGuestsPerAddress = 200;  // its connections bound to a guest
  size_t guestRoomsPercent = 50;     // of max_rooms, for guests together; the rest is signed-in users'
  // A room that nobody but its creator ever joined goes this long after its creator left it
  // (caps its player and empty-room time-to-live); 0: no cap.
  int64_t unjoinedRoomTtlMs = 10000;
  // A room in the guests' share (made by a guest without an account) that holds nobody with an
  // account and where no match has started ends this long after it was made; 0: never.
  int64_t guestRoomTtlMs = 75000;
  // Addresses and networks ("10.0.0.0/8") of reverse proxies: a connection from one of them is
  // counted as the address its X-Forwarded-For names.
  std::vector<std::string> trustedProxies;
  // Addresses and networks the per-address limits leave alone (loopback is limited like any
  // address unless listed here).
  std::vector<std::string> unlimitedAddresses;
  size_t maxMessageBytes = 65536;
  double messagesPerSecond = 200;
  double messageBurst = 400;
  size_t maxPropertiesBytes = 16384;
  int64_t maxPlayerTtlMs = 300000;
  int64_t maxEmptyRoomTtlMs = 300000;
  size_t maxListedRooms = 500;
  int64_t lobbyListIntervalMs = 100;
  size_t sendQueueLimitBytes = size_t{4} << 20;
  // All connections' unsent bytes together; over it the largest queues are cut first.
  size_t sendQueueBudgetBytes = size_t{512} << 20;
  // A room event counts as one message per started this many bytes it fans out (its size
  // times its recipients), so one message cannot make the server send without bound.
  size_t fanoutBytesPerMessage = 4096;
  // What the client events of one room may fan out together (size times recipients), per
  // second, with one second's worth as its burst; 0: no limit per room.
  size_t roomFanoutBytesPerSecond = size_t{8} << 20;
  // What one room hands to the connections of one I/O thread in one turn of that thread; the
  // rest of a large fan-out waits for the thread's next turn, behind the other rooms' output.
  size_t roomOutputBytesPerTurn = size_t{64} << 10;
  int64_t connectTimeoutMs = 10000;
  int64_t idleTimeoutMs = 30000;

  std::string webRpcUrl;  // e.g. http://127.0.0.1:8080/rpc; empty: web RPC answers 32744
  int64_t webRpcTimeoutMs = 5000;
  std::string webRpcSecret;  // sent as X-Ludo-Rpc-Secret; never logged
  size_t webRpcMaxAnswerBytes = size_t{1} << 20;
  size_t webRpcMaxConnections = 32;  // kept-alive connections to webrpc_url, all web RPCs together
  size_t maxRpcInFlight = 8;

  std::string adminToken;  // empty: the admin endpoint is off; never logged
  // The key session tokens are signed with; never logged. Empty: a random key made at start,
  // so tokens hold only as long as the process.
  std::string sessionSecret;
  int64_t sessionTtlS = 604800;  // a token's lifetime; every connect hands out a fresh one
  std::string missingPlugins = "ignore";  // "ignore" or "refuse"

  // "all": the room service with the account backend in this process (unless webrpc_url sends
  // web RPCs elsewhere); "rooms": the room service alone (web RPCs go to webrpc_url, or fail);
  // "backend": the account backend alone (HTTP API and web RPC endpoint), for room-service
  // nodes that forward to it.
  std::string role = "all";
  // The account store: a PostgreSQL URL (postgresql://...) or a SQLite file path; empty:
  // ludo.sqlite3 in data_dir. Keep passwords out of it (libpq reads PGPASSWORD / PGPASSFILE).
  std::string store;
  std::string dataDir = "ludo-server-data";  // created on first start
  // This node's name in the shared store: a node that starts refunds the matches it was running.
  // Empty: the machine's host name. Give each node of one store its own.
  std::string nodeName;
  // Where players reach this backend's HTTP API ("http://host:port/api/"); picture addresses in
  // answers start with it. Empty: this server's own address.
  std::string publicUrl;
  // Room-service nodes a separate backend asks about rooms (their /admin/rooms) and pushes
  // sign-out messages to (/admin/push), with admin_token. A backend inside the room service
  // reads its own directory and pushes directly.
  std::vector<std::string> roomNodes;
  // The account backend's own settings (stake lists, starting gold, ...) as a JSON object:
  // docs/backend.md lists its keys.
  std::string backendSettings = "{}";
  // The match logic's timings and limits as a JSON object (MatchSettings; docs/server.md).
  std::string matchSettings = "{}";
  std::string logLevel = "info";

  // Reads a JSON object (comments allowed) of the keys in docs/server.md. Unknown keys and
  // values of the wrong kind are errors, so a typing mistake never passes silently.
  static ServerConfig FromFile(const std::string& path);
  static ServerConfig FromText(const std::string& text);
  // LUDO_SERVER_<KEY> overrides each key, e.g. LUDO_SERVER_PORT=9000,
  // LUDO_SERVER_GAME_VERSIONS=v2.1,v2.2. `lookup` is getenv in production.
  void ApplyEnvironment(const std::function<const char*(const char*)>& lookup);
  // Checks ranges and combinations; throws ConfigError.
  void Validate() const;
  // Sets max_connections and max_http_connections left at 0 from `descriptors` (the process's
  // descriptor limit), keeping room for the listener, the store, the log and the web RPC
  // connections, and lowers values that would not fit: every connection slot then has a
  // descriptor, so a full server answers 503 instead of failing to accept. Returns a warning
  // per lowered value; throws ConfigError when the limit leaves no room at all.
  std::vector<std::string> FitDescriptorLimit(uint64_t descriptors);

  std::string NodeName() const;
  bool BackendOnly() const { return role == "backend"; }
  // This process answers web RPCs and the HTTP API itself.
  bool ServesBackend() const { return BackendOnly() || (role == "all" && webRpcUrl.empty()); }
  bool TlsEnabled() const { return !tlsCertificate.empty() && !tlsPrivateKey.empty(); }
  // True when the listen address can only be reached from this machine.
  bool ListensOnLoopbackOnly() const;
  unsigned EffectiveThreads() const;
};

}  // namespace server
