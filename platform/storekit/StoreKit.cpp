/*
 * Registers kProductDiscountClassName with the process's class registry when load() runs.
 */
#include "platform/storekit/StoreKit.h"

#include "platform/foundation/ClassRegistry.h"

namespace storekit {

void load() { foundation::registerClass(kProductDiscountClassName); }

}  // namespace storekit
