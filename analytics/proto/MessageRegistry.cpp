/*
 * Joins the measurement and experiment descriptor lists once, on the first call, into a
 * function-local static vector; every call returns a span over that same vector.
 */
#include "analytics/proto/MessageRegistry.h"

#include <vector>

#include "analytics/proto/ExperimentMessages.h"
#include "analytics/proto/MeasurementMessages.h"

namespace analytics {

std::span<const MessageDesc* const> allMessageDescriptors() {
  static const std::vector<const MessageDesc*> descriptors = [] {
    std::vector<const MessageDesc*> all(measurementMessageDescriptors().begin(),
                                        measurementMessageDescriptors().end());
    all.insert(all.end(), experimentMessageDescriptors().begin(), experimentMessageDescriptors().end());
    return all;
  }();
  return descriptors;
}

}  // namespace analytics
