#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/coredata/UndoManager.h"
#include "platform/web/EventScope.h"

namespace tallify {

// Brackets each event of the browser renderer in the view context's undo manager, so that
// an event whose handler throws is taken back and a later Save cannot store half of it.
//
// The editors open an undo group in one event and close (or undo) it in a later one, so
// the bracket may not be a group of its own that they would close by mistake:
//  - an event that begins with no group open gets a group of its own, in which the
//    context records what the event changes; when the event leaves a group open (an editor
//    opened), that group stays the outermost one, open until the event in which the
//    nesting comes back to it, and then closes;
//  - an event that begins inside an open group (an editor's) records a marker action in
//    that group first; taking back undoes the group's items down to the marker.
// A throw also closes and undoes the groups the event opened. Nothing can be taken back
// when the context has no undo manager, when undo registration is off, or when the event
// closed a group that was open before it (cancelEvent then answers false).
//
// What a save during the event stored is never taken back: an event that saved and then
// failed (its save went through, what followed did not) is left as it is, and cancelEvent
// answers false; taking it back would leave the context undoing what the person saved,
// for the next save to store.
//
// An event taken back takes its screens with it: the screens hook, asked at the start of
// each event, answers what closes the screens the event opens, and the scope calls that
// once the event's changes are taken back, so that no screen goes on over objects that
// are gone (an editor the event opened, whose new object went with it).
//
// Main thread only.
class UndoEventScope : public web::EventScope {
 public:
  // Reads the undo manager at the start of each event (nullptr: none to bracket with).
  using UndoManagerSource = std::function<std::shared_ptr<coredata::UndoManager>()>;
  // How many saves have written to the store (ManagedObjectContext::saveCount).
  using SaveCount = std::function<uint64_t()>;
  // Asked at the start of each event: what to do once the event has been taken back.
  using ScreensHook = std::function<std::function<void()>()>;
  explicit UndoEventScope(UndoManagerSource source, SaveCount saves = {}, ScreensHook screens = {})
      : source_(std::move(source)), saves_(std::move(saves)), screens_(std::move(screens)) {}

  void beginEvent() override;
  void endEvent() override;
  [[nodiscard]] bool cancelEvent() override;

 private:
  // Closes the outermost group this scope opened once the nesting is back to it.
  void settleOuterGroup(coredata::UndoManager& manager);

  struct Event {
    std::shared_ptr<coredata::UndoManager> manager;
    bool openedOuter = false;     // the event began with no group open and opened one
    bool recorded = false;        // the manager was recording when the event began
    int level = 0;                // the nesting the event's changes were recorded at
    std::shared_ptr<bool> marker; // set when the marker action is undone
    uint64_t saves = 0;           // saves made before the event
    std::function<void()> closeScreens;
  };

  // Ends the event as it stands: what it left open stays open (see above).
  void leave(const std::shared_ptr<coredata::UndoManager>& manager);
  // Undoes what the event changed; answers whether all of it was taken back.
  bool takeBack(coredata::UndoManager& manager);

  UndoManagerSource source_;
  SaveCount saves_;
  ScreensHook screens_;
  Event event_;
  // The manager in which an outermost group of this scope is still open (an editor's
  // group nested in it), or none.
  std::weak_ptr<coredata::UndoManager> outerOpenIn_;
};

}  // namespace tallify
