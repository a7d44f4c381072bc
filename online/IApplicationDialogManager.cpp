/*
 * Holds the current dialog manager in one file-local pointer; a later SetCurrent simply replaces
 * it, so the destructor compares first.
 */
#include "online/IApplicationDialogManager.h"

namespace {
IApplicationDialogManager* g_dialogs = nullptr;
}

IApplicationDialogManager::~IApplicationDialogManager() {
  if (g_dialogs == this) g_dialogs = nullptr;
}

IApplicationDialogManager* IApplicationDialogManager::Current() {
  return g_dialogs;
}

void IApplicationDialogManager::SetCurrent(IApplicationDialogManager* manager) {
  g_dialogs = manager;
}
