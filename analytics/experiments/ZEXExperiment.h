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
// most one per name. A value type; copies share the flags by name (a copy costs no
// allocation: activating a snapshot copies every experiment of it), and a change makes the
// changed experiment its own. Not thread-safe: an experiment is not changed once it is
// shared between threads.
class ZEXExperiment {
 public:
  // An experiment of `experimentID` holding `flags`: a later flag of one name replaces an
  // earlier one; a flag without a name, or a null one, is not stored.
  ZEXExperiment(int32_t experimentID, const std::vector<ZEXFlag>& flags);
  // The experiment of an Experiment message: experiment_id (0 when absent) and its flags.
  static ZEXExperiment initWithProtobuf(const ZIVPBExperiment& message);
  ZEXExperiment(const ZEXExperiment&) = default;
  ZEXExperiment& operator=(const ZEXExperiment&) = default;
  // Moving shares, as copying does: a moved-from experiment keeps its flags.
  ZEXExperiment(ZEXExperiment&& other) noexcept : experimentID_(other.experimentID_), flags_(other.flags_) {}
  ZEXExperiment& operator=(ZEXExperiment&& other) noexcept {
    experimentID_ = other.experimentID_;
    flags_ = other.flags_;
    return *this;
  }

  int32_t experimentID() const { return experimentID_; }
  // The flags, by name.
  std::vector<ZEXFlag> flags() const;
  // Stays valid, and in place, while any copy of this experiment that has not been
  // changed since lives.
  const std::map<std::string, ZEXFlag>& flagsByName() const { return *flags_; }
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
  using FlagsByName = std::map<std::string, ZEXFlag>;
  // The map this experiment may change: its own, copied first when shared.
  FlagsByName& ownFlags();

  int32_t experimentID_;
  std::shared_ptr<const FlagsByName> flags_;
};

}  // namespace analytics
