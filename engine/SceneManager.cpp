/*
 * Replaces the running scene: LoadNow clears the engine, then runs the builder registered under
 * the name. LoadScene does so directly outside a frame and otherwise parks the name in
 * pendingEnd_; LoadSceneAsync parks it in pendingStart_. RunPending empties the slot its argument
 * picks. A slot holds one name, so a later request replaces an earlier one.
 */
#include "engine/SceneManager.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThread.h"

namespace eng {

namespace {
bool g_testNameSet = false;
std::string g_testName;
const std::string kNone;
}  // namespace

const std::string& ActiveSceneName() {
  if (g_testNameSet) return g_testName;
  if (Engine* e = Engine::Current()) return e->scenes().ActiveName();
  return kNone;
}

void SetActiveSceneNameForTesting(std::string name) {
  g_testNameSet = true;
  g_testName = std::move(name);
}

void SceneManager::Register(const std::string& name, Builder builder) {
  builders_[name] = std::move(builder);
}

void SceneManager::LoadScene(const std::string& name) {
  ENG_ASSERT_MAIN_THREAD("SceneManager::LoadScene");
  if (!Has(name)) {
    log::Error("no scene named '" + name + "'");
    return;
  }
  if (engine_ && engine_->InFrame())
    pendingEnd_ = name;
  else
    LoadNow(name);
}

std::shared_ptr<AsyncLoad> SceneManager::LoadSceneAsync(const std::string& name) {
  ENG_ASSERT_MAIN_THREAD("SceneManager::LoadSceneAsync");
  auto op = std::make_shared<AsyncLoad>();
  if (!Has(name)) {
    log::Error("no scene named '" + name + "'");
    // Done from the start, so a caller polling it does not wait for a scene that will never load.
    op->isDone = true;
    return op;
  }
  pendingStart_ = name;
  pendingAsync_ = op;
  op->progress = 0.5f;
  return op;
}

void SceneManager::RunPending(bool startOfFrame) {
  std::string& pending = startOfFrame ? pendingStart_ : pendingEnd_;
  if (pending.empty()) return;
  // The slot is emptied before the build, so a name the builder itself requests is not erased
  // afterwards.
  std::string name = std::move(pending);
  pending.clear();
  LoadNow(name);
  if (startOfFrame && pendingAsync_) {
    pendingAsync_->progress = 1;
    pendingAsync_->isDone = true;
    pendingAsync_.reset();
  }
}

void SceneManager::LoadNow(const std::string& name) {
  auto it = builders_.find(name);
  if (it == builders_.end() || !engine_) return;
  engine_->ClearScene();
  // Set before the builder runs, so the objects it creates already see the new name.
  active_ = name;
  log::Info("scene '" + name + "' loaded");
  it->second(*engine_);
}

}  // namespace eng

namespace eng {
void ClearActiveSceneNameForTesting() {
  g_testNameSet = false;
  g_testName.clear();
}
}  // namespace eng
