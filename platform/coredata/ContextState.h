#pragma once

#include <cstdint>
#include <memory>

#include "platform/coredata/ManagedObjectContext.h"

namespace coredata {

// The state of a context when something was worked out from its objects (a trip's total, a
// report's balances): that something stays valid while the same context lives and its
// change count has not moved. The context is known by a weak reference, so a context gone
// and another made at its address is not taken for it. A state made empty is never current.
class ContextState {
 public:
  ContextState() = default;
  explicit ContextState(const ManagedObjectContext& context)
      : context_(context.weak_from_this()), changeCount_(context.changeCount()) {}

  // Whether `context` is the context this state was taken of, with no change since.
  bool isCurrent(const ManagedObjectContext* context) const {
    return context && context_.lock().get() == context && context->changeCount() == changeCount_;
  }

 private:
  std::weak_ptr<const ManagedObjectContext> context_;
  uint64_t changeCount_ = 0;
};

}  // namespace coredata
