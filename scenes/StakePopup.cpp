#include "scenes/StakePopup.h"

#include <array>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/Utility.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Engine.h"
#include "engine/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "scenes/Menu.h"
#include "scenes/UiKit.h"

namespace {

std::array<StakePopup*, 3> open{};

size_t Slot(StakePopup::Kind k) { return static_cast<size_t>(k); }

const eng::Color kUnaffordable = eng::Color::Rgb(0x546E7A);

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
  awaiting_ = false;
  ShowNote(nullptr);
  object().SetActive(false);
  if (Menu::Instance) Menu::Instance->CancelBetDataInvokes();
}

void StakePopup::GetBetData() {
  RPCController* rpc = RPCController::Instance;
  if (!rpc) {
    eng::log::Warn("stake list: no web RPC controller");
    if (EntryCount() == 0) ShowNote("stake_list_unavailable");
    if (Menu::Instance) Menu::Instance->HideLoader();
    return;
  }
  if (awaiting_) {
    eng::log::Warn("stake list: no answer to the last ask");
    if (EntryCount() == 0) ShowNote("stake_list_unavailable");  // entries shown stay as they are
    if (Menu::Instance) Menu::Instance->HideLoader();
  }
  awaiting_ = true;
  rpc->GetBetList([this, self = eng::Ref<eng::Object>(&object())](const std::vector<ModelJson::GameBetList>& bets) {
    if (!self) return;  // the answer may come after the menu has gone
    awaiting_ = false;
    GenerateBetAmountOptions(bets);
  });
}

size_t StakePopup::EntryCount() const { return BetAmountScroller ? BetAmountScroller->ItemCount() : 0; }

void StakePopup::ResetPopupBetAmount() {
  if (BetAmountScroller) BetAmountScroller->Clear();
}

void StakePopup::GenerateBetAmountOptions(const std::vector<ModelJson::GameBetList>& bets) {
  if (!BetAmountScroller) return;
  eng::ScrollList& list = *BetAmountScroller;
  const bool rebuilt = list.ItemCount() != bets.size();
  if (list.ItemCount() == bets.size()) {
    for (size_t i = 0; i < bets.size(); ++i)
      if (eng::Object* entry = list.Item(i)) SetPlayerCount(*entry, bets[i].PlayerCount);
  } else {
    list.Clear();
    for (const auto& bet : bets) SetBetData(list.AddItem(), bet);
  }
  // An empty answer is an outcome too: the overlay ends and the list says there is nothing.
  ShowNote(bets.empty() ? "stake_list_empty" : nullptr);
  if (rebuilt || bets.empty())
    if (Menu::Instance) Menu::Instance->HideLoader();
}

void StakePopup::ShowNote(const char* key) {
  if (!EmptyNote) return;
  EmptyNote->object().SetActive(key != nullptr);
  if (key) EmptyNote->SetText(eng::Loc().Get(key));
}

void StakePopup::SetBetData(eng::Object& entry, const ModelJson::GameBetList& bet) {
  if (eng::Text* amount = TextIn(entry, "BetAmount")) amount->SetText(std::to_string(bet.BetAmt));
  SetPlayerCount(entry, bet.PlayerCount);
  auto* button = entry.GetComponent<eng::Button>();
  if (!button) return;
  const bool affordable = HasGold(bet.BetAmt);
  button->interactable = affordable;
  // Out of reach reads as grey, not as a dimmer green.
  if (!affordable)
    if (auto* face = entry.GetComponent<eng::Image>()) face->color = kUnaffordable;
  button->onClick.RemoveAllListeners();
  const int64_t stake = bet.BetAmt;
  button->onClick.AddListener([stake, at = eng::Ref<eng::Object>(&entry)] {
    // The springy pulse of the entry: the press is seen at once, whatever follows.
    if (at && at->engine()) eng::Tweens::Of(*at->engine()).PunchScale(*at, {0.1f, 0.1f, 0}, 1.0f, 10, 1);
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
  if (menu) menu->ShowLoader();
  Utility::NumberOfPlayersPlaying = Seats();
  if (!HasGold(BetAmount)) {
    if (menu) menu->ShowMessagePopup(eng::Loc().Get("pls_buy_gold"));
    return;
  }
  RoomServiceManager* rsm = RoomServiceManager::Instance;
  if (!rsm) {
    if (menu) menu->ShowMessagePopup(eng::Loc().Get("no_internet"));
    return;
  }
  // Every popup connects first (at once when already connected and ready): a Quick or
  // four-player press that finds the connection gone reconnects instead of leaving the busy
  // overlay up with nothing on its way. A failed connection reaches the menu's listener, which
  // says so and takes the overlay down.
  rsm->ConnectToRoomService([this, self = eng::Ref<eng::Object>(&object())] {
    if (self) ContinueJoin();
  });
}

void StakePopup::ContinueJoin() {
  // Matchmaking from here: the list is no longer refreshed under the searching indicator.
  if (Menu* menu = Menu::Instance) {
    menu->CancelBetDataInvokes();
    menu->ShowSearching();
  }
  Constants::UserBetAmount = BetAmount;
  if (RoomServiceManager* rsm = RoomServiceManager::Instance)
    rsm->JoinRandomRoom(GameTypeName(), "", Seats(), Constants::GameMode, std::to_string(BetAmount));
}
