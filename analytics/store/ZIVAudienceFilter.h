#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace analytics {

// The flags of a stored filter's message: they decide whether a filter that answered YES
// is evaluated again and which of its times are kept.
struct ZIVAudienceFilterFlags {
  bool sessionScoped = false;
  bool dynamic = false;
  bool sequence = false;
  bool operator==(const ZIVAudienceFilterFlags&) const = default;
};

class ZIVPBEventFilter;
class ZIVPBPropertyFilter;

// The flags an EventFilter / PropertyFilter message holds.
ZIVAudienceFilterFlags eventFilterFlagsOf(const ZIVPBEventFilter& message);
ZIVAudienceFilterFlags propertyFilterFlagsOf(const ZIVPBPropertyFilter& message);
// The same of an encoded message, decoded whole; all false when the bytes do not decode.
// No bytes are an empty message.
ZIVAudienceFilterFlags eventFilterFlagsFromData(std::span<const uint8_t> data);
ZIVAudienceFilterFlags propertyFilterFlagsFromData(std::span<const uint8_t> data);

// A stored audience filter, event or property kind, as the audience code handles both:
// the encoded filter message with the audience's and the filter's identifiers and flags.
class ZIVAudienceFilter {
 public:
  virtual ~ZIVAudienceFilter() = default;

  int32_t audienceID() const { return audienceID_; }
  int32_t filterID() const { return filterID_; }
  // The encoded EventFilter or PropertyFilter message.
  const std::vector<uint8_t>& data() const { return data_; }
  bool isSessionScoped() const { return sessionScoped_; }
  bool isDynamic() const { return dynamic_; }
  bool isSequence() const { return sequence_; }
  ZIVAudienceFilterFlags flags() const { return {sessionScoped_, dynamic_, sequence_}; }
  // The event or property name the filter is about.
  virtual const std::string& filteredName() const = 0;

 protected:
  ZIVAudienceFilter(int32_t audienceID, int32_t filterID, std::vector<uint8_t> data, bool sessionScoped,
                    bool dynamic, bool sequence)
      : audienceID_(audienceID),
        filterID_(filterID),
        data_(std::move(data)),
        sessionScoped_(sessionScoped),
        dynamic_(dynamic),
        sequence_(sequence) {}
  ZIVAudienceFilter(const ZIVAudienceFilter&) = default;
  ZIVAudienceFilter& operator=(const ZIVAudienceFilter&) = default;
  ZIVAudienceFilter(ZIVAudienceFilter&&) noexcept = default;
  ZIVAudienceFilter& operator=(ZIVAudienceFilter&&) noexcept = default;

 private:
  int32_t audienceID_;
  int32_t filterID_;
  std::vector<uint8_t> data_;
  bool sessionScoped_;
  bool dynamic_;
  bool sequence_;
};

// A row of table event_filters.
class ZIVEventFilter final : public ZIVAudienceFilter {
 public:
  static ZIVEventFilter initWithAudienceID(int32_t audienceID, int32_t filterID, std::string_view eventName,
                                           std::vector<uint8_t> data, bool sessionScoped, bool dynamic,
                                           bool sequence) {
    return ZIVEventFilter(audienceID, filterID, std::string(eventName), std::move(data), sessionScoped, dynamic,
                          sequence);
  }
  static ZIVEventFilter initWithAudienceID(int32_t audienceID, int32_t filterID, std::string_view eventName,
                                           std::vector<uint8_t> data, ZIVAudienceFilterFlags flags) {
    return initWithAudienceID(audienceID, filterID, eventName, std::move(data), flags.sessionScoped, flags.dynamic,
                              flags.sequence);
  }
  const std::string& eventName() const { return eventName_; }
  const std::string& filteredName() const override { return eventName_; }

 private:
  ZIVEventFilter(int32_t audienceID, int32_t filterID, std::string eventName, std::vector<uint8_t> data,
                 bool sessionScoped, bool dynamic, bool sequence)
      : ZIVAudienceFilter(audienceID, filterID, std::move(data), sessionScoped, dynamic, sequence),
        eventName_(std::move(eventName)) {}
  std::string eventName_;
};

// A row of table property_filters.
class ZIVPropertyFilter final : public ZIVAudienceFilter {
 public:
  static ZIVPropertyFilter initWithAudienceID(int32_t audienceID, int32_t filterID, std::string_view propertyName,
                                              std::vector<uint8_t> data, bool sessionScoped, bool dynamic,
                                              bool sequence) {
    return ZIVPropertyFilter(audienceID, filterID, std::string(propertyName), std::move(data), sessionScoped,
                             dynamic, sequence);
  }
  static ZIVPropertyFilter initWithAudienceID(int32_t audienceID, int32_t filterID, std::string_view propertyName,
                                              std::vector<uint8_t> data, ZIVAudienceFilterFlags flags) {
    return initWithAudienceID(audienceID, filterID, propertyName, std::move(data), flags.sessionScoped,
                              flags.dynamic, flags.sequence);
  }
  const std::string& propertyName() const { return propertyName_; }
  const std::string& filteredName() const override { return propertyName_; }

 private:
  ZIVPropertyFilter(int32_t audienceID, int32_t filterID, std::string propertyName, std::vector<uint8_t> data,
                    bool sessionScoped, bool dynamic, bool sequence)
      : ZIVAudienceFilter(audienceID, filterID, std::move(data), sessionScoped, dynamic, sequence),
        propertyName_(std::move(propertyName)) {}
  std::string propertyName_;
};

// A row of table audience_filter_values: an audience's encoded current and previous
// filter results, opaque here.
class ZIVFilterResult {
 public:
  static ZIVFilterResult initWithAudienceID(int32_t audienceID, std::vector<uint8_t> currentResults,
                                            std::vector<uint8_t> previousResults) {
    return ZIVFilterResult(audienceID, std::move(currentResults), std::move(previousResults));
  }
  int32_t audienceID() const { return audienceID_; }
  const std::vector<uint8_t>& currentResults() const { return currentResults_; }
  const std::vector<uint8_t>& previousResults() const { return previousResults_; }

 private:
  ZIVFilterResult(int32_t audienceID, std::vector<uint8_t> current, std::vector<uint8_t> previous)
      : audienceID_(audienceID), currentResults_(std::move(current)), previousResults_(std::move(previous)) {}
  int32_t audienceID_;
  std::vector<uint8_t> currentResults_;
  std::vector<uint8_t> previousResults_;
};

}  // namespace analytics
