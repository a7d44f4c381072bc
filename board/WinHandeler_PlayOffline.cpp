/*
 * Runs the result popup: it loads the user's picture, names the winner's partner, turns the
 * decoration and shares a screenshot. OnEnable rebinds the share button, whose press starts the
 * TakeSSAndShare sequence. That sequence waits for the end of the frame, saves the picture, passes
 * it to the platform and reports through ShowShareNotice. The partner line is checked each
 * LateUpdate but rewritten only when the winning seat changes.
 */
#include "board/WinHandeler_PlayOffline.h"

#include <cmath>

#include "board/GameController.h"
#include "board/GameSoundManger.h"
#include "common/Constants.h"
#include "common/PictureLoader.h"
#include "common/Preferences.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "rules/MoveRules.h"

void WinHandeler_PlayOffline::OnEnable() {
  if (!photoRequested_ && !WinnerPlayersPhoto.empty() && WinnerPlayersPhoto[0]) {
    // Set only once a photo slot exists, so an enable without one leaves the request to a later
    // enable.
    photoRequested_ = true;
    PictureLoader::Load(Preferences::GetProfile().photo, WinnerPlayersPhoto[0].get());
  }
  if (Button_Share) {
    // OnEnable can run again each time the popup is shown; without clearing, one press would call
    // OnShareButton several times.
    Button_Share->onClick.RemoveAllListeners();
    Button_Share->onClick.AddListener([this] { OnShareButton(); });
  }
  SyncPartnerName();
}

void WinHandeler_PlayOffline::LateUpdate() { SyncPartnerName(); }

void WinHandeler_PlayOffline::SyncPartnerName() {
  if (!WinnerPartnerName) return;
  const GameController* gc = Controller.get();
  // No controller counts as seat -1, which still differs from the initial -2, so the first call
  // always clears and hides the line.
  const int seat = gc ? gc->WinnerSeat : -1;
  if (seat == partnerOf_) return;
  partnerOf_ = seat;
  std::string partner;
  // The range check guards the seat lookup below.
  if (Constants::GamePlay == Constants::GamePlay_Local && Constants::IsTeamUpEnabled && seat >= 0 && seat < 4) {
    const eng::Text* name = gc->Text_PlayerName[size_t(rules::TeamUpPartner(seat))].get();
    if (name) partner = name->text();
  }
  WinnerPartnerName->SetText(partner.empty() ? "" : "& " + partner);
  WinnerPartnerName->object().SetActive(!partner.empty());
}

void WinHandeler_PlayOffline::Update() {
  if (!Partical) return;
  float& z = Partical->transform.localEulerAngles.z;
  // Scaling by deltaTime keeps the speed independent of the frame rate, and fmod wraps the angle:
  // 359 plus 2 degrees becomes 1.
  z = std::fmod(z + kParticalDegreesPerSecond * engine().time().deltaTime, 360.0f);
}

void WinHandeler_PlayOffline::OnShareButton() {
  if (GameSoundManger* s = GameSoundManger::instance) s->PlayButtonClick();
  // One picture at a time: a second press while the first is being taken adds nothing.
  if (Sharing()) return;
  // Sharing() reads this handle, so it blocks further presses until the sequence is done.
  sharing_ = StartSequence(TakeSSAndShare());
}

eng::Sequence WinHandeler_PlayOffline::TakeSSAndShare() {
  // The picture must show the whole frame, popup included, as the user sees it.
  co_await eng::EndOfFrame();
  const std::filesystem::path file = eng::CacheDir() / ShareFileName;
  if (!engine().backend().SaveScreenshot(file)) {
    eng::log::Warn("sharing the win: no screenshot could be saved to {}", file.string());
    ShowShareNotice(eng::Loc().Get("play_share_failed"), false);
    co_return;
  }
  // Must be set before the notice is shown, because the folder button takes its path from
  // sharedFile_. A failed save returns earlier and keeps the previous path.
  sharedFile_ = file;
  eng::log::Info("the win screenshot is saved at {}", file.string());
  eng::Share({file, ShareSubject, ShareText});
  if (eng::PlatformName() != "Android") ShowShareNotice(eng::Loc().Format("play_share_saved", {file.string()}), true);
}

void WinHandeler_PlayOffline::ShowShareNotice(const std::string& text, bool offerFolder) {
  if (ShareNotice) {
    ShareNotice->SetText(text);
    ShareNotice->object().SetActive(true);
  }
  if (!Button_OpenFolder) return;
  // Drops the listener of an earlier share, so one press opens one folder. The new listener holds
  // its own copy of the path.
  Button_OpenFolder->onClick.RemoveAllListeners();
  Button_OpenFolder->object().SetActive(offerFolder);
  if (offerFolder)
    Button_OpenFolder->onClick.AddListener([folder = sharedFile_.parent_path()] {
      if (!eng::OpenFolder(folder)) eng::log::Warn("cannot open the folder {}", folder.string());
    });
}
