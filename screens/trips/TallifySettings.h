#pragma once

namespace tallify {

// The user's settings kept in the standard user defaults. It reads only the defaults, so
// screens use it directly.
class TallifySettings {
 public:
  // The user default "photosToCameraRoll": whether new photos taken for an expense are also
  // saved to the camera roll. When the key is absent it is first stored as
  // kPhotosToCameraRollDefault (and the defaults synchronized), so a fresh install answers true.
  static bool photosToCameraRollEnabled();

  static constexpr const char* kPhotosToCameraRollKey = "photosToCameraRoll";
  static constexpr bool kPhotosToCameraRollDefault = true;
};

}  // namespace tallify
