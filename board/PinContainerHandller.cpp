/*
 * Shows a seat's home spots exactly while its container is enabled, and has the block cell
 * recolour itself from the name of its own current material.
 */
#include "board/PinContainerHandller.h"

#include "board/Kill1ToEnterHnadeller.h"
#include "engine/Graphics.h"
#include "engine/Object.h"

void PinContainerHandller::OnEnable() {
  if (HomeSpots) HomeSpots->SetActive(true);
}

void PinContainerHandller::OnDisable() {
  if (HomeSpots) HomeSpots->SetActive(false);
}

void PinContainerHandller::UnblockCell() {
  if (!BlockCell) return;
  auto* k = BlockCell->GetComponent<Kill1ToEnterHnadeller>();
  auto* r = BlockCell->GetComponent<eng::MeshRenderer>();
  if (k && r && r->sharedMaterial()) k->changecolor(r->sharedMaterial()->name);
}
