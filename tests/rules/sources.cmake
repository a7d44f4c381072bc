# Sources of tests/rules/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_RULES_SOURCES
  test_board_geometry.cpp
  test_match_doc.cpp
  test_match_state.cpp
  test_move_rules.cpp
  test_walk.cpp
)
