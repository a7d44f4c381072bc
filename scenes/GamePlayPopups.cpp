#include "scenes/GamePlayPopups.h"

#include <string>

#include "board/BackKeyPopup.h"
#include "board/ExitGameHandeller.h"
#include "board/GameClosePopUp.h"
#include "board/GameController.h"
#include "board/PopUpHandeler.h"
#include "board/WinHandeler_PlayOffline.h"
#include "board/WinPrizePopup.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "scenes/UiKit.h"

namespace scenes {

namespace {

using eng::Color;
using eng::Object;
using eng::Vec2;

const Color kPopupBg{0.08f, 0.1f, 0.13f, 0.97f};
const Color kDim{0, 0, 0, 0.6f};
// The exit popups ask a question about everything behind them: nothing there may read through
// and compete with it, neither through the panel nor around it.
const Color kExitPanelBg{0.08f, 0.1f, 0.13f, 1};
const Color kExitDim{0, 0, 0, 0.85f};
const Color kGold = Color::Rgb(0xFFD54F);
const Color kGreen = Color::Rgb(0x43A047);
const Color kRed = Color::Rgb(0xC62828);
const Color kBlue = Color::Rgb(0x1E88E5);
const Color kGrey = Color::Rgb(0x546E7A);

// A full-screen shade that takes the pointer, so the board under a popup cannot be tapped.
Object& Shade(Object& parent, const std::string& name) {
  Object& o = ui::Fill(parent, name);
  o.AddComponent<eng::Image>(kDim);
  return o;
}

// Rays around the avatar: thin bars through one centre, each turned a little further. Turning
// their parent turns them all about that centre.
Object& Rays(Object& parent, Vec2 centre, float length, Color color) {
  Object& rays = ui::Box(parent, "Partical", centre, {length, length});
  const int n = 8;
  for (int k = 0; k < n; ++k) {
    auto& ray = ui::Panel(rays, "Ray_" + std::to_string(k), {length / 2, length / 2}, {length, 26}, color, 13);
    ray.raycastTarget = false;
    ray.object().transform.localEulerAngles.z = 180.0f * float(k) / float(n);
  }
  return rays;
}

// The avatar disc with a plain silhouette, until the profile picture arrives.
eng::Image& Avatar(Object& parent, Vec2 centre) {
  auto& ring = ui::Panel(parent, "PhotoRing", centre, {172, 172}, kGold, 86);
  ring.raycastTarget = false;
  auto& photo = ui::Panel(ring.object(), "WinnerPlayersPhoto", {86, 86}, {156, 156}, Color::Rgb(0xECEFF1), 78);
  photo.raycastTarget = false;
  ui::Panel(photo.object(), "Head", {78, 58}, {58, 58}, Color::Rgb(0x90A4AE), 29).raycastTarget = false;
  ui::Panel(photo.object(), "Shoulders", {78, 118}, {96, 50}, Color::Rgb(0x90A4AE), 25).raycastTarget = false;
  return photo;
}

struct ResultPopup {
  Object* root = nullptr;
  WinHandeler_PlayOffline* handler = nullptr;
  eng::Text* name = nullptr;
  eng::Text* amount = nullptr;
};

// The common frame of both result popups. The root is hidden before its handler is added, so
// the handler's first showing is the real one.
ResultPopup MakeResultPopup(GameController& gc, Object& canvas, const std::string& objName, const std::string& title,
                            Color titleColor, Color rayColor, const std::string& amountCaption) {
  ResultPopup r;
  Object& root = Shade(canvas, objName);
  root.SetActive(false);
  r.root = &root;
  auto& panel = ui::Panel(root, "Panel", {360, 640}, {620, 780}, kPopupBg, 28);
  Object& p = panel.object();
  Object& rays = Rays(p, {310, 250}, 330, rayColor);
  auto& head = ui::LineLabel(p, "Title", {310, 64}, {560, 70}, title, 50, titleColor);
  head.SetBold(true);
  eng::Image& photo = Avatar(p, {310, 250});
  r.name = &ui::LineLabel(p, "WinnerPlayersName", {310, 440}, {560, 56}, "", 38, Color::White());
  r.name->SetBold(true);
  // Offline matches carry no stake: the caption goes with the amount.
  ui::LineLabel(p, "AmountCaption", {310, 500}, {560, 34}, amountCaption, 24, Color{1, 1, 1, 0.7f})
      .object()
      .SetActive(Constants::GamePlay != Constants::GamePlay_Local);
  r.amount = &ui::LineLabel(p, "Amount", {310, 544}, {560, 50}, "", 36, kGold);
  r.amount->SetBold(true);
  auto& h = root.AddComponent<WinHandeler_PlayOffline>();
  h.Controller = &gc;
  h.WinnerPlayersPhoto.push_back(&photo);
  h.Partical = &rays;
  r.handler = &h;
  return r;
}

}  // namespace

eng::Object& BuildExitGameHandeller(eng::Engine& e, eng::Object& templates) {
  Object& obj = e.CreateObject("ExitGameHandeller");
  auto& handler = obj.AddComponent<ExitGameHandeller>();
  struct Kind {
    const std::string& name;
    // Localization keys.
    const char* header;
    const char* message;
    const char* yes;
    eng::Ref<eng::Object>* slot;
  };
  const Kind kinds[2] = {
      {ExitGameHandeller::ExitPopupName, "exit_title", "exit_question", "exit_yes", &handler.ExitPopup},
      {ExitGameHandeller::ExitPopupDuringGamePlayName, "leave_title", "leave_question", "leave_yes",
       &handler.ExitPopUpDuringGamePlay},
  };
  for (const Kind& k : kinds) {
    Object& t = Shade(templates, k.name);
    t.GetComponent<eng::Image>()->color = kExitDim;
    auto& panel = ui::Panel(t, "Panel", {360, 640}, {560, 340}, kExitPanelBg, 24);
    Object& p = panel.object();
    auto& popup = t.AddComponent<PopUpHandeler>();
    popup.txt_header = &ui::LineLabel(p, "txt_header", {280, 56}, {500, 56}, eng::Loc().Get(k.header), 36, kGold);
    popup.txt_header->SetBold(true);
    popup.text_msg = &ui::Label(p, "text_msg", {280, 150}, {500, 110}, eng::Loc().Get(k.message), 28, Color::White());
    popup.text_msg->SetWrap(true);
    popup.text_msg->SetFitWidth(true);  // kept inside its rect's height
    popup.Button_Yes = &ui::TextButton(p, "Button_Yes", {150, 275}, {200, 72}, eng::Loc().Get(k.yes), kRed, 30);
    popup.Button_Close = &ui::TextButton(p, "Button_Close", {410, 275}, {200, 72}, eng::Loc().Get("exit_no"), kGrey, 30);
    t.AddComponent<BackKeyPopup>().CloseButton = popup.Button_Close;
    *k.slot = &t;
  }
  return obj;
}

void BuildEndOfMatchUi(eng::Engine& e, GameController& gc, eng::Object& canvas, eng::Object& templates) {
  // ------------------------------------------------------------- prize bubble (online)
  // Wired while hidden: the bubble wakes, and sets its button's listener, once it is complete.
  Object& prizeObj = ui::Box(canvas, "WinPrizePopup", {360, 60}, {720, 120});
  prizeObj.SetActive(false);
  auto& prize = prizeObj.AddComponent<WinPrizePopup>();
  auto& prizeButton = ui::TextButton(prizeObj, "ButtonWinPrize", {545, 60}, {58, 58}, "", kGold, 24);
  ui::Panel(prizeButton.object(), "Cup", {29, 24}, {28, 22}, Color::Rgb(0x8D6E00), 8).raycastTarget = false;
  ui::Panel(prizeButton.object(), "Stem", {29, 42}, {8, 12}, Color::Rgb(0x8D6E00)).raycastTarget = false;
  prizeButton.object().SetActive(false);
  // Between the pot and the top seats' panels.
  auto& bubble = ui::Panel(prizeObj, "ButtonWinPrizePopup", {360, 121}, {420, 52}, Color{0, 0, 0, 0.8f}, 26);
  bubble.raycastTarget = false;
  prize.PrizeText = &ui::LineLabel(bubble.object(), "Text", {210, 26}, {400, 50}, "", 24, kGold);
  bubble.object().SetActive(false);
  prize.ButtonWinPrize = &prizeButton;
  prize.ButtonWinPrizePopup = &bubble.object();
  prizeObj.SetActive(true);

  // ------------------------------------------------------------- busy overlay
  Object& loader = Shade(canvas, "LoaderPanel");
  ui::LineLabel(loader, "Text", {360, 640}, {600, 60}, eng::Loc().Get("play_please_wait"), 34, Color::White());
  loader.SetActive(false);
  gc.LoaderPanel = &loader;

  // ------------------------------------------------------------- win popup
  ResultPopup win = MakeResultPopup(gc, canvas, "WinPopup", eng::Loc().Get("play_winner"), kGold, Color{1.0f, 0.84f, 0.31f, 0.35f},
                                    eng::Loc().Get("play_gold_won"));
  Object& winPanel = *win.root->Find("Panel");
  win.handler->WinnerPlayersName.push_back(win.name);
  // Offline team-up: the partner who won with the winner, where the stake caption stands online.
  auto& partner = ui::LineLabel(winPanel, "WinnerPartnerName", {310, 494}, {560, 48}, "", 34, Color{1, 1, 1, 0.92f});
  partner.SetBold(true);
  partner.object().SetActive(false);
  win.handler->WinnerPartnerName = &partner;
  gc.WinningBetAmount = win.amount;
  win.amount->object().name = "WinningBetAmount";
  auto& notice = ui::Label(winPanel, "ShareNotice", {310, 606}, {580, 44}, "", 20, Color{1, 1, 1, 0.85f});
  notice.SetWrap(true);
  notice.SetFitWidth(true);  // kept inside its rect's height
  notice.object().SetActive(false);
  auto& openFolder = ui::TextButton(winPanel, "Button_OpenFolder", {310, 650}, {220, 40}, eng::Loc().Get("play_open_folder"),
                                          kGrey, 20);
  openFolder.object().SetActive(false);
  win.handler->ShareNotice = &notice;
  win.handler->Button_OpenFolder = &openFolder;
  win.handler->Button_Share = &ui::TextButton(winPanel, "Button_Share", {165, 720}, {250, 80},
                                                 eng::Loc().Get("play_share"), kBlue, 32);
  win.handler->Button_Lobby = &ui::TextButton(winPanel, "Button_Lobby", {455, 720}, {250, 80},
                                                 eng::Loc().Get("play_lobby"), kGreen, 32);
  gc.WinPopup = win.root;

  // ------------------------------------------------------------- lose popup
  ResultPopup lose = MakeResultPopup(gc, canvas, "LosePopup", eng::Loc().Get("play_you_lost"), Color::Rgb(0xEF5350),
                                     Color{0.6f, 0.65f, 0.7f, 0.25f}, eng::Loc().Get("play_gold_lost"));
  Object& losePanel = *lose.root->Find("Panel");
  // Entry 0 names a winner, which the lose popup does not show; entry 1 is the user's name.
  lose.handler->WinnerPlayersName = {nullptr, lose.name};
  gc.LoseAmount = lose.amount;
  lose.amount->object().name = "LoseAmount";
  lose.handler->Button_Lobby = &ui::TextButton(losePanel, "Button_Lobby", {310, 720}, {280, 80},
                                                  eng::Loc().Get("play_lobby"), kGreen, 32);
  gc.LosePopup = lose.root;

  for (WinHandeler_PlayOffline* h : {win.handler, lose.handler})
    h->Button_Lobby->onClick.AddListener([&gc] { gc.Lobby(); });

  // ------------------------------------------------------------- game closed
  Object& closed = Shade(canvas, "GameClosePopUp");
  closed.SetActive(false);
  auto& closedPanel = ui::Panel(closed, "Panel", {360, 640}, {560, 340}, kPopupBg, 24);
  ui::LineLabel(closedPanel.object(), "Title", {280, 56}, {500, 56}, eng::Loc().Get("play_game_closed"), 36, kGold).SetBold(true);
  auto& closedHandler = closed.AddComponent<GameClosePopUp>();
  closedHandler.msgText = &ui::Label(closedPanel.object(), "msgText", {280, 150}, {500, 110}, "", 28, Color::White());
  closedHandler.msgText->SetWrap(true);
  closedHandler.msgText->SetFitWidth(true);  // kept inside its rect's height
  closedHandler.Button_Ok = &ui::TextButton(closedPanel.object(), "Button_Ok", {280, 275}, {200, 72},
                                                   eng::Loc().Get("button_ok"), kGreen, 30);
  gc.GameClosePopUp = &closed;

  // ------------------------------------------------------------- back key
  Object& exitObj = BuildExitGameHandeller(e, templates);
  exitObj.GetComponent<ExitGameHandeller>()->RulesPopup = gc.Rules_Popup;
}

}  // namespace scenes
