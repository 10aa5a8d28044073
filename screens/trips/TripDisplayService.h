#pragma once

#include <string>

namespace tallify {

class Trip;

// Texts about a trip shown in lists.
class TripDisplayService {
 public:
  TripDisplayService() = delete;

  static constexpr const char* kNoMembersText = "[no members]";

  // The names of the trip's members joined with ", ", in the order of its trip members
  // (a trip member without a member, or a member without a name, adds nothing);
  // kNoMembersText when that leaves no name (also without a trip).
  static std::string memberNamesText(const Trip* trip);
};

}  // namespace tallify
