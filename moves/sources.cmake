# Sources of moves/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(MOVES_SOURCES
  BotMovement.cpp
  ComputerSeat.cpp
  PinMovement.cpp
)
