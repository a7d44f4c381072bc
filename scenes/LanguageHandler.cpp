/*
 * Keeps one handler alive across scenes and swaps the texts on screen when the language changes. A
 * switch stores the index, loads the new table, finds each shown text's key through a copy of the
 * old table, and then tells the listeners. The static pointer set in Awake is what Listen and
 * Forget work through.
 */
#include "scenes/LanguageHandler.h"

#include <map>
#include <set>
#include <vector>

#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

LanguageHandler* LanguageHandler::instance = nullptr;

LanguageHandler& LanguageHandler::Create(eng::Engine& engine) {
  if (instance != nullptr) return *instance;
  eng::Object& obj = engine.CreateObject("LanguageHandler");
  engine.DontDestroyOnLoad(obj);
  return obj.AddComponent<LanguageHandler>();
}

std::string LanguageHandler::LanguageName(int index) { return index == kEnglish ? "English" : "Hindi"; }

int LanguageHandler::StoredIndex() { return eng::Prefs().GetInt(PrefKey, kEnglish); }

void LanguageHandler::Awake() {
  if (instance != nullptr && instance != this) {
    // One switcher for the whole run: a second one would only repeat the first one's work.
    object().Destroy();
    return;
  }
  instance = this;
  ChangeLanguage(StoredIndex());
}

void LanguageHandler::OnDestroy() {
  // A duplicate that destroys itself must not clear the pointer to the running handler.
  if (instance == this) instance = nullptr;
}

uint64_t LanguageHandler::Listen(std::function<void()> relabel) {
  // Without a handler the callback is dropped, not queued, so a later handler will not call it.
  if (!instance) return 0;
  return instance->onLanguageChanged.AddListener([relabel = std::move(relabel)](int) { relabel(); });
}

void LanguageHandler::Forget(uint64_t listener) {
  if (instance) instance->onLanguageChanged.RemoveListener(listener);
}

void LanguageHandler::ChangeLanguage(int index) {
  eng::Prefs().SetInt(PrefKey, index);
  const std::string language = LanguageName(index);
  // The index is already stored by now, but nothing is relabelled and no listener runs: going from
  // index 1 to 2 stays "Hindi" and ends here.
  if (eng::Loc().Language() == language) return;
  // Must be copied before Load, since the old texts are the only way back to their keys.
  const eng::Localization previous = eng::Loc();
  if (!eng::Loc().Load(language)) return;  // logged; the screen keeps the texts it has
  int changed = 0;
  eng::Engine& e = engine();
  changed += Relabel(e.SceneRoot(), previous);
  changed += Relabel(e.PersistentRoot(), previous);
  eng::log::Info("language: {} ({} texts on screen changed)", language, changed);
  // Comes last, so listeners compose their texts from the new table.
  onLanguageChanged.Invoke(index);
}

int LanguageHandler::Relabel(eng::Object& root, const eng::Localization& previous) {
  // Text → key in the old language. Keys are visited in order, so the first key of a text
  // that several keys share wins, the same one every time.
  std::map<std::string, const std::string*> keyOf;
  // The map holds addresses of keys, not copies, so the old table has to stay unchanged until this
  // method ends.
  for (const auto& [key, text] : previous.Texts()) keyOf.emplace(text, &key);
  const auto translated = [&](const std::string& shown, std::string& out) {
    const auto it = keyOf.find(shown);
    if (it == keyOf.end() || shown.empty()) return false;
    out = eng::Loc().Get(*it->second);
    return out != shown;
  };

  std::vector<eng::InputField*> fields;
  root.GetComponentsInChildren(fields, true);
  std::set<const eng::Text*> typed;
  // Without this set, a typed word that equals a label would be translated under the player's
  // hands.
  for (const eng::InputField* f : fields)
    if (f->textComponent) typed.insert(f->textComponent.get());

  int changed = 0;
  std::vector<eng::Text*> texts;
  root.GetComponentsInChildren(texts, true);
  for (eng::Text* t : texts) {
    std::string next;
    if (typed.count(t) || !translated(t->text(), next)) continue;
    t->SetText(next);
    ++changed;
  }
  std::vector<eng::Dropdown*> lists;
  root.GetComponentsInChildren(lists, true);
  for (eng::Dropdown* d : lists) {
    std::vector<std::string> options = d->options();
    bool any = false;
    for (std::string& o : options) {
      std::string next;
      if (translated(o, next)) {
        o = next;
        any = true;
      }
    }
    // The list is set again only if an option changed, and it does not add to the returned count.
    if (any) d->SetOptions(std::move(options));
  }
  return changed;
}
