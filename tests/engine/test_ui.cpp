// The UI's layout, picking and widgets, driven through Input the way the window drives them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"
#include "engine/ui/UIRect.h"

using namespace eng;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Casts the pointer ray at every press the UI did not claim, as the board does.
class BoardPicker : public Behaviour {
 public:
  std::vector<std::string> picks;
  void Update() override {
    Input& in = engine().input();
    // Relies on the UI having handled the press earlier in the same frame; otherwise the claim
    // would not be set yet and the board would pick through a widget.
    if (!in.PrimaryDown() || in.PointerClaimed()) return;
    Ray ray;
    if (!PointerRay(engine(), ray)) return;
    auto hits = RaycastAll(engine(), ray);
    // A press that hits no collider is still recorded, so tests without colliders can count the
    // presses that reached the board.
    picks.push_back(hits.empty() ? "nothing" : hits.front().object->name);
  }
};

class UITest : public ::testing::Test {
 protected:
  // The null backend supplies only a screen size. The default of 1280 x 720 makes canvas and
  // screen coordinates coincide, which lets most tests use the same numbers for both.
  explicit UITest(Vec2 screen = {1280, 720}) : e(std::make_unique<NullBackend>(screen)) {
    e.AddSystem<EventSystem>();
    canvasObj = &e.CreateObject("Canvas");
    canvas = &canvasObj->AddComponent<Canvas>();
  }

  // Places a box by its rectangle in the parent's space, measured from the parent's top left
  // corner. SetFixed wants a size and the offset of the centre, so {100, 100, 200, 200} becomes
  // size 200 x 200 at (200, 200). The Image makes the box a pointer target.
  Object& Box(Object& parent, const std::string& name, Rect r, Color c = Color::White()) {
    Object& o = parent.CreateChild(name);
    o.AddComponent<UIRect>().SetFixed({0, 0}, r.Size(), r.Center());
    o.AddComponent<Image>(c);
    return o;
  }
  Button& MakeButton(Object& parent, const std::string& name, Rect r, int* clicks) {
    Object& o = Box(parent, name, r);
    auto& b = o.AddComponent<Button>();
    b.targetGraphic = o.GetComponent<Image>();
    // The listener keeps the raw pointer, so the counter has to live as long as clicks can still
    // arrive. Null means the test does not count them.
    if (clicks) b.onClick.AddListener([clicks] { ++*clicks; });
    return b;
  }
  // Goes from canvas space to screen space through the object's canvas, so a tap on an object
  // lands on it even when the canvas is scaled or offset.
  Vec2 ScreenCenter(const Object& o) {
    const Canvas* c = Canvas::Of(o);
    return c->ScreenRect(UIRect::CanvasRect(o), e.ScreenSize()).Center();
  }
  // Runs two frames, one for the press and one for the release. QuickTap is the variant that puts
  // both into one frame.
  void Tap(Vec2 p) {
    e.input().Tap(p);
    e.Step(kFrame);
    e.Step(kFrame);
  }
  void Tap(const Object& o) { Tap(ScreenCenter(o)); }
  // Leaves the button held, so a test can move the pointer before calling Release. The pointer is
  // set first so that the press happens at p.
  void Press(Vec2 p) {
    e.input().SetPointer(p);
    e.input().PressPrimary();
    e.Step(kFrame);
  }
  void MoveTo(Vec2 p) {
    e.input().SetPointer(p);
    e.Step(kFrame);
  }
  // Moves and lets go in the same frame, so the release counts at p and not at the last position.
  void Release(Vec2 p) {
    e.input().SetPointer(p);
    e.input().ReleasePrimary();
    e.Step(kFrame);
  }

  Engine e;
  // Owned by the engine, as is the canvas component; these are plain pointers into it.
  Object* canvasObj;
  Canvas* canvas;
};

// --- layout and mapping ---

