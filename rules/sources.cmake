# Sources of rules/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(RULES_SOURCES
  BoardGeometry.cpp
  MatchState.cpp
  MoveRules.cpp
  Walk.cpp
)
