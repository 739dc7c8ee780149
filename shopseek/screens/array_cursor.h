// A scrolling-list element that is a place in an array held elsewhere (the
// product list, a recipe): the stepping every such list shares. Derived
// gives list_size(); a new element stands at the end (no entry).
#pragma once

#include <cstddef>

#include "forms/forms.h"

template <class Derived>
class array_cursor_element : public scroll_element {
 public:
  int set_to_next(scroll_element* from) override {
    place_ = cast(from)->place_ + 1;
    return place_ >= self()->list_size() ? SCROLL_NONE : SCROLL_OK;
  }
  int set_to_prior(scroll_element* from) override {
    place_ = cast(from)->place_;
    if (place_ == 0) return SCROLL_NONE;
    --place_;
    return SCROLL_OK;
  }
  void copy_from(scroll_element* other) override { place_ = cast(other)->place_; }
  void free_element(scroll_element* element) override { delete element; }
  scroll_element* new_element() override { return new Derived(); }

  bool at_end() const { return place_ >= self()->list_size(); }

 protected:
  std::size_t place_ = static_cast<std::size_t>(-1);

 private:
  static array_cursor_element* cast(scroll_element* e) { return static_cast<Derived*>(e); }
  const Derived* self() const { return static_cast<const Derived*>(this); }
};
