/*
 * Reads the server's settings from a JSON text or file, lets environment variables replace them,
 * and checks the result. One table, kKeys, ties a key's name to its kind and its field; StoreJson
 * and StoreText look at the kind to convert a value and write it through an untyped pointer. Range
 * checks on a single value happen while storing, while rules between keys wait for Validate, so
 * that should run after both sources are applied. FitDescriptorLimit then fits the connection
 * limits to what the system allows. Mistakes are thrown as ConfigError with the key's name.
 */
#include "server/config/ServerConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "server/Json.h"
#include "server/config/AddressSet.h"
#include "server/match/MatchSettings.h"

namespace server {
namespace {

// The kind also fixes the C++ type of the field: Count is size_t, Milliseconds and Seconds are
// int64_t, Rate is double, Port is uint16_t, Threads is unsigned, TextList is a vector of strings,
// and Text and Object are both std::string.
enum class Kind { Text, Count, Milliseconds, Seconds, Rate, Port, Threads, TextList, Object };

// One configuration key: where it lives in the struct and how its text and JSON forms read.
struct Key {
  const char* name;
  Kind kind;
  // Gives the field's address without its type; the store functions cast it back according to
  // kind.
  void* (*field)(ServerConfig&);
};

// Makes one plain function for a member pointer, so members of different types fit in the same
// table.
template <auto Member>
void* FieldOf(ServerConfig& c) {
  return &(c.*Member);
}

// A new setting needs a line here to be readable from the file and the environment alike. The kind
// must match the member's type: the cast from void* hides a mismatch from the compiler, and a
// wrong one would write the wrong number of bytes.
const Key kKeys[] = {
    {"listen_address", Kind::Text, FieldOf<&ServerConfig::listenAddress>},
    {"port", Kind::Port, FieldOf<&ServerConfig::port>},
    {"threads", Kind::Threads, FieldOf<&ServerConfig::threads>},
    {"tls_certificate", Kind::Text, FieldOf<&ServerConfig::tlsCertificate>},
    {"tls_private_key", Kind::Text, FieldOf<&ServerConfig::tlsPrivateKey>},
    {"app_id", Kind::Text, FieldOf<&ServerConfig::appId>},
    {"game_versions", Kind::TextList, FieldOf<&ServerConfig::gameVersions>},
    {"max_connections", Kind::Count, FieldOf<&ServerConfig::maxConnections>},
    {"max_http_connections", Kind::Count, FieldOf<&ServerConfig::maxHttpConnections>},
    {"max_rooms", Kind::Count, FieldOf<&ServerConfig::maxRooms>},
    {"max_rooms_per_user", Kind::Count, FieldOf<&ServerConfig::maxRoomsPerUser>},
    {"max_rooms_per_address", Kind::Count, FieldOf<&ServerConfig::maxRoomsPerAddress>},
    {"max_connections_per_address", Kind::Count, FieldOf<&ServerConfig::maxConnectionsPerAddress>},
    {"max_guests_per_address", Kind::Count, FieldOf<&ServerConfig::maxGuestsPerAddress>},
    {"guest_rooms_percent", Kind::Count, FieldOf<&ServerConfig::guestRoomsPercent>},
    {"unjoined_room_ttl_ms", Kind::Milliseconds, FieldOf<&ServerConfig::unjoinedRoomTtlMs>},
    {"guest_room_ttl_ms", Kind::Milliseconds, FieldOf<&ServerConfig::guestRoomTtlMs>},
    {"trusted_proxies", Kind::TextList, FieldOf<&ServerConfig::trustedProxies>},
    {"unlimited_addresses", Kind::TextList, FieldOf<&ServerConfig::unlimitedAddresses>},
    {"max_message_bytes", Kind::Count, FieldOf<&ServerConfig::maxMessageBytes>},
    {"messages_per_second", Kind::Rate, FieldOf<&ServerConfig::messagesPerSecond>},
    {"message_burst", Kind::Rate, FieldOf<&ServerConfig::messageBurst>},
    {"max_properties_bytes", Kind::Count, FieldOf<&ServerConfig::maxPropertiesBytes>},
    {"max_player_ttl_ms", Kind::Milliseconds, FieldOf<&ServerConfig::maxPlayerTtlMs>},
    {"max_empty_room_ttl_ms", Kind::Milliseconds, FieldOf<&ServerConfig::maxEmptyRoomTtlMs>},
    {"max_listed_rooms", Kind::Count, FieldOf<&ServerConfig::maxListedRooms>},
    {"lobby_list_interval_ms", Kind::Milliseconds, FieldOf<&ServerConfig::lobbyListIntervalMs>},
    {"send_queue_limit_bytes", Kind::Count, FieldOf<&ServerConfig::sendQueueLimitBytes>},
    {"send_queue_budget_bytes", Kind::Count, FieldOf<&ServerConfig::sendQueueBudgetBytes>},
    {"fanout_bytes_per_message", Kind::Count, FieldOf<&ServerConfig::fanoutBytesPerMessage>},
    {"room_fanout_bytes_per_second", Kind::Count, FieldOf<&ServerConfig::roomFanoutBytesPerSecond>},
    {"room_output_bytes_per_turn", Kind::Count, FieldOf<&ServerConfig::roomOutputBytesPerTurn>},
    {"connect_timeout_ms", Kind::Milliseconds, FieldOf<&ServerConfig::connectTimeoutMs>},
    {"idle_timeout_ms", Kind::Milliseconds, FieldOf<&ServerConfig::idleTimeoutMs>},
    {"webrpc_url", Kind::Text, FieldOf<&ServerConfig::webRpcUrl>},
    {"webrpc_timeout_ms", Kind::Milliseconds, FieldOf<&ServerConfig::webRpcTimeoutMs>},
    {"webrpc_secret", Kind::Text, FieldOf<&ServerConfig::webRpcSecret>},
    {"webrpc_max_answer_bytes", Kind::Count, FieldOf<&ServerConfig::webRpcMaxAnswerBytes>},
    {"webrpc_max_connections", Kind::Count, FieldOf<&ServerConfig::webRpcMaxConnections>},
    {"max_rpc_in_flight", Kind::Count, FieldOf<&ServerConfig::maxRpcInFlight>},
    {"admin_token", Kind::Text, FieldOf<&ServerConfig::adminToken>},
    {"session_secret", Kind::Text, FieldOf<&ServerConfig::sessionSecret>},
    {"session_ttl_s", Kind::Seconds, FieldOf<&ServerConfig::sessionTtlS>},
    {"missing_plugins", Kind::Text, FieldOf<&ServerConfig::missingPlugins>},
    {"log_level", Kind::Text, FieldOf<&ServerConfig::logLevel>},
    {"role", Kind::Text, FieldOf<&ServerConfig::role>},
    {"store", Kind::Text, FieldOf<&ServerConfig::store>},
    {"data_dir", Kind::Text, FieldOf<&ServerConfig::dataDir>},
    {"node_name", Kind::Text, FieldOf<&ServerConfig::nodeName>},
    {"public_url", Kind::Text, FieldOf<&ServerConfig::publicUrl>},
    {"room_nodes", Kind::TextList, FieldOf<&ServerConfig::roomNodes>},
    {"backend", Kind::Object, FieldOf<&ServerConfig::backendSettings>},
    {"match", Kind::Object, FieldOf<&ServerConfig::matchSettings>},
};

[[noreturn]] void Fail(const std::string& key, const std::string& why) {
  throw ConfigError("configuration key \"" + key + "\": " + why);
}

// The whole text has to be the number: from_chars skips no spaces and takes no plus sign, so "
// 12", "+12" and "12a" fail, as does a value beyond 64 bits.
int64_t ParseInteger(const std::string& key, const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    Fail(key, "\"" + text + "\" is not a whole number");
  return value;
}

double ParseRate(const std::string& key, const std::string& text) {
  std::istringstream in(text);
  double value = 0;
  in >> value;
  // Reaching the end of the stream proves that nothing follows the number: "2.5" passes, while
  // "2.5x" and "2.5 " stop early and fail.
  if (text.empty() || !in || !in.eof()) Fail(key, "\"" + text + "\" is not a number");
  return value;
}

// Checks the range before narrowing, since the cast alone would change the value silently: port
// 70000 would be stored as 4464 in 16 bits.
void StoreInteger(const Key& key, ServerConfig& config, int64_t value) {
  void* field = key.field(config);
  switch (key.kind) {
    case Kind::Count:
      // A negative count would turn into a huge size_t, in effect no limit at all.
      if (value < 0) Fail(key.name, "must not be negative");
      *static_cast<size_t*>(field) = static_cast<size_t>(value);
      break;
    case Kind::Milliseconds:
    case Kind::Seconds:
      if (value < 0) Fail(key.name, "must not be negative");
      *static_cast<int64_t*>(field) = value;
      break;
    case Kind::Port:
      if (value < 0 || value > 65535) Fail(key.name, "must be 0 to 65535");
      *static_cast<uint16_t*>(field) = static_cast<uint16_t>(value);
      break;
    case Kind::Threads:
      if (value < 0 || value > 1024) Fail(key.name, "must be 0 to 1024");
      *static_cast<unsigned*>(field) = static_cast<unsigned>(value);
      break;
    // Text, lists, objects and rates are handled by the callers before they come here.
    default:
      break;
  }
}

void StoreRate(const Key& key, ServerConfig& config, double value) {
  // Written as a negation so that NaN, which compares false with everything, is refused too.
  if (!(value > 0)) Fail(key.name, "must be above 0");
  *static_cast<double*>(key.field(config)) = value;
}

// Splits at commas and trims spaces only, so "a, b,,c " gives a, b and c. An empty text gives an
// empty list, which is how a variable can clear a list from the file.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    auto first = item.find_first_not_of(' ');
    auto last = item.find_last_not_of(' ');
    // An item that is empty or only spaces has no first character to find and is left out.
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
  }
  return out;
}

