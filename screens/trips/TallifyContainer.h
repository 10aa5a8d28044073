#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/coredata/PersistentContainer.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Error.h"

namespace tallify {

// The application's store, made and loaded the one way the application does it (AppDelegate
// on first use; tests over a temporary app home).
struct TallifyContainer {
  // The store file in the app home's Documents folder.
  static constexpr const char* kStoreFileName = "Tallify.sqlite";

  // The container "Tallify" over the Tallify model with its store kStoreFileName in
  // `home`'s Documents folder (created when missing), loaded synchronously with the default
  // options, but for `maximumPageCount` when given (the most pages the store may grow to);
  // its view context gets a new undo manager. Nothing, with `*error` filled, when the
  // Documents folder cannot be made or the store cannot be loaded (not a store, an
  // incompatible model, a read error, a symbolic link for Documents or the store: the
  // home's own path may be one, nothing below it); the store file is then left as it was.
  [[nodiscard]] static std::shared_ptr<coredata::PersistentContainer> open(
      const foundation::AppHome& home, foundation::Error* error = nullptr,
      std::optional<int64_t> maximumPageCount = std::nullopt);
};

}  // namespace tallify
