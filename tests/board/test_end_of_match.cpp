// The end of a match and leaving it: result popups, "player left" badges, the game-closed popup,
// the back key with its exit popups in the play, menu and login scenes, the way back to the
// menu, the prize bubble and sharing a screenshot of a win. A real engine on the virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/ExitGameHandeller.h"
#include "board/ExitPopupTeamUp.h"
#include "board/GameClosePopUp.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PlayerController.h"
#include "board/PopUpHandeler.h"
#include "board/ResponsePopupHandeller.h"
#include "board/WinHandeler_PlayOffline.h"
#include "board/WinPrizePopup.h"
#include "common/Constants.h"
#include "common/PictureLoader.h"
#include "common/Preferences.h"
#include "common/RoomEventSender.h"
#include "common/RoomSession.h"
#include "common/Utility.h"
#include "engine/Credentials.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/MemoryCredentialStore.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "scenes/GamePlayPopups.h"
#include "scenes/GamePlayScene.h"
#include "scenes/GameSetup.h"
#include "scenes/PopupRules.h"
#include "scenes/UiKit.h"
#include "tests/engine/PlatformTestSupport.h"

namespace {

namespace fs = std::filesystem;
using eng::testing::LogCapture;
using eng::testing::ScopedEnv;
using eng::testing::TempFolder;

// One frame at 60 per second, about 0.0167 s. Step moves the virtual clock by this much per frame
// and the Advance calls below take it as their step, so a wait of 1.5 s is about 90 frames.
constexpr float kFrame = 1 / 60.f;
const std::string kUserId = "user-7";
const std::string kPhoto = "https://pictures.example/user-7.png";

// --- a small PNG writer, so the fake backend's pictures are real files a viewer opens ---------

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  // Inverting on entry and again on return lets a caller pass an earlier result as crc and carry
  // on over more bytes. The default of 0 becomes all ones here, which is the start value for a
  // fresh sum.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // A branch-free step for one bit: when the low bit is 1, 0u - 1u is all ones and the
    // polynomial is XORed in; when it is 0 the mask is zero and the value is merely shifted.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends the four bytes highest first, the order PNG and the zlib checksum need whatever the
// machine's own byte order: 2 is written as 00 00 00 02.
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data together, hence the joined body. type must point to at least four
// characters.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Be32(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Be32(out, Crc32(body.data(), body.size()));
}

// A 2 x 2 RGB picture of one colour, deflated as one stored block.
std::vector<uint8_t> SolidPng(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, 2);
  Be32(ihdr, 2);
  // Eight bits per channel and colour type 2, which is plain RGB, so a pixel is three bytes. The
  // three zeros choose the standard compression and filtering and no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  std::vector<uint8_t> raw;
  // Each row starts with filter byte 0 (unfiltered), followed by two pixels of three bytes: 7
  // bytes a row, 14 for the picture.
  for (int y = 0; y < 2; ++y) raw.insert(raw.end(), {0, r, g, b, r, g, b});
  // Two zlib header bytes, then 0x01 for a final stored block, then its length and the complement
  // of that length, low byte first. For 14 bytes that is 0E 00 F1 FF. The high bytes are fixed at
  // 0 and 0xFF, so this works for fewer than 256 raw bytes; a larger picture needs both halves
  // computed.
  std::vector<uint8_t> z = {0x78, 0x01, 0x01, uint8_t(raw.size()), 0, uint8_t(~raw.size()), 0xFF};
  z.insert(z.end(), raw.begin(), raw.end());
  // Adler-32 over the uncompressed bytes, not over the block header: a is the running sum starting
  // at 1, s2 the sum of those sums. The trailer holds s2 in its upper half and a in its lower
  // half, highest byte first.
  uint32_t a = 1, s2 = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    s2 = (s2 + a) % 65521;
  }
  Be32(z, (s2 << 16) | a);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, so a comparison with a real picture then fails instead of throwing.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A headless backend that can read its frames back: each save writes a picture of another
// colour, and remembers how many frames had been drawn when it was asked.
class ScreenshotBackend : public eng::NullBackend {
 public:
  bool SaveScreenshot(const fs::path& path) override {
    // Recorded before the shade is worked out, so the first save counts as 1 and gets shade 40,
    // the second 80. The product is cut to a byte, but the shades do not repeat within the first
    // 32 saves, so successive files can be told apart by content.
    renderedAtSave.push_back(FramesRendered());
    const uint8_t shade = uint8_t(40 * renderedAtSave.size());
    const auto png = SolidPng(shade, 0x80, 0xFF);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    lastPng = png;
    return bool(out);
  }
  std::vector<unsigned long long> renderedAtSave;
  std::vector<uint8_t> lastPng;
};

class EndOfMatch : public ::testing::Test {
 protected:
  // These settings are static and outlive an engine, so whatever an earlier test left must be
  // cleared here. The prefs file and credential store are replaced before the profile is touched,
  // and the profile is read, changed and written back so that its other fields keep their values.
  void SetUp() override {
    eng::SetPrefsFile(temp_ / "prefs.json");
    eng::SetCredentialStore(std::make_unique<eng::MemoryCredentialStore>());
    eng::ClearActiveSceneNameForTesting();
    scenes::ResetSharedState();
    ExitGameHandeller::ExitPopupEnabled = false;
    RoomEventSender::SetCurrent(nullptr);
    RoomSession::SetCurrent(nullptr);
    auto profile = Preferences::GetProfile();
    profile.userId = kUserId;
    profile.userName = "Asha";
    profile.photo = kPhoto;
    Preferences::SetUserProfile(profile);
  }
  void TearDown() override {
    // The engine goes first, while the sender, room and handlers its objects may use still exist.
    // The static pointers are then cleared because sender_ and room_ die with the fixture, and the
    // share and URL handlers because the tests' lambdas capture local vectors by reference.
    engine_.reset();
    RoomEventSender::SetCurrent(nullptr);
    RoomSession::SetCurrent(nullptr);
    eng::SetShareHandler({});
    eng::SetUrlOpener({});
    eng::SetCredentialStore(nullptr);
    eng::SetPrefsFile(temp_ / "closed.json");
  }