void StoreJson(const Key& key, ServerConfig& config, const Json& value) {
  void* field = key.field(config);
  switch (key.kind) {
    case Kind::Text:
      if (!value.is_string()) Fail(key.name, "must be a text");
      *static_cast<std::string*>(field) = value.get<std::string>();
      break;
    case Kind::TextList: {
      if (!value.is_array()) Fail(key.name, "must be a list of texts");
      // The list is filled aside and moved in at the end, so a wrong item leaves the field as it
      // was.
      std::vector<std::string> list;
      for (const auto& item : value) {
        if (!item.is_string()) Fail(key.name, "must be a list of texts");
        list.push_back(item.get<std::string>());
      }
      *static_cast<std::vector<std::string>*>(field) = std::move(list);
      break;
    }
    case Kind::Object:
      if (!value.is_object()) Fail(key.name, "must be a JSON object");
      *static_cast<std::string*>(field) = value.dump();
      // The object is kept as JSON text, and the part of the server that owns those settings
      // parses it again, as Validate does for "match".
      break;
    case Kind::Rate:
      if (!value.is_number()) Fail(key.name, "must be a number");
      StoreRate(key, config, value.get<double>());
      break;
    default:
      // A number written with a fraction is refused even when it is whole, so 8080.0 is not a
      // port; a Rate takes both 5 and 5.5.
      if (!value.is_number_integer()) Fail(key.name, "must be a whole number");
      StoreInteger(key, config, value.get<int64_t>());
      break;
  }
}

