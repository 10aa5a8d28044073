#include "platform/storekit/StoreKit.h"

#include "platform/vorareutilities/AppEnvironment.h"

namespace storekit {

void load() { vorare::registerClass(kProductDiscountClassName); }

}  // namespace storekit
