#pragma once

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace tallify {

// Whether `owner` can own an object made now in `context`: a live object of that context,
// neither deleted nor taken back by an undo. The factories of the objects that belong to
// another (a trip member, payer, participant, rate or expense) make nothing for an owner
// that is not: a screen still showing an object that has gone would otherwise make rows
// that the store keeps without it.
inline bool canOwnIn(const coredata::ManagedObject* owner, const coredata::ManagedObjectContext* context) {
  return owner && context && owner->managedObjectContext() == context && !owner->isDeleted();
}

}  // namespace tallify
