#include "screens/trips/TripDisplayService.h"

#include "model/Member.h"
#include "model/Trip.h"
#include "model/TripMember.h"

namespace tallify {

std::string TripDisplayService::memberNamesText(const Trip* trip) {
  std::string text;
  bool any = false;
  if (trip) {
    for (TripMember* tripMember : trip->tripMembers()) {
      Member* member = tripMember ? tripMember->member() : nullptr;
      auto name = member ? member->name() : std::nullopt;
      if (!name) continue;
      if (any) text += ", ";
      text += *name;
      any = true;
    }
  }
  return any ? text : kNoMembersText;
}

}  // namespace tallify
