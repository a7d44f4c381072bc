#include "board/BackKeyPopup.h"

#include <climits>

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"

namespace {

struct Found {
  BackKeyPopup* popup = nullptr;
  int sortOrder = INT_MIN;
};

// Depth first in drawing order, so a later find lies over an earlier one of the same canvas.
// Hidden objects and those on their way out hide everything under them.
void Walk(eng::Object& o, int sortOrder, Found& best) {
  if (!o.ActiveSelf() || o.IsDestroyPending()) return;
  if (const auto* c = o.GetComponent<eng::Canvas>(); c && c->enabled()) sortOrder = c->sortOrder;
  if (auto* p = o.GetComponent<BackKeyPopup>(); p && p->enabled() && sortOrder >= best.sortOrder)
    best = {p, sortOrder};
  for (size_t i = 0; i < o.ChildCount(); ++i) Walk(*o.Child(i), sortOrder, best);
}

}  // namespace

void BackKeyPopup::Remap(const eng::RefMap& map) { CloseButton = Remapped(CloseButton, map); }

void BackKeyPopup::Close() {
  if (eng::Button* b = CloseButton.get(); b && b->IsInteractable()) {
    b->OnClick();
    return;
  }
  object().SetActive(false);
}

BackKeyPopup* BackKeyPopup::Topmost(eng::Engine& e) {
  Found best;
  eng::Object& root = e.SceneRoot();
  for (size_t i = 0; i < root.ChildCount(); ++i) Walk(*root.Child(i), 0, best);
  return best.popup;
}
