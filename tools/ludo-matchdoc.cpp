// Prints the "## Events" section of docs/match.md as the match protocol's registry has it: one
// entry per event code with its direction, payload and the payload's keys and JSON types in wire
// order. The Meaning column is left empty for the writer; the protocol tests check the document
// against the same registry, so a model that changes fails them until the document follows.
//
//   build/ludo-matchdoc > /tmp/events.md
#include <iostream>

#include "protocol/MatchEvents.h"

int main() {
  std::cout << protocol::match::EventsMarkdown();
  return 0;
}
