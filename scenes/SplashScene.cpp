/*
 * Puts together the start-up screen and wires it to its controller. The dialog manager and the
 * monitor are created first, then the canvas with the logo, the loader and two hidden overlays,
 * and last the Splash object, which receives references to these pieces and decides from then on
 * which of them shows. The builder itself runs no checks.
 */
#include "scenes/SplashScene.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "scenes/ApplicationDialogManager.h"
#include "scenes/Palette.h"
#include "scenes/Splash.h"
#include "scenes/UiKit.h"
#include "services/RestClient.h"

namespace scenes {

namespace {

using eng::Color;
using eng::Object;
using eng::Vec2;

using palette::kBackground;
using palette::kShade;
using palette::kGold;
using palette::kGreen;
using palette::kBlue;
using palette::kSeatColors;

using ui::L;

// A square panel whose corner radius is half its side, which makes it a disc: a diameter of 420
// gives a radius of 210. It is decoration, so it lets the pointer through.
eng::Image& Circle(Object& parent, const std::string& name, Vec2 pos, float d, Color c) {
  auto& img = ui::Panel(parent, name, pos, {d, d}, c, d / 2);
  img.raycastTarget = false;
  return img;
}

// The four seat colours as the board's home areas round a white centre, as on the menu.
void Logo(Object& canvas) {
  // Two faint discs on one centre make a stepped glow: 0.04 alone in the outer ring, about 0.09
  // where the smaller one lies over it.
  Circle(canvas, "Glow", {360, 420}, 420, Color{1, 1, 1, 0.04f});
  Circle(canvas, "Glow2", {360, 420}, 320, Color{1, 1, 1, 0.05f});
  Object& logo = ui::Box(canvas, "Logo", {360, 420}, {280, 280});
  // The turn applies to the whole box, so the homes below are placed as a plain two by two grid
  // and appear as a diamond.
  logo.transform.localEulerAngles.z = 45;
  for (int s = 0; s < 4; ++s) {
    // Seats 0 to 3 land at (72, 208), (72, 72), (208, 72) and (208, 208), going round the centre
    // in order. At 126 wide they span 9 to 135 and 145 to 271, which leaves a gap of 10.
    const Vec2 at{s == 0 || s == 1 ? 72.0f : 208.0f, s == 1 || s == 2 ? 72.0f : 208.0f};
    ui::Panel(logo, "Home" + std::to_string(s), at, {126, 126}, kSeatColors[s], 24).raycastTarget = false;
  }
  Circle(logo, "Centre", {140, 140}, 90, Color::White());
  ui::Label(canvas, "Title", {360, 660}, {660, 90}, "Ludo Quorvel", 68, Color::White()).SetBold(true);
}

}  // namespace

void BuildSplashScene(eng::Engine& e) {
  // The pieces that outlive the splash: the dialogs first, so the monitor's first answer finds them.
  ApplicationDialogManager::Create(e);
  AppStatusMonitor& monitor = AppStatusMonitor::Create(e);
  // A client the monitor already has is kept. With no RestClient yet the field stays unset, and
  // the splash below gets the same value.
  if (!monitor.RClient && RestClient::Instance) monitor.RClient = RestClient::Instance;

  Object& canvasObj = e.CreateObject("Canvas");
  ui::MakeCanvas(canvasObj);
  Object& bg = ui::Fill(canvasObj, "Background");
  bg.AddComponent<eng::Image>(kBackground).raycastTarget = false;
  Logo(canvasObj);

  // The loader: a spinner and a line under the logo while the start-up checks run.
  Object& loader = ui::Fill(canvasObj, "LoaderPanel");
  auto& spinner = ui::Panel(loader, "LoaderImage", {360, 860}, {96, 96}, kGold, 48);
  spinner.fillMethod = eng::FillMethod::Radial360;
  // The open quarter makes the turning visible, since a full disc would look still. Splash::Update
  // turns it at 500 degrees per second, one round in 0.72 s.
  spinner.fillAmount = 0.75f;
  spinner.raycastTarget = false;
  auto& checking = ui::Label(loader, "Text", {360, 960}, {640, 60}, L("splash_checking"), 30, Color{1, 1, 1, 0.75f});
  checking.SetFitWidth(true);

  // The servers cannot be reached: say so, and offer the two ways on.
  Object& unreachable = ui::Fill(canvasObj, "UnreachablePanel");
  unreachable.AddComponent<eng::Image>(kShade);
  // The rim is 8 larger than the panel each way and has the same centre, so a gold edge of 4 shows
  // all round; its radius is 4 larger to match.
  ui::Panel(unreachable, "Rim", {360, 960}, {628, 468}, kGold, 30).raycastTarget = false;
  auto& panel = ui::Panel(unreachable, "Panel", {360, 960}, {620, 460}, Color::Rgb(0x1B2631), 26);
  auto& heading = ui::Label(panel.object(), "Title", {310, 60}, {560, 64}, L("servers_unreachable_title"), 36, kGold);
  heading.SetBold(true);
  heading.SetFitWidth(true);
  auto& why = ui::Label(panel.object(), "TextMessage", {310, 196}, {560, 180}, L("servers_unreachable"), 28,
                        Color::White());
  why.SetWrap(true);
  auto& retry = ui::TextButton(panel.object(), "ButtonRetry", {160, 385}, {284, 88}, L("button_retry"), kBlue, 30);
  auto& offline = ui::TextButton(panel.object(), "ButtonPlayOffline", {460, 385}, {284, 88}, L("menu_play_offline"),
                                 kGreen, 30);
  for (eng::Button* b : {&retry, &offline})
    if (eng::Text* label = b->object().GetComponentInChildren<eng::Text>(true)) label->SetFitWidth(true);
  // Stays hidden until Splash has waited out its time limit.
  unreachable.SetActive(false);

  // The message popup (no network at start).
  Object& response = ui::Fill(canvasObj, "ResponsePopup");
  response.AddComponent<eng::Image>(kShade);
  auto& respPanel = ui::Panel(response, "Panel", {360, 640}, {580, 360}, Color::Rgb(0x22303C), 24);
  // Empty here because Splash::ShowMessagePopup sets the text when it opens the popup.
  auto& message = ui::Label(respPanel.object(), "TextMessage", {290, 140}, {520, 200}, "", 30, Color::White());
  message.SetWrap(true);
  auto& ok = ui::TextButton(respPanel.object(), "ok", {290, 295}, {200, 76}, L("button_ok"), kGreen, 30);
  response.SetActive(false);

  Object& splashObj = e.CreateObject("Splash");
  // Kept inactive until each field is set: Splash::OnEnable may show the no-network message at
  // once, and with the references still null its checks would skip the popup without a word.
  splashObj.SetActive(false);
  auto& splash = splashObj.AddComponent<Splash>();
  splash.ResponsePopup = &response;
  splash.TextMessage = &message;
  splash.ResponsePopupOk = &ok;
  splash.LoaderPanel = &loader;
  splash.LoaderImage = &spinner.object();
  splash.RClient = monitor.RClient;
  splash.UnreachablePanel = &unreachable;
  splash.ButtonRetry = &retry;
  splash.ButtonPlayOffline = &offline;
  splashObj.SetActive(true);
}

}  // namespace scenes