// The counterpart of StoreJson for environment variables, where all values arrive as text. Numbers
// end in the same StoreInteger and StoreRate, so both sources obey the same ranges.
void StoreText(const Key& key, ServerConfig& config, const std::string& text) {
  switch (key.kind) {
    case Kind::Text:
      *static_cast<std::string*>(key.field(config)) = text;
      break;
    case Kind::Object: {
      // Comments are not accepted here, unlike in the configuration file. Writing the parsed value
      // back gives the same compact form that StoreJson keeps.
      Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded() || !value.is_object()) Fail(key.name, "must be a JSON object");
      *static_cast<std::string*>(key.field(config)) = value.dump();
      break;
    }
    case Kind::TextList:
      *static_cast<std::vector<std::string>*>(key.field(config)) = SplitList(text);
      break;
    case Kind::Rate:
      StoreRate(key, config, ParseRate(key.name, text));
      break;
    default:
      StoreInteger(key, config, ParseInteger(key.name, text));
      break;
  }
}

// "max_rooms" becomes "LUDO_SERVER_MAX_ROOMS". The cast to unsigned char is needed because toupper
// is undefined for negative values.
std::string EnvironmentName(const char* key) {
  std::string name = "LUDO_SERVER_";
  for (const char* c = key; *c; ++c) name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return name;
}

}  // namespace

