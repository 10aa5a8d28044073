#pragma once

#include <string_view>

namespace tallify {

// Image names shared by the list cells.
struct Constants {
  static constexpr std::string_view iconGroup = "icon_group2.png";  // a group
  static constexpr std::string_view iconUser = "icon_user.png";     // a person
};

}  // namespace tallify
