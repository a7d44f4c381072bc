#include "board/PinHandeller.h"

#include <string>

#include "engine/Object.h"
#include "rules/BoardGeometry.h"

void PinHandeller::Awake() { SyncState(); }

void PinHandeller::Update() { SyncState(); }

void PinHandeller::SyncState() {
  if (CurrentBoardIndex > rules::kLastHomeColumnIndex) PinWinStatus = true;
  if (BaseBoard) BaseBoard->SetActive(CurrentBoardIndex == rules::kAtHome);
}

int PinHandeller::PinNumber() const {
  const std::string& n = object().name;
  const auto us = n.rfind('_');
  if (us == std::string::npos || us + 1 >= n.size()) return 0;
  int v = 0;
  for (size_t i = us + 1; i < n.size(); ++i) {
    if (n[i] < '0' || n[i] > '9') return 0;
    v = v * 10 + (n[i] - '0');
    if (v > 1000) return 0;
  }
  return v;
}

void PinHandeller::ResetToHome() {
  CurrentBoardIndex = rules::kAtHome;
  CurrentBoardName = nullptr;
  PinWinStatus = false;
  IsPinValidToClick = false;
  object().transform.localPosition = PinHomePosition;
  SyncState();
}