TEST_F(UITest, AnchorsOffsetsAndTransformScaleGiveTheCanvasRect) {
  Object& panel = canvasObj->CreateChild("panel");
  panel.AddComponent<UIRect>().SetStretch({100, 50}, {100, 50});  // 1080 x 620 at (100, 50)
  Object& corner = panel.CreateChild("corner");
  // Anchor (1, 1) is the panel's bottom right corner, (1180, 670). The offset puts the centre at
  // (1150, 650), and half of 40 x 20 back from there gives the top left corner (1130, 640).
  corner.AddComponent<UIRect>().SetFixed({1, 1}, {40, 20}, {-30, -20});
  EXPECT_EQ(UIRect::CanvasRect(panel), (Rect{100, 50, 1080, 620}));
  EXPECT_EQ(UIRect::CanvasRect(corner), (Rect{1180 - 50, 670 - 30, 40, 20}));

  // Scaling the panel scales the child about the panel's pivot (its centre at 640, 360).
  panel.transform.localScale = {2, 2, 1};
  const Rect scaled = UIRect::CanvasRect(corner);
  EXPECT_FLOAT_EQ(scaled.x, 640 + (1130 - 640) * 2);
  EXPECT_FLOAT_EQ(scaled.y, 360 + (640 - 360) * 2);
  EXPECT_FLOAT_EQ(scaled.w, 80);
  EXPECT_FLOAT_EQ(scaled.h, 40);
  panel.transform.localScale = {1, 1, 1};
  // The transform's position is added to the laid out one in canvas units with y pointing down, so
  // -5 moves the rectangle up from 640 to 635.
  corner.transform.localPosition = {5, -5, 0};
  EXPECT_EQ(UIRect::CanvasRect(corner), (Rect{1135, 635, 40, 20}));
}

class WideScreenUITest : public UITest {
 protected:
  // The 1280 x 720 canvas fits the height at scale 1, which leaves 1920 - 1280 = 640 pixels of
  // width, split into bars of 320 on both sides.
  WideScreenUITest() : UITest({1920, 720}) {}
};

TEST_F(WideScreenUITest, TheCanvasIsLetterboxedAndHitsFollowTheSameMapping) {
  const CanvasMapping m = canvas->ScreenMapping(e.ScreenSize());
  EXPECT_FLOAT_EQ(m.scale, 1);
  EXPECT_FLOAT_EQ(m.origin.x, 320);
  EXPECT_FLOAT_EQ(m.origin.y, 0);
  Object& b = Box(*canvasObj, "topLeft", {0, 0, 100, 100});
  // Screen x 370 less the 320 origin is canvas x 50, inside the box. Screen x 50 would be canvas x
  // -270.
  EXPECT_EQ(UIHit(e, {370, 50}), &b);
  EXPECT_EQ(UIHit(e, {50, 50}), nullptr) << "the letterbox bar is not the canvas";
}

// --- picking ---

class PickingTest : public UITest {
 protected:
  PickingTest() {
    Object& camObj = e.CreateObject("camera");
    camObj.transform.localPosition = {0, 0, -10};
    e.SetMainCamera(&camObj.AddComponent<Camera>());
    // Two overlapping boxes straight ahead, the far one created first.
    e.CreateObject("far").transform.localPosition = {0, 0, 3};
    // With the far box created first, creation order alone cannot produce the expected "near"; the
    // hits have to be ordered by distance.
    e.FindObject("far")->AddComponent<BoxCollider>().size = {2, 2, 2};
    e.CreateObject("near").AddComponent<BoxCollider>().size = {2, 2, 2};
    board = &e.CreateObject("board").AddComponent<BoardPicker>();
  }
  BoardPicker* board;
  const Vec2 center{640, 360};
};

TEST_F(PickingTest, UIOverTheBoardTakesThePressAndTheBoardGetsTheRest) {
  int clicks = 0;
  // The button is centred on (640, 360), the same point at which the camera's ray meets both
  // colliders, so a press there could go to either the UI or the board.
  Button& b = MakeButton(*canvasObj, "button", {590, 310, 100, 100}, &clicks);
  Tap(center);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(board->picks.empty()) << "the board saw a press the button took";
  EXPECT_TRUE(IsPointerOverUI(e));

  // Not interactable: no click, and the board still does not see it.
  b.interactable = false;
  Tap(center);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(board->picks.empty());

  // Away from the UI, the nearest of the two colliders.
  b.object().SetActive(false);
  // Asked before any further step: hiding the button has to take effect on picking at once.
  EXPECT_FALSE(IsPointerOverUI(e));
  Tap(center);
  EXPECT_EQ(board->picks, std::vector<std::string>{"near"});
}

