#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/Driver.h"
#include "platform/uikit/UIFileInput.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/EventScope.h"
#include "platform/web/ServedDocuments.h"
#include "platform/web/ServedImages.h"
#include "platform/web/TreeSerializer.h"

namespace web {

class CommandAnswers;

// The refusals of an event that the page tells apart, sent as its answer's "code" (its
// "error" says the refusal in words, for people and logs, and may change):
//   kViewGoneCode       the event's view is not in the tree shown now (it left the screen);
//   kHoldsChangesCode   a Back refused: the screen holds changes not saved (see goBack);
//   kNoWayBackCode      a Back refused: only the screen's own buttons close it (see goBack);
//   kInputRefusedCode   a Back refused: the screen's check refused what a field holds.
inline constexpr const char* kViewGoneCode = "viewGone";
inline constexpr const char* kHoldsChangesCode = "holdsChanges";
inline constexpr const char* kNoWayBackCode = "noWayBack";
inline constexpr const char* kInputRefusedCode = "inputRefused";

// The renderer's state for one window: the tree the page last received (its version and
// the ids it named) and the commands waiting for the page (addresses to open, questions
// such as the device's position, whose answers come back through answer()). Events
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
  //   {"v": version, "run": id, "tree": <serializeWindow>, "commands": [...]}
  // and, while the screens hold work not yet saved, "unsaved": the sentence for the page
  // to say if it finds the program started again (see setUnsavedWorkNotice), and
  // "dropped" (see setWorkTakenBack).
  // The version goes up whenever the tree differs from the one sent last; the ids of this
  // tree replace those of the last one. Pending commands are handed over (and cleared).
  // `run` is random and the same for the session's whole life: a page that sees it change
  // is talking to a program started again, which knows nothing of what it was told.
  std::string currentTree();
  // Brings the version up to what the window shows now, as currentTree() does, handing
  // nothing over (the commands stay for the next currentTree()). Answers the version.
  uint64_t refresh();
  // Whether commands wait for the next currentTree().
  bool hasCommands() const;
  const std::string& run() const { return run_; }

  // What tells a page that work on screen was lost with the program's end: asked at each
  // currentTree(), on the main thread; "" when ending now would lose nothing. The program
  // ends its editors without saving (what they hold was never accepted), so a page that
  // finds a new run says this sentence instead of a plain "connected again".
  void setUnsavedWorkNotice(std::function<std::string()> notice) { unsavedWork_ = std::move(notice); }
  // How many times an editor's work was taken back (its Cancel) since the start: sent with
  // every tree as "dropped", so that a page that showed that editor, and did not cancel it
  // itself, learns that what it shows was not saved. Asked on the main thread. Empty: not
  // sent.
  void setWorkTakenBack(std::function<uint64_t()> count) { workTakenBack_ = std::move(count); }

  struct Outcome {
    Outcome() = default;
    Outcome(int status, std::string error, std::string code = {})
        : status(status), error(std::move(error)), code(std::move(code)) {}
    int status = 200;   // 200 applied; 400 malformed; 409 stale; 422 refused; 500 failed
    std::string error;  // empty when applied
    std::string code;   // a refusal the page tells apart (kViewGoneCode, ...), else empty
    std::string say;    // the sentence the page shows for it, when the screen gives one
  };
  // Applies one event {"v": version, "id": view id, "kind": ..., "value": ...}. Refused
  // without effect when malformed, when `v` is not the current version (an edit or a
  // selection that names the text it was made on is exempt), when the id is not in the
  // current tree or its view is gone, or when the driver refuses it (hidden, disabled,
  // covered).
  //
  // An exception from a screen's handler (a programming error, a decimal or store error,
  // any std::exception) does not leave the session: the event scope takes back what the
  // event had changed, the failure is written to standard error and the event is answered
  // 500 with an error saying so; the next event is applied as usual. std::bad_alloc and
  // exceptions not derived from std::exception (a test's stand-in for ending the process)
  // pass through, after the scope's endEvent().
  //
  // A view that is gone is refused 422 with kViewGoneCode; a Back on a screen holding changes
  // not saved with kHoldsChangesCode, saying which of its buttons discards and which keeps
  // them (see keepsChangesNotice); a Back a pushed screen's check refused with
  // kInputRefusedCode.
  //
  // Kinds: "tap"; "select", "delete", "insert" (a cell); "focus", "blur", "return",
  // "clear" (a field: its clear button, taken whatever the tree's version; the field is
  // edited again first when another is, and one already empty is left so); "edit" (a field; value {"loc", "len", "text", "was"}: replace the
  // UTF-16 range loc/len of the text the page showed, "was", by "text"); "selection" (a
  // field; value {"loc", "len", "was"}: the user selected that range of "was"). The range
  // is carried onto the text held now (see carryOnto); one the program's own change has
  // overlapped is refused 409 and changes nothing. Without "was" the range is of the
  // text held now.
  // "toggle" (a switch); "scroll" (a table; value: offset in points); "reveal" (a table;
  // value [section, row]: scrolls that row into view, see revealRow); "measure" (a table;
  // value: the measured heights of self-sizing rows, see takeMeasuredRowHeights); "back"
  // (any view of the tree; value "history" for the browser's Back, else the Esc key; see
  // goBack).
  // Text views take "focus", "blur" and "edit" as fields do. "date" (a date picker; value
  // "YYYY-MM-DD", a day of the process's time zone): a malformed or impossible day is
  // refused (422) and changes nothing.
  [[nodiscard]] Outcome apply(const nlohmann::json& event);

