#include "engine/Engine.h"

#include <algorithm>
#include <cstdint>

#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Prefs.h"

namespace eng {

Engine* Engine::current_ = nullptr;

Engine::Engine(std::unique_ptr<Backend> backend)
    : backend_(backend ? std::move(backend) : std::make_unique<NullBackend>()),
      sceneRoot_(std::make_unique<Object>("SceneRoot")),
      persistentRoot_(std::make_unique<Object>("DontDestroyOnLoad")) {
  sceneRoot_->engine_ = this;
  persistentRoot_->engine_ = this;
  scenes_.Bind(this);
  current_ = this;
  // The thread the game runs on from here on; the engine's entry points check it.
  SetMainThread();
}

Engine::~Engine() {
  ENG_ASSERT_MAIN_THREAD("Engine shutdown");
  // Every behaviour gets its OnDisable/OnDestroy while the engine is still whole.
  ClearScene();
  for (size_t i = 0; i < persistentRoot_->ChildCount(); ++i) BeginDestroy(*persistentRoot_->Child(i));
  persistentRoot_.reset();
  sceneRoot_.reset();
  // Last added, first gone: a system may use one added before it (a client on the network
  // loop), never one added after.
  while (!systems_.empty()) systems_.pop_back();
  if (current_ == this) current_ = nullptr;
  // What the behaviours stored on their way out is on disk before the program ends.
  FlushPrefs();
}

Object& Engine::CreateObject(std::string name) {
  ENG_ASSERT_MAIN_THREAD("Engine::CreateObject");
  return sceneRoot_->CreateChild(std::move(name));
}

void Engine::DontDestroyOnLoad(Object& obj) {
  if (obj.Parent() == persistentRoot_.get()) return;
  if (obj.Parent() != sceneRoot_.get()) {
    log::Warn("DontDestroyOnLoad works on root objects only: '" + obj.name + "'");
    return;
  }
  obj.SetParent(*persistentRoot_);
}

namespace {
std::unique_ptr<Object> CloneTree(const Object& src, RefMap& map) {
  auto o = std::make_unique<Object>(src.name);
  o->tag = src.tag;
  o->transform = src.transform;
  map.Add(&src, o.get());
  return o;
}
}  // namespace

Object& Engine::Instantiate(const Object& original, Object& parent) {
  ENG_ASSERT_MAIN_THREAD("Engine::Instantiate");
  RefMap map;
  // Build the copy detached from the engine, so no hook runs before every reference is fixed.
  std::function<std::unique_ptr<Object>(const Object&)> copy = [&](const Object& src) {
    auto o = CloneTree(src, map);
    if (!src.ActiveSelf()) o->active_ = false;
    for (auto& c : src.Components()) {
      auto cc = c->Clone();
      if (!cc) continue;
      cc->object_ = o.get();
      if (IsA<Behaviour>(*cc)) ++o->behavioursBelow_;
      o->PushComponent(std::move(cc));
    }
    for (size_t i = 0; i < src.ChildCount(); ++i) {
      auto ch = copy(*src.Child(i));
      ch->parent_ = o.get();
      o->behavioursBelow_ += ch->behavioursBelow_;
      o->children_.push_back(std::move(ch));
    }
    return o;
  };
  auto root = copy(original);
  map.Seal();
  std::function<void(Object&)> remap = [&](Object& o) {
    for (auto& c : o.components_) c->Remap(map);
    for (auto& ch : o.children_) remap(*ch);
  };
  remap(*root);
  Object& ref = *root;
  root->parent_ = &parent;
  parent.AddBehavioursBelow(long(root->behavioursBelow_));
  parent.children_.push_back(std::move(root));
  if (ref.behavioursBelow_ > 0 && parent.engine()) {
    std::vector<Behaviour*> bs;
    ref.GetComponentsInChildren<Behaviour>(bs, true);
    for (auto* b : bs) Register(*b);
    RefreshSubtree(ref);
  }
  return ref;
}

Object* Engine::FindObject(std::string_view name) {
  for (Object* root : {sceneRoot_.get(), persistentRoot_.get()})
    for (size_t i = 0; i < root->ChildCount(); ++i)
      if (auto f = root->Child(i)->FindDeep(name)) return f;
  return nullptr;
}

Object* Engine::FindWithTag(std::string_view tag) {
  for (Object* root : {sceneRoot_.get(), persistentRoot_.get()})
    for (size_t i = 0; i < root->ChildCount(); ++i)
      if (auto f = root->Child(i)->FindWithTag(tag)) return f;
  return nullptr;
}

void Engine::Register(Behaviour& b) {
  if (b.registered_) return;
  b.registered_ = true;
  b.engine_ = this;
  b.slot_ = behaviours_.size();
  behaviours_.push_back(&b);
}

void Engine::Unregister(Behaviour& b) {
  if (b.slot_ < behaviours_.size() && behaviours_[b.slot_] == &b) behaviours_[b.slot_] = nullptr;
  LeavePasses(b);
  behavioursDirty_ = true;
}

void Engine::SetEffective(Behaviour& b, bool on) {
  b.effectiveOn_ = on;
  if (!on) {
    LeavePasses(b);
    return;
  }
  if (!b.started_)
    JoinPass(b, kStartPass);
  else
    JoinHookPasses(b);
}

// Appended beyond the end a running pass reads to, and put in order before the next one.
void Engine::JoinPass(Behaviour& b, int k) {
  const uint8_t bit = uint8_t(1u << k);
  if (b.passMask_ & bit) return;
  b.passMask_ |= bit;
  passes_[k].push_back(&b);
  passUnsorted_[k] = true;
}

// Only started behaviours are in the per-frame passes, so those call their hook unchecked.
void Engine::JoinHookPasses(Behaviour& b) {
  if (!b.noFixedUpdate_) JoinPass(b, kFixedPass);
  if (!b.noUpdate_) JoinPass(b, kUpdatePass);
  if (!b.noLateUpdate_) JoinPass(b, kLatePass);
}

void Engine::LeavePasses(Behaviour& b) {
  if (!b.passMask_) return;
  for (int k = 0; k < kPassCount; ++k)
    if (b.passMask_ & (1u << k))
      for (auto& p : passes_[k])
        if (p == &b) {
          p = nullptr;
          passHoles_[k] = true;
        }
  b.passMask_ = 0;
}

void Engine::SortPass(int k) {
  if (!passUnsorted_[k]) return;
  passUnsorted_[k] = false;
  auto& pass = passes_[k];
  std::erase(pass, nullptr);
  // Only the few entries appended since the last pass are out of place: an insertion sort moves
  // them in without the buffer a stable sort would allocate.
  for (size_t i = 1; i < pass.size(); ++i) {
    Behaviour* b = pass[i];
    size_t j = i;
    for (; j > 0 && pass[j - 1]->slot_ > b->slot_; --j) pass[j] = pass[j - 1];
    pass[j] = b;
  }
}

void Engine::RefreshBehaviour(Behaviour& b) {
  Object& o = b.object();
  if (o.IsDestroyPending()) return;
  const bool objectActive = o.ActiveInHierarchy();
  if (objectActive && !b.awoken_) {
    b.awoken_ = true;
    CallHook(b, Hook::Awake, [&] { b.Awake(); });
  }
  const bool want = o.ActiveInHierarchy() && b.enabled() && b.awoken_ && !o.IsDestroyPending();
  if (want == b.effectiveOn_) return;
  SetEffective(b, want);
  if (want)
    CallHook(b, Hook::OnEnable, [&] { b.OnEnable(); });
  else
    CallHook(b, Hook::OnDisable, [&] { b.OnDisable(); });
}

void Engine::RefreshSubtree(Object& root) {
  // Every SetActive that changes anything comes here; the lists keep their capacity, and a
  // refresh started from inside a hook (an OnEnable activating something) gets its own.
  if (refreshDepth_ == refreshLists_.size()) refreshLists_.emplace_back();
  std::vector<Behaviour*>& bs = refreshLists_[refreshDepth_++];
  struct Leave {
    size_t& depth;
    ~Leave() { --depth; }
  } leave{refreshDepth_};
  bs.clear();
  root.GetComponentsInChildren<Behaviour>(bs, true);
  for (size_t i = 0; i < bs.size(); ++i)
    if (bs[i]->registered_) RefreshBehaviour(*bs[i]);
}

void Engine::BeginDestroy(Object& obj) {
  std::vector<Behaviour*> bs;
  obj.GetComponentsInChildren<Behaviour>(bs, true);
  for (auto* b : bs)
    if (b->effectiveOn_) {
      SetEffective(*b, false);
      CallHook(*b, Hook::OnDisable, [&] { b->OnDisable(); });
    }
  for (auto* b : bs)
    if (b->awoken_) CallHook(*b, Hook::OnDestroy, [&] { b->OnDestroy(); });
  // Sequences and delayed calls belong to behaviours: a subtree without any has none.
  if (obj.behavioursBelow_ > 0) scheduler_.StopUnder(&obj);
  std::function<void(Object&)> notify = [&](Object& o) {
    for (auto& s : systems_) s->OnObjectDestroyed(o);
    if (mainCamera_ && &mainCamera_->object() == &o) mainCamera_ = nullptr;
    for (auto& ch : o.children_) notify(*ch);
  };
  notify(obj);
}

void Engine::DestroyImmediate(Object& obj) {
  ENG_ASSERT_MAIN_THREAD("Engine::DestroyImmediate");
  if (!obj.Parent()) return;  // the roots stay
  BeginDestroy(obj);
  auto owned = obj.Detach();
  destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(),
                                     [&](Object* o) { return o->IsUnder(owned.get()); }),
                      destroyQueue_.end());
  owned.reset();
}

