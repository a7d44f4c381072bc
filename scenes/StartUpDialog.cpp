/*
 * Each showing moves the shade to the end of its siblings first and the dialog after it, so that
 * with a common parent the dialog lies above its shade. Missing shade, texts or button are
 * skipped.
 */
#include "scenes/StartUpDialog.h"

#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "scenes/UiKit.h"

bool StartUpDialog::IsShown() const { return object().ActiveSelf(); }

void StartUpDialog::Hide() {
  if (loader) loader->SetActive(false);
  object().SetActive(false);
}

void StartUpDialog::Show(const std::string& title, const std::string& message) {
  if (loader) {
    loader->SetActive(true);
    loader->SetAsLastSibling();
  }
  object().SetActive(true);
  object().SetAsLastSibling();  // the newest dialog over an older one
  if (Title) Title->SetText(title);
  if (TextMsg) TextMsg->SetText(message);
  ui::OnClickWithSound(ok, [this] { OnOk(); });
}
