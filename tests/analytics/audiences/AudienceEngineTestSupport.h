#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/audiences/ZIVAudience.h"
#include "analytics/audiences/InstallAudiences.h"
#include "analytics/audiences/ZIVAudienceEvaluator.h"
#include "analytics/engine/ZIVExtensions.h"
#include "tests/analytics/engine/UploadTestSupport.h"

namespace analytics::testing {

// The audience component of the running engine as bundling reaches it, plugged in as the
// program plugs it (addAudiences), without the conditional properties: made by the
// engine's set-up step over its database and kept in its state.
inline void plugEngineAudience(ZIVExtensions& extensions) {
  ZIVExtensions audiences;
  addAudiences(audiences);
  extensions.audiences = std::move(audiences.audiences);
}

// The audience component of an engine's state; nullptr when it has none.
inline std::shared_ptr<ZIVAudience> engineAudience(ZIVMeasurement& engine) {
  auto evaluator = std::dynamic_pointer_cast<ZIVAudienceEvaluator>(engine.state().audiences);
  return evaluator ? evaluator->audience() : nullptr;
}

// Audience definitions as the service writes them (the wire writer, tag by tag).
namespace wire_audience {

inline wire::Message numberFilter(int64_t type, const std::string& value) {
  return wire::Message("NumberFilter").add(1, type).add(3, value);
}
inline wire::Message stringFilter(int64_t type, const std::string& expression, bool caseSensitive = true) {
  auto filter = wire::Message("StringFilter").add(1, type).add(2, expression);
  if (caseSensitive) filter.add(3, int64_t{1});
  return filter;
}
inline wire::Message parameterFilter(const std::string& parameter, wire::Message comparison) {
  const int tag = comparison.type == "NumberFilter" ? 2 : 1;
  return wire::Message("Filter").add(tag, std::move(comparison)).add(4, parameter);
}
struct Flags {
  bool dynamic = false;
  bool sequence = false;
  bool sessionScoped = false;
};
inline wire::Message eventFilter(int64_t id, const std::string& name, std::vector<wire::Message> parameters,
                                 std::optional<wire::Message> count = std::nullopt, Flags flags = {}) {
  auto filter = wire::Message("EventFilter").add(1, id).add(2, name);
  for (auto& parameter : parameters) filter.add(3, std::move(parameter));
  if (count) filter.add(5, std::move(*count));
  if (flags.dynamic) filter.add(6, int64_t{1});
  if (flags.sequence) filter.add(7, int64_t{1});
  if (flags.sessionScoped) filter.add(8, int64_t{1});
  return filter;
}
inline wire::Message propertyFilter(int64_t id, const std::string& name, wire::Message comparison) {
  const int tag = comparison.type == "NumberFilter" ? 2 : 1;
  return wire::Message("PropertyFilter").add(1, id).add(2, name).add(3, wire::Message("Filter").add(tag, std::move(comparison)));
}
inline wire::Message audience(int64_t id, std::vector<wire::Message> events, std::vector<wire::Message> properties = {}) {
  auto message = wire::Message("Audience").add(1, id);
  for (auto& property : properties) message.add(2, std::move(property));
  for (auto& event : events) message.add(3, std::move(event));
  return message;
}

}  // namespace wire_audience

// A leaf of an uploaded bundle (tag 29) as read back: its audience, current and previous
// status and result words, dynamic times and sequence times (milliseconds), and tag 4.
struct UploadedLeaf {
  struct Data {
    std::vector<uint64_t> status;
    std::vector<uint64_t> results;
    std::vector<std::pair<int64_t, int64_t>> dynamicTimes;
    std::vector<std::pair<int64_t, std::vector<int64_t>>> sequenceTimes;
    bool operator==(const Data&) const = default;
  };
  int64_t audienceID = 0;
  Data current;
  std::optional<Data> previous;
  std::optional<bool> newAudience;

  static Data readData(const wire::Message& data) {
    Data read{data.varints(1), data.varints(2), {}, {}};
    for (const auto* dynamic : data.messages(3)) {
      read.dynamicTimes.emplace_back(dynamic->integer(1).value_or(-1), dynamic->integer(2).value_or(-1));
    }
    for (const auto* sequence : data.messages(4)) {
      std::vector<int64_t> times;
      for (uint64_t time : sequence->varints(2)) times.push_back(static_cast<int64_t>(time));
      read.sequenceTimes.emplace_back(sequence->integer(1).value_or(-1), std::move(times));
    }
    return read;
  }
  static std::vector<UploadedLeaf> of(const wire::Message& bundle) {
    std::vector<UploadedLeaf> leaves;
    for (const auto* leaf : bundle.messages(29)) {
      UploadedLeaf uploaded;
      uploaded.audienceID = leaf->integer(1).value_or(-1);
      if (const auto* current = leaf->message(2)) uploaded.current = readData(*current);
      if (const auto* previous = leaf->message(3)) uploaded.previous = readData(*previous);
      if (auto flag = leaf->integer(4)) uploaded.newAudience = *flag != 0;
      leaves.push_back(std::move(uploaded));
    }
    return leaves;
  }
};

}  // namespace analytics::testing
