/*
 * Shows and hides the message popup through Panel, or through the handler's own object when no
 * Panel is set. Show replaces both texts before the popup becomes active, and the ok button leads
 * to Hide.
 */
#include "board/ResponsePopupHandeller.h"

#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

ResponsePopupHandeller* ResponsePopupHandeller::instance = nullptr;

void ResponsePopupHandeller::Awake() {
  instance = this;
  if (ok) ok->onClick.AddListener([this] { Hide(); });
}

void ResponsePopupHandeller::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void ResponsePopupHandeller::Show(const std::string& title, const std::string& message) {
  if (Title) Title->SetText(title);
  if (TextMsg) TextMsg->SetText(message);
  (Panel ? Panel : &object())->SetActive(true);
}

void ResponsePopupHandeller::Hide() { (Panel ? Panel : &object())->SetActive(false); }

bool ResponsePopupHandeller::IsShown() const {
  // ActiveInHierarchy also depends on the parents, so this can be false after Show while a parent
  // is inactive.
  return (Panel ? Panel : &object())->ActiveInHierarchy();
}
