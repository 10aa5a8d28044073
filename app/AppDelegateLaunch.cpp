// The launch sequence of the application delegate, step by step.

#include "app/AppDelegate.h"

namespace tallify {

bool AppDelegate::didFinishLaunchingWithOptions(const LaunchOptions&) {
  runFirstRunStep();
  return true;
}

}  // namespace tallify
