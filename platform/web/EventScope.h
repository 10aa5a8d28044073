#pragma once

namespace web {

// Brackets every event the page sends, so that what an event changed can be taken back
// when one of its handlers fails. The application supplies it (over its view context's
// undo manager); the renderer knows nothing of what it brackets. Main thread only: the
// session calls it around each event it applies, never nested.
class EventScope {
 public:
  virtual ~EventScope() = default;

  // Before the event reaches the screen.
  virtual void beginEvent() = 0;
  // After the screen's handlers returned, or after an exception the session lets through
  // (the process is then meant to end). Must not throw.
  virtual void endEvent() = 0;
  // After a handler threw an exception the session answers with an error: takes back what
  // the event had changed and closes the bracket. Answers whether everything the event
  // changed was taken back.
  [[nodiscard]] virtual bool cancelEvent() = 0;
};

}  // namespace web