  // The play scene as the program builds it, with this change's popups added when the scene
  // does not build them itself yet.
  static void BuildPlay(eng::Engine& e) {
    scenes::BuildGamePlayScene(e);
    // The handler's presence tells that the scene already has these popups; building them again
    // would put second copies under the canvas and break the checks for exactly one.
    if (e.FindObject("ExitGameHandeller")) return;
    auto* gc = e.FindObject("GameController")->GetComponent<GameController>();
    scenes::BuildEndOfMatchUi(e, *gc, *e.FindObject("Canvas"), *e.FindObject("Templates"));
  }

  // A stand-in for the menu and login scenes: a canvas and the back-key handler; the menu also
  // has a stake popup, hidden unless `stakePopupOpen`.
  void BuildBackKeyScene(eng::Engine& e, bool menu) {
    eng::Object& canvas = e.CreateObject("Canvas");
    ui::MakeCanvas(canvas);
    eng::Object& templates = e.CreateObject("Templates");
    templates.SetActive(false);
    eng::Object& exitObj = scenes::BuildExitGameHandeller(e, templates);
    if (!menu) return;
    // Counts builds of the menu, not of the login scene, which has returned above. A reload
    // therefore shows up as a higher count even though the scene's name stays the same.
    ++menuLoads_;
    eng::Object& stake = ui::Box(canvas, "PlayOfflinePopup", {360, 640}, {600, 800});
    // Read while the scene is being built, so a test has to set stakePopupOpen_ before it loads
    // the menu.
    stake.SetActive(stakePopupOpen_);
    exitObj.GetComponent<ExitGameHandeller>()->MenuStakePopups.push_back(&stake);
  }

  // Replaces the engine and registers the scenes without loading one. A null backend means the
  // headless default. References into the previous engine, such as a GameController from an
  // earlier StartPlay, are dead after this call.
  eng::Engine& MakeEngine(std::unique_ptr<eng::Backend> backend = nullptr, bool withMenu = true) {
    engine_.reset();  // one engine at a time: the controllers' statics belong to it
    engine_ = std::make_unique<eng::Engine>(backend ? std::move(backend) : std::make_unique<eng::NullBackend>());
    scenes::RegisterAll(*engine_);
    engine_->scenes().Register(Constants::Scene_GamePlayScene, BuildPlay);
    // Leaving the menu out lets a test see what happens when the scene to go to does not exist.
    if (withMenu)
      engine_->scenes().Register(Constants::Scene_MenuScene, [this](eng::Engine& e) { BuildBackKeyScene(e, true); });
    engine_->scenes().Register(Constants::Scene_LoginScene, [this](eng::Engine& e) { BuildBackKeyScene(e, false); });
    return *engine_;
  }

  // Sets the match kind first, because the scene is built from those static values, then loads the
  // play scene and runs one frame. The online branch chooses the mode but sets neither a sender
  // nor a room; GoOnline does that. The returned reference lasts until the scene or the engine is
  // replaced.
  GameController& StartPlay(bool online, std::unique_ptr<eng::Backend> backend = nullptr, bool withMenu = true) {
    if (online) {
      Constants::GamePlay = Constants::GamePlay_MultiPlayer;
      Constants::GameType = Constants::GAMETYPE_1_ON_1;
      Utility::NumberOfPlayersPlaying = 2;
    } else {
      scenes::OfflineMatch m;
      m.players = 2;
      scenes::ApplyOfflineMatch(m);
    }
    MakeEngine(std::move(backend), withMenu).scenes().LoadScene(Constants::Scene_GamePlayScene);
    Step();
    return *GameController::instance;
  }

  // Puts the recorder and the room in place of real services and marks the room as joined. Called
  // after the scene is loaded, so the loading itself is not recorded.
  void GoOnline() {
    RoomEventSender::SetCurrent(&sender_);
    RoomSession::SetCurrent(&room_);
    room_.SetInRoom(true);
  }

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine_->Step(kFrame);
  }
  // The press is only handed to the input; the frame that follows lets the scene's handlers see
  // it. Without that step nothing would have reacted when the test looks.
  void PressBack() {
    engine_->input().PressBack();
    Step();
  }
  const std::string& Scene() const { return engine_->scenes().ActiveName(); }

  // Shown objects of that name under the canvas.
  std::vector<eng::Object*> ShownUnderCanvas(const std::string& name) {
    // Looks at direct children only. Objects waiting to be destroyed are left out because a closed
    // popup can remain in the tree until the frame ends, and a popup opened in its place would
    // then be counted twice. No canvas gives an empty list.
    std::vector<eng::Object*> found;
    eng::Object* canvas = engine_->FindObject("Canvas");
    for (size_t i = 0; canvas && i < canvas->ChildCount(); ++i) {
      eng::Object* c = canvas->Child(i);
      if (c->name == name && c->ActiveInHierarchy() && !c->IsDestroyPending()) found.push_back(c);
    }
    return found;
  }
  PopUpHandeler& OnlyExitPopup(const std::string& name) {
    auto shown = ShownUnderCanvas(name);
    EXPECT_EQ(shown.size(), 1u) << name;
    // The function returns a reference, so with nothing to refer to it throws, and googletest
    // reports that as a failure of the running test. With two popups the size check fails but the
    // first is still returned and the test goes on.
    if (shown.empty()) throw std::runtime_error("no exit popup " + name);
    return *shown[0]->GetComponent<PopUpHandeler>();
  }
  static WinHandeler_PlayOffline& Handler(const eng::Ref<eng::Object>& popup) {
    return *popup->GetComponent<WinHandeler_PlayOffline>();
  }

  // temp_ has to stay declared before cache_, whose initialiser uses it. sender_ and room_ come
  // after engine_ and would be destroyed before it, which is another reason why TearDown ends the
  // engine by hand.
  TempFolder temp_;
  ScopedEnv cache_{"LUDO_CACHE_DIR", (temp_ / "cache").string()};
  std::unique_ptr<eng::Engine> engine_;
  RecordingRoomEventSender sender_;
  MemoryRoomSession room_;
  int menuLoads_ = 0;
  bool stakePopupOpen_ = false;
};

