# Sources of protocol/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(PROTOCOL_SOURCES
  MatchEvents.cpp
  WireModel.cpp
)
