#pragma once

#include <string>

#include "platform/foundation/NamedText.h"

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
  // The same text, saying which parts of it are names (the members line of a trip's card).
  static foundation::NamedText namedMemberNames(const Trip* trip);
};

}  // namespace tallify
