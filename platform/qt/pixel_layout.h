// Pixel layouts: where a window puts its controls for a given client size.
//
// Each coordinate is a constant plus, optionally, the client width or height
// (`FromW(-100)` is "width - 100"), so one table row states one control's
// rule. Rows whose control does not exist are skipped. A combo box keeps its
// own closed height (its list opens below it).
#pragma once

#include <span>

#include "platform/qt/control_host.h"

namespace vireo::ui {

struct Coord {
  int offset = 0;
  int perWidth = 0;   // 0 or 1
  int perHeight = 0;  // 0 or 1

  constexpr int At(int width, int height) const {
    return offset + perWidth * width + perHeight * height;
  }
};

constexpr Coord Px(int offset) { return {offset, 0, 0}; }
constexpr Coord FromW(int offset) { return {offset, 1, 0}; }
constexpr Coord FromH(int offset) { return {offset, 0, 1}; }

struct Placement {
  int id;
  Coord x, y, width, height;
  // A control of the enclosing window (a property sheet's buttons), placed in
  // that window's client coordinates.
  bool outer = false;
};

// Places the rows' controls for a client area of `width` x `height`; rows
// marked `outer` go to `outer`'s controls and are skipped without one.
void ApplyLayout(std::span<const Placement> rows, int width, int height, const ControlHost& host,
                 const ControlHost* outer = nullptr);

}  // namespace vireo::ui
