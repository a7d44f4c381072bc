// docs/match.md tells outside clients how the server numbers the board. Its loop table is read
// back here and compared with the geometry the rules play on, so the document cannot drift from
// the board.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "rules/BoardGeometry.h"

using namespace rules;

namespace {

std::string ReadDoc() {
  std::ifstream in(std::string(LUDO_SOURCE_DIR) + "/docs/match.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(MatchDoc, TheLoopTableIsTheBoardTheRulesPlayOn) {
  const std::string doc = ReadDoc();
  ASSERT_FALSE(doc.empty()) << "docs/match.md not found";
  const size_t start = doc.find("#### The 52 loop cells");
  ASSERT_NE(start, std::string::npos);
  // | cell | (col, row) | yes or nothing | seat 0 | seat 1 | seat 2 | seat 3 |
  const std::regex row(R"(^\| (\d+) \| \((\d+), (\d+)\) \| (yes|) \| (\d+) \| (\d+) \| (\d+) \| (\d+) \|$)");
  std::istringstream lines(doc.substr(start));
  std::string line;
  int cell = 0;
  bool inTable = false;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) {
      if (inTable) break;  // the table has ended
      continue;
    }
    inTable = true;
    ASSERT_EQ(std::stoi(m[1]), cell) << line;
    EXPECT_EQ((GridPos{std::stoi(m[2]), std::stoi(m[3])}), GridOfLoopCell(cell)) << line;
    EXPECT_EQ(m[4] == "yes", IsSafeLoopCell(cell)) << line;
    for (int seat = 0; seat < kSeats; ++seat)
      EXPECT_EQ(LoopCellOfPathIndex(seat, std::stoi(m[size_t(5 + seat)])), cell) << line << " seat " << seat;
    ++cell;
  }
  EXPECT_EQ(cell, kLoopCells) << "one row per loop cell";
}
