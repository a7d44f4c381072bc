// The menu's info button and panel and the two settings popup templates, built in code.
#pragma once

#include "engine/Object.h"

namespace scenes {

// A settings popup template (inactive) under `templates`: sound and vibration switches and the
// language list; the online one also links to the server's about and rules pages.
eng::Object& BuildSettingPopupTemplate(eng::Object& templates, bool online);

// The menu's info panel (settings, exit, close) under `canvas`, hidden; the menu's info button
// opens it. Its settings popups are made from templates built under `templates`.
eng::Object& BuildMenuInfoPanel(eng::Object& canvas, eng::Object& templates);

}  // namespace scenes