// ------------------------------------------------------------------ back key in the play scene

TEST_F(EndOfMatch, BackKeyOfflineOffersTheGeneralExitOnceAndYesGoesToTheMenuSilently) {
  StartPlay(false);
  RoomEventSender::SetCurrent(&sender_);  // a sender that would record any leave event
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName);
  EXPECT_TRUE(ShownUnderCanvas(ExitGameHandeller::ExitPopupDuringGamePlayName).empty());
  ExitGameHandeller::ExitPopupEnabled = true;  // the menu's exit entry while it is open: nothing more
  Step();
  PopUpHandeler& popup = OnlyExitPopup(ExitGameHandeller::ExitPopupName);
  // The handler's own record must point at the popup on screen; a second popup made behind it
  // would change this pointer.
  EXPECT_EQ(ExitGameHandeller::instance->ExitPopup_Instantiated, &popup.object());

  popup.Button_Yes->OnClick();
  Step();
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  EXPECT_TRUE(sender_.Sent().empty());
}

TEST_F(EndOfMatch, NoClosesTheExitPopupAndTheBackKeyOpensItAgain) {
  StartPlay(false);
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName).Button_Close->OnClick();
  Step();
  EXPECT_TRUE(ShownUnderCanvas(ExitGameHandeller::ExitPopupName).empty());
  // The search by name shows that the popup has left the canvas and is not merely hidden, and the
  // handler must have dropped its pointer too, or the next back press would find a popup it
  // believes to be open.
  EXPECT_EQ(engine_->FindObject("Canvas")->Find(ExitGameHandeller::ExitPopupName), nullptr);
  EXPECT_EQ(ExitGameHandeller::instance->ExitPopup_Instantiated, nullptr);
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName);
}

TEST_F(EndOfMatch, BackKeyClosesTheTopmostPopupFirstAndAnswersNoOnTheExitPopup) {
  GameController& gc = StartPlay(false);
  // Builds a stack of two, rules below and exit popup above, and takes it down one press at a
  // time. The second half does the same with the info panel over the in-match menu, so that one
  // press never closes two layers.
  gc.OpenRulesPopup();
  ExitGameHandeller::ExitPopupEnabled = true;  // the exit popup over the rules
  Step();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName);
  ASSERT_EQ(ShownUnderCanvas("Rules_Popup").size(), 1u);

  PressBack();  // No on the exit popup; the rules stay
  EXPECT_TRUE(ShownUnderCanvas(ExitGameHandeller::ExitPopupName).empty());
  EXPECT_EQ(ExitGameHandeller::instance->ExitPopup_Instantiated, nullptr);
  EXPECT_EQ(ShownUnderCanvas("Rules_Popup").size(), 1u);

  PressBack();  // the rules close as their Close button closes them
  EXPECT_TRUE(ShownUnderCanvas("Rules_Popup").empty());
  EXPECT_FALSE(gc.RulesButtonBlinking());
  EXPECT_TRUE(ShownUnderCanvas(ExitGameHandeller::ExitPopupName).empty());

  gc.ButtonMenu->OnClick();  // the in-match menu, then its match info over the board
  ASSERT_TRUE(gc.PopupMenu->ActiveSelf());
  eng::Object* info = gc.Canvas->Find("InfoPopup");
  info->SetActive(true);
  PressBack();  // the info panel, drawn above the menu, goes first
  EXPECT_FALSE(info->ActiveSelf());
  EXPECT_TRUE(gc.PopupMenu->ActiveSelf());
  PressBack();
  EXPECT_FALSE(gc.PopupMenu->ActiveSelf());

  PressBack();  // nothing left over the board: the exit popup
  OnlyExitPopup(ExitGameHandeller::ExitPopupName);
  PressBack();
  EXPECT_TRUE(ShownUnderCanvas(ExitGameHandeller::ExitPopupName).empty());
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
}

