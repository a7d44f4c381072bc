/*
 * Records the address asked for each image, then passes it to the installed handler, if there is
 * one.
 */
#include "common/PictureLoader.h"

#include <map>

namespace {
PictureLoader::Handler& TheHandler() {
  static PictureLoader::Handler h;
  return h;
}
std::map<const eng::Image*, std::string>& Requests() {
  static std::map<const eng::Image*, std::string> r;
  return r;
}
}  // namespace

void PictureLoader::Load(const std::string& url, eng::Image* target) {
  if (!target) return;
  // Recorded before the handler runs, so LastRequested already answers with this address inside
  // it; an empty address is recorded but not loaded.
  Requests()[target] = url;
  if (TheHandler() && !url.empty()) TheHandler()(url, *target);
}

void PictureLoader::SetHandler(Handler h) { TheHandler() = std::move(h); }

std::string PictureLoader::LastRequested(const eng::Image* target) {
  auto it = Requests().find(target);
  return it == Requests().end() ? std::string() : it->second;
}
