#include "scenes/StakePopup.h"

#include <array>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/Utility.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "scenes/Menu.h"
#include "scenes/UiKit.h"

namespace {

std::array<StakePopup*, 3> open{};

size_t Slot(StakePopup::Kind k) { return static_cast<size_t>(k); }

bool HasGold(int64_t stake) { return Preferences::GetProfile().currentGold >= stake; }

eng::Text* TextIn(eng::Object& entry, const char* name) {
  eng::Object* o = entry.FindDeep(name);
  return o ? o->GetComponent<eng::Text>() : nullptr;
}

}  // namespace

StakePopup* StakePopup::Of(Kind k) { return open[Slot(k)]; }

StakePopup* StakePopup::ForCurrentChoice() {
  if (Constants::GameType == Constants::GAMETYPE_1_ON_1) {
    if (Constants::GameMode == Constants::GameMode_Classic) return Of(Kind::OneOnOneClassic);
    if (Constants::GameMode == Constants::GameMode_Quick) return Of(Kind::OneOnOneQuick);
    return nullptr;
  }
  if (Constants::GameType == Constants::GAMETYPE_4_PLAYER) return Of(Kind::FourPlayers);
  return nullptr;
}

const std::string& StakePopup::GameTypeName() const {
  return kind == Kind::FourPlayers ? Constants::GAMETYPE_4_PLAYER : Constants::GAMETYPE_1_ON_1;
}

int StakePopup::Seats() const { return kind == Kind::FourPlayers ? 4 : 2; }

void StakePopup::Awake() {
  ui::OnClickWithSound(ButtonClosePopup, [this] { Close(); });
}

void StakePopup::OnEnable() { open[Slot(kind)] = this; }

void StakePopup::OnDisable() {
  if (open[Slot(kind)] == this) open[Slot(kind)] = nullptr;
}

void StakePopup::OnDestroy() { OnDisable(); }

void StakePopup::Close() {
  ResetPopupBetAmount();
  object().SetActive(false);
  if (Menu::Instance) Menu::Instance->CancelBetDataInvokes();
}

void StakePopup::GetBetData() {
  RPCController* rpc = RPCController::Instance;
  if (!rpc) {
    eng::log::Warn("stake list: no web RPC controller");
    return;
  }
  rpc->GetBetList([this, self = eng::Ref<eng::Object>(&object())](const std::vector<ModelJson::GameBetList>& bets) {
    if (self) GenerateBetAmountOptions(bets);  // the answer may come after the menu has gone
  });
}

size_t StakePopup::EntryCount() const { return BetAmountScroller ? BetAmountScroller->ItemCount() : 0; }

void StakePopup::ResetPopupBetAmount() {
  if (BetAmountScroller) BetAmountScroller->Clear();
}

void StakePopup::GenerateBetAmountOptions(const std::vector<ModelJson::GameBetList>& bets) {
  if (!BetAmountScroller) return;
  eng::ScrollList& list = *BetAmountScroller;
  if (list.ItemCount() == bets.size()) {
    for (size_t i = 0; i < bets.size(); ++i)
      if (eng::Object* entry = list.Item(i)) SetPlayerCount(*entry, bets[i].PlayerCount);
    return;
  }
  list.Clear();
  for (const auto& bet : bets) SetBetData(list.AddItem(), bet);
  if (Menu::Instance && Menu::Instance->LoaderPanel) Menu::Instance->LoaderPanel->SetActive(false);
}

void StakePopup::SetBetData(eng::Object& entry, const ModelJson::GameBetList& bet) {
  if (eng::Text* amount = TextIn(entry, "BetAmount")) amount->SetText(std::to_string(bet.BetAmt));
  SetPlayerCount(entry, bet.PlayerCount);
  auto* button = entry.GetComponent<eng::Button>();
  if (!button) return;
  button->interactable = HasGold(bet.BetAmt);
  button->onClick.RemoveAllListeners();
  const int64_t stake = bet.BetAmt;
  button->onClick.AddListener([stake] {
    StakePopup* popup = ForCurrentChoice();
    if (!popup) return;  // a one-on-one of another variant: nothing to join
    popup->BetAmount = stake > INT32_MAX ? INT32_MAX : int(stake);
    popup->GameJoin();
  });
}

void StakePopup::SetPlayerCount(eng::Object& entry, int count) {
  if (eng::Object* blink = entry.FindDeep("OnlinePlayerBlink")) blink->SetActive(count > 0);
  if (eng::Text* players = TextIn(entry, "OnlinePlayerCount")) players->SetText(std::to_string(count) + "P");
}

void StakePopup::GameJoin() {
  Menu* menu = Menu::Instance;
  if (menu && menu->LoaderPanel) menu->LoaderPanel->SetActive(true);
  Utility::NumberOfPlayersPlaying = Seats();
  if (!HasGold(BetAmount)) {
    if (menu) menu->ShowMessagePopup(eng::Loc().Get("pls_buy_gold"));
    return;
  }
  RoomServiceManager* rsm = RoomServiceManager::Instance;
  if (!rsm) return;
  if (kind == Kind::OneOnOneClassic) {
    rsm->ConnectToRoomService([this, self = eng::Ref<eng::Object>(&object())] {
      if (self) ContinueJoin();
    });
    return;
  }
  // The Quick and four-player popups only open once connected; without a connection now the
  // press does nothing more and the busy overlay stays.
  if (rsm->Client().IsConnectedAndReady()) ContinueJoin();
}

void StakePopup::ContinueJoin() {
  Constants::UserBetAmount = BetAmount;
  if (RoomServiceManager* rsm = RoomServiceManager::Instance)
    rsm->JoinRandomRoom(GameTypeName(), "", Seats(), Constants::GameMode, std::to_string(BetAmount));
}