TEST_F(EndOfMatch, OnlineTheInGameExitIsOfferedOnlyWhileTheMatchRuns) {
  struct Case {
    const char* what;
    bool searching, win, lose;
    // A reference, not a copy, because the loop compares addresses to work out which popup must be
    // absent. With copies the addresses would never match, and the three rows that expect the
    // general popup would demand that the same popup is missing.
    const std::string& expected;
  };
  const Case cases[] = {
      {"running", false, false, false, ExitGameHandeller::ExitPopupDuringGamePlayName},
      {"searching", true, false, false, ExitGameHandeller::ExitPopupName},
      {"won", false, true, false, ExitGameHandeller::ExitPopupName},
      {"lost", false, false, true, ExitGameHandeller::ExitPopupName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameController& gc = StartPlay(true);
    // Set in every row, so that the result does not depend on whether the scene starts with the
    // search panel open.
    gc.SearchingPlayer->SetActive(c.searching);
    if (c.win) gc.SetWinningData(WinnerModel{kUserId, "Asha", 1, "400", false, true, 0});
    if (c.lose) gc.SetLoseData(WinnerModel{kUserId, "Asha", 2, "200", false, false, 0});
    PressBack();
    OnlyExitPopup(c.expected);
    const std::string& other = &c.expected == &ExitGameHandeller::ExitPopupName
                                   ? ExitGameHandeller::ExitPopupDuringGamePlayName
                                   : ExitGameHandeller::ExitPopupName;
    EXPECT_TRUE(ShownUnderCanvas(other).empty());
  }
}

TEST_F(EndOfMatch, LosePopupDuringAnOpenInGameExitThenBackOffersTheGeneralExit) {
  GameController& gc = StartPlay(true);
  gc.SearchingPlayer->SetActive(false);
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupDuringGamePlayName).Button_Close->OnClick();
  Step();
  // The match ends after the in-game exit was already offered and declined. The next press has to
  // judge the state afresh and offer the general popup, not repeat the earlier choice.
  gc.SetLoseData(WinnerModel{kUserId, "Asha", 2, "200", false, false, 0});
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName);
}

TEST_F(EndOfMatch, YesDuringAnOnlineMatchTellsTheServerLeavesTheRoomAndLoadsTheMenu) {
  GameController& gc = StartPlay(true);
  gc.SearchingPlayer->SetActive(false);
  GoOnline();
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupDuringGamePlayName).Button_Yes->OnClick();
  // Checked before any frame has run: the event and the leave request go out within the click
  // itself. room_ never completes the leave in this test, whereas the Lobby button, tested further
  // down, waits for that answer.
  ASSERT_EQ(sender_.Sent().size(), 1u);
  EXPECT_EQ(sender_.Sent()[0].code, Constants::LEAVE_ROOM);
  EXPECT_EQ(nlohmann::json::parse(sender_.Sent()[0].content)["UserId"], kUserId);
  EXPECT_EQ(room_.LeaveRequests(), 1);
  // The menu loads in the background without waiting for the room service's answer.
  Step();
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
}

TEST_F(EndOfMatch, TheMenusExitEntryActsLikeTheBackKeyOnTheNextFrame) {
  StartPlay(false);
  ExitGameHandeller::ExitPopupEnabled = true;
  Step();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName);
  // The request flag is used up when the popup opens. If it stayed set, the popup would be asked
  // for again on the frame after a player had closed it.
  EXPECT_FALSE(ExitGameHandeller::ExitPopupEnabled);
}

TEST_F(EndOfMatch, RulesPopupOpensOnTheGivenTabUnderTheCanvas) {
  StartPlay(false);
  ExitGameHandeller::instance->RulesPopupOpen(2);
  EXPECT_EQ(ExitGameHandeller::GameModePanelToOpen, 2);
  auto shown = ShownUnderCanvas("Rules_Popup");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->GetComponent<PopupRules>()->CurrentTab(), 2);
}

// ------------------------------------------------------------------ back key in the menu and login

TEST_F(EndOfMatch, MenuBackKeyWithAStakePopupOpenReloadsTheMenu) {
  stakePopupOpen_ = true;
  // One build comes from this load. The back press must add a second one and offer no exit popup,
  // so an open stake popup takes the key before the exit question does.
  MakeEngine().scenes().LoadScene(Constants::Scene_MenuScene);
  Step();
  ASSERT_EQ(menuLoads_, 1);
  PressBack();
  EXPECT_EQ(menuLoads_, 2);
  EXPECT_TRUE(ShownUnderCanvas(ExitGameHandeller::ExitPopupName).empty());
}

TEST_F(EndOfMatch, MenuYesQuitsAtOnceOutsideARoomAndAfterTheLeaveInOne) {
  MakeEngine().scenes().LoadScene(Constants::Scene_MenuScene);
  Step();
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName).Button_Yes->OnClick();
  EXPECT_TRUE(engine_->QuitRequested());

  // A fresh engine, since the quit request of the first one cannot be taken back and would hide
  // whether the second click waits.
  MakeEngine().scenes().LoadScene(Constants::Scene_MenuScene);
  Step();
  GoOnline();
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName).Button_Yes->OnClick();
  EXPECT_EQ(room_.LeaveRequests(), 1);
  EXPECT_TRUE(sender_.Sent().empty());
  EXPECT_FALSE(engine_->QuitRequested());
  // A failed leave must not quit. LeaveRoomMenu then asks the room again, and only its success
  // brings the quit request; no leave event is sent from the menu in either case.
  room_.CompleteLeave(false);
  EXPECT_FALSE(engine_->QuitRequested());
  ExitGameHandeller::instance->LeaveRoomMenu();
  room_.CompleteLeave(true);
  EXPECT_TRUE(engine_->QuitRequested());
}

TEST_F(EndOfMatch, LoginYesQuitsTheApplication) {
  MakeEngine().scenes().LoadScene(Constants::Scene_LoginScene);
  Step();
  PressBack();
  PopUpHandeler& popup = OnlyExitPopup(ExitGameHandeller::ExitPopupName);
  EXPECT_FALSE(engine_->QuitRequested());
  popup.Button_Yes->OnClick();
  EXPECT_TRUE(engine_->QuitRequested());
  // Quitting is a request the engine keeps, so frames can still run after it. This one shows that
  // the popup has closed as well.
  Step();
  EXPECT_TRUE(ShownUnderCanvas(ExitGameHandeller::ExitPopupName).empty());
}

