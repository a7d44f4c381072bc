/*
 * Clears the controller's login scene pointer only while it still names this object.
 */
#include "online/ILoginScript.h"

#include "online/RPCController.h"

ILoginScript::~ILoginScript() {
  if (RPCController::Instance && RPCController::Instance->LoginScript == this)
    RPCController::Instance->LoginScript = nullptr;
}
