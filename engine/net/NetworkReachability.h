// Whether the device could reach a network at all: an interface that is up, running, not the
// loopback, and holds an address. It says nothing about whether a server answers; the game
// uses it to tell "no network" apart from "server gone".
#pragma once

#include <functional>

namespace eng::net {

enum class Reachability {
  NotReachable,
  ViaLocalAreaNetwork,  // desktop interfaces (wired, wireless) count as this
  ViaCarrierDataNetwork,
};

Reachability NetworkReachability();
inline bool IsNetworkReachable() { return NetworkReachability() != Reachability::NotReachable; }

// Replaces the probe; tests use it to take the network away. An empty function restores the
// real probe.
void SetReachabilityProbe(std::function<Reachability()> probe);

}  // namespace eng::net
