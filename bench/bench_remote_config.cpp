// The remote configuration's getters after their first read: the engine reads several
// per event, so each should cost about one look-up of the thread-safe dictionary. The
// bare look-up of the same key is the floor. Goal: a getter within 3x of the floor.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <variant>

#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/vorareutilities/ZUZMutableDictionary.h"

namespace {

using analytics::ZIVPBMeasurementConfig;

// Keeps what it is given; the configuration needs a database to take an update.
class MemoryStorage : public analytics::ZIVRemoteConfigStorage {
 public:
  bool updateRemoteConfig(const ZIVPBMeasurementConfig&, foundation::Error*) override { return true; }
  std::unique_ptr<ZIVPBMeasurementConfig> queryMeasurementConfigWithError(foundation::Error*) override {
    return nullptr;
  }
  std::optional<double> lastRemoteConfigUpdateTimestamp(foundation::Error*) override { return std::nullopt; }
};

std::shared_ptr<analytics::ZIVRemoteConfig> makeConfig(const std::shared_ptr<MemoryStorage>& storage) {
  std::shared_ptr<ZIVPBMeasurementConfig> message = ZIVPBMeasurementConfig::create();
  analytics::NanoSetString(message.get(), analytics::config_slot::kAppID, "app");
  std::vector<analytics::ArrayItem> settings;
  for (auto [name, value] : {std::pair{"measurement.store.max_stored_events_per_app", "50000"},
                             std::pair{"measurement.network.network_timeout", "45000"}}) {
    auto setting = analytics::ZIVPBSetting::create();
    analytics::NanoSetString(setting.get(), analytics::setting_slot::kName, name);
    analytics::NanoSetString(setting.get(), analytics::setting_slot::kValue, value);
    settings.emplace_back(std::unique_ptr<analytics::NanoMessageBase>(std::move(setting)));
  }
  analytics::NanoSetArray(message.get(), analytics::config_slot::kSettings, settings);
  return analytics::ZIVRemoteConfig::initWithAppID(std::optional<std::string>("app"), storage, message, nullptr);
}

void BM_MaxEventsStored(benchmark::State& state) {
  auto storage = std::make_shared<MemoryStorage>();
  auto config = makeConfig(storage);
  config->maxEventsStored();  // the first read parses and caches
  for (auto _ : state) benchmark::DoNotOptimize(config->maxEventsStored());
}
BENCHMARK(BM_MaxEventsStored);

void BM_NetworkTimeout(benchmark::State& state) {
  auto storage = std::make_shared<MemoryStorage>();
  auto config = makeConfig(storage);
  config->networkTimeout();
  for (auto _ : state) benchmark::DoNotOptimize(config->networkTimeout());
}
BENCHMARK(BM_NetworkTimeout);

// The floor: the same key looked up in the same kind of dictionary, holding a number.
void BM_DictionaryLookupFloor(benchmark::State& state) {
  vorare::ZUZMutableDictionary<std::string, analytics::ZIVRemoteConfig::CachedValue, std::less<>> cache;
  cache.setObject(analytics::ZIVNumber::numberWithInt(50000), "measurement.store.max_stored_events_per_app");
  cache.setObject(std::string("unrelated"), "measurement.upload.interval");
  std::string_view key = "measurement.store.max_stored_events_per_app";
  for (auto _ : state) benchmark::DoNotOptimize(cache.objectForKey(key));
}
BENCHMARK(BM_DictionaryLookupFloor);

}  // namespace

BENCHMARK_MAIN();