// Starts from the struct's defaults and replaces only the keys that are present. It does not call
// Validate, since the environment may still supply what the text lacks.
ServerConfig ServerConfig::FromText(const std::string& text) {
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (document.is_discarded()) throw ConfigError("configuration is not valid JSON");
  if (!document.is_object()) throw ConfigError("configuration must be a JSON object");
  ServerConfig config;
  for (const auto& [name, value] : document.items()) {
    auto key = std::find_if(std::begin(kKeys), std::end(kKeys),
                            [&](const Key& k) { return name == k.name; });
    // Stopping at an unknown key keeps a misspelled setting from silently leaving its default in
    // force.
    if (key == std::end(kKeys)) Fail(name, "unknown key");
    StoreJson(*key, config, value);
  }
  return config;
}

ServerConfig ServerConfig::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read configuration file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  // Thrown again with the path in front, so the message tells which file holds the wrong key.
  try {
    return FromText(text.str());
  } catch (const ConfigError& e) {
    throw ConfigError(path + ": " + e.what());
  }
}

// Goes through the table, not the environment, so a variable with the prefix but no matching key
// goes unnoticed. A null from lookup leaves the field alone; an empty text counts as a value,
// which clears a text or a list but fails for a number. Called after FromFile, it wins over the
// file.
void ServerConfig::ApplyEnvironment(const std::function<const char*(const char*)>& lookup) {
  for (const Key& key : kKeys) {
    std::string name = EnvironmentName(key.name);
    if (const char* value = lookup(name.c_str())) {
      try {
        StoreText(key, *this, value);
      } catch (const ConfigError& e) {
        throw ConfigError(name + ": " + e.what());
      }
    }
  }
}

