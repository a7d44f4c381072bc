// Runs a scenario file headless and prints the resulting state as one JSON object. The format
// is described in docs/scenarios.md.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace eng {
class Backend;
class Engine;
}  // namespace eng

namespace scenes {

struct ScenarioOptions {
  std::filesystem::path prefsFile;  // empty: a private store in a temporary folder
  // The backend to run on (default: the null backend of a 540 x 960 screen), and work to do
  // once the last step has played out (a screenshot, say).
  std::function<std::unique_ptr<eng::Backend>()> backend;
  std::function<void(eng::Engine&)> after;
};

// Exit code: 0 when the scenario ran, 2 when it or the preference file is unreadable or
// malformed (the message goes to `err`, nothing is written).
int RunScenarioFile(const std::filesystem::path& file, const ScenarioOptions& options,
                    std::ostream& out, std::ostream& err);
int RunScenarioText(const std::string& text, const ScenarioOptions& options, std::ostream& out,
                    std::ostream& err);

// The state of a running play scene, as the runner prints it.
nlohmann::ordered_json DescribeState(eng::Engine& engine);

}  // namespace scenes
