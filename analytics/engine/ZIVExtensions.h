#pragma once

#include <functional>
#include <memory>

#include "analytics/engine/ZIVAudienceEvaluating.h"
#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"
#include "analytics/engine/ZIVReceiptFacts.h"
#include "analytics/engine/ZIVScreenViewReporting.h"
#include "analytics/engine/ZIVSearchAdReporting.h"
#include "analytics/engine/ZIVSessionReporting.h"
#include "analytics/store/ZIVInternalEventLogger.h"

namespace analytics {

class ZIVDatabase;

// The parts that libraries built on the engine plug into it, in one place. Each library
// offers a function that fills its members (addAudiences, addReporters, addReceiptReader);
// the program composes them and installs the result once, before it loads the library.
// A member left empty means the part is absent, and the engine does what it does without
// it:
// - audiences: no audience is evaluated; every evaluation succeeds and bundles carry no
//   audience results.
// - conditionalProperties: no conditional property is set, listed or triggered.
// - sessionReporter / searchAdReporter: the engine makes none, so nothing starts or
//   expires a session and Search Ads attribution is never asked.
// - screenReporter: no screen is known; screen events and names set by the app are dropped.
// - receiptFacts: no receipt is authentic, and the running build is not the one first
//   obtained.
// - isAppActive: the app counts as inactive.
// - internalEventLogger: the internal events the store and purchases raise go to the
//   engine's own front, as non-public events; a logger set here takes them instead.
struct ZIVExtensions {
  // Makes the audience evaluator over the engine's database at its set-up; a maker that
  // gives nullptr fails the set-up.
  using AudienceMaker = std::function<std::shared_ptr<ZIVAudienceEvaluating>(std::shared_ptr<ZIVDatabase> database)>;

  AudienceMaker audiences;
  std::shared_ptr<ZIVConditionalUserPropertyControlling> conditionalProperties;
  ZIVSessionReporting::Factory sessionReporter;
  ZIVSearchAdReporting::Factory searchAdReporter;
  std::shared_ptr<ZIVScreenViewReporting> screenReporter;
  std::shared_ptr<ZIVReceiptFacts> receiptFacts;
  std::function<bool()> isAppActive;
  ZIVInternalEventLogger internalEventLogger;

  // Whether the app is active; false when no one tells (isAppActive absent).
  bool callIsAppActive() const { return isAppActive && isAppActive(); }

  // Installs `extensions` for the process. Call it once, before the library is loaded.
  // Thread-safe.
  static void install(ZIVExtensions extensions);
  // The installed extensions (all absent until install). Never null; thread-safe.
  static std::shared_ptr<const ZIVExtensions> current();

  // --- Test hooks.
  // Installs `extensions` (or the installed ones as `change` leaves them) for the scope's
  // lifetime and puts back the ones installed before it. Scopes end in the reverse order
  // of their start.
  class ScopeForTesting {
   public:
    explicit ScopeForTesting(ZIVExtensions extensions);
    explicit ScopeForTesting(const std::function<void(ZIVExtensions&)>& change);
    ~ScopeForTesting();
    ScopeForTesting(const ScopeForTesting&) = delete;
    ScopeForTesting& operator=(const ScopeForTesting&) = delete;

   private:
    std::shared_ptr<const ZIVExtensions> previous_;
  };
};

}  // namespace analytics