void Engine::DestroyPending() {
  // Destroying may queue more (an OnDestroy that destroys another object): loop until empty.
  while (!destroyQueue_.empty()) {
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (Object* o : queue) {
      bool ancestorQueued = false;
      for (Object* a : queue)
        if (a != o && o->IsUnder(a)) ancestorQueued = true;
      if (ancestorQueued) continue;
      DestroyImmediate(*o);
    }
  }
}

void Engine::ClearScene() {
  while (sceneRoot_->ChildCount() > 0) DestroyImmediate(*sceneRoot_->Child(sceneRoot_->ChildCount() - 1));
  destroyQueue_.clear();
}

void Engine::CompactBehaviours() {
  for (int k = 0; k < kPassCount; ++k)
    if (passHoles_[k]) {
      passHoles_[k] = false;
      std::erase(passes_[k], nullptr);
    }
  if (!behavioursDirty_) return;
  behavioursDirty_ = false;
  size_t w = 0;
  for (size_t r = 0; r < behaviours_.size(); ++r)
    if (behaviours_[r]) {
      behaviours_[r]->slot_ = w;
      behaviours_[w++] = behaviours_[r];
    }
  behaviours_.resize(w);
}

void Engine::Step(float dt) {
  ENG_ASSERT_MAIN_THREAD("Engine::Step");
  current_ = this;
  inFrame_ = true;
  dt = std::max(dt, 0.0f);
  time_.frameCount++;
  time_.unscaledDeltaTime = dt;
  time_.deltaTime = dt * time_.timeScale;
  time_.unscaledTime += dt;
  time_.time += time_.deltaTime;

  scenes_.RunPending(true);
  input_.BeginFrame();
  backend_->PollEvents(*this, input_);
  for (auto& s : systems_) s->AfterInput(*this);

  // Behaviours registered during a pass wait for the next frame's; an entry found with nothing
  // left to do for its pass is dropped at the end of the frame.
  // A hook that throws is reported and the pass resumes with the next behaviour: the try
  // block wraps the whole pass, so the calls themselves carry no cost for it.
  auto each = [&](Pass which, Hook hook, auto&& run, auto&& done) {
    SortPass(which);
    std::vector<Behaviour*>& list = passes_[which];
    const size_t n = list.size();
    auto settle = [&](size_t i, Behaviour* b) {
      if (list[i] == b && done(*b)) {  // b may have been destroyed by its own hook
        list[i] = nullptr;
        passHoles_[which] = true;
        b->passMask_ &= uint8_t(~(1u << which));
      }
    };
    size_t i = 0;
    while (i < n) {
      try {
        for (; i < n; ++i) {
          Behaviour* b = list[i];
          if (!b) continue;
          run(*b);
          settle(i, b);
        }
      } catch (...) {
        Behaviour* b = list[i];  // null when the hook destroyed its own behaviour first
        hookFailures_.Report(hook, b);
        if (b) settle(i, b);
        ++i;
      }
    }
  };
  each(
      kStartPass, Hook::Start,
      [](Behaviour& b) {  // only behaviours not yet started are listed here
        b.started_ = true;
        b.Start();
      },
      [this](Behaviour& b) {
        if (b.effectiveOn_) JoinHookPasses(b);  // Start may have switched it off
        return true;
      });

  fixedAccumulator_ += time_.deltaTime;
  const float frameDelta = time_.deltaTime;
  int steps = 0;
  while (fixedAccumulator_ + 1e-9 >= time_.fixedDeltaTime && steps < 10) {
    fixedAccumulator_ -= time_.fixedDeltaTime;
    time_.fixedTime += time_.fixedDeltaTime;
    time_.deltaTime = time_.fixedDeltaTime;
    each(
        kFixedPass, Hook::FixedUpdate,
        [](Behaviour& b) { b.FixedUpdate(); },
        [](Behaviour& b) { return b.noFixedUpdate_; });
    ++steps;
  }
  if (steps == 10) fixedAccumulator_ = 0;  // a long stall does not replay seconds of steps
  time_.deltaTime = frameDelta;

  each(
      kUpdatePass, Hook::Update,
      [](Behaviour& b) { b.Update(); },
      [](Behaviour& b) { return b.noUpdate_; });
  scheduler_.RunTimedCalls();
  scheduler_.Tick(false);
  each(
      kLatePass, Hook::LateUpdate,
      [](Behaviour& b) { b.LateUpdate(); },
      [](Behaviour& b) { return b.noLateUpdate_; });
  for (auto& s : systems_) s->AfterUpdate(*this);

  backend_->Render(*this);
  scheduler_.Tick(true);
  DestroyPending();
  CompactBehaviours();
  input_.EndFrame();
  inFrame_ = false;
  scenes_.RunPending(false);
}

