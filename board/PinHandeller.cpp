/*
 * Keeps a pin's derived state in step with its path index and turns a tap into a move. The won
 * flag and the home base are refreshed every frame; while the pin may be tapped, a press that hits
 * it makes it the selected pin and hands control to PinMovement.
 */
#include "board/PinHandeller.h"

#include <string>

#include "board/GameController.h"
#include "board/MatchSession.h"
#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "moves/PinMovement.h"
#include "rules/BoardGeometry.h"

void PinHandeller::Awake() { SyncState(); }

void PinHandeller::Update() {
  SyncState();
  // Sixteen pins run this every frame and hardly ever may be tapped: the tap check is kept out
  // of line so the common frame costs a few instructions.
  if (IsPinValidToClick) CheckTap();
}

void PinHandeller::CheckTap() {
  MatchSession* s = Session.get();
  if (!ENG_ASSERT(s, "a pin that may be tapped belongs to a running match")) return;
  auto* col = object().GetComponent<eng::BoxCollider>();
  if (col) col->SetEnabled(s->Offline() || s->LocalUserOnTurn());
  eng::Engine& e = engine();
  if (!e.input().PrimaryPressed() || e.input().PointerClaimed()) return;
  eng::Ray ray;
  eng::RaycastHit hit;
  if (!eng::PointerRay(e, ray) || !eng::Raycast(e, ray, hit)) return;
  if (hit.object->tag != "Pin" || hit.object != &object()) return;
  // Cleared before the move starts, so the pin takes no second tap until it is offered again.
  IsPinValidToClick = false;
  if (GameController* gc = s->Controller.get()) gc->SingleMovablePin = &object();
  PinMovement* pm = s->Movement.get();
  if (!ENG_ASSERT(pm, "the play scene has a move executor")) return;
  pm->SelectedPin = &object();
  pm->SetSelectedPin();
}

void PinHandeller::SyncState() {
  // The flag is only ever set here, from index 57 on; clearing it is left to ResetToHome.
  if (CurrentBoardIndex > rules::kLastHomeColumnIndex) PinWinStatus = true;
  const bool atHome = CurrentBoardIndex == rules::kAtHome;
  // Sixteen pins ask every frame: the reference is resolved once.
  if (eng::Object* base = BaseBoard.get(); base && base->ActiveSelf() != atHome) base->SetActive(atHome);
}

int PinHandeller::PinNumber() const {
  const std::string& n = object().name;
  const auto us = n.rfind('_');
  if (us == std::string::npos || us + 1 >= n.size()) return 0;
  int v = 0;
  for (size_t i = us + 1; i < n.size(); ++i) {
    if (n[i] < '0' || n[i] > '9') return 0;
    v = v * 10 + (n[i] - '0');
    // Checked after each digit, so v never passes 10009 and cannot overflow. "Pin_3" gives 3,
    // "Pin_3a" gives 0.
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
  // Has to follow the index reset, so that the base shows again at once.
  SyncState();
}
