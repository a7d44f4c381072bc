/*
 * Detaches a dying listener from the manager unless another listener has taken its place.
 */
#include "online/IRoomServiceCallbacks.h"

#include "online/RoomServiceManager.h"

IRoomServiceCallbacks::~IRoomServiceCallbacks() {
  if (RoomServiceManager* manager = RoomServiceManager::Instance;
      manager && manager->ServiceCallbacks == this)
    manager->Detach();
}
