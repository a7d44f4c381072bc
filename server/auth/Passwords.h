// Passwords at rest: Argon2id hashes in libsodium's text form ("$argon2id$v=19$m=...,t=...,p=1$
// salt$hash"), which carry their own salt and cost, so a stored hash is checked with the cost it
// was made with and can be told to need a stronger one. A password itself is never stored,
// returned or logged; the check runs in constant time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace server::passwords {

// How much work one hash costs. Interactive is libsodium's sign-in level (about 64 MiB and a
// few tens of milliseconds); tests use the least it allows.
struct Cost {
  unsigned long long operations;
  size_t memoryBytes;
};
Cost Interactive();
Cost Least();

// Longest password accepted, in bytes: a sign-in may not make the server hash megabytes.
inline constexpr size_t kMaxPasswordBytes = 1024;

// The Argon2id hash of the password, or none when the password is empty, too long, or the
// machine cannot spare the memory (the caller answers with a failure, not a crash).
std::optional<std::string> Hash(std::string_view password, Cost cost = Interactive());

// True when the password matches the stored hash. A hash that is not one of ours never matches.
bool Verify(std::string_view password, const std::string& storedHash);

// True when the stored hash was made with another cost than `cost` (rehash it on the next
// successful sign-in).
bool NeedsRehash(const std::string& storedHash, Cost cost = Interactive());

}  // namespace server::passwords
