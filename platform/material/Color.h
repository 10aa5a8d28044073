/*
 * Defines the kit's named colours. Each Palette holds one hue's base shade with its lighter and
 * darker variants, and Color exposes seven such palettes, plus white, black, clear and the
 * application's theme and accent, as static inline constants. Palettes are filled by aggregate
 * initialisation in field order, so the position of each rgb value decides which shade it becomes.
 */
#pragma once

#include "platform/uikit/UIColor.h"

namespace material {

using uikit::UIColor;

// One hue of the kit's palette.
struct Palette {
  UIColor base;
  UIColor lighten1;
  UIColor lighten2;
  UIColor lighten3;
  UIColor darken1;
  UIColor darken2;
  // lighten4 through darken4 have default initialisers, so a palette given only six colours (five
  // of the seven below) leaves these four as default-constructed UIColor values.
  UIColor lighten4{};
  UIColor lighten5{};
  UIColor darken3{};
  UIColor darken4{};
};

// The kit's colours (`Color.red.base`, `Color.grey.lighten2`) and the application's theme.
// Visual only.
struct Color {
  // The six arguments map in order to base, lighten1, lighten2, lighten3, darken1 and darken2;
  // here darken1 is rgb(229, 57, 53).
  static inline const Palette red{UIColor::rgb(244, 67, 54), UIColor::rgb(239, 83, 80), UIColor::rgb(229, 115, 115),
                                  UIColor::rgb(239, 154, 154), UIColor::rgb(229, 57, 53), UIColor::rgb(211, 47, 47)};
  static inline const Palette teal{UIColor::rgb(0, 150, 136), UIColor::rgb(38, 166, 154), UIColor::rgb(77, 182, 172),
                                   UIColor::rgb(128, 203, 196), UIColor::rgb(0, 137, 123), UIColor::rgb(0, 121, 107)};
  static inline const Palette amber{UIColor::rgb(255, 193, 7), UIColor::rgb(255, 202, 40), UIColor::rgb(255, 213, 79),
                                    UIColor::rgb(255, 224, 130), UIColor::rgb(255, 179, 0), UIColor::rgb(255, 160, 0)};
  static inline const Palette orange{UIColor::rgb(255, 152, 0), UIColor::rgb(255, 167, 38), UIColor::rgb(255, 183, 77),
                                     UIColor::rgb(255, 204, 128), UIColor::rgb(251, 140, 0), UIColor::rgb(245, 124, 0)};
  // Grey gives all ten, so its seventh argument, rgb(245, 245, 245), becomes lighten4 and its
  // last, rgb(33, 33, 33), becomes darken4.
  static inline const Palette grey{UIColor::rgb(158, 158, 158), UIColor::rgb(189, 189, 189), UIColor::rgb(224, 224, 224),
                                   UIColor::rgb(238, 238, 238), UIColor::rgb(117, 117, 117), UIColor::rgb(97, 97, 97),
                                   UIColor::rgb(245, 245, 245), UIColor::rgb(250, 250, 250), UIColor::rgb(66, 66, 66),
                                   UIColor::rgb(33, 33, 33)};
  static inline const Palette blue{UIColor::rgb(33, 150, 243), UIColor::rgb(66, 165, 245), UIColor::rgb(100, 181, 246),
                                   UIColor::rgb(144, 202, 249), UIColor::rgb(30, 136, 229), UIColor::rgb(25, 118, 210)};
  static inline const Palette blueGrey{UIColor::rgb(96, 125, 139),  UIColor::rgb(120, 144, 156),
                                       UIColor::rgb(144, 164, 174), UIColor::rgb(176, 190, 197),
                                       UIColor::rgb(84, 110, 122),  UIColor::rgb(69, 90, 100),
                                       UIColor::rgb(207, 216, 220), UIColor::rgb(236, 239, 241),
                                       UIColor::rgb(55, 71, 79),    UIColor::rgb(38, 50, 56)};
  static inline const UIColor white = UIColor::whiteColor();
  static inline const UIColor black = UIColor::blackColor();
  static inline const UIColor clear = UIColor::clearColor();

  // The application's bar colour and accent.
  static inline const UIColor theme = UIColor::rgb(9, 108, 126);
  static inline const UIColor accent = UIColor::rgb(255, 141, 32);
};

}  // namespace material
