// What a result popup (win or lose) carries: the names and the local user's picture, the share
// and lobby buttons, and a decoration that turns while the popup is shown.
//
// Sharing takes a screenshot of the finished frame, writes it as "shared img.png" in the cache
// folder and hands it to the platform's share sheet. The desktop has no share sheet, so there
// the popup also says where the file is and offers to open its folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Sequence.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Image;
class Object;
class Text;
}  // namespace eng

class GameController;

class WinHandeler_PlayOffline : public eng::Behaviour {
 public:
  eng::Ref<GameController> Controller;  // the play scene's controller, handed in by the scene's set-up
  static constexpr float kParticalDegreesPerSecond = 100.0f;
  static inline const std::string ShareFileName = "shared img.png";
  static inline const std::string ShareSubject = "Check this out!";
  static inline const std::string ShareText = "I won a game in Ludo Quorvel!";

  // Entry 0: the winner's name on the win popup; entry 1: the user's name on the lose popup.
  std::vector<eng::Ref<eng::Text>> WinnerPlayersName;
  // Win popup, offline team-up: the winner's partner, under the winner's name, for the team won
  // together. Hidden in every other match.
  eng::Ref<eng::Text> WinnerPartnerName;
  // Entry 0 shows the local user's profile picture.
  std::vector<eng::Ref<eng::Image>> WinnerPlayersPhoto;
  eng::Ref<eng::Button> Button_Share;
  eng::Ref<eng::Button> Button_Lobby;  // wired by the scene
  eng::Ref<eng::Object> Partical;
  // Desktop only: where the shared picture went, and a button that opens its folder.
  eng::Ref<eng::Text> ShareNotice;
  eng::Ref<eng::Button> Button_OpenFolder;

  void OnEnable() override;
  void Update() override;
  void LateUpdate() override;  // the partner follows the seat named, shown again or not

  // Screenshot and share; bound to Button_Share (after the click sound).
  eng::Sequence TakeSSAndShare();
  bool Sharing() const { return sharing_.valid() && !sharing_.done(); }
  // The file of the last successful share; empty before one.
  const std::filesystem::path& SharedFile() const { return sharedFile_; }

 private:
  void OnShareButton();
  void ShowShareNotice(const std::string& text, bool offerFolder);
  void SyncPartnerName();

  bool photoRequested_ = false;
  int partnerOf_ = -2;  // the seat whose partner the partner line names; -2 before the first
  eng::SequenceHandle sharing_;
  std::filesystem::path sharedFile_;
};
