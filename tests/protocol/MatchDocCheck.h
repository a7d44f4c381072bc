// Reads the "## Events" section of docs/match.md and says where it disagrees with the match
// protocol's registry: every event of the registry has its entry "### NAME (code)" in code order,
// with the same direction and payload, a table whose field names are the payload model's keys in
// wire order and whose Type column starts with the JSON type the model writes for each key, and
// a "#### `Model`" table of every model nested in it; no entry names an event the registry lacks.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/MatchEvents.h"

namespace matchdoc {

// One line per disagreement, naming the event; empty when the document agrees.
std::vector<std::string> Check(std::string_view markdown,
                               std::span<const protocol::match::Event> events);

}  // namespace matchdoc
