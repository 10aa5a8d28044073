#pragma once

namespace storekit {

// The class name by which optional store features are looked up at run time.
inline constexpr const char* kProductDiscountClassName = "SKProductDiscount";

// Registers the store layer's optional classes ("SKProductDiscount") with the process's
// class registry. The program calls it once at launch; calling it again does nothing more.
void load();

}  // namespace storekit
