#pragma once

#include <span>

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/ConfigurationMessages.h"
#include "analytics/proto/UploadMessages.h"

namespace analytics {

// The descriptors of the twenty measurement message types, by name.
std::span<const MessageDesc* const> measurementMessageDescriptors();

}  // namespace analytics
