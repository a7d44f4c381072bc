// The frame loop and everything that lives for one run: the clock, the scene objects, the
// scheduler of sequences and delayed calls, scenes, input and the backend.
//
// Order of one frame (Step):
//   scene loads requested in the background -> input -> fixed steps (0.02 s) -> Update ->
//   delayed calls and sequences -> LateUpdate -> systems' late work -> render ->
//   end-of-frame sequences -> destruction -> scene loads requested during the frame.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Backend.h"
#include "engine/HookFailures.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/SceneManager.h"
#include "engine/Scheduler.h"
#include "engine/Time.h"

namespace eng {

class Camera;

// Engine-wide services that need a hook in the frame (UI event handling, tweens, audio).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual void AfterInput(Engine&) {}   // before any behaviour sees the frame
  virtual void AfterUpdate(Engine&) {}  // after Update and the sequences
  virtual void OnObjectDestroyed(const Object&) {}
};

class Engine {
 public:
  explicit Engine(std::unique_ptr<Backend> backend = std::make_unique<NullBackend>());
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine of this run; game code reaches time, input and scenes through it.
  static Engine* Current() { return current_; }

  // --- objects ---
  // A new object at the root of the current scene.
  Object& CreateObject(std::string name);
  Object& SceneRoot() { return *sceneRoot_; }
  Object& PersistentRoot() { return *persistentRoot_; }
  // Keeps a root object across scene loads.
  void DontDestroyOnLoad(Object& obj);
  // Deep copy of `original` (its components, children and active flags) under `parent`.
  Object& Instantiate(const Object& original, Object& parent);
  Object* FindObject(std::string_view name);          // first by name in the scene, then persistent
  Object* FindWithTag(std::string_view tag);
  void DestroyImmediate(Object& obj);

  // --- the loop ---
  void Step(float realDeltaSeconds);
  // Headless: advance the virtual clock by `seconds` in frames of `frameSeconds`.
  void Advance(double seconds, float frameSeconds = 1.0f / 60.0f);
  // Advances frame by frame until `done` is true or `maxSeconds` passed; true when done.
  bool AdvanceUntil(const std::function<bool()>& done, double maxSeconds,
                    float frameSeconds = 1.0f / 60.0f);
  bool InFrame() const { return inFrame_; }
  void SendApplicationFocus(bool focused);
  void SendApplicationPause(bool paused);
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_ || backend_->QuitRequested(); }

  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Input& input() { return input_; }
  SceneManager& scenes() { return scenes_; }
  Scheduler& scheduler() { return scheduler_; }
  const Scheduler& scheduler() const { return scheduler_; }
  Backend& backend() { return *backend_; }
  Vec2 ScreenSize() const { return backend_->ScreenSize(); }

  Camera* mainCamera() const { return mainCamera_; }
  void SetMainCamera(Camera* c) { mainCamera_ = c; }

  template <class T, class... A>
  T& AddSystem(A&&... args) {
    auto s = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *s;
    systems_.push_back(std::move(s));
    return ref;
  }
  template <class T>
  T* GetSystem() const {
    for (auto& s : systems_)
      if (auto p = dynamic_cast<T*>(s.get())) return p;
    return nullptr;
  }

  // Hooks that threw, by hook: each was logged, and the frame went on without it.
  const HookFailures& hookFailures() const { return hookFailures_; }
  // Call from inside a catch block around a hook of `who` (null: no longer there to name).
  void ReportHookFailure(Hook hook, const Component* who) noexcept { hookFailures_.Report(hook, who); }

 private:
  friend class Object;
  friend class Behaviour;
  friend class Component;
  friend class SceneManager;

  void Register(Behaviour& b);
  void RefreshBehaviour(Behaviour& b);  // Awake/OnEnable/OnDisable after a change
  void RefreshSubtree(Object& root);
  void BeginDestroy(Object& obj);       // OnDisable/OnDestroy, sequences stopped
  void DestroyPending();
  void ClearScene();
  void CompactBehaviours();
  // Runs one hook of `b`; a throw is reported and goes no further.
  template <class F>
  void CallHook(Behaviour& b, Hook hook, F&& call) noexcept {
    const ObjectId owner = b.object().id();  // a hook may destroy its own object, then throw
    try {
      call();
    } catch (...) {
      hookFailures_.Report(hook, ObjectTable::Process().Alive(owner) ? &b : nullptr);
    }
  }

  static Engine* current_;
  std::unique_ptr<Backend> backend_;
  Time time_;
  Input input_;
  SceneManager scenes_;
  HookFailures hookFailures_;
  Scheduler scheduler_{time_, hookFailures_};
  std::unique_ptr<Object> sceneRoot_, persistentRoot_;
  std::vector<Behaviour*> behaviours_;
  // The behaviours each pass of a frame visits, in registration order: those enabled on active
  // objects, less those that started (Start pass) or whose hook turned out to be empty. A frame
  // touches only these, not the many behaviours of hidden popups.
  enum Pass { kStartPass, kFixedPass, kUpdatePass, kLatePass, kPassCount };
  std::vector<Behaviour*> passes_[kPassCount];
  bool passUnsorted_[kPassCount] = {};
  bool passHoles_[kPassCount] = {};
  std::deque<std::vector<Behaviour*>> refreshLists_;  // a deque: references stay valid as it grows
  size_t refreshDepth_ = 0;
  void Unregister(Behaviour& b);
  void SetEffective(Behaviour& b, bool on);
  void LeavePasses(Behaviour& b);
  void JoinPass(Behaviour& b, int k);
  void JoinHookPasses(Behaviour& b);
  void SortPass(int k);
  std::vector<Object*> destroyQueue_;
  std::vector<std::unique_ptr<EngineSystem>> systems_;
  Camera* mainCamera_ = nullptr;
  double fixedAccumulator_ = 0;
  bool inFrame_ = false;
  bool quitRequested_ = false;
  bool behavioursDirty_ = false;
};

}  // namespace eng
