#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/proto/ExperimentMessages.h"

namespace analytics {

// A flag as experiments hold it: an immutable message, shared between copies.
using ZEXFlag = std::shared_ptr<const ZIVPBFlag>;

// The flag's name (Flag field 1), or nothing when it has none.
std::optional<std::string> ZEXFlagName(const ZIVPBFlag& flag);

// One experiment of a snapshot: its ID (0 marks the launched flags) and its flags, at
// most one per name. A value type; copies share the immutable flag messages. Not
// thread-safe: an experiment is not changed once it is shared.
class ZEXExperiment {
 public:
  // An experiment of `experimentID` holding `flags`: a later flag of one name replaces an
  // earlier one; a flag without a name, or a null one, is not stored.
  ZEXExperiment(int32_t experimentID, const std::vector<ZEXFlag>& flags);
  // The experiment of an Experiment message: experiment_id (0 when absent) and its flags.
  static ZEXExperiment initWithProtobuf(const ZIVPBExperiment& message);

  int32_t experimentID() const { return experimentID_; }
  // The flags, by name.
  std::vector<ZEXFlag> flags() const;
  const std::map<std::string, ZEXFlag>& flagsByName() const { return flags_; }
  // Stores `flag` under its name, replacing one of that name. A null flag logs (2, kZEXCannotAddEmptyFlag)
  // "Cannot add empty flag into an experiment. ID", one without a name (2, kZEXCannotAddFlagWithoutName) "Cannot
  // add a flag without name into an experiment. ID", each with the ID; nothing is stored.
  void addFlag(ZEXFlag flag);
  // The flag named `name`, or nullptr; an empty name logs (2, kZEXCannotRetrieveFlagWithoutFlag) "Cannot retrieve a
  // flag without a flag name".
  ZEXFlag flagWithName(const std::string& name) const;
  // The Experiment message: experiment_id and every flag (the list set also when empty).
  std::unique_ptr<ZIVPBExperiment> proto() const;

 private:
  int32_t experimentID_;
  std::map<std::string, ZEXFlag> flags_;
};

}  // namespace analytics
