#pragma once

#include <nlohmann/json.hpp>

namespace server {

// Insertion-ordered, so the properties and contents a client sends come back in its own order.
using Json = nlohmann::ordered_json;

}  // namespace server
