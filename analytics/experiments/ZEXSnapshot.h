#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/experiments/ZEXExperiment.h"
#include "analytics/proto/ExperimentMessages.h"

namespace analytics {

// The experiments the service assigned to one library (an SDK) at one time, keyed by
// experiment ID, with when the object was made (seconds since 1970, foundation::Clock)
// and whether the library activates it itself. The time and the mark live beside the
// message in the database, never in it. A value type; not thread-safe: a snapshot is
// not changed once it is shared.
class ZEXSnapshot {
 public:
  // A snapshot of `SDKName` holding copies of `experiments` (a later one of an ID
  // replaces an earlier one), stamped now and not marked. Nothing after (2, 840000)
  // "Cannot create snapshot with an invalid SDK name" for an empty name.
  static std::optional<ZEXSnapshot> initWithSDKName(const std::string& SDKName,
                                                    const std::vector<ZEXExperiment>& experiments);
  // The same, taking the experiments instead of copying them.
  static std::optional<ZEXSnapshot> initWithSDKName(const std::string& SDKName, std::vector<ZEXExperiment>&& experiments);
  // The snapshot of a Snapshot message (sdk_name and every experiment); stamped now.
  static std::optional<ZEXSnapshot> initWithProtobuf(const ZIVPBSnapshot& message);

  // A new snapshot with the same name and experiments, stamped now and not marked,
  // whatever this one's time and mark.
  ZEXSnapshot copy() const;

  // The flag of that name in one of the experiments (the lowest ID that defines it),
  // or nullptr.
  ZEXFlag flagByName(const std::string& name) const;
  // Adds the flag to the experiment of `experimentID`, made when there is none. A null
  // flag logs (2, kZEXCannotAddInvalidFlag) "Cannot add an invalid flag into a snapshot" with the ID.
  void addFlag(ZEXFlag flag, int32_t experimentID);
  void addFlags(const std::vector<ZEXFlag>& flags, int32_t experimentID);

  // The experiments by ID, ascending.
  const std::map<int32_t, ZEXExperiment>& experimentsByID() const { return experiments_; }
  std::vector<ZEXExperiment> experiments() const;
  // The Snapshot message: sdk_name and every experiment (the list set also when empty).
  std::unique_ptr<ZIVPBSnapshot> proto() const;
  // The Snapshot message of `SDKName` with `experiments`, in their order, made straight
  // from them (no snapshot in between).
  static std::unique_ptr<ZIVPBSnapshot> protoOf(const std::string& SDKName,
                                                const std::vector<const ZEXExperiment*>& experiments);
  // The bytes of protoOf(SDKName, experiments)->protoBuffer(), written straight from the
  // flags without building the message (each flag is encoded once, nothing is copied);
  // nothing when a flag cannot be encoded.
  static std::optional<std::vector<uint8_t>> encodedProtoOf(const std::string& SDKName,
                                                            const std::vector<const ZEXExperiment*>& experiments);

  const std::string& SDKName() const { return SDKName_; }
  double timestamp() const { return timestamp_; }
  void setTimestamp(double timestamp) { timestamp_ = timestamp; }
  bool manuallyActivated() const { return manuallyActivated_; }
  void setManuallyActivated(bool manuallyActivated) { manuallyActivated_ = manuallyActivated; }

  // "<ZEXSnapshot SDK name, experiments [IDs], timestamp T, manually activated YES|NO>",
  // for log lines.
  std::string description() const;

 private:
  explicit ZEXSnapshot(std::string SDKName);
  void indexFlags();

  std::map<int32_t, ZEXExperiment> experiments_;
  // Flag name to the flag flagByName answers, kept in step with experiments_.
  // Every flag name once, sorted, with the flag of the lowest experiment ID that defines
  // it; names and flags are views into experiments_'s flag maps, which the experiments
  // share with their copies and keep in place (a copied snapshot's views stay good).
  using IndexEntry = std::pair<std::string_view, const ZEXFlag*>;
  std::vector<IndexEntry> flagIndex_;
  bool manuallyActivated_ = false;
  std::string SDKName_;
  double timestamp_ = 0;
};

}  // namespace analytics
