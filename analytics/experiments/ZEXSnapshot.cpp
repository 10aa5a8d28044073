#include "analytics/experiments/ZEXSnapshot.h"

#include <sstream>

#include "analytics/experiments/ZEXMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/base/Clock.h"

namespace analytics {

ZEXSnapshot::ZEXSnapshot(std::string SDKName) : SDKName_(std::move(SDKName)), timestamp_(foundation::Clock::secondsSince1970()) {}

std::optional<ZEXSnapshot> ZEXSnapshot::initWithSDKName(const std::string& SDKName,
                                                        const std::vector<ZEXExperiment>& experiments) {
  if (SDKName.empty()) {
    ZEXMonitor::shared().logWithLevel(2, 840000, "Cannot create snapshot with an invalid SDK name", {SDKName});
    return std::nullopt;
  }
  ZEXSnapshot snapshot(SDKName);
  for (const ZEXExperiment& experiment : experiments) {
    snapshot.experiments_.insert_or_assign(experiment.experimentID(), experiment);
  }
  snapshot.indexFlags();
  return snapshot;
}

std::optional<ZEXSnapshot> ZEXSnapshot::initWithProtobuf(const ZIVPBSnapshot& message) {
  std::vector<ZEXExperiment> experiments;
  if (auto items = NanoGetArray<ZIVPBExperiment>(&message, snapshot_slot::kExperiments)) {
    for (const ArrayItem& item : *items) {
      const auto* object = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
      if (object && *object) {
        experiments.push_back(ZEXExperiment::initWithProtobuf(static_cast<const ZIVPBExperiment&>(**object)));
      }
    }
  }
  return initWithSDKName(NanoGetString(&message, snapshot_slot::kSDKName).value_or(""), experiments);
}

ZEXSnapshot ZEXSnapshot::copy() const {
  ZEXSnapshot snapshot(SDKName_);
  snapshot.experiments_ = experiments_;
  snapshot.flagIndex_ = flagIndex_;
  return snapshot;
}

void ZEXSnapshot::indexFlags() {
  flagIndex_.clear();
  // Experiments in ascending ID order: the first to define a name keeps it.
  for (const auto& [id, experiment] : experiments_) {
    for (const auto& [name, flag] : experiment.flagsByName()) flagIndex_.emplace(name, flag);
  }
}

ZEXFlag ZEXSnapshot::flagByName(const std::string& name) const {
  auto found = flagIndex_.find(name);
  return found == flagIndex_.end() ? nullptr : found->second;
}

void ZEXSnapshot::addFlag(ZEXFlag flag, int32_t experimentID) { addFlags({std::move(flag)}, experimentID); }

void ZEXSnapshot::addFlags(const std::vector<ZEXFlag>& flags, int32_t experimentID) {
  for (const ZEXFlag& flag : flags) {
    if (!flag) {
      ZEXMonitor::shared().logWithLevel(2, 840004, "Cannot add an invalid flag into a snapshot", {experimentID});
      continue;
    }
    auto found = experiments_.find(experimentID);
    if (found == experiments_.end()) {
      experiments_.emplace(experimentID, ZEXExperiment(experimentID, {flag}));
    } else {
      found->second.addFlag(flag);
    }
  }
  indexFlags();
}

std::vector<ZEXExperiment> ZEXSnapshot::experiments() const {
  std::vector<ZEXExperiment> all;
  all.reserve(experiments_.size());
  for (const auto& [id, experiment] : experiments_) all.push_back(experiment);
  return all;
}

std::unique_ptr<ZIVPBSnapshot> ZEXSnapshot::proto() const {
  std::vector<const ZEXExperiment*> experiments;
  experiments.reserve(experiments_.size());
  for (const auto& [id, experiment] : experiments_) experiments.push_back(&experiment);
  return protoOf(SDKName_, experiments);
}

std::unique_ptr<ZIVPBSnapshot> ZEXSnapshot::protoOf(const std::string& SDKName,
                                                    const std::vector<const ZEXExperiment*>& experiments) {
  auto message = ZIVPBSnapshot::create();
  NanoSetString(message.get(), snapshot_slot::kSDKName, SDKName);
  std::vector<ArrayItem> items;
  items.reserve(experiments.size());
  for (const ZEXExperiment* experiment : experiments) {
    items.emplace_back(std::unique_ptr<NanoMessageBase>(experiment->proto()));
  }
  NanoSetArray(message.get(), snapshot_slot::kExperiments, items);
  return message;
}

std::string ZEXSnapshot::description() const {
  std::ostringstream text;
  text << "<ZEXSnapshot " << SDKName_ << ", experiments [";
  bool first = true;
  for (const auto& [id, experiment] : experiments_) {
    text << (first ? "" : ", ") << id;
    first = false;
  }
  text << "], timestamp " << timestamp_ << ", manually activated " << (manuallyActivated_ ? "YES" : "NO") << ">";
  return text.str();
}

}  // namespace analytics