TEST_F(PickingTest, APressAndReleaseWithinOneFrameIsATapForButtonsAndTheBoard) {
  int clicks = 0;
  Button& b = MakeButton(*canvasObj, "button", {590, 310, 100, 100}, &clicks);
  e.input().QuickTap(center);
  e.Step(kFrame);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(board->picks.empty());
  EXPECT_FALSE(b.IsPressed()) << "the press ended with the frame";

  b.object().SetActive(false);
  e.input().QuickTap(center);
  // Checked between queuing the tap and stepping. The press is already visible for the coming
  // frame, and the step after it must clear it again.
  EXPECT_TRUE(e.input().PrimaryPressed()) << "a press for what reacts to presses, though never held";
  EXPECT_FALSE(e.input().PrimaryHeld());
  e.Step(kFrame);
  EXPECT_EQ(board->picks, std::vector<std::string>{"near"});
  EXPECT_FALSE(e.input().PrimaryPressed());
}

TEST_F(PickingTest, TextIsNoTargetUnlessAsked) {
  Object& label = canvasObj->CreateChild("label");
  // Stretched over the whole canvas, the label lies under the tapped point, so the board gets the
  // press only because text is not a target by default.
  label.AddComponent<UIRect>().SetStretch();
  Text& t = label.AddComponent<Text>("hello");
  Tap(center);
  EXPECT_EQ(board->picks, std::vector<std::string>{"near"});
  t.raycastTarget = true;
  EXPECT_EQ(UIHit(e, center), &label);
}

TEST_F(UITest, LaterSiblingsAndHigherCanvasesCoverTheOthers) {
  Object& first = Box(*canvasObj, "first", {100, 100, 200, 200});
  Object& second = Box(*canvasObj, "second", {150, 150, 200, 200});
  Object& inner = Box(first, "inner", {0, 0, 50, 50});
  // First spans 100 to 300 on both axes, second 150 to 350 and inner 100 to 150. So (200, 200) is
  // in first and second, (120, 120) in first and inner, and (110, 290) in first alone.
  EXPECT_EQ(UIHit(e, {200, 200}), &second);
  EXPECT_EQ(UIHit(e, {120, 120}), &inner) << "a child covers its parent";
  EXPECT_EQ(UIHit(e, {110, 290}), &first);
  second.GetComponent<Image>()->raycastTarget = false;
  EXPECT_EQ(UIHit(e, {200, 200}), &first);

  // A canvas made earlier but sorted higher covers this one; an equal order goes by hierarchy.
  Object& popupObj = e.CreateObject("popupCanvas");
  // Moves the popup ahead of the fixture's canvas in the hierarchy. Being created later, it would
  // otherwise already win at equal sort order and the next check would prove nothing.
  popupObj.SetSiblingIndex(0);
  auto& popup = popupObj.AddComponent<Canvas>();
  Object& cover = Box(popupObj, "cover", {0, 0, 1280, 720});
  EXPECT_EQ(UIHit(e, {120, 120}), &inner);
  popup.sortOrder = 5;
  EXPECT_EQ(UIHit(e, {120, 120}), &cover);
  popup.sortOrder = 0;
  popupObj.SetAsLastSibling();
  EXPECT_EQ(UIHit(e, {120, 120}), &cover);
}

TEST_F(UITest, ClippedChildrenAreHitOnlyInsideTheClip) {
  Object& view = Box(*canvasObj, "view", {100, 100, 100, 100});
  view.GetComponent<UIRect>()->clipChildren = true;
  // The view must not be a target itself, so that a hit can come only from the child and a point
  // outside the clip gives null.
  view.GetComponent<Image>()->raycastTarget = false;
  Object& big = Box(view, "big", {0, 0, 300, 300});
  EXPECT_EQ(UIHit(e, {150, 150}), &big);
  // This point is inside big, which reaches to 400, but past the view's edge at 200.
  EXPECT_EQ(UIHit(e, {250, 250}), nullptr);
}

// --- buttons ---

