#pragma once

namespace uikit {

// Points on the phone's logical screen. Geometry is carried for the renderer only: the
// layer places views but computes no real layout, so doubles are fine here (never money).
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  static Rect make(double x, double y, double width, double height) { return Rect{{x, y}, {width, height}}; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace uikit
