# Sources of tests/protocol/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_PROTOCOL_SOURCES
  MatchDocCheck.cpp
  MatchDocTest.cpp
  MatchEventsTest.cpp
  WireModelTest.cpp
)
