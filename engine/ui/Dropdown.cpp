/*
 * Keeps a set of options with one chosen index and, on a click, builds a temporary tree of rows
 * directly under the canvas root. A blocker object heads that tree, so destroying it removes the
 * panel, the rows and the built-in row template together. A click on a row closes the list first
 * and then goes through SetValue, which updates the caption and can notify listeners. The setters
 * hold the index inside the options, or at 0 when there are none.
 */
#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/Assert.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"

namespace eng {

// An open list belongs to the original, so list_ and rows_ are left out and the copy starts
// closed.
Dropdown::Dropdown(const Dropdown& o)
    : Cloneable(o),
      captionText(o.captionText),
      itemTemplate(o.itemTemplate),
      itemHeight(o.itemHeight),
      itemFontSize(o.itemFontSize),
      maxListHeight(o.maxListHeight),
      listColor(o.listColor),
      itemColor(o.itemColor),
      selectedItemColor(o.selectedItemColor),
      itemTextColor(o.itemTextColor),
      options_(o.options_),
      value_(o.value_) {}

void Dropdown::SetOptions(std::vector<std::string> opts) {
  options_ = std::move(opts);
  // With three options left, an index of 4 becomes 2. The cast to int comes before the
  // subtraction, so an empty list gives -1, raised to 0, instead of a wrapped size_t.
  value_ = std::clamp(value_, 0, std::max(0, int(options_.size()) - 1));
  RefreshCaption();
}

void Dropdown::AddOption(std::string opt) {
  options_.push_back(std::move(opt));
  // The first option added to an empty list becomes the chosen one at index 0, so the caption must
  // follow.
  RefreshCaption();
}

void Dropdown::ClearOptions() {
  options_.clear();
  value_ = 0;
  RefreshCaption();
}

void Dropdown::SetValue(int index, bool notify) {
  index = std::clamp(index, 0, std::max(0, int(options_.size()) - 1));
  // Choosing the current option again notifies nobody.
  if (index == value_) return;
  value_ = index;
  RefreshCaption();
  if (notify) onValueChanged.InvokeFrom(*this, value_);
}

void Dropdown::RefreshCaption() {
  if (!captionText) return;
  const bool has = value_ >= 0 && size_t(value_) < options_.size();
  captionText->SetText(has ? options_[size_t(value_)] : std::string());
}

void Dropdown::OnClick() {
  if (!IsInteractable()) return;
  if (IsExpanded())
    Hide();
  else
    Show();
}

void Dropdown::Show() {
  if (IsExpanded() || !isActiveAndEnabled()) return;
  const Canvas* canvas = Canvas::Of(object());
  if (!ENG_ASSERT(canvas, "a dropdown is built under a canvas")) return;
  Object& root = canvas->object();

  // The blocker covers the canvas above everything else on it; a press on it closes the list.
  Object& blocker = root.CreateChild(object().name + " List");
  blocker.AddComponent<UIRect>().SetStretch();
  // Invisible, but it gives the pointer hit test a graphic to find.
  blocker.AddComponent<Image>(Color::Clear());
  blocker.AddComponent<Button>().onClick.AddListener([this] { Hide(); });
  list_ = &blocker;

  // The list sits below the dropdown, or above it when the canvas ends first.
  const Rect me = UIRect::CanvasRect(object());
  const float height = std::min(itemHeight * float(options_.size()), maxListHeight);
  float top = me.y + me.h;
  // Flips only if the whole list fits above: on a 720 high canvas, a dropdown at y 600, 40 high,
  // with a 200 high list would end at 840, so top becomes 400.
  if (top + height > canvas->referenceSize.y && me.y - height >= 0) top = me.y - height;
  Object& panel = blocker.CreateChild("Panel");
  panel.AddComponent<UIRect>().SetFixed({0, 0}, {me.w, height}, {me.x + me.w * 0.5f, top + height * 0.5f});
  panel.AddComponent<Image>(listColor);
  Object& rows = panel.CreateChild("Rows");
  rows.AddComponent<UIRect>().SetTopStretch(0, 0);
  rows_ = &rows;
  auto& scroll = panel.AddComponent<ScrollList>();
  scroll.content = &rows;
  scroll.spacing = 0;

  Object* rowTemplate = itemTemplate.get();
  if (!rowTemplate) {
    // A plain row: a coloured bar with the option's text on it.
    Object& t = panel.CreateChild("Row Template");
    t.SetActive(false);
    t.AddComponent<UIRect>().SetTopStretch(0, itemHeight);
    Image& bar = t.AddComponent<Image>(itemColor);
    t.AddComponent<Button>().targetGraphic = &bar;
    Object& label = t.CreateChild("Label");
    label.AddComponent<UIRect>().SetStretch({16, 0}, {16, 0});
    Text& text = label.AddComponent<Text>("", itemFontSize);
    text.color = itemTextColor;
    text.SetAlignment(TextAlign::MiddleLeft);
    rowTemplate = &t;
  }
  scroll.itemTemplate = rowTemplate;

  for (size_t i = 0; i < options_.size(); ++i) {
    Object& row = scroll.AddItem();
    row.name = "Option " + std::to_string(i);
    if (Text* t = row.GetComponentInChildren<Text>(true)) t->SetText(options_[i]);
    // Rows from a custom template keep their own colours.
    if (!itemTemplate && int(i) == value_)
      if (Image* img = row.GetComponent<Image>()) img->color = selectedItemColor;
    Button* b = row.GetComponent<Button>();
    if (!b) b = row.GetComponentInChildren<Button>(true);
    if (b) b->onClick.AddListener([this, i] { Pick(int(i)); });
  }
  // Show the chosen option when the list is longer than the panel.
  scroll.SetScrollOffset(itemHeight * float(value_) - (height - itemHeight) * 0.5f);
}

void Dropdown::Hide() {
  if (!list_) return;
  list_->Destroy();
  list_ = nullptr;
  rows_ = nullptr;
}

void Dropdown::Pick(int index) {
  Hide();
  SetValue(index);
}

// The list hangs under the canvas root, not under this object, and its listeners hold this
// pointer, so it has to be closed explicitly here and in OnDestroy.
void Dropdown::OnDisable() {
  Selectable::OnDisable();
  Hide();
}

void Dropdown::OnDestroy() { Hide(); }

void Dropdown::Remap(const RefMap& map) {
  Selectable::Remap(map);
  captionText = Remapped(captionText, map);
  itemTemplate = Remapped(itemTemplate, map);
}

}  // namespace eng