TEST_F(UITest, AClickNeedsThePressAndTheReleaseOnTheSameButton) {
  int a = 0, b = 0;
  Button& ba = MakeButton(*canvasObj, "a", {0, 0, 100, 100}, &a);
  MakeButton(*canvasObj, "b", {200, 0, 100, 100}, &b);
  Press({50, 50});
  EXPECT_TRUE(ba.IsPressed());
  // The release is over b, which never saw the press, so neither button may count a click.
  Release({250, 50});
  EXPECT_EQ(a + b, 0);
  EXPECT_FALSE(ba.IsPressed());

  Press({250, 50});
  MoveTo({50, 50});
  MoveTo({250, 50});  // back onto it before letting go
  Release({250, 50});
  EXPECT_EQ(b, 1);

  Tap({50, 50});
  EXPECT_EQ(a, 1);
}

TEST_F(UITest, ButtonTintFollowsItsState) {
  Button& b = MakeButton(*canvasObj, "b", {0, 0, 100, 100}, nullptr);
  Image& img = *b.object().GetComponent<Image>();
  img.color = Color::Rgb(0xff0000);
  Press({50, 50});
  EXPECT_EQ(img.tint, b.pressedColor);
  // The pointer is still over the button here, yet letting go is enough to bring back the normal
  // tint.
  Release({50, 50});
  EXPECT_EQ(img.tint, b.normalColor);
  b.interactable = false;
  // No pointer event follows the change of interactable, so the tint has to be refreshed by the
  // frame itself.
  e.Step(kFrame);
  EXPECT_EQ(img.tint, b.disabledColor);
  EXPECT_EQ(img.color, Color::Rgb(0xff0000)) << "the game's own colour stays";
}

TEST_F(UITest, AButtonDestroyedWhilePressedIsForgotten) {
  int clicks = 0;
  Button& b = MakeButton(*canvasObj, "b", {0, 0, 100, 100}, &clicks);
  Press({50, 50});
  b.object().Destroy();
  e.Step(kFrame);
  // Lets go where the button used to be. The event system must have dropped its pointer by then,
  // or it would use a destroyed object.
  Release({50, 50});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(e.GetSystem<EventSystem>()->Pressed(), nullptr);
}

// --- input field ---

class InputFieldTest : public UITest {
 protected:
  // Builds a field with its text and placeholder as children and records both events. The
  // listeners capture this, which is why the destructor has to remove them.
  InputFieldTest() {
    Object& o = Box(*canvasObj, "field", {100, 100, 400, 60});
    field = &o.AddComponent<InputField>();
    Object& t = o.CreateChild("text");
    t.AddComponent<UIRect>().SetStretch();
    field->textComponent = &t.AddComponent<Text>();
    Object& p = o.CreateChild("placeholder");
    p.AddComponent<UIRect>().SetStretch();
    field->placeholder = &p.AddComponent<Text>("Name");
    field->onValueChanged.AddListener([this](const std::string& s) { changes.push_back(s); });
    field->onEndEdit.AddListener([this](const std::string& s) { ends.push_back(s); });
  }
  // The engine outlives these members, and its end ends the edit.
  ~InputFieldTest() override {
    field->onValueChanged.RemoveAllListeners();
    field->onEndEdit.RemoveAllListeners();
  }
  // Queues the text, backspaces and Enter for a single frame, so whatever one call changes is
  // handled together.
  void Type(const std::string& s, int backspaces = 0, bool enter = false) {
    e.input().AddText(s);
    for (int i = 0; i < backspaces; ++i) e.input().PressBackspace();
    if (enter) e.input().PressEnter();
    e.Step(kFrame);
  }
  InputField* field;
  std::vector<std::string> changes, ends;
};

