#include "app/main/AnsweredChanges.h"

#include <string>
#include <utility>

#include "app/OwnSettings.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/StopWatchdog.h"
#include "screens/trips/EditingSession.h"

namespace tallify {
namespace {

// Tells the stop watchdog what a forced end would lose now.
void noteWhatWouldBeLost(AppDelegate* delegate) { dispatch::noteUnsavedWork(whatWouldBeLost(delegate)); }

class SavingEventScope : public web::EventScope {
 public:
  SavingEventScope(std::shared_ptr<web::EventScope> inner, std::weak_ptr<AppDelegate> delegate)
      : inner_(std::move(inner)), delegate_(std::move(delegate)) {}

  void beginEvent() override {
    if (inner_) inner_->beginEvent();
  }
  void endEvent() override {
    if (inner_) inner_->endEvent();
    auto delegate = delegate_.lock();
    if (!delegate) return;
    auto context = delegate->viewContext();
    if (context->needsSave() && !delegate->editingSessions().isOpen(*context)) (void)delegate->trySaveContext();
    // The event's bracket has closed: unless an editor is still open, what the undo history
    // holds can no longer be taken back, and is let go once the store holds it.
    forgetUnreachableUndoHistory(*context);
    // Before the page has its answer: a request that comes next may be held up.
    noteWhatWouldBeLost(delegate.get());
  }
  bool cancelEvent() override { return inner_ && inner_->cancelEvent(); }

 private:
  std::shared_ptr<web::EventScope> inner_;
  std::weak_ptr<AppDelegate> delegate_;
};

}  // namespace

std::string whatWouldBeLost(AppDelegate* delegate) {
  std::string unsaved = delegate ? delegate->unsavedChanges() : "";
  if (const std::string settings = unsavedSettings(); !settings.empty()) {
    unsaved += (unsaved.empty() ? "" : "; ") + settings;
  }
  return unsaved.empty() ? "nothing is lost" : "not saved: " + unsaved;
}

std::shared_ptr<web::EventScope> savingAnsweredChanges(std::shared_ptr<web::EventScope> inner,
                                                       std::weak_ptr<AppDelegate> delegate) {
  return std::make_shared<SavingEventScope>(std::move(inner), std::move(delegate));
}

void keepUnsavedWorkNoted(std::weak_ptr<AppDelegate> delegate) {
  dispatch::RunLoop::main().addObserver([delegate = std::move(delegate)] { noteWhatWouldBeLost(delegate.lock().get()); });
}

}  // namespace tallify
