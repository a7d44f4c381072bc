// The play scene's central controller: the four seats, their containers and pins, the
// materials per colour, and the match set-up offline (from the set-up popup's choices) and
// online (from the server's player and position lists).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Enums.h"
#include "common/PlayerModels.h"
#include "common/RoomModels.h"
#include "engine/Component.h"
#include "engine/Graphics.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Image;
class Object;
class Text;
}  // namespace eng

class PlayerController;
class PinContainerHandller;
class PinHandeller;
class DiceController;
class MatchSession;
class PinMovement;

class GameController : public eng::Behaviour {
 public:
  // The play scene's entry point for the room-event dispatcher and the scene's own UI.
  static GameController* instance;

  // The running match: whose turn, the rolls and moves (handed in by the scene's set-up).
  eng::Ref<MatchSession> Session;

  bool ValidToBlinkContainer = true;
  int CurrentPlayerIndex = 0;      // position of the seat whose cells blink
  int PlayerOnTurnPosition = 0;    // position of the seat whose dice is shown
  long long ActionTime = 0;        // online milliseconds per step of the current move
  eng::Ref<eng::Object> SingleMovablePin;

  // --- scene references ---
  std::vector<eng::Ref<PlayerController>> gamePlayers;        // four, index = seat index
  std::array<eng::Ref<eng::Object>, 4> PinContainerObjects{};  // same index as gamePlayers
  std::vector<eng::Ref<eng::Object>> GameBoardPins;            // all sixteen pins
  eng::Ref<eng::Object> CircleRoundPinTemplate;
  std::array<eng::Ref<eng::Text>, 4> Text_PlayerName{};         // the seats' TxtName, by seat index
  std::vector<eng::Ref<eng::Object>> BoardContainerCellObjects;  // four; children are reset after a turn

  std::vector<std::shared_ptr<eng::Material>> CellMaterial;  // by ColorIndex
  std::vector<std::shared_ptr<eng::Material>> PinMaterial;   // by ColorIndex
  std::vector<std::shared_ptr<eng::Texture>> PlayerInfoPanelLeft;
  std::vector<std::shared_ptr<eng::Texture>> PlayerInfoPanelRight;

  eng::Ref<eng::Object> SearchingPlayer;
  std::vector<eng::Ref<eng::Object>> Playerlist;  // four slots of the searching panel
  eng::Ref<eng::Image> searching_myPlayerImg;
  eng::Ref<eng::Text> searching_myPlayerName;
  eng::Ref<eng::Behaviour> EventController;  // the room-event component
  std::vector<eng::Ref<eng::Object>> PinsOfPlayer1;    // shown only online
  eng::Ref<eng::Text> WinningAmount;
  eng::Ref<eng::Button> ButtonMenu;
  eng::Ref<eng::Object> PopupMenu;
  eng::Ref<eng::Button> ButtonInfo;
  eng::Ref<eng::Object> Rules_Popup;  // template
  eng::Ref<eng::Object> Canvas;       // parent of popups made at run time
  eng::Ref<eng::Object> ResponsePopup;
  eng::Ref<eng::Object> TurnAnimation;
  eng::Ref<eng::Object> WinPartical;   // the effect shown when a pin reaches the win cell
  eng::Ref<eng::Object> WinPopup;
  int WinnerSeat = -1;  // the seat named on the offline win popup
  eng::Ref<eng::Text> WinningBetAmount;
  eng::Ref<eng::Object> LoaderPanel;
  eng::Ref<eng::Object> ChatEmojiPopup;
  eng::Ref<eng::Object> LosePopup;
  eng::Ref<eng::Text> LoseAmount;
  eng::Ref<eng::Object> GameClosePopUp;
  bool PlayerInternetChecker = false;  // the play scene's internet-loss flag: its sends are held back
  // In-match chat: one bubble per seat (index = seat index); a chat bubble's first child holds
  // the text, an emoji bubble's first child the picture.
  std::array<eng::Ref<eng::Object>, 4> PlayerChatBox{};
  std::array<eng::Ref<eng::Object>, 4> PlayerEmojiBox{};
  eng::Ref<eng::Object> EmojiPopup;  // the quick-chat and emoji picker

  // --- lifecycle: the two steps of a starting play scene ---
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDestroy() override;

  // --- look-ups ---
  PlayerController* GetPlayer(int pos) const;
  PlayerController* GetPlayer(const std::string& UserId) const;
  std::shared_ptr<eng::Material> GetMaterialTexture(MaterialType materialType,
                                                    ::ColorIndex colorIndex) const;
  std::shared_ptr<eng::Texture> GetPlayerInfoPanel(PlayerAlignment align,
                                                   ::ColorIndex colorIndex) const;
  PinContainerHandller* Container(int seat) const;

