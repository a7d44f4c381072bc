#include "board/PlayerController.h"

#include "common/PictureLoader.h"
#include "common/Utility.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace {
void SetMaterialOn(eng::Object* o, const std::shared_ptr<eng::Material>& m) {
  if (!o || !m) return;
  if (auto* r = o->GetComponent<eng::MeshRenderer>()) r->SetSharedMaterial(m);
}
}  // namespace

void PlayerController::SetInfoPanel(std::shared_ptr<eng::Texture> sprite) {
  if (ImgProfileContainer) ImgProfileContainer->sprite = std::move(sprite);
}

void PlayerController::SetCellsMaterial(const std::shared_ptr<eng::Material>& m) {
  for (const auto& c : Cell) SetMaterialOn(c.get(), m);
}

void PlayerController::SetPinMaterial(const std::shared_ptr<eng::Material>& m) {
  for (const auto& b : PinBottom) SetMaterialOn(b.get(), m);
}

void PlayerController::SetPinTexture(const std::shared_ptr<eng::Material>& m) {
  // A pin's body is its one own child; the movable marker, when present, keeps its own look.
  for (const auto& p : Pins) {
    if (!p || p->ChildCount() == 0 || !m) continue;
    std::vector<eng::MeshRenderer*> rs;
    p->Child(0)->GetComponentsInChildren<eng::MeshRenderer>(rs, true);
    for (auto* r : rs) r->SetSharedMaterial(m);
  }
}

void PlayerController::SetCellHomeMaterial(const std::shared_ptr<eng::Material>& m) {
  SetMaterialOn(CellHome.get(), m);
}

void PlayerController::SetWinBoxMaterial(const std::shared_ptr<eng::Material>& m) {
  SetMaterialOn(WinBox.get(), m);
}

void PlayerController::SetData(const Playerdata& record) {
  UserId = record.UserId;
  if (TxtName) TxtName->SetText(record.UserName);
  PictureLoader::Load(record.CountryFlag, ImgCountryFlag.get());
  if (TxtCountryName) TxtCountryName->SetText(record.countryName);
  PictureLoader::Load(record.ProfilePic, ImgProfilePic.get());
  if (auto c = Utility::ParseColorIndex(record.ColorIndex))
    ColorIndex = *c;
  else
    eng::log::Warn("player record of '" + record.UserName + "' names no colour ('" +
                   record.ColorIndex + "'): the seat keeps its colour");
}

void PlayerController::SetDataForSearchingPlayerAnimation(const Playerdata& record) {
  if (RealPlayerImage) RealPlayerImage->object().SetActive(true);
  if (RealPlayerName) {
    RealPlayerName->object().SetActive(true);
    RealPlayerName->SetText(record.UserName);
  }
  PictureLoader::Load(record.ProfilePic, RealPlayerImage.get());
}

void PlayerController::RemoveDataForSearchingPlayerAnimation() {
  if (RealPlayerImage) {
    RealPlayerImage->sprite = nullptr;
    RealPlayerImage->object().SetActive(false);
  }
  if (RealPlayerName) RealPlayerName->SetText("Player");
}
