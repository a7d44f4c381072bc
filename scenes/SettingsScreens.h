// The menu's info button and panel and the two settings popup templates, built in code.
#pragma once

#include "engine/Object.h"

namespace scenes {

// A settings popup template (inactive) under `templates`: sound and vibration switches and the
// language list; the online one also links to the server's about and rules pages.
eng::Object& BuildSettingPopupTemplate(eng::Object& templates, bool online);

// The info button (top left of the menu) and the panel it opens, under `canvas`; the panel's
// settings popups are made from templates built under `templates`. Both are drawn just above
// `drawnAbove` (a child of `canvas`), so the popups and overlays built later cover the button.
// Returns the panel (hidden).
eng::Object& BuildMenuInfoPanel(eng::Object& canvas, eng::Object& templates, const eng::Object& drawnAbove);

}  // namespace scenes
