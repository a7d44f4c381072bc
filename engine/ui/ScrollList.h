// A vertical list of items made from a template, scrolled by dragging or the mouse wheel.
//
// The ScrollList's object is the viewport: its UIRect clips the items. `content` is a child
// object holding the items; `itemTemplate` is an inactive object (anywhere) copied per item.
// Items are laid out top to bottom, each keeping the template's height and horizontal layout.
// The items are the children of `content` (other than the template, if it sits there), so
// `content` should hold nothing else.
#pragma once

#include <vector>

#include "engine/Ref.h"
#include "engine/Component.h"

namespace eng {

class Object;

class ScrollList : public Cloneable<ScrollList, Behaviour> {
 public:
  Ref<Object> content;
  Ref<Object> itemTemplate;
  float spacing = 8;      // canvas units between items
  float padding = 0;      // above the first item and below the last
  float wheelStep = 60;   // canvas units per wheel notch

  // A new active copy of the template, last in the list. Wire its buttons after this call.
  Object& AddItem();
  // Destroys every item (at the end of the frame; they leave the list at once).
  void Clear();
  size_t ItemCount() const { return Items().size(); }
  Object* Item(size_t i) const;
  // Lays the items out again (after changing an item's height).
  void Relayout();

  // 0 shows the top; grows as the list moves up. Kept within 0..MaxScroll().
  float ScrollOffset() const { return scroll_; }
  void SetScrollOffset(float offset);
  void ScrollBy(float delta) { SetScrollOffset(scroll_ + delta); }
  float ContentHeight() const { return contentHeight_; }
  float MaxScroll() const;

  void Awake() override;  // makes the viewport clip its children
  void Remap(const RefMap& map) override;

 private:
  Object* Content() const;
  std::vector<Object*> Items() const;
  float scroll_ = 0;
  float contentHeight_ = 0;
};

}  // namespace eng
