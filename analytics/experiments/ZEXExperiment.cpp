/*
 * Keeps an experiment's flags in a map keyed by name, held through a shared pointer to a const
 * map, so copies of an experiment share one map until one of them changes. The constructor and
 * initWithProtobuf fill the map, and a later flag of a name replaces an earlier one. addFlag
 * writes through ownFlags, which first copies the map when another experiment still holds it.
 * flags, flagWithName and proto only read the map, in name order.
 */
#include "analytics/experiments/ZEXExperiment.h"

#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {

std::optional<std::string> ZEXFlagName(const ZIVPBFlag& flag) { return NanoGetString(&flag, flag_slot::kName); }

ZEXExperiment::ZEXExperiment(int32_t experimentID, const std::vector<ZEXFlag>& flags) : experimentID_(experimentID) {
  auto byName = std::make_shared<FlagsByName>();
  for (const ZEXFlag& flag : flags) {
    if (!flag) continue;
    // A later flag of the same name replaces an earlier one: flags [a1, b, a2] give {a: a2, b: b}.
    // Null and nameless flags are skipped here without the logs that addFlag writes.
    if (auto name = ZEXFlagName(*flag)) byName->insert_or_assign(std::move(*name), flag);
  }
  flags_ = std::move(byName);
}

ZEXExperiment::FlagsByName& ZEXExperiment::ownFlags() {
  // A use count of 1 means no other experiment holds the map, so it is written in place. Otherwise
  // it is copied first, so other copies, and references handed out by flagsByName, keep the old
  // contents. The copy shares the flag pointers, not the flag messages.
  if (flags_.use_count() != 1) flags_ = std::make_shared<FlagsByName>(*flags_);
  // Made here or in the constructor as a mutable map; shared only as const.
  return const_cast<FlagsByName&>(*flags_);
}

ZEXExperiment ZEXExperiment::initWithProtobuf(const ZIVPBExperiment& message) {
  std::vector<ZEXFlag> flags;
  if (auto items = NanoGetArray<ZIVPBFlag>(&message, experiment_slot::kFlags)) {
    for (ArrayItem& item : *items) {
      auto* object = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
      // release moves ownership of the message out of the array item into the shared flag. Items
      // that hold no message, or a null one, are skipped.
      if (object && *object) flags.emplace_back(static_cast<ZIVPBFlag*>(object->release()));
    }
  }
  // An absent ID gives 0, the ID the header reserves for launched flags.
  const int32_t id = NanoHasField(&message, experiment_slot::kExperimentID)
                         ? NanoGetInt32(&message, experiment_slot::kExperimentID)
                         : 0;
  return ZEXExperiment(id, flags);
}

std::vector<ZEXFlag> ZEXExperiment::flags() const {
  std::vector<ZEXFlag> all;
  all.reserve(flags_->size());
  // The result is in map order, that is sorted by flag name.
  for (const auto& [name, flag] : *flags_) all.push_back(flag);
  return all;
}

void ZEXExperiment::addFlag(ZEXFlag flag) {
  if (!flag) {
    ZEXMonitor::shared().logWithLevel(kZEXCannotAddEmptyFlag, {experimentID_});
    return;
  }
  auto name = ZEXFlagName(*flag);
  if (!name) {
    ZEXMonitor::shared().logWithLevel(kZEXCannotAddFlagWithoutName, {experimentID_});
    return;
  }
  // ownFlags is reached only after both checks pass, so a rejected flag never causes a shared map
  // to be copied.
  ownFlags().insert_or_assign(std::move(*name), std::move(flag));
}

ZEXFlag ZEXExperiment::flagWithName(const std::string& name) const {
  if (name.empty()) {
    // Only an empty name logs; an unknown non-empty name returns nullptr without a log.
    ZEXMonitor::shared().logWithLevel(kZEXCannotRetrieveFlagWithoutFlag);
    return nullptr;
  }
  auto found = flags_->find(name);
  return found == flags_->end() ? nullptr : found->second;
}

std::unique_ptr<ZIVPBExperiment> ZEXExperiment::proto() const {
  auto message = ZIVPBExperiment::create();
  NanoSetInt32(message.get(), experiment_slot::kExperimentID, experimentID_);
  std::vector<ArrayItem> items;
  items.reserve(flags_->size());
  for (const auto& [name, flag] : *flags_) {
    // Each array item is rebuilt with fromInfo from the flag's messageInfo, because the array
    // takes unique ownership while the stored flags are shared const messages.
    items.emplace_back(std::unique_ptr<NanoMessageBase>(ZIVPBFlag::fromInfo(flag->messageInfo())));
  }
  // The list is set even when the map is empty.
  NanoSetArray(message.get(), experiment_slot::kFlags, std::move(items));
  return message;
}

}  // namespace analytics
