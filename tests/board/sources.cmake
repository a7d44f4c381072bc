# Sources of tests/board/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_BOARD_SOURCES
  test_board.cpp
  test_board_layout.cpp
  test_command_line.cpp
  test_cues.cpp
  test_differential.cpp
  test_bot.cpp
  test_end_of_match.cpp
  test_gone_refs.cpp
  test_handed_parts.cpp
  test_match.cpp
  test_menu.cpp
  test_menu_page.cpp
  test_online_match_mirror.cpp
  test_settings.cpp
  test_sound.cpp
  test_texts.cpp
  test_timers.cpp
  test_vlog.cpp
)
