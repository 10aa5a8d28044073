#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/uikit/Driver.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/EventScope.h"
#include "platform/web/TreeSerializer.h"

namespace web {

// The renderer's state for one window: the tree the page last received (its version and
// the ids it named) and the commands waiting for the page (addresses to open). Events
// from the page are checked against that tree and applied through the headless driver,
// so they follow exactly the path the tests drive. Main thread only: the server calls
// it from main-queue blocks.
class Session {
 public:
  // Drives `window`. Installs itself as the application's URL opener. `scope`, when given,
  // brackets every event that reaches the screen.
  explicit Session(std::shared_ptr<uikit::UIWindow> window, std::shared_ptr<EventScope> scope = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The page's JSON for what the window shows now:
  //   {"v": version, "tree": <serializeWindow>, "commands": [...]}
  // The version goes up whenever the tree differs from the one sent last; the ids of this
  // tree replace those of the last one. Pending commands are handed over (and cleared).
  std::string currentTree();

  struct Outcome {
    int status = 200;   // 200 applied; 400 malformed; 409 stale; 422 refused; 500 failed
    std::string error;  // empty when applied
  };
  // Applies one event {"v": version, "id": view id, "kind": ..., "value": ...}. Refused
  // without effect when malformed, when `v` is not the current version, when the id is not
  // in the current tree or its view is gone, or when the driver refuses it (hidden,
  // disabled, covered).
  //
  // An exception from a screen's handler (a programming error, a decimal or store error,
  // any std::exception) does not leave the session: the event scope takes back what the
  // event had changed, the failure is written to standard error and the event is answered
  // 500 with an error saying so; the next event is applied as usual. std::bad_alloc and
  // exceptions not derived from std::exception (a test's stand-in for ending the process)
  // pass through, after the scope's endEvent().
  //
  // Kinds: "tap"; "select", "delete", "insert" (a cell); "focus", "blur", "return",
  // "clear" (a field); "edit" (a field; value {"loc", "len", "text"}, UTF-16 units);
  // "toggle" (a switch); "scroll" (a table; value: offset in points); "measure" (a table;
  // value: the measured heights of self-sizing rows, see takeMeasuredRowHeights); "back"
  // (any view of the tree; value "history" for the browser's Back, else the Esc key; see
  // goBack).
  [[nodiscard]] Outcome apply(const nlohmann::json& event);

  uint64_t version() const { return version_; }
  const std::shared_ptr<uikit::UIWindow>& window() const { return driver_.window(); }

 private:
  Outcome dispatch(const std::shared_ptr<uikit::UIView>& view, const std::string& kind, const nlohmann::json& value);
  static Outcome failed(const std::string& kind, const char* what, const char* sort, bool takenBack);

  uikit::Driver driver_;
  std::shared_ptr<EventScope> scope_;
  uint64_t version_ = 0;
  std::string lastTree_;
  ViewIndex index_;
  std::vector<nlohmann::json> commands_;
};

}  // namespace web
