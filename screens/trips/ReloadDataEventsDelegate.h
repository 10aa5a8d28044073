#pragma once

#include <any>

namespace tallify {

// A screen that refreshes what it shows when a screen it opened reports a change of the
// data. The sender is passed for the record; no adopter reads it.
class ReloadDataEventsDelegate {
 public:
  virtual ~ReloadDataEventsDelegate() = default;
  virtual void reloadData(const std::any& sender = {}) = 0;
};

}  // namespace tallify
