/*
 * Registers the popup as the current instance when it starts and sets its message text. Remap
 * passes every reference through the map, so a new Ref field needs a line there too.
 */
#include "board/PopUpHandeler.h"

#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

PopUpHandeler* PopUpHandeler::instance = nullptr;

void PopUpHandeler::Start() { instance = this; }

void PopUpHandeler::OnDestroy() {
  // A newer popup may have registered itself already, and its entry must survive the end of this
  // one.
  if (instance == this) instance = nullptr;
}

void PopUpHandeler::Remap(const eng::RefMap& map) {
  text_msg = Remapped(text_msg, map);
  txt_header = Remapped(txt_header, map);
  Button_Close = Remapped(Button_Close, map);
  Button_Yes = Remapped(Button_Yes, map);
}

void PopUpHandeler::LoadMessage(const std::string& msg) {
  if (text_msg) text_msg->SetText(msg);
}
