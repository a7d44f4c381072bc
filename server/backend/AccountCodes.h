#pragma once

#include <string>

namespace server::backend {

// The number players tell each other: 8 digits, not starting with 0.
std::string NewPlayerId();
// A referral code: 8 upper-case letters and digits, without the look-alikes 0, O, 1 and I.
std::string NewReferralCode();

}  // namespace server::backend
