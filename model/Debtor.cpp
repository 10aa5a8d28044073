/*
 * Builds the entity-wide fetch request for Debtor, with neither predicate nor sort.
 */
#include "model/Debtor.h"

#include "model/TallifyModel.h"

namespace tallify {

coredata::FetchRequest Debtor::fetchRequest() { return coredata::FetchRequest("Debtor"); }


}  // namespace tallify