void Engine::Advance(double seconds, float frameSeconds) {
  const long frames = long(seconds / frameSeconds + 0.5);
  for (long i = 0; i < frames && !QuitRequested(); ++i) Step(frameSeconds);
}

bool Engine::AdvanceUntil(const std::function<bool()>& done, double maxSeconds, float frameSeconds) {
  double t = 0;
  while (t < maxSeconds) {
    if (done()) return true;
    Step(frameSeconds);
    t += frameSeconds;
  }
  return done();
}

// Losing focus or going to the background may be the last the app hears before the system
// ends it: the preferences are written then, after the behaviours had their say.
void Engine::SendApplicationFocus(bool focused) {
  ENG_ASSERT_MAIN_THREAD("Engine::SendApplicationFocus");
  for (size_t i = 0; i < behaviours_.size(); ++i)
    if (Behaviour* b = behaviours_[i]; b && b->effectiveOn_)
      CallHook(*b, Hook::OnApplicationFocus, [&] { b->OnApplicationFocus(focused); });
  if (!focused) FlushPrefs();
}

void Engine::SendApplicationPause(bool paused) {
  ENG_ASSERT_MAIN_THREAD("Engine::SendApplicationPause");
  for (size_t i = 0; i < behaviours_.size(); ++i)
    if (Behaviour* b = behaviours_[i]; b && b->effectiveOn_)
      CallHook(*b, Hook::OnApplicationPause, [&] { b->OnApplicationPause(paused); });
  if (paused) FlushPrefs();
}

}  // namespace eng
