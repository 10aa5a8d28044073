#include "analytics/engine/ZIVScreenViewReporting.h"

namespace analytics {

void ZIVRecordingScreenViewReporting::trackScreenWithParameters(const ZIVParametersPtr& parameters,
                                                                double /*timestamp*/) {
  recorder_.record("ZIVScreenViewReporting.trackScreenWithParameters",
                   std::to_string(parameters ? parameters->size() : 0) + " parameters");
}

void ZIVRecordingScreenViewReporting::setScreenName(const std::optional<std::string>& /*screenName*/,
                                                    const std::optional<std::string>& /*screenClass*/) {
  recorder_.record("ZIVScreenViewReporting.setScreenName");
}

}  // namespace analytics