  // --- set-up ---
  void PinEnableDisableByMode();
  void SetPlayerDataForOfflineMode(const std::vector<PlayerdataOffline>& records);
  void SetPlayerData(const std::vector<Playerdata>& records);
  // The pot from the server's player list: the sum of the stakes of the seated records. The
  // list is sent again after every init and rejoin, so it sets the pot instead of adding to it;
  // a list without stakes leaves the pot as it is.
  void SetPotFromPlayerData(const std::vector<Playerdata>& records);
  void SetColor(const std::vector<PositionModel>& positions);
  void SetPlayerPositions(const std::vector<PositionModel>& positions);
  void SearchingPlayerAnimationSetup();

  // --- movable pins ---
  void FindMovablePins(int playerTurnIndex);
  // Online: whether the last turn the server gave belongs to the signed-in user.
  bool LocalUserOnTurn() const;
  // Puts the movable marker on a pin (once) and makes it tappable.
  void MarkPin(eng::Object& pin);

  // --- moves, wins ---
  void StartPlayWinPartical();
  eng::Sequence PlayWinPartical();
  void ShowOfflineWinPopup(int seat);
  // Online: reports a chosen pin to the server room logic.
  void SendPinSelected(PinMovement& movement);
  // Online: asks the server room logic for a roll.
  void SendDiceRequest();
  // Puts the pins of a seat on the given path indices, on the board and in the match (a
  // scenario's or a test's set-up). False, with the reason, for a board the rules cannot reach.
  bool PlacePins(int seat, const std::array<int, 4>& indices, std::string* why);

  // --- online: the server's answers (board/GameControllerOnline.cpp) ---
  void GetPlayerTurn(const TurnModel& turn);
  void PinMove(const PinToMove& data);
  void UpdatePlayerDataOnReturningForeground(const std::vector<UpdatedPlayerPosition>* updatedPlayerPositions);
  eng::Sequence MovePin(UpdatedPlayerPosition Player);
  void DestroyRoundCircleOfPins(const BackgroundUserId& data);
  void SetBotPinBiteData(const std::vector<BotPinList>& botPinLists);
  void SetPinToWinConatiner(const PinMoveDoneModel& pinMoveDoneModel);
  // Sends a room event of the play scene (not encrypted; held back while the internet is lost).
  bool RaiseEvents(uint8_t code, const std::string& content);

  // --- in-match chat (board/GameControllerChat.cpp) ---
  // How long a bubble stays after the message that showed it.
  static constexpr float ChatBubbleSeconds = 1.5f;
  // Incoming, from the event dispatcher: a typed line (bubble and chat list), a quick-chat
  // line and an emoji, each shown for every seat of the sender.
  void SetPlayersMessageList(const TextChatSendModel& message);
  void SetPlayerMessageInBoard(const MessageSendModel& message);
  void SetPlayerEmojiMessageInBoard(const EmojiSendModel& message);
  // Outgoing: an emoji by its id, a typed line. Shown here only when the room sends them back.
  bool RaiseEventSendEmojiMessage(const std::string& Message);
  bool RaiseEventSendMessage(const std::string& Message);
  // Hides `box` ChatBubbleSeconds later.
  eng::Sequence OffPlayerChatBoxPanel(eng::Ref<eng::Object> box);

  // --- turn timers (board/GameControllerTimers.cpp) ---
  void SetPlayerTurnTimer(const TurnModel& turnModel);
  void SetDiceTimer(const DiceNumberModel& diceNmbrModel);
  void ManageTimer(bool status, PlayerController* player);
  void ManageTimerOnEndOfTimer_ThreeSeconds(bool status, PlayerController* player);
  void TurnSkipResponse(const std::vector<TurnSkipModel>& responseList);
  void ReturnFromBackgroundData(const BgCountModel& bgCountModel);

  // --- end of match and leaving (board/GameControllerEnd.cpp) ---
  void SetWinningData(const WinnerModel& objwinning);
  void SetLoseData(const WinnerModel& objLosing);
  void PlayerLeftImagesOpen(PlayerController* _playerController);
  void ShowGameClosePopUp();
  void Lobby();
  void LoadMenuScene();

  // --- turns ---
  void TurnIndicator();
  int GetPlayerTurn();
  void Turn();
  void AssignPlayerTurn(int currentTurn);
  void SetDiceColor(int pos);
  void HideDice(int pos);
  eng::Sequence BoardCellBlinkAnimation(int playerTurnIndex);
  void StopBlinking();
  void ResetPreviousTurnBoardColor(int playerTurnIndex);
  DiceController* DiceOf(const PlayerController& seat) const;

  // --- buttons and the rules popup ---
  void OpenRulesPopup();
  void StartRulesButtonBlink();
  void StopRulesButtonBlink();
  bool RulesButtonBlinking() const { return rulesBlink_.valid() && !rulesBlink_.done(); }

 private:
  // The match-start sound, at the first turn of the match only (offline and online alike).
  void PlayMatchStartSoundOnce();
  bool matchStartSounded_ = false;
  void SetSeatLooks(PlayerController& seat, ::ColorIndex c, bool withInfoPanel);
  eng::Sequence RulesButtonBlink();
  eng::SequenceHandle rulesBlink_;
  eng::SequenceHandle cellBlink_;
};
