// A public-match stake popup of the menu: one-on-one Classic, one-on-one Quick or four
// players. It lists the server's stakes for the current variant and game type with the players
// waiting at each; pressing an affordable stake looks for a room at that stake.
//
// Each stake is a button with the amount, the players waiting and a dot lit while anyone waits;
// a stake above the user's gold is grey and cannot be pressed. An empty list says why it is
// empty instead of leaving the busy overlay up.
#pragma once

#include <string>
#include <vector>

#include "common/WebRpcModels.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class ScrollList;
class Text;
}  // namespace eng

class StakePopup : public eng::Behaviour {
 public:
  enum class Kind { OneOnOneClassic, OneOnOneQuick, FourPlayers };

  Kind kind = Kind::OneOnOneClassic;
  eng::Ref<eng::ScrollList> BetAmountScroller;  // the stake list
  eng::Ref<eng::Button> ButtonClosePopup;
  // Over the list while it holds no stake: why (none offered now, or the list could not be had).
  eng::Ref<eng::Text> EmptyNote;
  int BetAmount = 0;  // the stake pressed last

  // The open popup of a kind, or null.
  static StakePopup* Of(Kind kind);
  // The popup a pressed stake belongs to by the current game type and variant; null for a
  // combination that has none (a one-on-one "Master").
  static StakePopup* ForCurrentChoice();

  const std::string& GameTypeName() const;
  int Seats() const;

  // Asks the server for the stakes of the current variant and game type. The answer to the
  // previous ask not having come by now (a refused or lost "betlist" has none) counts as a
  // failure: the busy overlay is taken down and an empty list says it could not be had.
  void GetBetData();
  // An ask is out with no answer yet.
  bool AwaitingBetList() const { return awaiting_; }
  // Rebuilds the list from the answer, or only refreshes the waiting counts when the number of
  // stakes did not change.
  void GenerateBetAmountOptions(const std::vector<ModelJson::GameBetList>& bets);
  void ResetPopupBetAmount();
  size_t EntryCount() const;
  // Looks for a room at `BetAmount`, after checking the gold again.
  void GameJoin();
  void Close();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void SetBetData(eng::Object& entry, const ModelJson::GameBetList& bet);
  static void SetPlayerCount(eng::Object& entry, int count);
  void ContinueJoin();
  void ShowNote(const char* key);

  bool awaiting_ = false;
};
