/*
 * Builds the chat widgets of the play scene from code and hands them to the GameController and the
 * chat handlers. BuildChat is the entry point: it lays the seats' bubbles on the canvas, then the
 * picker's button, the chat popup and last the picker, whose chat button needs the popup. The
 * bubbles and both popups start hidden, and the controller keeps references to them. Item
 * templates go under the separate templates object rather than the canvas. The handler object
 * stays inactive until its references are set.
 */
#include "scenes/GamePlayChat.h"

#include <string>

#include "board/ChatHandeller.h"
#include "board/ChatTexthandeller.h"
#include "board/EmojiHandeller.h"
#include "board/GameController.h"
#include "board/GamePlayResources.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "scenes/UiKit.h"

namespace scenes {

namespace {

using eng::Color;
using eng::Object;
using eng::Vec2;

const Color kBubble = Color::Rgb(0xFFFDE7);
const Color kBubbleText = Color::Rgb(0x263238);
const Color kPopupBg{0.08f, 0.1f, 0.13f, 0.97f};
const Color kSlate = Color::Rgb(0x37474F);
const Color kGold = Color::Rgb(0xFFD54F);

// The quick-chat lines, by localization key: each button sends its text as shown.
constexpr const char* kQuickChatKeys[6] = {"chat_hello", "chat_good_luck", "chat_well_played",
                                           "chat_hurry",  "chat_oops",      "chat_thanks"};

// Where seat s sits on the screen (as the seats' info panels do): seats 2 and 3 on the right,
// seats 1 and 2 at the top.
bool OnRight(int s) { return s > 1; }
// Together with OnRight this gives the corners: seat 0 bottom left, 1 top left, 2 top right, 3
// bottom right.
bool AtTop(int s) { return s == 1 || s == 2; }

// Fills all four slots of both bubble arrays in the controller, indexed by seat. Positions are
// centres on a 720-wide canvas.
void BuildBubbles(GameController& gc, Object& canvas) {
  for (int s = 0; s < 4; ++s) {
    const bool right = OnRight(s);
    // The two sides mirror each other: px is 175 on the left and 545 on the right. The speech
    // bubble moves 30 toward the middle (205 or 515) and the emoji bubble 110 toward the edge (65
    // or 655), so each pair still sums to 720.
    const float px = right ? 720.0f - 175.0f : 175.0f;
    // Just below the seat's panel: over the board's edge for a top seat, in the free band under
    // the board for a bottom one.
    const float y = AtTop(s) ? 205.0f + 112.0f : 1075.0f + 105.0f;
    auto& chat = ui::Panel(canvas, "PlayerChatBox_" + std::to_string(s), {right ? px - 30 : px + 30, y}, {300, 76},
                           kBubble, 22);
    // A bubble may lie over the board, so it must not take the taps meant for what is behind it.
    chat.raycastTarget = false;
    auto& text = ui::Label(chat.object(), "Text", {150, 38}, {280, 70}, "", 26, kBubbleText);
    text.SetWrap(true);
    text.SetFitWidth(true);  // kept inside its rect's height
    chat.object().SetActive(false);
    gc.PlayerChatBox[size_t(s)] = &chat.object();

    auto& emoji = ui::Panel(canvas, "PlayerEmojiBox_" + std::to_string(s), {right ? px + 110 : px - 110, y},
                            {104, 104}, kBubble, 52);
    emoji.raycastTarget = false;
    auto& picture = ui::Panel(emoji.object(), "Image", {52, 52}, {88, 88}, Color::White());
    picture.raycastTarget = false;
    picture.preserveAspect = true;
    emoji.object().SetActive(false);
    gc.PlayerEmojiBox[size_t(s)] = &emoji.object();
  }
}

// The picker: emoji in two rows, the quick-chat lines in two columns, and the chat popup's button.
Object& BuildPicker(GameController& gc, Object& canvas, Object& chatPopup) {
  auto& frame = ui::Panel(canvas, "EmojiPopup", {360, 700}, {640, 640}, kPopupBg, 24);
  Object& f = frame.object();
  ui::LineLabel(f, "Title", {320, 44}, {500, 50}, eng::Loc().Get("chat_title"), 32, kGold).SetBold(true);
  auto& close = ui::TextButton(f, "ButtonClose", {592, 44}, {60, 60}, "X", kSlate, 28);
  close.onClick.AddListener([p = &f] { p->SetActive(false); });
  const auto& ids = GamePlayResources::EmojiIds();
  for (size_t k = 0; k < ids.size(); ++k) {
    // Four to a row: k = 5 lands in the second column and row, at x 243, y 280. A third row would
    // be centred at y 410 and run into the quick-chat lines, which start at 390, so eight emoji
    // are the most that fit.
    const Vec2 at{88.0f + 155.0f * float(k % 4), 150.0f + 130.0f * float(k / 4)};
    auto& back = ui::Panel(f, ids[k], at, {116, 116}, Color{1, 1, 1, 0.08f}, 58);
    auto& pic = ui::Panel(back.object(), "Image", {58, 58}, {96, 96}, Color::White());
    // The id serves both as the object's name and as the picture's resource name.
    pic.sprite = GamePlayResources::Load("GamePlay/" + ids[k]);
    pic.preserveAspect = true;
    // The picture covers most of the disc, so it lets taps through to the disc that carries the
    // button.
    pic.raycastTarget = false;
    auto& b = back.object().AddComponent<eng::Button>();
    b.targetGraphic = &back;
    auto& emoji = back.object().AddComponent<EmojiHandeller>();
    emoji.EmojiButton = &b;
    emoji.Controller = &gc;
  }
  for (int k = 0; k < 6; ++k) {
    // Two columns, three rows: k = 3 lands at x 470, y 462. The last row ends at y 564, just above
    // the chat button, whose top is at 572.
    const Vec2 at{170.0f + 300.0f * float(k % 2), 390.0f + 72.0f * float(k / 2)};
    auto& b = ui::TextButton(f, std::string("QuickChat_") + std::to_string(k), at, {280, 60},
                             eng::Loc().Get(kQuickChatKeys[k]), Color::Rgb(0x546E7A), 24);
    auto& line = b.object().AddComponent<ChatTexthandeller>();
    line.ChatTextButton = &b;
    line.Controller = &gc;
  }
  auto& open = ui::TextButton(f, "ButtonChat", {320, 600}, {300, 56}, eng::Loc().Get("chat_open_list"),
                              Color::Rgb(0x1E88E5), 26);
  // The picker closes as the chat popup opens, so the two never overlap. Moving the popup to the
  // end of its siblings draws it over anything added to the canvas after it.
  open.onClick.AddListener([p = &f, c = &chatPopup] {
    p->SetActive(false);
    c->SetActive(true);
    c->SetAsLastSibling();
  });
  f.SetActive(false);
  return f;
}

// The chat popup: the list of this match's lines, the line being typed and Send.
Object& BuildChatPopup(Object& canvas, Object& templates, ChatHandeller& handler) {
  auto& frame = ui::Panel(canvas, "ChatEmojiPopup", {360, 640}, {640, 760}, kPopupBg, 24);
  Object& f = frame.object();
  ui::LineLabel(f, "Title", {320, 44}, {500, 50}, eng::Loc().Get("chat_title"), 32, kGold).SetBold(true);
  auto& close = ui::TextButton(f, "ButtonClose", {592, 44}, {60, 60}, "X", kSlate, 28);
  close.onClick.AddListener([p = &f] { p->SetActive(false); });

  auto& viewport = ui::Panel(f, "ChatList", {320, 380}, {600, 560}, Color{0, 0, 0, 0.25f}, 14);
  Object& content = ui::Fill(viewport.object(), "Content");
  auto& list = viewport.object().AddComponent<eng::ScrollList>();
  list.content = &content;
  list.spacing = 4;
  list.padding = 8;
  // One line object serves as the template for both the scroll list and the chat handler, which
  // also share the same content object. Change them together.
  Object& line = ui::Box(templates, "PlayerchatTemplate", {300, 22}, {580, 44});
  auto& lineText = ui::LineLabel(line, "Text", {290, 22}, {560, 44}, "", 24, Color::White());
  lineText.SetAlignment(eng::TextAlign::MiddleLeft);
  list.itemTemplate = &line;

  auto& field = ui::Panel(f, "Message", {250, 705}, {460, 70}, Color::Rgb(0x263238), 18);
  auto& input = field.object().AddComponent<eng::InputField>();
  input.targetGraphic = &field;
  input.characterLimit = 120;
  auto& placeholder = ui::LineLabel(field.object(), "Placeholder", {230, 35}, {430, 70}, eng::Loc().Get("chat_type_here"),
                                24, Color{1, 1, 1, 0.5f});
  placeholder.SetAlignment(eng::TextAlign::MiddleLeft);
  auto& typed = ui::Label(field.object(), "Text", {230, 35}, {430, 70}, "", 24, Color::White());
  typed.SetAlignment(eng::TextAlign::MiddleLeft);
  input.textComponent = &typed;
  input.placeholder = &placeholder;
  auto& send = ui::TextButton(f, "ButtonSend", {555, 705}, {130, 70}, eng::Loc().Get("chat_send"),
                              Color::Rgb(0x43A047), 26);

  handler.PlayerchatTemplate = &line;
  handler.PlayerchatParent = &content;
  handler.Message = &input;
  handler.SendButton = &send;
  f.SetActive(false);
  return f;
}

}  // namespace

void BuildChat(GameController& gc, Object& canvas, Object& templates) {
  BuildBubbles(gc, canvas);
  // The picker's button, between the menu button and the pot (the prize button sits on the
  // pot's other side).
  auto& button = ui::TextButton(canvas, "ButtonEmoji", {156, 60}, {80, 72}, "", kSlate, 30);
  auto& face = ui::Panel(button.object(), "Image", {40, 36}, {56, 56}, Color::White());
  face.sprite = GamePlayResources::Load("GamePlay/Emoji_Smile");
  face.preserveAspect = true;
  face.raycastTarget = false;

  Object& handlerObj = canvas.CreateChild("ChatHandeller");
  // Kept inactive while the fields are filled, so the handler does not wake with its button,
  // controller or popup references still empty. The activation must stay the last step.
  handlerObj.SetActive(false);
  auto& handler = handlerObj.AddComponent<ChatHandeller>();
  handler.EmojiButton = &button;
  handler.Controller = &gc;
  // Comes before the picker, which captures a pointer to this popup, and fills the handler's
  // template, parent, input and send button.
  Object& chatPopup = BuildChatPopup(canvas, templates, handler);
  gc.ChatEmojiPopup = &chatPopup;
  gc.EmojiPopup = &BuildPicker(gc, canvas, chatPopup);
  handlerObj.SetActive(true);
}

}  // namespace scenes
