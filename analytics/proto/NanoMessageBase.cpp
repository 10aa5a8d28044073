/*
 * Implements NanoMessageBase's out-of-line parts: it takes sole ownership of its MessageInfo, and
 * encoding or measuring goes through the message codec.
 */
#include "analytics/proto/NanoMessageBase.h"

namespace analytics {

NanoMessageBase::NanoMessageBase(std::unique_ptr<MessageInfo> info) : info_(std::move(info)) {}

NanoMessageBase::~NanoMessageBase() = default;

std::optional<std::vector<uint8_t>> NanoMessageBase::protoBuffer() const { return encodeMessage(*info_); }

std::optional<size_t> NanoMessageBase::encodedSize() const { return encodedMessageSize(*info_); }

}  // namespace analytics
