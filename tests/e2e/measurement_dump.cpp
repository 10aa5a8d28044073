// Prints what the analytics library stored in an app home, for the browser suites: one JSON
// line per raw event, in the order they were stored:
//   {"name": "_e", "origin": "auto", "timestamp": 1767225600.5, "params": {"_et": "2034"}}
// (parameter values as text). Opens the measurement database beside a running program
// (it waits for the program's writes). Exit status 1 when the database cannot be read.
//
//   e2e_measurement_dump --home DIR

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/foundation/AppHome.h"

using analytics::operator""_sql;

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--home") {
    std::fprintf(stderr, "usage: e2e_measurement_dump --home DIR\n");
    return 2;
  }
  foundation::AppHome::setCurrent(argv[2]);
  foundation::Error error;
  auto database = analytics::ZIVDatabase::initWithDatabaseName(analytics::ZIVDatabase::kDatabaseName,
                                                               analytics::ZIVPersistedConfig::sharedInstance(), &error);
  if (!database) {
    std::fprintf(stderr, "e2e_measurement_dump: %s\n", error.localizedDescription.c_str());
    return 1;
  }
  auto rows = database->store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, &error);
  if (!rows) {
    std::fprintf(stderr, "e2e_measurement_dump: %s\n", error.localizedDescription.c_str());
    return 1;
  }
  for (const auto& row : *rows) {
    auto data = database->rawEventDataFromDictionary(row, nullptr);
    if (!data) continue;
    const auto& event = data->rawEvent();
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [name, value] : *event->parameters()) params[name] = value ? value->description() : "";
    nlohmann::json line = {{"name", event->name()}, {"origin", event->origin()}, {"timestamp", event->timestamp()},
                           {"params", params}};
    std::printf("%s\n", line.dump().c_str());
  }
  return 0;
}