TEST_F(EndOfMatch, TeamUpScreenShowsItsLeavePopupOnTheBackKey) {
  MakeEngine();
  // No scene is loaded here: the component is put on a bare object with a hidden child, which
  // shows that it handles the back key without an ExitGameHandeller.
  eng::Object& screen = engine_->CreateObject("TeamUpScreen");
  eng::Object& popup = screen.CreateChild("LeavePopup");
  popup.SetActive(false);
  screen.AddComponent<ExitPopupTeamUp>().popup = &popup;
  Step();
  EXPECT_FALSE(popup.ActiveSelf());
  PressBack();
  EXPECT_TRUE(popup.ActiveSelf());
}

// ------------------------------------------------------------------ Lobby and the menu scene

TEST_F(EndOfMatch, LobbyOfflineLoadsTheMenuAtOnceWithoutTouchingARoom) {
  GameController& gc = StartPlay(false);
  GoOnline();  // even a room that happens to be open is not the offline match's
  gc.Lobby();
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  EXPECT_TRUE(sender_.Sent().empty());
  EXPECT_EQ(room_.LeaveRequests(), 0);
}

TEST_F(EndOfMatch, ResultPopupsLobbyButtonsLeaveForTheMenu) {
  // Each round needs its own play scene, because the click leaves it. The scene name is read
  // without a Step in between, so the offline way out has to load the menu inside the click.
  for (bool win : {true, false}) {
    SCOPED_TRACE(win ? "win popup" : "lose popup");
    GameController& gc = StartPlay(false);
    eng::Ref<eng::Object> popup = win ? gc.WinPopup : gc.LosePopup;
    popup->SetActive(true);
    Handler(popup).Button_Lobby->OnClick();
    EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  }
}

TEST_F(EndOfMatch, LobbyOnlineTellsTheServerAndLoadsTheMenuOnlyOnceTheRoomIsLeft) {
  GameController& gc = StartPlay(true);
  GoOnline();
  gc.Lobby();
  ASSERT_EQ(sender_.Sent().size(), 1u);
  const auto& ev = sender_.Sent()[0];
  EXPECT_EQ(ev.code, Constants::LEAVE_ROOM);
  const auto content = nlohmann::json::parse(ev.content);
  EXPECT_EQ(content["UserId"], kUserId);
  // The event names who leaves and carries winnerpos as JSON null, since nobody has won when a
  // player goes back to the lobby.
  EXPECT_TRUE(content["winnerpos"].is_null());
  EXPECT_FALSE(ev.options.encrypted);
  EXPECT_EQ(room_.LeaveRequests(), 1);
  // Half a second of frames without an answer from the room: the match must stay loaded. The menu
  // then appears inside CompleteLeave, with no further frame.
  Step(30);
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
  room_.CompleteLeave(true);
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
}

TEST_F(EndOfMatch, LobbyWhoseLeaveFailsStaysInTheMatchAndSaysSo) {
  GameController& gc = StartPlay(true);
  GoOnline();
  gc.Lobby();
  room_.CompleteLeave(false);
  Step();
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
  ASSERT_NE(ResponsePopupHandeller::instance, nullptr);
  EXPECT_TRUE(ResponsePopupHandeller::instance->IsShown());
  // Compared with the text looked up by key, not with a literal, so the check holds in whichever
  // language is active.
  EXPECT_EQ(ResponsePopupHandeller::instance->TextMsg->text(), eng::Loc().Get("slow_internet"));
}

TEST_F(EndOfMatch, LobbyWithTheInternetLostSendsNothingButStillLeaves) {
  GameController& gc = StartPlay(true);
  GoOnline();
  // This flag stands for the lost connection: the leave event is skipped, but the room is still
  // asked, and the menu still waits for that answer.
  gc.PlayerInternetChecker = true;
  gc.Lobby();
  EXPECT_TRUE(sender_.Sent().empty());
  EXPECT_EQ(room_.LeaveRequests(), 1);
  room_.CompleteLeave(true);
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
}

TEST_F(EndOfMatch, LobbyOnlineOutsideARoomLoadsTheMenuAtOnce) {
  GameController& gc = StartPlay(true);
  RoomEventSender::SetCurrent(&sender_);
  gc.Lobby();  // no session at all
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  EXPECT_TRUE(sender_.Sent().empty());

  // The second way to be outside a room: a session exists but has not joined one. Like a missing
  // session it leads straight to the menu, and no leave is requested from it.
  GameController& again = StartPlay(true);
  GoOnline();
  room_.SetInRoom(false);
  again.Lobby();
  EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
  EXPECT_EQ(room_.LeaveRequests(), 0);
}

TEST_F(EndOfMatch, WithoutAMenuSceneLeavingIsLoggedAndTheMatchStays) {
  GameController& gc = StartPlay(false, nullptr, /*withMenu=*/false);
  // Capturing starts after the scene has loaded, so the expected line can only come from the
  // attempts to leave. Both ways out are tried, Lobby and then Yes on the exit popup, and the
  // working back key between them shows that the match is still alive.
  LogCapture log;
  gc.Lobby();
  Step();
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
  EXPECT_TRUE(log.AnyContains("'Menu' is not available"));
  ASSERT_NE(GameController::instance, nullptr);
  PressBack();
  OnlyExitPopup(ExitGameHandeller::ExitPopupName).Button_Yes->OnClick();
  Step(2);
  EXPECT_EQ(Scene(), Constants::Scene_GamePlayScene);
}