  // One file sent through a file input of the page: the input's view id in the tree of
  // `version`, and the file's name as the browser gave it (shown, never used as a path).
  struct Upload {
    uint64_t version = 0;
    uint64_t id = 0;
    std::string name;
  };
  // Whether a file of `declaredBytes` may be read for `upload`, decided before any byte of
  // it is: 409 when the version is not the current one, 422 when the id names no file
  // input of the current tree (or the driver refuses it: hidden, disabled, covered), 413
  // "file too large" when it is over the input's limit, after the input has told its
  // screen (Driver::chooseTooLargeFile).
  [[nodiscard]] Outcome admitUpload(const Upload& upload, size_t declaredBytes);
  // Hands the file to its input (Driver::chooseFile), after the checks of admitUpload; a
  // failing handler is answered as in apply.
  [[nodiscard]] Outcome applyUpload(const Upload& upload, const std::vector<uint8_t>& bytes);

  // A served document as a request finds it (see uikit::UIServedDocument).
  struct Document {
    uikit::UIServedDocument::Kind kind = uikit::UIServedDocument::Kind::None;
    std::string content;
    std::string fileName;
    std::string contentType;
  };
  // The document at `path` (a route prefix and a token of a tree sent), read now; nothing
  // when the token is unknown or withdrawn, when its view is no longer drawn in the window
  // (it left the screen, even before the page fetched another tree), or when it cannot be
  // read.
  [[nodiscard]] std::optional<Document> servedDocument(const std::string& path);

  // The page's answer to a command that wanted one ({"id": ..., ...}; see
  // CommandAnswers::answer for the statuses). Answers change no tree.
  [[nodiscard]] Outcome answer(const nlohmann::json& body);
  // The commands that want answers: those not yet handed over go out with the next tree
  // (currentTree). Sources that ask the page (PageLocationSource) keep a weak reference.
  const std::shared_ptr<CommandAnswers>& commandAnswers() const { return answers_; }

  // A photo as a request finds it: its bytes and media type.
  struct Image {
    std::shared_ptr<const uikit::UIImage> image;
    const std::vector<uint8_t>& bytes() const { return image->data()->bytes; }
    const std::string& mediaType() const { return image->data()->mediaType; }
  };
  // The photo whose bytes have the SHA-256 `hex` (64 lower-case hex digits), while it is in
  // the tree last sent; nothing otherwise (unknown, gone from the tree, malformed).
  [[nodiscard]] std::optional<Image> servedImage(const std::string& hex) const;

  // The page's report of its pointer: "coarse" (a touch-first device), "fine"; anything
  // else is ignored. Screens loaded from now on see it (Driver::setPointerKind).
  void notePointer(const std::string& reported);

  uint64_t version() const { return version_; }
  const std::shared_ptr<uikit::UIWindow>& window() const { return driver_.window(); }

 private:
  Outcome dispatch(const std::shared_ptr<uikit::UIView>& view, const std::string& kind, const nlohmann::json& value);
  // The UTF-16 range an "edit" or "selection" `value` names, carried onto the text
  // `field` holds now; `inserts`: the edit puts text in. 200 with `range` set, or the
  // refusal.
  static Outcome rangeOnHeldText(const uikit::UITextInput& field, const nlohmann::json& value, bool inserts,
                                 uikit::TextRange& range);
  // The "clear" event: the field's clear button as the page drew it, pressed.
  Outcome clearShown(const std::shared_ptr<uikit::UITextField>& field);
  // The "date" event on a date picker.
  Outcome pickDate(const std::shared_ptr<uikit::UIView>& view, const nlohmann::json& value);
  // Runs one event's effect in the event scope, turning a screen's failure into a 500.
  Outcome guarded(const std::string& kind, const std::function<Outcome()>& effect);
  // The file input `upload` names, or the refusal.
  Outcome fileInputFor(const Upload& upload, std::shared_ptr<uikit::UIFileInput>& input) const;
  static Outcome failed(const std::string& kind, const char* what, const char* sort, bool takenBack);
  // The refusal of an event or upload whose view is not in the tree shown now.
  static Outcome viewGone() { return {422, "unknown view", kViewGoneCode}; }

  uikit::Driver driver_;
  std::shared_ptr<EventScope> scope_;
  uint64_t version_ = 0;
  const std::string run_;
  std::string lastTree_;
  // How much taller the page showed its last measured table than the table's frame: a
  // table shown for the first time is sent with the rows for that height, so the page
  // draws a new screen full at once and does not wait for its measure's answer.
  std::optional<double> pageExtraHeight_;
  ViewIndex index_;
  ServedDocuments served_;
  ServedImages images_;
  std::vector<nlohmann::json> commands_;
  std::shared_ptr<CommandAnswers> answers_;
  std::function<std::string()> unsavedWork_;
  std::function<uint64_t()> workTakenBack_;
};

}  // namespace web