TEST_F(InputFieldTest, LimitCountsCodePointsAndBackspaceRemovesAWholeOne) {
  field->characterLimit = 16;
  Type("ignored");  // not focused yet
  EXPECT_EQ(field->text(), "");
  Tap(field->object());
  ASSERT_TRUE(field->IsFocused());
  EXPECT_TRUE(field->textComponent->showCaret);

  Type("नमस्ते दुनिया नमस्ते");  // 20 code points, 3 bytes each but the spaces
  // The first two words and their spaces take 6 + 1 + 6 + 1 = 14 code points, which leaves room
  // for two more. The rest is cut off, not the whole input refused.
  EXPECT_EQ(field->text(), "नमस्ते दुनिया नम");
  EXPECT_EQ(InputField::CodePointCount(field->text()), 16u);
  EXPECT_FALSE(field->placeholder->enabled());
  Type("", 1);
  EXPECT_EQ(field->text(), "नमस्ते दुनिया न");
  Type("", 3);  // न, the space, ा
  EXPECT_EQ(field->text(), "नमस्ते दुनिय");
  EXPECT_EQ(field->textComponent->text(), field->text());
  // One change for the typed text, one for the single backspace and one for the three backspaces
  // that shared a frame.
  EXPECT_EQ(changes.size(), 3u);

  Type("", 0, true);
  EXPECT_FALSE(field->IsFocused());
  EXPECT_EQ(ends, std::vector<std::string>{"नमस्ते दुनिय"});
}

TEST_F(InputFieldTest, MalformedBytesAndControlCharactersAreDropped) {
  Tap(field->object());
  // E0 A4 starts a three-byte sequence that never gets its last byte, and FF cannot occur in
  // UTF-8. The literals are split because b is a hex digit and would otherwise be read as part of
  // the \x01 escape.
  Type(std::string("a\xE0\xA4") + "\n\x01" + "b\xFF" + "é");
  EXPECT_EQ(field->text(), "abé");
  Type("", 5);  // more backspaces than characters
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(field->placeholder->enabled());
}

TEST_F(InputFieldTest, APressElsewhereEndsTheEditOnce) {
  Tap(field->object());
  Type("abc");
  Tap(Vec2{1000, 600});
  // The second press finds no edit in progress, so it must not report the end again.
  Tap(Vec2{1000, 600});
  EXPECT_FALSE(field->IsFocused());
  EXPECT_EQ(ends, std::vector<std::string>{"abc"});
  Type("d");
  EXPECT_EQ(field->text(), "abc");
}

TEST_F(InputFieldTest, PasswordShowsBulletsAndNumbersTakeDigits) {
  field->contentType = InputContentType::Password;
  field->SetText("pässwörd");
  // Eight bullets for eight code points, although ä and ö take two bytes each. Only the display is
  // masked; text() keeps the real value.
  EXPECT_EQ(field->textComponent->text(), "••••••••");
  EXPECT_EQ(field->text(), "pässwörd");
  field->contentType = InputContentType::IntegerNumber;
  // SetText filters as well: the leading minus stays, while the letter and the second minus are
  // dropped.
  field->SetText("-12a3-4");
  EXPECT_EQ(field->text(), "-1234");
}

// --- toggles ---

TEST_F(UITest, ToggleGroupKeepsOneOn) {
  auto& group = canvasObj->AddComponent<ToggleGroup>();
  std::vector<Toggle*> t;
  std::vector<std::string> events;
  for (int i = 0; i < 3; ++i) {
    Object& o = Box(*canvasObj, "t" + std::to_string(i), {float(i) * 200, 0, 100, 100});
    Object& check = o.CreateChild("check");
    auto& tg = o.AddComponent<Toggle>();
    tg.graphic = &check;
    tg.SetGroup(&group);
    tg.onValueChanged.AddListener(
        [&events, i](bool on) { events.push_back(std::to_string(i) + (on ? "+" : "-")); });
    t.push_back(&tg);
  }
  t[0]->SetIsOn(true);
  // Drops what the setup above reported, leaving only the events of the tap.
  events.clear();

  Tap(t[1]->object());
  EXPECT_FALSE(t[0]->isOn());
  EXPECT_TRUE(t[1]->isOn());
  EXPECT_FALSE(t[0]->graphic->ActiveSelf());
  EXPECT_TRUE(t[1]->graphic->ActiveSelf());
  // The old toggle reports off before the new one reports on, so listeners do not hear of two
  // toggles being on.
  EXPECT_EQ(events, (std::vector<std::string>{"0-", "1+"}));
  EXPECT_EQ(group.ActiveToggle(), t[1]);

  events.clear();
  Tap(t[1]->object());  // the one that is on stays on
  EXPECT_TRUE(t[1]->isOn());
  EXPECT_TRUE(events.empty());

  group.allowSwitchOff = true;
  Tap(t[1]->object());
  EXPECT_EQ(group.ActiveToggle(), nullptr);
}