// ------------------------------------------------------------------ result popups

TEST_F(EndOfMatch, WinningDataShowsTheAmountAsReceivedAndTheWinnersName) {
  GameController& gc = StartPlay(true);
  gc.LoaderPanel->SetActive(true);
  // The id and name are not the local user's, so the popup must take the name from the data it is
  // given. The leading zero has to survive here, while the lose popup below turns \"007\" into 7.
  gc.SetWinningData(WinnerModel{"u-2", "Ravi", 1, "0400", false, true, 2});
  EXPECT_FALSE(gc.LoaderPanel->ActiveSelf());
  EXPECT_TRUE(gc.WinPopup->ActiveInHierarchy());
  EXPECT_EQ(gc.WinningBetAmount->text(), "0400");
  EXPECT_EQ(Handler(gc.WinPopup).WinnerPlayersName[0]->text(), "Ravi");
  EXPECT_FALSE(gc.LosePopup->ActiveSelf());
}

TEST_F(EndOfMatch, LoseDataShowsTheAmountInDecimalAndOtherTextAsReceived) {
  struct Case {
    const char* amount;
    const char* shown;
  };
  // Whole numbers are normalised, so \"007\" becomes 7. The leading space in \" 7\" is enough to
  // count as other text, and twenty nines do not fit in 64 bits, so both are shown unchanged.
  const Case cases[] = {
      {"1500", "1500"}, {"007", "7"}, {"-20", "-20"}, {"0", "0"},
      // Not whole numbers: shown as they came.
      {"12abc", "12abc"}, {" 7", " 7"}, {"1e3", "1e3"}, {"", ""},
      {"99999999999999999999", "99999999999999999999"},
  };
  GameController& gc = StartPlay(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    gc.LoaderPanel->SetActive(true);
    gc.SetLoseData(WinnerModel{kUserId, "Asha", 2, c.amount, false, false, 0});
    EXPECT_FALSE(gc.LoaderPanel->ActiveSelf());
    EXPECT_TRUE(gc.LosePopup->ActiveInHierarchy());
    EXPECT_EQ(gc.LoseAmount->text(), c.shown);
    EXPECT_EQ(Handler(gc.LosePopup).WinnerPlayersName[1]->text(), "Asha");
  }
  // An empty model must clear the name that the last row left, not keep \"Asha\". The lose popup
  // shows it in slot 1, whereas the win popup uses slot 0.
  gc.SetLoseData(WinnerModel{});
  EXPECT_EQ(Handler(gc.LosePopup).WinnerPlayersName[1]->text(), "");
}

TEST_F(EndOfMatch, ResultPopupsLoadTheUsersPictureOnTheirFirstShowingOnly) {
  GameController& gc = StartPlay(false);
  eng::Image* winPhoto = Handler(gc.WinPopup).WinnerPlayersPhoto[0].get();
  eng::Image* losePhoto = Handler(gc.LosePopup).WinnerPlayersPhoto[0].get();
  // Nothing is requested while the popup is hidden. Showing the win popup a second time keeps the
  // first address although the profile has changed, while the lose popup reads the profile at its
  // own first showing and so gets the new one.
  EXPECT_EQ(PictureLoader::LastRequested(winPhoto), "");
  gc.WinPopup->SetActive(true);
  EXPECT_EQ(PictureLoader::LastRequested(winPhoto), kPhoto);
  gc.WinPopup->SetActive(false);
  auto profile = Preferences::GetProfile();
  profile.photo = "https://pictures.example/new.png";
  Preferences::SetUserProfile(profile);
  gc.WinPopup->SetActive(true);
  EXPECT_EQ(PictureLoader::LastRequested(winPhoto), kPhoto);
  gc.LosePopup->SetActive(true);
  EXPECT_EQ(PictureLoader::LastRequested(losePhoto), "https://pictures.example/new.png");
}

TEST_F(EndOfMatch, ParticalTurnsAtAHundredDegreesASecondOnlyWhileItsPopupIsShown) {
  GameController& gc = StartPlay(false);
  for (const eng::Ref<eng::Object>& popup : {gc.WinPopup, gc.LosePopup}) {
    eng::Object* partical = Handler(popup).Partical.get();
    ASSERT_NE(partical, nullptr);
    popup->SetActive(true);
    Step();
    const float start = partical->transform.localEulerAngles.z;
    engine_->Advance(1.5, kFrame);
    // 1.5 s at 100 degrees a second is 150. The tolerance of 1 degree is less than the 1.67
    // degrees of a single frame. Three more seconds bring the turn to 450 degrees, so the angle
    // must have wrapped to stay below 360.
    EXPECT_NEAR(partical->transform.localEulerAngles.z - start, 150.0f, 1.0f);
    engine_->Advance(3.0, kFrame);  // keeps turning, within one turn
    const float z = partical->transform.localEulerAngles.z;
    EXPECT_GE(z, 0.0f);
    EXPECT_LT(z, 360.0f);
    popup->SetActive(false);
    engine_->Advance(1.0, kFrame);
    EXPECT_EQ(partical->transform.localEulerAngles.z, z);
  }
}

// ------------------------------------------------------------------ player left, game closed

