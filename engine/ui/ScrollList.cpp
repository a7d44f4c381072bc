/*
 * Stacks the live children of the content object and scrolls by moving that object. Adding or
 * clearing items runs Relayout, which places them, records the total height and clamps the scroll
 * offset again. The list is not stored: Items reads it from the children on each call.
 */
#include "engine/ui/ScrollList.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/UIRect.h"

namespace eng {

Object* ScrollList::Content() const { return content ? content.get() : &object(); }

std::vector<Object*> ScrollList::Items() const {
  std::vector<Object*> out;
  const Object* c = Content();
  for (size_t i = 0; i < c->ChildCount(); ++i) {
    Object* ch = c->Child(i);
    // Skipping pending items is why Relayout, called right after Clear, counts none and sets the
    // height to 0.
    if (ch != itemTemplate && !ch->IsDestroyPending()) out.push_back(ch);
  }
  return out;
}

Object* ScrollList::Item(size_t i) const {
  const auto items = Items();
  return i < items.size() ? items[i] : nullptr;
}

Object& ScrollList::AddItem() {
  Object& parent = *Content();
  Object* item = nullptr;
  if (itemTemplate && parent.engine()) {
    item = &parent.engine()->Instantiate(*itemTemplate, parent);
    item->SetActive(true);
  } else {
    log::Error("ScrollList '" + object().name + "' has no item template; adding an empty item");
    item = &parent.CreateChild("Item");
  }
  Relayout();
  return *item;
}

void ScrollList::Clear() {
  for (Object* item : Items()) item->Destroy();
  Relayout();
}

void ScrollList::Relayout() {
  float y = padding;
  bool any = false;
  for (Object* item : Items()) {
    UIRect* r = item->GetComponent<UIRect>();
    if (!r) r = &item->AddComponent<UIRect>();
    // Keep the item's height and horizontal layout; place it below the previous one.
    const float h = r->offsetMax.y - r->offsetMin.y;
    r->anchorMin.y = r->anchorMax.y = 0;
    r->offsetMin.y = y;
    r->offsetMax.y = y + h;
    y += h + spacing;
    any = true;
  }
  // The loop adds spacing after the last item too, so it is taken back: two items of height 40
  // with spacing 8 and padding 0 give 96 - 8 = 88.
  contentHeight_ = any ? y - spacing + padding : 0;
  if (content && content != &object()) {
    UIRect* cr = content->GetComponent<UIRect>();
    if (!cr) {
      cr = &content->AddComponent<UIRect>();
      cr->anchorMin.x = 0;
      cr->anchorMax.x = 1;
    }
    cr->anchorMin.y = cr->anchorMax.y = 0;
    cr->offsetMin.y = 0;
    cr->offsetMax.y = contentHeight_;
  }
  // The height may have shrunk, so the old offset is clamped to the new maximum.
  SetScrollOffset(scroll_);
}

float ScrollList::MaxScroll() const {
  const float viewport = UIRect::Layout(object()).local.h;
  // Content shorter than the viewport gives 0, which keeps the clamp range in SetScrollOffset
  // valid.
  return std::max(0.0f, contentHeight_ - viewport);
}

void ScrollList::SetScrollOffset(float offset) {
  scroll_ = std::clamp(offset, 0.0f, MaxScroll());
  // When the viewport holds the items itself, only the number is kept and nothing moves.
  if (content && content != &object()) content->transform.localPosition.y = -scroll_;
}

void ScrollList::Awake() {
  if (UIRect* r = object().GetComponent<UIRect>()) r->clipChildren = true;
}

void ScrollList::Remap(const RefMap& map) {
  content = Remapped(content, map);
  itemTemplate = Remapped(itemTemplate, map);
}

}  // namespace eng
