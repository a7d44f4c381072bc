#pragma once

#include <string>

namespace server::backend {

// The two codes a new account gets: the player id players tell each other (8 digits) and the
// referral code they share (8 upper-case letters and digits). Drawn uniformly from the system's
// random source, so they cannot be guessed from each other or from the time. Both are unique in
// the store: a caller that meets Conflict on either draws again.
std::string NewPlayerId();
std::string NewReferralCode();

}  // namespace server::backend
