/*
 * Builds the members line of a trip from its trip members' names, in their order, as a NamedText;
 * memberNamesText returns the same as plain text.
 */
#include "screens/trips/TripDisplayService.h"

#include "model/Member.h"
#include "model/Trip.h"
#include "model/TripMember.h"

namespace tallify {

std::string TripDisplayService::memberNamesText(const Trip* trip) { return namedMemberNames(trip).text(); }

foundation::NamedText TripDisplayService::namedMemberNames(const Trip* trip) {
  std::vector<std::string> names;
  if (trip) {
    for (TripMember* tripMember : trip->tripMembers()) {
      Member* member = tripMember ? tripMember->member() : nullptr;
      if (auto name = member ? member->name() : std::nullopt) names.push_back(*name);
    }
  }
  // Example: names X and Y give "X, Y"; no names give kNoMembersText.
  return names.empty() ? foundation::NamedText::words(kNoMembersText) : foundation::joinedNames(names, ", ");
}

}  // namespace tallify