// --- scroll list ---

class ScrollListTest : public UITest {
 protected:
  ScrollListTest() {
    Object& view = Box(*canvasObj, "view", {100, 100, 300, 100});
    list = &view.AddComponent<ScrollList>();
    Object& content = view.CreateChild("content");
    content.AddComponent<UIRect>().SetTopStretch(0, 0);
    list->content = &content;
    // The template hangs under the canvas and not under the content, so it is not counted among
    // the rows, and it stays inactive while its copies are shown. Its margins of 10 make a row 280
    // wide in the 300 wide view.
    Object& tmpl = canvasObj->CreateChild("row template");
    tmpl.SetActive(false);
    tmpl.AddComponent<UIRect>().SetTopStretch(0, 40, 10, 10);
    tmpl.AddComponent<Image>();
    tmpl.AddComponent<Button>();
    list->itemTemplate = &tmpl;
    list->spacing = 8;
  }
  ScrollList* list;
};

TEST_F(ScrollListTest, AddItemStacksCopiesInOrderAndClearEmptiesIt) {
  for (int i = 0; i < 3; ++i) {
    Object& item = list->AddItem();
    item.name = "row " + std::to_string(i);
    EXPECT_TRUE(item.ActiveInHierarchy());
  }
  ASSERT_EQ(list->ItemCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list->Item(i)->name, "row " + std::to_string(i));
    // Rows are 40 high with 8 between them, so they start at y 100, 148 and 196.
    EXPECT_EQ(UIRect::CanvasRect(*list->Item(i)), (Rect{110, 100 + float(i) * 48, 280, 40}));
  }
  EXPECT_FLOAT_EQ(list->ContentHeight(), 3 * 40 + 2 * 8);
  // The content is 136 high and the view 100, which leaves 36 to scroll.
  EXPECT_FLOAT_EQ(list->MaxScroll(), 36);
  EXPECT_FALSE(list->itemTemplate->ActiveSelf());

  list->Clear();
  EXPECT_EQ(list->ItemCount(), 0u);
  // The item count drops at once, but the child objects are checked only after a frame has run.
  e.Step(kFrame);
  EXPECT_EQ(list->content->ChildCount(), 0u);
  Object& again = list->AddItem();
  EXPECT_EQ(UIRect::CanvasRect(again).y, 100);
}

TEST_F(ScrollListTest, DraggingScrollsWithinBoundsAndCancelsTheClick) {
  int clicks = 0;
  for (int i = 0; i < 3; ++i) {
    Object& item = list->AddItem();
    item.GetComponent<Button>()->onClick.AddListener([&] { ++clicks; });
  }
  // Lands on row 1, which spans 148 to 188. Without the drag, the release would be a candidate for
  // a click.
  Press({200, 180});
  MoveTo({200, 170});
  MoveTo({200, 160});
  EXPECT_FLOAT_EQ(list->ScrollOffset(), 20);
  // Far outside the view the drag goes on. The pointer has moved up 580 in total, and the offset
  // stops at the maximum of 36.
  MoveTo({200, -400});
  Release({200, -400});
  EXPECT_FLOAT_EQ(list->ScrollOffset(), 36);
  EXPECT_EQ(clicks, 0);
  // The last row now sits at the bottom of the view; rows outside the view are not hit.
  EXPECT_EQ(UIRect::CanvasRect(*list->Item(2)).y, 160);
  // With the offset at 36, row 0 ends at 104 and row 1 starts at 112. The point falls in the gap
  // between them, so the view behind is hit.
  EXPECT_EQ(UIHit(e, {200, 105}), &list->object()) << "row 0 is scrolled out of view";

  // A positive wheel step scrolls towards the top and stops at 0. The tap that follows shows that
  // a cancelled click does not block later ones.
  e.GetSystem<EventSystem>()->Scroll(e, {200, 150}, 1);
  EXPECT_FLOAT_EQ(list->ScrollOffset(), 0);
  Tap(Vec2{200, 110});
  EXPECT_EQ(clicks, 1);
}

// --- dropdown ---