// Changes nothing and throws at the first broken rule, so a configuration with several mistakes
// shows them one at a time.
void ServerConfig::Validate() const {
  if (listenAddress.empty()) Fail("listen_address", "must not be empty");
  MatchSettings::FromText(matchSettings);  // a mistake in the match settings stops the start
  if (appId.empty()) Fail("app_id", "must not be empty");
  if (gameVersions.empty()) Fail("game_versions", "must name at least one version");
  // True when exactly one of the two is set; the error then names the one that is absent.
  if (tlsCertificate.empty() != tlsPrivateKey.empty())
    Fail(tlsCertificate.empty() ? "tls_certificate" : "tls_private_key",
         "a certificate and a private key go together");
  if (maxMessageBytes < 256) Fail("max_message_bytes", "must be at least 256");
  if (webRpcMaxConnections == 0) Fail("webrpc_max_connections", "must be at least 1");
  if (messageBurst < 1) Fail("message_burst", "must be at least 1");
  if (lobbyListIntervalMs < 1) Fail("lobby_list_interval_ms", "must be at least 1");
  if (connectTimeoutMs < 1) Fail("connect_timeout_ms", "must be at least 1");
  if (webRpcTimeoutMs < 1) Fail("webrpc_timeout_ms", "must be at least 1");
  if (maxRoomsPerUser < 1) Fail("max_rooms_per_user", "must be at least 1");
  if (maxRoomsPerAddress < 1) Fail("max_rooms_per_address", "must be at least 1");
  if (maxConnectionsPerAddress < 1) Fail("max_connections_per_address", "must be at least 1");
  if (maxGuestsPerAddress < 1) Fail("max_guests_per_address", "must be at least 1");
  if (guestRoomsPercent > 100) Fail("guest_rooms_percent", "must be 0 to 100");
  for (const auto& [key, list] : {std::pair{"trusted_proxies", &trustedProxies},
                                  std::pair{"unlimited_addresses", &unlimitedAddresses}}) {
    try {
      // The parsed set is dropped; the call is made for its exception, which is turned into a
      // ConfigError naming the key.
      AddressSet::Parse(*list);
    } catch (const std::invalid_argument& e) {
      Fail(key, e.what());
    }
  }
  // A short key can be guessed offline from one token; 32 characters is the HMAC's own size.
  if (!sessionSecret.empty() && sessionSecret.size() < 32) Fail("session_secret", "must be at least 32 characters");
  if (sessionTtlS < 60 || sessionTtlS > 31536000) Fail("session_ttl_s", "must be 60 to 31536000 (a year)");
  // Together with the next check this keeps message size <= queue limit <= budget. Otherwise a
  // message of the largest allowed size could not fit in a single connection's queue, or one full
  // queue would exceed the budget for all.
  if (sendQueueLimitBytes < maxMessageBytes)
    Fail("send_queue_limit_bytes", "must be at least max_message_bytes");
  if (sendQueueBudgetBytes < sendQueueLimitBytes)
    Fail("send_queue_budget_bytes", "must be at least send_queue_limit_bytes");
  if (fanoutBytesPerMessage < 1) Fail("fanout_bytes_per_message", "must be at least 1");
  if (roomOutputBytesPerTurn < 1) Fail("room_output_bytes_per_turn", "must be at least 1");
  if (missingPlugins != "ignore" && missingPlugins != "refuse")
    Fail("missing_plugins", "must be \"ignore\" or \"refuse\"");
  if (!webRpcUrl.empty() && webRpcUrl.rfind("http://", 0) != 0 && webRpcUrl.rfind("https://", 0) != 0)
    Fail("webrpc_url", "must start with http:// or https://");
  if (role != "all" && role != "rooms" && role != "backend") Fail("role", "must be \"all\", \"rooms\" or \"backend\"");
  if (BackendOnly() && sessionSecret.empty())
    Fail("session_secret", "a separate backend needs the room services' session secret to check their tokens");
  // Either a data directory or a store setting is enough for a node that serves the backend.
  if (ServesBackend() && dataDir.empty() && store.empty()) Fail("data_dir", "must not be empty");
  if (!publicUrl.empty() && publicUrl.rfind("http://", 0) != 0 && publicUrl.rfind("https://", 0) != 0)
    Fail("public_url", "must start with http:// or https://");
  for (const auto& url : roomNodes)
    if (url.rfind("http://", 0) != 0) Fail("room_nodes", "must start with http:// (the nodes' own network)");
  if (!roomNodes.empty() && adminToken.empty()) Fail("room_nodes", "need admin_token (the room services' admin key)");
  static const char* kLevels[] = {"trace", "debug", "info", "warn", "error", "critical", "off"};
  if (std::none_of(std::begin(kLevels), std::end(kLevels), [&](const char* l) { return logLevel == l; }))
    Fail("log_level", "must be one of trace, debug, info, warn, error, critical, off");
}

