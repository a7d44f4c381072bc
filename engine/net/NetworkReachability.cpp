/*
 * Answers whether the device has a network, from a probe function if one is set, otherwise from
 * the system's interface list.
 */
#include "engine/net/NetworkReachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include "engine/Log.h"

namespace eng::net {
namespace {

std::function<Reachability()>& Probe() {
  static std::function<Reachability()> probe;
  return probe;
}

Reachability ProbeInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    log::Warn("network reachability: the interface list could not be read");
    return Reachability::NotReachable;
  }
  Reachability result = Reachability::NotReachable;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs may list an interface without an address.
    if (i->ifa_addr == nullptr) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = i->ifa_flags;
    // Loopback is up even with no network, so it does not count.
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) {
      result = Reachability::ViaLocalAreaNetwork;
      break;
    }
  }
  freeifaddrs(list);
  return result;
}

}  // namespace

Reachability NetworkReachability() {
  if (Probe()) return Probe()();
  return ProbeInterfaces();
}

// Setting an empty function brings back the interface check, since NetworkReachability tests the
// probe before calling it.
void SetReachabilityProbe(std::function<Reachability()> probe) {
  Probe() = std::move(probe);
}

}  // namespace eng::net
