#pragma once

#include <span>

#include "analytics/proto/MessageDesc.h"

namespace analytics {

// The descriptor of every message type of the library: the measurement messages, then
// the experiment messages. What names the item type in a decoder's lines, and what the
// codec's tests and fuzz targets go through.
std::span<const MessageDesc* const> allMessageDescriptors();

}  // namespace analytics