// Shares the process's descriptors between HTTP and WebSocket connections and returns a warning
// for each configured limit it had to lower. A limit of 0 means "choose for me" and is filled in
// without a warning. For example, 1024 descriptors and no web RPC address leave 960 after the
// reserve; HTTP gets 1024 / 16 = 64 and WebSockets the other 896.
std::vector<std::string> ServerConfig::FitDescriptorLimit(uint64_t descriptors) {
  // Standard streams, the listener, the I/O threads' own (epoll, eventfd, timers, signals),
  // the store's pool with its files, the log, the backend's own calls to other nodes.
  constexpr uint64_t kProcessReserve = 64;
  // No limit at all: still a finite budget, sized like a large machine's.
  descriptors = std::min<uint64_t>(descriptors, uint64_t{1} << 20);
  // Web RPC connections use descriptors as well, so their maximum is set aside whenever an address
  // is configured.
  const uint64_t reserve = kProcessReserve + (webRpcUrl.empty() ? 0 : webRpcMaxConnections);
  // At least two must be left over, so that the halving below still gives one to HTTP and one to
  // WebSockets.
  if (descriptors < reserve + 2)
    throw ConfigError("the descriptor limit (" + std::to_string(descriptors) + ", ulimit -n) leaves no room for "
                      "connections: at least " + std::to_string(reserve + 2) + " are needed");
  const uint64_t usable = descriptors - reserve;
  std::vector<std::string> warnings;
  auto lowered = [&](const char* key, size_t from, uint64_t to) {
    warnings.push_back(std::string(key) + " " + std::to_string(from) + " is lowered to " + std::to_string(to) +
                       ": the descriptor limit is " + std::to_string(descriptors) + " (ulimit -n)");
  };
  if (maxHttpConnections == 0) {
    // One sixteenth of the descriptors, but 16 to 1024. The next line caps it at half of what is
    // usable, which matters for small limits: 70 descriptors leave 6, so the 16 become 3.
    maxHttpConnections = static_cast<size_t>(std::clamp<uint64_t>(descriptors / 16, 16, 1024));
    maxHttpConnections = static_cast<size_t>(std::min<uint64_t>(maxHttpConnections, usable / 2));
  } else if (maxHttpConnections > usable - 1) {
    // Falls back to half, not to the highest value that would fit, because that would leave
    // WebSockets a single connection.
    lowered("max_http_connections", maxHttpConnections, usable / 2);
    maxHttpConnections = static_cast<size_t>(usable / 2);
  }
  // Worked out after the HTTP limit is final, so the two limits together cannot exceed the usable
  // descriptors.
  const uint64_t webSockets = usable - maxHttpConnections;
  if (maxConnections == 0) {
    maxConnections = static_cast<size_t>(webSockets);
  } else if (maxConnections > webSockets) {
    lowered("max_connections", maxConnections, webSockets);
    maxConnections = static_cast<size_t>(webSockets);
  }
  return warnings;
}

// The configured name comes first, then the host's, then "node". RemoteMatchBank sends this name
// when it starts matches and when it asks for refunds of unsettled ones, so a node that returns
// under another name asks about the wrong matches.
std::string ServerConfig::NodeName() const {
  if (!nodeName.empty()) return nodeName;
  char host[256] = {};
  // The buffer is zeroed and its last byte is kept out of the call, so a host name cut short still
  // ends in a zero.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "node";
  return host;
}

bool ServerConfig::ListensOnLoopbackOnly() const {
  return listenAddress == "localhost" || listenAddress == "::1" || listenAddress.rfind("127.", 0) == 0;
}

unsigned ServerConfig::EffectiveThreads() const {
  if (threads > 0) return threads;
  // The library may answer 0 when the number of cores is unknown; one thread is then used, as the
  // server cannot run with none.
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace server
