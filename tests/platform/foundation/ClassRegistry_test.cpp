#include "platform/foundation/ClassRegistry.h"

#include <gtest/gtest.h>

namespace {

// A class registered by two components stays present until both have gone.
TEST(ClassRegistryTest, ANameRegisteredTwiceStaysUntilUnregisteredTwice) {
  const char* name = "ClassRegistryTestComponent";
  EXPECT_FALSE(foundation::isClassRegistered(name));
  {
    foundation::ScopedClassRegistration first(name);
    {
      foundation::ScopedClassRegistration second(name);
      EXPECT_TRUE(foundation::isClassRegistered(name));
    }
    EXPECT_TRUE(foundation::isClassRegistered(name));
  }
  EXPECT_FALSE(foundation::isClassRegistered(name));
  foundation::unregisterClass(name);  // unknown names are ignored
  EXPECT_FALSE(foundation::isClassRegistered(name));
}

}  // namespace
