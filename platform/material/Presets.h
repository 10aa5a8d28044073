#pragma once

#include "platform/uikit/Geometry.h"

namespace material {

// The kit's named presets. Visual only: carried for the renderer.
enum class DepthPreset { none, depth1, depth2, depth3, depth4, depth5 };
enum class HeightPreset { none, tiny, xsmall, small, medium, normal, large, xlarge, xxlarge };
enum class EdgeInsetsPreset { none, square1, square2, square3, square4, square5, square6 };
enum class CornerRadiusPreset { none, cornerRadius1, cornerRadius2, cornerRadius3, cornerRadius4 };
enum class PulseAnimation { none, center, centerWithBacking, point, pointWithBacking, backing };

// A shadow.
struct Depth {
  uikit::Size offset;
  double opacity = 0;
  double radius = 0;
};

// The insets a preset stands for, in points.
inline uikit::EdgeInsets edgeInsets(EdgeInsetsPreset preset) {
  const double v = static_cast<double>(preset) * 4;
  return uikit::EdgeInsets{v, v, v, v};
}

}  // namespace material
