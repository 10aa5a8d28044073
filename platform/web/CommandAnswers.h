#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dispatch {
class Timer;
}

namespace web {

// The commands for the page that want an answer (the device's position, say), each under
// a one-time id: 64 random hex digits, so only the page that received the command can
// answer it. A command goes to the page once, with its id under "id"; the page posts the
// answer with that id (POST /api/answer). Each request ends exactly once:
//  - with an answer its reader took;
//  - Lapse::NoPage when no page took the command within kPageWaitSeconds (the page fetches
//    a tree at least every 3 s while it is shown, so a page that is there takes it at once);
//    the command is withdrawn;
//  - Lapse::Timeout when no answer was taken within the request's answerSeconds after a
//    page took it;
//  - Lapse::Closed when the book goes (the renderer stops).
// Ended requests are forgotten: their ids are unknown from then on.
//
// Main thread only (the session's side of the server runs there); the waits are one-shot
// timers on the main queue, so they follow foundation::Clock.
class CommandAnswers {
 public:
  enum class Lapse { NoPage, Timeout, Closed };
  static constexpr double kPageWaitSeconds = 10;

  struct Request {
    // The command: a JSON object; its "id" is set here.
    nlohmann::json command = nlohmann::json::object();
    // How long the page has to answer once it has taken the command.
    double answerSeconds = 20;
    // Reads one answer (the whole object posted). Returns why it is refused, or nothing
    // when it took it: the request has then ended. A refused answer leaves the request
    // open. Called on the main thread.
    std::function<std::optional<std::string>(const nlohmann::json& answer)> read;
    // Called once when the request ends without an answer. On the main thread.
    std::function<void(Lapse)> lapsed;
  };

  CommandAnswers() = default;
  // Ends every open request with Lapse::Closed.
  ~CommandAnswers();
  CommandAnswers(const CommandAnswers&) = delete;
  CommandAnswers& operator=(const CommandAnswers&) = delete;

  // Opens a request; its command waits for a page (see takeCommands). Returns its id, or ""
  // when the system has no random source: the request has then already lapsed with NoPage
  // (no page can be asked safely).
  std::string ask(Request request);

  // The commands no page has taken yet, each with its id, oldest first. They now belong to
  // the caller's page: their answer time starts.
  std::vector<nlohmann::json> takeCommands();

  struct Result {
    int status = 200;   // 200 taken; 400 malformed; 404 unknown id; 422 refused by the reader
    std::string error;  // empty when taken
  };
  // Hands one answer {"id": "...", ...} to its request's reader: 400 when it is not an
  // object with a string "id"; 404 when the id names no open request (never issued,
  // answered already, lapsed); 422 with the reader's reason when the reader refuses it.
  Result answer(const nlohmann::json& body);

  // Requests not yet ended.
  size_t openRequests() const { return open_.size(); }
  // Whether commands wait for a page to take them.
  bool hasCommands() const { return !waiting_.empty(); }

 private:
  struct Open {
    Request request;
    bool taken = false;
    std::shared_ptr<dispatch::Timer> timer;
  };
  // Ends request `id` (if still open) with `lapse`.
  void lapse(const std::string& id, Lapse lapse);
  // Waits `seconds`, then ends `id` with `lapse`.
  std::shared_ptr<dispatch::Timer> lapseAfter(double seconds, const std::string& id, Lapse lapse);

  std::map<std::string, Open> open_;
  // Ids in the order asked, so commands reach the page in that order.
  std::vector<std::string> waiting_;
};

}  // namespace web
