// Scenes are named builders that create their objects in code. A load replaces every object
// except those marked to live across scenes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace eng {

class Engine;

struct AsyncLoad {
  bool isDone = false;
  float progress = 0;
};

class SceneManager {
 public:
  using Builder = std::function<void(Engine&)>;

  void Register(const std::string& name, Builder builder);
  bool Has(const std::string& name) const { return builders_.count(name) != 0; }

  // Loads at the end of the current frame (at once when no frame is running).
  void LoadScene(const std::string& name);
  // Loads in the background: the new scene replaces the old one at the start of the next frame.
  std::shared_ptr<AsyncLoad> LoadSceneAsync(const std::string& name);

  const std::string& ActiveName() const { return active_; }

 private:
  friend class Engine;
  void Bind(Engine* e) { engine_ = e; }
  void RunPending(bool startOfFrame);
  void LoadNow(const std::string& name);

  Engine* engine_ = nullptr;
  std::map<std::string, Builder> builders_;
  std::string active_;
  std::string pendingEnd_, pendingStart_;
  std::shared_ptr<AsyncLoad> pendingAsync_;
};

// The active scene of the current engine ("" when none is loaded).
const std::string& ActiveSceneName();
void SetActiveSceneNameForTesting(std::string name);
void ClearActiveSceneNameForTesting();

}  // namespace eng
