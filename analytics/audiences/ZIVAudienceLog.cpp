/*
 * Sends audience log lines to the shared monitor and renders a message as one line of text for log
 * contexts. describeMessage walks the message's MessageInfo recursively. describeInfo prints the
 * message ID and each set slot as `name: value`, and describeItem prints a scalar, a quoted string
 * or a nested message according to the slot's field-type flags.
 */
#include "analytics/audiences/ZIVAudienceLog.h"

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/proto/FieldFlags.h"
#include "analytics/proto/MessageInfo.h"

namespace analytics {

namespace {

// Declared ahead because describeItem and describeInfo call each other for nested messages.
void describeInfo(const MessageInfo& info, std::string& out);

void describeItem(const Item& item, uint32_t type, std::string& out) {
  if (const auto* cell = std::get_if<uint64_t>(&item)) {
    // Scalars are held as uint64_t. Bool, enum and int32 fields are cut to 32 bits and printed
    // signed, so a stored 0xFFFFFFFF prints as -1; int64 fields print signed, and every other type
    // prints unsigned.
    if (type & (kFieldBool | kFieldEnum | kFieldInt32)) {
      out += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(*cell)));
    } else if (type & kFieldInt64) {
      out += std::to_string(static_cast<int64_t>(*cell));
    } else {
      out += std::to_string(*cell);
    }
  } else if (const auto* f = std::get_if<float>(&item)) {
    out += std::to_string(*f);
  } else if (const auto* d = std::get_if<double>(&item)) {
    out += std::to_string(*d);
  } else if (const auto* text = std::get_if<std::string>(&item)) {
    out += '"';
    out += *text;
    out += '"';
  } else if (const auto* message = std::get_if<std::unique_ptr<MessageInfo>>(&item)) {
    describeInfo(**message, out);
  }
}

void describeInfo(const MessageInfo& info, std::string& out) {
  out += info.messageID();
  out += " {";
  bool first = true;
  for (int32_t slot = 0; slot < info.slotCount(); ++slot) {
    const Slot& value = info.slot(slot);
    // Unset slots and empty repeated slots are skipped, so only fields that carry a value appear.
    if (std::holds_alternative<std::monostate>(value)) continue;
    const auto* repeated = std::get_if<Repeated>(&value);
    if (repeated && repeated->items.empty()) continue;
    // Puts the separator only between printed fields, never before the first one.
    out += first ? "" : ", ";
    first = false;
    out += info.slotDesc(slot).fieldName;
    out += ": ";
    const uint32_t type = info.fieldType(slot);
    if (repeated) {
      out += '[';
      for (size_t i = 0; i < repeated->items.size(); ++i) {
        if (i) out += ", ";
        describeItem(repeated->items[i], type, out);
      }
      out += ']';
      continue;
    }
    std::visit(
        [&](const auto& held) {
          using T = std::decay_t<decltype(held)>;
          if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
                        std::is_same_v<T, std::string>) {
            // Scalar alternatives are wrapped again as an Item to reuse describeItem's type-aware
            // formatting; a null nested message prints nothing after its name.
            describeItem(Item(held), type, out);
          } else if constexpr (std::is_same_v<T, std::unique_ptr<MessageInfo>>) {
            if (held) describeInfo(*held, out);
          }
        },
        value);
  }
  out += '}';
}

}  // namespace

void audienceLog(const ZIVLogCode& code, std::vector<ZIVLogContext> contexts) {
  ZIVMonitor::shared()->logWithLevel(code, std::move(contexts));
}

std::string describeMessage(const NanoMessageBase* message) {
  if (!message) return "(nil)";
  std::string out;
  describeInfo(*message->messageInfo(), out);
  return out;
}

}  // namespace analytics
