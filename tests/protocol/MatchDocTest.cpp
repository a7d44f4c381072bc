// docs/match.md is the match protocol as an outsider reads it; these tests keep its event
// reference in step with protocol/, and check that the check itself notices each kind of drift.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/MatchEvents.h"
#include "tests/protocol/MatchDocCheck.h"

namespace {

// Each problem gets its own indented line behind a newline, and an empty list gives "". Callers
// rely on both: they compare the result with "" or search it for one phrase.
std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += "\n  " + p;
  return text;
}

TEST(MatchDoc, TheDocumentAgreesWithTheProtocol) {
  std::ifstream file(std::string(LUDO_SOURCE_DIR) + "/docs/match.md");
  // Stops the test here, since a file that did not open would reach Check as empty text and be
  // reported as drift.
  ASSERT_TRUE(file) << "docs/match.md is missing";
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<std::string> problems = matchdoc::Check(text.str(), protocol::match::Events());
  EXPECT_TRUE(problems.empty())
      << "docs/match.md disagrees with protocol/ (build/ludo-matchdoc prints the "
         "section as the registry has it):"
      << Joined(problems);
}

TEST(MatchDoc, TheGeneratedSectionPassesTheCheck) {
  // The section is set between an introduction and another second-level heading, so Check meets it
  // as part of a larger document.
  const std::string generated =
      "# Match protocol\n\nIntro.\n\n" + protocol::match::EventsMarkdown() + "\n## Rules\n";
  // Comparing the joined text with "" makes a failure print the problems themselves, which a test
  // for emptiness would not do.
  EXPECT_EQ(Joined(matchdoc::Check(generated, protocol::match::Events())), "");
}

// Each way a hand-edited document can drift from the protocol, applied to the generated section:
// the check must name the event.
TEST(MatchDoc, EachKindOfDriftIsReported) {
  // Each case edits its own copy of this text. The test above shows that the unedited text passes,
  // so a reported problem comes from the edit.
  const std::string good = protocol::match::EventsMarkdown();
  struct Case {
    const char* what;
    std::string from;  // replaced, at its first place after `after`
    std::string to;
    // Empty means search from the start. An anchor is needed where several entries hold the same
    // words: "#### `PinIndex`" is edited once after PLAYER_WIN (10) and once after PIN_WIN_HOME
    // (14).
    std::string after;
    // Only has to occur somewhere in the joined problems, so an edit may cause others too. Some
    // phrases stop before a list's closing bracket, which leaves the rest of the field names open.
    const char* reported;  // words of the problem
  };
  // Both rows stand in one string because a case makes a single replacement, and swapping them
  // takes both. The text must match the generated rows exactly, down to the empty last column.
  const std::string turnTable = "| `Pos` | integer |  |\n| `Remainingtime` | integer |  |\n";
  // An empty `to` deletes the text. For the order case, a heading for code 50 is put in behind
  // SET_POSITION (3), so the untouched SET_TURN (4) now follows 50 and is the one reported.
  const Case cases[] = {
      {"an event left out", "### SET_TURN (4)\n", "", "", "SET_TURN: no entry"},
      {"a wrong code", "### SET_TURN (4)", "### SET_TURN (40)", "",
       "SET_TURN: the heading gives code 40"},
      {"an event the protocol lacks", "### SET_TURN (4)",
       "### MADE_UP (77)\n\nDirection: both. Payload: none.\n\n### SET_TURN (4)", "",
       "MADE_UP (77), which the protocol does not define"},
      {"entries out of code order", "### SET_POSITION (3)",
       "### SET_POSITION (3)\n\n### NEW_GAME_WIN (50)", "",
       "SET_TURN (4) comes after NEW_GAME_WIN (50): entries go in code order"},
      {"another direction", "Direction: server to clients.", "Direction: client to server.",
       "### SET_TURN (4)", "SET_TURN: direction \"client to server\""},
      {"a list for an object", "Payload: object `TurnModel`", "Payload: list of `TurnModel`",
       "### SET_TURN (4)", "SET_TURN: payload \"list of `TurnModel`\""},
      {"another model", "Payload: object `TurnModel`", "Payload: object `DiceNumberModel`",
       "### SET_TURN (4)", "SET_TURN: payload \"object `DiceNumberModel`\""},
      {"two fields swapped", turnTable,
       "| `Remainingtime` | integer |  |\n| `Pos` | integer |  |\n", "### SET_TURN (4)",
       "SET_TURN: the table lists [UserId, Color, Remainingtime, Pos"},
      {"a field left out", "| `Pos` | integer |  |\n", "", "### SET_TURN (4)",
       "SET_TURN: the table lists [UserId, Color, Remainingtime"},
      {"a field the model lacks", "| `Pos` | integer |  |\n",
       "| `Pos` | integer |  |\n| `Seat` | integer |  |\n", "### SET_TURN (4)",
       "SET_TURN: the table lists"},
      {"a wrong type", "| `Pos` | integer |  |", "| `Pos` | string (the seat) |  |",
       "### SET_TURN (4)", "SET_TURN: `Pos` is documented as string, `TurnModel` writes integer"},
      {"a list documented as an object", "| `PinIndexes` | list", "| `PinIndexes` | object",
       "### PIN_WIN_HOME (14)", "PIN_WIN_HOME: `PinIndexes` is documented as object"},
      {"a nested model left out", "#### `PinIndex`", "#### `Other`", "### PIN_WIN_HOME (14)",
       "PIN_WIN_HOME: no \"#### `PinIndex`\" table"},
      {"a nested field wrong", "| `_PinIndex` | integer |", "| `PinIndex` | integer |",
       "### PIN_WIN_HOME (14)", "PIN_WIN_HOME PinIndex: the table lists [PinName, PinIndex]"},
      {"a doubly nested model left out", "#### `PinIndex`", "#### `Other`", "### PLAYER_WIN (10)",
       "PLAYER_WIN: no \"#### `PinIndex`\" table"},
      {"a table's text values documented as numbers", "| `PinName` | string |",
       "| `PinName` | integer |", "### PIN_SELECTED (6)",
       "PIN_SELECTED: `PinName` is documented as integer"},
      {"no payload line", "Payload: string table.", "", "### PIN_SELECTED (6)",
       "PIN_SELECTED: no \"Payload:\" line"},
      {"no section", "## Events", "## The events", "", "no \"## Events\" section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string doc = good;
    // The search below starts at the anchor itself, so `from` may lie within the anchor's own
    // text.
    const size_t anchor = c.after.empty() ? 0 : doc.find(c.after);
    ASSERT_NE(anchor, std::string::npos);
    const size_t at = doc.find(c.from, anchor);
    // Catches a case whose text the generator no longer writes. Without it, replace would get npos
    // as its position and throw.
    ASSERT_NE(at, std::string::npos) << c.from;
    doc.replace(at, c.from.size(), c.to);
    const std::string problems = Joined(matchdoc::Check(doc, protocol::match::Events()));
    EXPECT_NE(problems.find(c.reported), std::string::npos) << problems;
  }
}

}  // namespace
