// The persistent language switcher: created at start-up, kept across scenes, it applies the
// stored language ("languageindex": 0 English, anything else Hindi; English when absent) and
// switches it when the player picks another one in the settings popup.
//
// A switch takes effect at once on everything on screen, not only on what is built later: every
// text of the loaded scenes (shown or hidden, templates included) that shows a localized text
// of the old language is given the same key's text of the new one, as are the options of
// dropdowns. Texts made of several pieces (a label and a number) are the business of their
// owners, which hear of the switch through `onLanguageChanged`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/ui/Signal.h"

namespace eng {
class Engine;
class Localization;
class Object;
}  // namespace eng

class LanguageHandler : public eng::Behaviour {
 public:
  static constexpr int kEnglish = 0;
  static constexpr int kHindi = 1;
  static inline const std::string PrefKey = "languageindex";

  // The running handler; null before start-up made it and after it is gone.
  static LanguageHandler* instance;

  // The handler on an object "LanguageHandler" kept across scene loads, made when none exists;
  // it applies the stored language at once.
  static LanguageHandler& Create(eng::Engine& engine);

  // "English" for 0, "Hindi" for any other index.
  static std::string LanguageName(int index);
  // The stored index, 0 when absent.
  static int StoredIndex();

  // Called with the new index after a switch has been applied to the screen.
  eng::Signal<int> onLanguageChanged;

  // For the owner of a text made of several pieces: `relabel` runs after every switch of the
  // running handler until Forget takes it off, which the owner does when it goes (the handler
  // outlives scenes). Returns what Forget takes; 0, which Forget ignores, without a handler.
  static uint64_t Listen(std::function<void()> relabel);
  static void Forget(uint64_t listener);

  void Awake() override;
  void OnDestroy() override;

  // Makes the language of `index` current, stores the index and re-labels the screen.
  void ChangeLanguage(int index);

  // Gives every text under `root` that shows a text of `previous` the text of the same key in
  // the current language; returns how many changed. Typed text (input fields) is left alone.
  static int Relabel(eng::Object& root, const eng::Localization& previous);
};
