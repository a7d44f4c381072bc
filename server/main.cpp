// ludo-server: the room service (WebSocket, docs/protocol.md) with its HTTP health and metrics
// endpoints. Configuration: docs/server.md.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "server/Server.h"
#include "server/backend/AdminCommand.h"
#include "server/backend/BackendService.h"
#include "server/config/ServerConfig.h"
#include "server/match/MatchPlugins.h"
#include "server/match/MatchSettings.h"
#include "server/rooms/PluginRegistry.h"

namespace {

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: ludo-server [--config FILE] [--role all|rooms|backend]\n"
               "       ludo-server [--config FILE] admin COMMAND ...   (ludo-server admin help)\n"
               "  Serves the room service on ws://127.0.0.1:7700/ws with the account backend (HTTP API under\n"
               "  /api/) unless FILE or LUDO_SERVER_* say otherwise. See docs/server.md and docs/backend.md.\n");
}

// An error text as one line: a message with line breaks would read as several reports.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

int Run(int argc, char** argv) {
  std::string configPath;
  std::string role;
  std::vector<std::string> admin;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      configPath = argv[++i];
    } else if (std::strcmp(argv[i], "--role") == 0 && i + 1 < argc) {
      role = argv[++i];
    } else if (std::strcmp(argv[i], "admin") == 0) {
      admin.assign(argv + i + 1, argv + argc);
      admin.insert(admin.begin(), "admin");
      break;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "ludo-server: unknown argument \"%s\"\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  // Log lines go to standard error; standard output carries only the listening line.
  spdlog::set_default_logger(spdlog::stderr_color_mt("ludo-server"));
  server::ServerConfig config;
  try {
    if (!configPath.empty()) config = server::ServerConfig::FromFile(configPath);
    config.ApplyEnvironment([](const char* name) { return std::getenv(name); });
    if (!role.empty()) config.role = role;
    config.Validate();
  } catch (const server::ConfigError& e) {
    std::fprintf(stderr, "ludo-server: %s\n", e.what());
    return 2;
  }
  spdlog::set_level(spdlog::level::from_str(config.logLevel));
  if (!admin.empty()) {
    // The operator's command works on the store the server would open, from the same settings.
    admin.erase(admin.begin());
    std::unique_ptr<server::store::Store> store;
    try {
      store = server::backend::OpenStore(config);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ludo-server admin: cannot open the store: %s\n", OneLine(e.what()).c_str());
      return 1;
    }
    return server::backend::RunAdminCommand(admin, *store, std::cout, std::cerr);
  }

  auto plugins = std::make_shared<server::PluginRegistry>();
  server::Server app(config, plugins);
  // The match logic of every game room, paying through this server's backend (in this process
  // or the configured one); registered before the start, when rooms begin to be made.
  server::RegisterMatchPlugins(*plugins, app.MatchMoney(), server::MatchSettings::FromText(config.matchSettings));
  try {
    app.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ludo-server: %s\n", e.what());
    return 1;
  }
  // The listening line goes out only once SIGTERM is handled: a supervisor that stops the server
  // right after reading it must get a clean stop, not the default kill.
  app.RunUntilSignal([&] {
    std::cout << "ludo-server listening on " << app.Url() << " (http://" << config.listenAddress << ":" << app.Port()
              << "/healthz, /metrics)" << std::endl;
  });
  return 0;
}

}  // namespace

// Whatever escapes the server is reported in one line and ends the process with an exit code a
// supervisor can read, instead of an abort and a core.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ludo-server: stopped by an unexpected error: %s\n", OneLine(e.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "ludo-server: stopped by an unexpected error\n");
  }
  return 1;
}