TEST_F(EndOfMatch, PlayerLeftShowsTheBadgeOfTheSeatsColourAndHidesItsPinsOnceTheMatchStarted) {
  GameController& gc = StartPlay(true);
  PlayerController& seat = *gc.gamePlayers[1];
  // Seat 1 is given a colour whose index is 2, so a badge picked by seat number instead of by
  // colour would fail the loop below.
  seat.ColorIndex = ColorIndex::Green;
  seat.PlayerTimerImage->object().SetActive(true);
  seat.RealPlayerImage->object().SetActive(true);
  gc.Session->IsGameStart = true;
  gc.PlayerLeftImagesOpen(&seat);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(seat.PlayerLeftImages[size_t(c)]->ActiveSelf(), c == 2) << c;
  for (const auto& pin : seat.Pins) EXPECT_FALSE(pin->ActiveSelf());
  EXPECT_FALSE(seat.PlayerTimerImage->object().ActiveSelf());
  EXPECT_FALSE(seat.RealPlayerImage->object().ActiveSelf());

  // Before the start only the searching slot and the timer are cleared.
  gc.Session->IsGameStart = false;
  PlayerController& other = *gc.gamePlayers[3];
  other.PlayerTimerImage->object().SetActive(true);
  gc.PlayerLeftImagesOpen(&other);
  for (const auto& badge : other.PlayerLeftImages) EXPECT_FALSE(badge->ActiveSelf());
  for (const auto& pin : other.Pins) EXPECT_TRUE(pin->ActiveSelf());
  EXPECT_FALSE(other.PlayerTimerImage->object().ActiveSelf());
  // Nothing to check afterwards: a null seat simply has to be accepted.
  gc.PlayerLeftImagesOpen(nullptr);
}

TEST_F(EndOfMatch, GameClosedPopupShowsTheLocalizedTextAndOkLeavesForTheMenu) {
  for (bool inRoom : {true, false}) {
    SCOPED_TRACE(inRoom ? "in a room" : "no longer in a room");
    GameController& gc = StartPlay(true);
    RoomEventSender::SetCurrent(&sender_);
    sender_.Clear();
    // A new room for each round, so its count of leave requests starts at zero. It lives on this
    // iteration's stack, which is why the static pointer is cleared at the end of the body.
    MemoryRoomSession room;
    room.SetInRoom(inRoom);
    RoomSession::SetCurrent(&room);
    gc.LoaderPanel->SetActive(true);
    gc.ShowGameClosePopUp();
    EXPECT_FALSE(gc.LoaderPanel->ActiveSelf());
    ASSERT_TRUE(gc.GameClosePopUp->ActiveInHierarchy());
    auto& popup = *gc.GameClosePopUp->GetComponent<GameClosePopUp>();
    EXPECT_EQ(popup.msgText->text(), eng::Loc().Get("game_close"));
    // Rules out that both sides of the check above were just the untranslated key.
    EXPECT_NE(popup.msgText->text(), "game_close");
    popup.Button_Ok->OnClick();
    EXPECT_EQ(room.LeaveRequests(), inRoom ? 1 : 0);
    EXPECT_TRUE(sender_.Sent().empty());  // the server closed it: no leave event
    Step();
    EXPECT_EQ(Scene(), Constants::Scene_MenuScene);
    RoomSession::SetCurrent(nullptr);
  }
}

TEST_F(EndOfMatch, GameClosedPopupsOkIsWiredOnlyWhileShown) {
  GameController& gc = StartPlay(true);
  auto& popup = *gc.GameClosePopUp->GetComponent<GameClosePopUp>();
  EXPECT_EQ(popup.Button_Ok->onClick.ListenerCount(), 0u);
  gc.ShowGameClosePopUp();
  // Shown twice on purpose: a second listener would make one press of OK leave twice. Hiding has
  // to remove the listener, and showing again has to add exactly one.
  gc.ShowGameClosePopUp();
  EXPECT_EQ(popup.Button_Ok->onClick.ListenerCount(), 1u);
  gc.GameClosePopUp->SetActive(false);
  EXPECT_EQ(popup.Button_Ok->onClick.ListenerCount(), 0u);
  gc.ShowGameClosePopUp();
  EXPECT_EQ(popup.Button_Ok->onClick.ListenerCount(), 1u);
}

// ------------------------------------------------------------------ prize bubble

TEST_F(EndOfMatch, PrizeBubbleIntroducesItselfOnlineAndToggles) {
  StartPlay(true);
  auto& prize = *engine_->FindObject("WinPrizePopup")->GetComponent<WinPrizePopup>();
  EXPECT_TRUE(prize.ButtonWinPrize->object().ActiveSelf());
  EXPECT_TRUE(prize.ButtonWinPrizePopup->ActiveSelf());
  EXPECT_EQ(prize.ButtonCount, 1);
  // Just past the two seconds the bubble stays open. ButtonCount follows it, 1 while it is shown
  // and 0 once it is hidden, so the next press opens it.
  engine_->Advance(2.1, kFrame);
  EXPECT_FALSE(prize.ButtonWinPrizePopup->ActiveSelf());
  EXPECT_EQ(prize.ButtonCount, 0);

  prize.ButtonWinPrize->OnClick();  // shown...
  EXPECT_TRUE(prize.ButtonWinPrizePopup->ActiveSelf());
  engine_->Advance(1.0, kFrame);
  prize.ButtonWinPrize->OnClick();  // ...hidden at once...
  EXPECT_FALSE(prize.ButtonWinPrizePopup->ActiveSelf());
  EXPECT_EQ(prize.ButtonCount, 0);
  engine_->Advance(0.5, kFrame);
  prize.ButtonWinPrize->OnClick();  // ...and shown again for its own two seconds
  engine_->Advance(1.0, kFrame);
  // Counted from the first press, the bubble is hidden at 1.0 s, shown again at 1.5 s and looked
  // at here at 2.5 s. The first showing's timer would have run out at 2.0 s, so it must not close
  // the new one, which ends by 3.6 s on its own timer.
  EXPECT_TRUE(prize.ButtonWinPrizePopup->ActiveSelf());
  engine_->Advance(1.1, kFrame);
  EXPECT_FALSE(prize.ButtonWinPrizePopup->ActiveSelf());
}