class DropdownTest : public UITest {
 protected:
  DropdownTest() {
    Object& o = Box(*canvasObj, "dropdown", {100, 100, 300, 50});
    dd = &o.AddComponent<Dropdown>();
    Object& caption = o.CreateChild("caption");
    caption.AddComponent<UIRect>().SetStretch();
    dd->captionText = &caption.AddComponent<Text>();
    dd->SetOptions({"Red", "Yellow", "Green"});
    // Added after SetOptions, so picks holds only what happens from here on.
    dd->onValueChanged.AddListener([this](int v) { picks.push_back(v); });
    // Records presses that get past the UI. The scene has no colliders, so such a press is logged
    // as "nothing" and the tests look at the count.
    board = &e.CreateObject("board").AddComponent<BoardPicker>();
    Object& cam = e.CreateObject("camera");
    cam.transform.localPosition = {0, 0, -10};
    e.SetMainCamera(&cam.AddComponent<Camera>());
  }
  Dropdown* dd;
  BoardPicker* board;
  std::vector<int> picks;
};

TEST_F(DropdownTest, PickingAnOptionFiresOnceAndCloses) {
  EXPECT_EQ(dd->captionText->text(), "Red");
  Tap(dd->object());
  ASSERT_TRUE(dd->IsExpanded());
  ASSERT_EQ(dd->List()->ChildCount(), 3u);
  Object& row = *dd->List()->Child(2);
  EXPECT_EQ(row.GetComponentInChildren<Text>()->text(), "Green");
  EXPECT_GE(UIRect::CanvasRect(row).y, 150) << "the list opens below the dropdown";

  Tap(row);
  EXPECT_FALSE(dd->IsExpanded());
  EXPECT_EQ(picks, std::vector<int>{2});
  EXPECT_EQ(dd->value(), 2);
  EXPECT_EQ(dd->captionText->text(), "Green");
  // Gives the closed list a frame to be removed before looking for it by name, which is the
  // dropdown's name followed by " List".
  e.Step(kFrame);
  EXPECT_EQ(e.FindObject("dropdown List"), nullptr);

  // Picking the chosen option again changes nothing.
  Tap(dd->object());
  Tap(*dd->List()->Child(2));
  EXPECT_EQ(picks, std::vector<int>{2});
}

TEST_F(DropdownTest, APressOutsideClosesWithoutReachingTheBoard) {
  Tap(dd->object());
  ASSERT_TRUE(dd->IsExpanded());
  // This press only closes the list and is claimed on the way. The same press repeated finds no
  // open list and reaches the board.
  Tap(Vec2{1000, 600});
  EXPECT_FALSE(dd->IsExpanded());
  EXPECT_TRUE(picks.empty());
  EXPECT_TRUE(board->picks.empty());
  Tap(Vec2{1000, 600});
  EXPECT_EQ(board->picks.size(), 1u);
}

TEST_F(DropdownTest, DestroyingTheDropdownTakesItsListAlong) {
  Tap(dd->object());
  ASSERT_NE(e.FindObject("dropdown List"), nullptr);
  dd->object().Destroy();
  e.Step(kFrame);
  EXPECT_EQ(e.FindObject("dropdown List"), nullptr);
  // Whatever caught presses outside the open list must be gone too, or this one would not arrive
  // at the board.
  Tap(Vec2{1000, 600});
  EXPECT_EQ(board->picks.size(), 1u);
}

// --- copies ---

TEST_F(UITest, InstantiatedWidgetsPointAtTheirOwnParts) {
  Object& tmpl = Box(*canvasObj, "tmpl", {0, 0, 100, 100});
  Object& label = tmpl.CreateChild("label");
  label.AddComponent<Text>("x");
  auto& b = tmpl.AddComponent<Button>();
  // Points at a graphic on a child, so the copy is right only if references inside the copied tree
  // are redirected to the copied child.
  b.targetGraphic = label.GetComponent<Text>();
  int clicks = 0;
  b.onClick.AddListener([&] { ++clicks; });
  Object& copy = e.Instantiate(tmpl, *canvasObj);
  auto* cb = copy.GetComponent<Button>();
  EXPECT_EQ(cb->targetGraphic, copy.Find("label")->GetComponent<Text>());
  EXPECT_EQ(cb->onClick.ListenerCount(), 0u) << "listeners are not copied";
}

}  // namespace
