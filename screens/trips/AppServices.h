#pragma once

#include <memory>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/base/Error.h"
#include "screens/trips/EditingSessions.h"

namespace tallify {

// What the screens need from the application, and the one way they reach it: screens never
// include app/. AppDelegate implements it and installs itself at launch; a test installs
// its own (over a store-less context, or over a store made as the application makes it).
// Besides it, screens read the user's settings through TallifySettings.
//
// Main thread only.
class AppServices {
 public:
  virtual ~AppServices() = default;

  // The installed services, or nullptr when none is installed or it has gone. The launch
  // installs them before it makes the first screen, so a screen may count on them.
  static std::shared_ptr<AppServices> shared();
  // Installs `services` (nullptr: none). They are held weakly: whoever installs them keeps
  // them alive (the application keeps its delegate, a test its environment). Answers the
  // services installed before, so a test can put them back.
  static std::weak_ptr<AppServices> install(std::weak_ptr<AppServices> services);

  // The view context every screen works on. It carries the undo manager in which the
  // editors group their changes. Never nullptr.
  virtual std::shared_ptr<coredata::ManagedObjectContext> viewContext() = 0;

  // Saves the view context when it has changes. A failed save ends the process with the
  // text "Unresolved error " followed by the error and its details.
  virtual void saveContext() = 0;
  // Saves the view context when it has changes. A failed save ends the process without a
  // message.
  virtual void saveViewContextIfChanged() = 0;

  // Saves the view context when it needs it (changes, or an object the store had no room
  // for), and answers the error of a failed save instead of ending the process, for the
  // screens that must show it. True when the save succeeded or there was nothing to save;
  // false with the store's error in *error (when given). A failed save leaves the store as
  // it was and the context with every change it had, so the user can try again or cancel.
  [[nodiscard]] bool trySaveContext(foundation::Error* error = nullptr);

  // The editors' sessions open now (kept by EditingSession.h's operations).
  EditingSessions& editingSessions() { return editingSessions_; }

 private:
  EditingSessions editingSessions_;
};

}  // namespace tallify