TEST_F(EndOfMatch, PrizeBubbleDoesNothingByItselfOffline) {
  StartPlay(false);
  Step(3);
  auto& prize = *engine_->FindObject("WinPrizePopup")->GetComponent<WinPrizePopup>();
  EXPECT_FALSE(prize.ButtonWinPrize->object().ActiveSelf());
  EXPECT_FALSE(prize.ButtonWinPrizePopup->ActiveSelf());
  EXPECT_EQ(prize.ButtonCount, 0);
}

// ------------------------------------------------------------------ screenshot and share

TEST_F(EndOfMatch, ShareSavesTheFinishedFrameAndHandsItToTheShareSheet) {
  auto backend = std::make_unique<ScreenshotBackend>();
  // Taken before the pointer is moved away; the engine then owns the backend, and the reference
  // stays good as long as that engine does.
  ScreenshotBackend& shots = *backend;
  GameController& gc = StartPlay(false, std::move(backend));
  std::vector<eng::ShareRequest> shared;
  eng::SetShareHandler([&](const eng::ShareRequest& r) { shared.push_back(r); });
  std::vector<std::string> opened;
  eng::SetUrlOpener([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  gc.ShowOfflineWinPopup(0);
  Step();
  WinHandeler_PlayOffline& win = Handler(gc.WinPopup);
  const fs::path file = temp_ / "cache" / "shared img.png";

  const auto drawn = shots.FramesRendered();
  win.Button_Share->OnClick();
  win.Button_Share->OnClick();  // a second press while the first is taken adds nothing
  // The click only asks for the picture. It is saved in the next Step, after drawing, so the count
  // at the save is one more than before the click; a save inside the click would have recorded the
  // old count.
  EXPECT_TRUE(shots.renderedAtSave.empty());
  Step();
  ASSERT_EQ(shots.renderedAtSave.size(), 1u);
  EXPECT_EQ(shots.renderedAtSave[0], drawn + 1);  // after that frame was drawn
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(ReadBytes(file), shots.lastPng);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].file, file);
  EXPECT_EQ(shared[0].subject, "Check this out!");
  EXPECT_EQ(shared[0].text, "I won a game in Ludo Quorvel!");
  EXPECT_EQ(win.SharedFile(), file);

  // The desktop says where the picture is and opens its folder.
  ASSERT_TRUE(win.ShareNotice->object().ActiveSelf());
  EXPECT_NE(win.ShareNotice->text().find(file.string()), std::string::npos);
  ASSERT_TRUE(win.Button_OpenFolder->object().ActiveSelf());
  win.Button_OpenFolder->OnClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]), fs::absolute(temp_ / "cache"));

  // Sharing again replaces the picture in the same file.
  const auto first = ReadBytes(file);
  win.Button_Share->OnClick();
  Step();
  ASSERT_EQ(shots.renderedAtSave.size(), 2u);
  // The second save uses shade 80 instead of 40, so unchanged bytes would mean the old picture was
  // kept. The folder listing shows that no temporary or numbered file is left beside it.
  EXPECT_NE(ReadBytes(file), first);
  EXPECT_EQ(ReadBytes(file), shots.lastPng);
  EXPECT_EQ(TempFolder::EntriesOf(temp_ / "cache"), std::vector<std::string>{"shared img.png"});
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[1].file, file);
}

TEST_F(EndOfMatch, ShareWithoutAFrameToReadSaysSoAndSharesNothing) {
  GameController& gc = StartPlay(false);  // the null backend keeps no frame
  std::vector<eng::ShareRequest> shared;
  eng::SetShareHandler([&](const eng::ShareRequest& r) { shared.push_back(r); });
  gc.ShowOfflineWinPopup(0);
  Step();
  WinHandeler_PlayOffline& win = Handler(gc.WinPopup);
  LogCapture log;
  win.Button_Share->OnClick();
  Step(2);
  EXPECT_TRUE(shared.empty());
  EXPECT_FALSE(fs::exists(temp_ / "cache" / "shared img.png"));
  // A failed save must leave no path behind and keep the folder button hidden, as there is nothing
  // to open; the notice tells the player instead of the share sheet.
  EXPECT_TRUE(win.SharedFile().empty());
  ASSERT_TRUE(win.ShareNotice->object().ActiveSelf());
  EXPECT_EQ(win.ShareNotice->text(), "Could not take a screenshot to share.");
  EXPECT_FALSE(win.Button_OpenFolder->object().ActiveSelf());
  EXPECT_TRUE(log.AnyContains("no screenshot could be saved"));
}

// ------------------------------------------------------------------ the offline winner

TEST_F(EndOfMatch, OfflineWinnerCheckFillsThisWinPopup) {
  GameController& gc = StartPlay(false);
  // In a two-player match the second player sits at seat 2, not 1. The amount stays empty because
  // no stake is played for offline, and the last check keeps the name comparison from passing with
  // two empty texts.
  gc.ShowOfflineWinPopup(2);
  EXPECT_TRUE(gc.WinPopup->ActiveInHierarchy());
  EXPECT_EQ(gc.WinPopup->name, "WinPopup");
  EXPECT_EQ(gc.WinningBetAmount->text(), "");
  EXPECT_EQ(Handler(gc.WinPopup).WinnerPlayersName[0]->text(), gc.Text_PlayerName[2]->text());
  EXPECT_FALSE(gc.Text_PlayerName[2]->text().empty());
}

}  // namespace
