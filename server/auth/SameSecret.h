#pragma once

#include <string_view>

namespace server {

// Compares a secret a peer sent with the configured one in time that does not depend on where
// the two differ, so a token or shared secret cannot be guessed a character at a time. Only the
// length shows, which a secret of fixed, configured length gives away anyway.
bool SameSecret(std::string_view given, std::string_view expected);

}  // namespace server
