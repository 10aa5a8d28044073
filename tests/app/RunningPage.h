#pragma once

// A page of the running `tallify`, driven over the HTTP routes the browser page uses: it
// reads the tree the program serves and taps what a person taps, found by what it shows.
// For the running-program tests that need the app in a state a user leaves it in (a
// payment booked, its alert not answered yet; an editor open).

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RunningPage {
 public:
  using json = nlohmann::json;

  // The program serving on 127.0.0.1:`port` with the access token `token`.
  RunningPage(int port, std::string token) : port_(port), token_(std::move(token)) {}

  // A page over another route to the program (its session in the test's own process):
  // `read` answers what the program serves now ({"v": version, "tree": ...}; null when it
  // does not answer), `send` hands it one event and answers whether it was taken (200).
  using Read = std::function<json()>;
  using Send = std::function<bool(const json& event)>;
  RunningPage(Read read, Send send) : port_(0), read_(std::move(read)), send_(std::move(send)) {}

  // From here on, every request goes over one connection, kept open: the program answers
  // them with no new descriptor (for a test that leaves it none).
  void keepOneConnection() {
    keepConnection_ = true;
    connection_.reset();
  }

  // From here on, each question of the program for the device's place that a tree hands
  // over is answered at once with `answer` ({"position": {...}} or {"error": "denied"}), as
  // a browser page does; otherwise questions are left unanswered until they lapse.
  void answerPlaceQuestions(json answer) { placeAnswer_ = std::move(answer); }

  // What the program serves now ({"v": version, "tree": ...}); null when it did not
  // answer 200.
  json state() {
    if (read_) return read_();
    auto answer = client().Get("/api/tree", headers());
    if (!answer || answer->status != 200) return nullptr;
    json now = json::parse(answer->body, nullptr, false);
    answerQuestionsOf(now);
    return now;
  }

  // Taps the button named `name` (its title or accessible name), the topmost one drawn
  // (an alert's over the screen's), inside the table row showing the text `row` when one
  // is given. False when there is none, or the program refused the tap.
  bool tapButton(const std::string& name, const std::string& row = "") {
    return tap([&](const json& node, const std::vector<const json*>& above) {
      if (node.value("t", "") != "button" || (node.value("title", "") != name && node.value("an", "") != name)) {
        return false;
      }
      if (row.empty()) return true;
      for (const json* outer : above) {
        if (outer->value("t", "") == "cell" && holdsText(*outer, row)) return true;
      }
      return false;
    });
  }
  // Taps the table row that shows the text `text`. False when there is none, or the
  // program refused the tap.
  bool tapRow(const std::string& text) {
    return tap([&](const json& node, const std::vector<const json*>&) {
      return node.value("t", "") == "cell" && holdsText(node, text);
    });
  }
  // Deletes the table row that shows the text `text`, as a swipe does. False when there is
  // none, or the program refused the deletion.
  bool deleteRow(const std::string& text) {
    return send("delete", [&](const json& node, const std::vector<const json*>&) {
      return node.value("t", "") == "cell" && holdsText(node, text);
    });
  }
  // Scrolls the topmost table to `offset` points from its top, as a person scrolls it to
  // reach rows not drawn yet. False when there is none, or the program refused it.
  bool scrollTo(double offset) {
    return send(
        "scroll", [](const json& node, const std::vector<const json*>&) { return node.value("t", "") == "table"; },
        offset);
  }
  // Whether a button named `name` (its title or accessible name) is drawn.
  bool hasButton(const std::string& name) {
    const json now = state();
    bool found = false;
    if (now.is_object()) {
      visit(now["tree"], {}, [&](const json& node, const std::vector<const json*>&) {
        found = found || (node.value("t", "") == "button" &&
                          (node.value("title", "") == name || node.value("an", "") == name));
      });
    }
    return found;
  }
  // The text of the text field whose placeholder or accessible name is `name` (the topmost
  // one); none when there is no such field.
  std::optional<std::string> fieldText(const std::string& name) {
    const json now = state();
    std::optional<std::string> text;
    if (now.is_object()) {
      visit(now["tree"], {}, [&](const json& node, const std::vector<const json*>&) {
        if (node.value("t", "") == "field" && (node.value("ph", "") == name || node.value("an", "") == name)) {
          text = node.value("text", "");
        }
      });
    }
    return text;
  }
  // Turns the switch over (the topmost one drawn). False when there is none, or the
  // program refused it.
  bool toggleSwitch() {
    return send("toggle", [](const json& node, const std::vector<const json*>&) { return node.value("t", "") == "switch"; });
  }
  // Types `text` into the text field whose placeholder or accessible name is `name` (the
  // topmost one), in place of what it holds, as one edit. False when there is none, or the
  // program refused the edit.
  bool typeInto(const std::string& name, const std::string& text) {
    const json now = state();
    if (!now.is_object()) return false;
    std::optional<uint64_t> target;
    size_t held = 0;
    visit(now["tree"], {}, [&](const json& node, const std::vector<const json*>&) {
      if (node.value("t", "") == "field" && (node.value("ph", "") == name || node.value("an", "") == name)) {
        target = node["id"].get<uint64_t>();
        held = node.value("text", "").size();  // the tests type ASCII: a byte is a character
      }
    });
    if (!target) return false;
    return post({{"v", now["v"]}, {"id", *target}, {"kind", "edit"},
                 {"value", {{"text", text}, {"loc", 0}, {"len", held}}}});
  }
  // Whether the program shows `text` now: a label's text or an alert's title or message.
  bool shows(const std::string& text) {
    const json now = state();
    return now.is_object() && holdsText(now["tree"], text);
  }

 private:
  using Match = std::function<bool(const json& node, const std::vector<const json*>& above)>;

  httplib::Client& client() {
    if (!connection_ || !keepConnection_) {
      connection_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
      connection_->set_read_timeout(std::chrono::seconds(60));
      connection_->set_keep_alive(keepConnection_);
      // A request's header and body go out in two writes: without this the second would wait
      // for the first's acknowledgement, which the receiving system delays, on every request.
      connection_->set_tcp_nodelay(true);
    }
    return *connection_;
  }
  httplib::Headers headers() const {
    return {{"X-Tallify-Token", token_}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
  }

  static bool holdsText(const json& node, const std::string& text) {
    bool found = false;
    visit(node, {}, [&](const json& n, const std::vector<const json*>&) {
      if ((n.value("t", "") == "label" && n.value("text", "") == text) ||
          (n.value("t", "") == "alert" && (n.value("title", "") == text || n.value("message", "") == text))) {
        found = true;
      }
    });
    return found;
  }
  // Calls `f` with every node (an object with an "id") under `node`, depth first, and the
  // nodes above it.
  static void visit(const json& node, std::vector<const json*> above,
                    const std::function<void(const json&, const std::vector<const json*>&)>& f) {
    if (node.is_array()) {
      for (const auto& child : node) visit(child, above, f);
      return;
    }
    if (!node.is_object()) return;
    if (node.contains("id")) f(node, above);
    above.push_back(&node);
    for (const auto& [key, child] : node.items()) {
      if (child.is_object() || child.is_array()) visit(child, above, f);
    }
  }

  // Taps the last node (depth first: the topmost drawn) that `match` accepts.
  bool tap(const Match& match) { return send("tap", match); }
  // Sends the event `kind` (with `value`, when given) to the last node (depth first: the
  // topmost drawn) that `match` accepts.
  bool send(const char* kind, const Match& match, const json& value = nullptr) {
    const json now = state();
    if (!now.is_object()) return false;
    std::optional<uint64_t> target;
    visit(now["tree"], {}, [&](const json& node, const std::vector<const json*>& above) {
      if (match(node, above)) target = node["id"].get<uint64_t>();
    });
    if (!target) return false;
    json event = {{"v", now["v"]}, {"id", *target}, {"kind", kind}};
    if (!value.is_null()) event["value"] = value;
    return post(event);
  }
  // Hands the program one event; whether it was taken.
  bool post(const json& event) {
    if (send_) return send_(event);
    auto answer = client().Post("/api/event", headers(), event.dump(), "application/json");
    if (!answer || answer->status != 200) return false;
    // The answer's tree hands over the questions the event raised.
    if (placeAnswer_.is_null()) return true;
    if (const json body = json::parse(answer->body, nullptr, false); body.is_object() && body.contains("state")) {
      answerQuestionsOf(body["state"]);
    }
    return true;
  }
  // Answers the place questions among the commands `state` hands over (see
  // answerPlaceQuestions).
  void answerQuestionsOf(const json& state) {
    if (placeAnswer_.is_null() || !state.is_object() || !state.contains("commands")) return;
    for (const json& command : state["commands"]) {
      if (!command.is_object() || !command.contains("locate") || !command.contains("id")) continue;
      json answer = placeAnswer_;
      answer["id"] = command["id"];
      (void)client().Post("/api/answer", headers(), answer.dump(), "application/json");
    }
  }

  int port_;
  std::string token_;
  Read read_;  // the other route, when given
  Send send_;
  json placeAnswer_;  // null: place questions are not answered
  bool keepConnection_ = false;
  std::unique_ptr<httplib::Client> connection_;  // a request's, or the one kept
};

// On the program over the store seedStore(home, "report") writes, showing its trip list:
// books Carla's suggested payment to Family as a user does (the trip, its report, Settle
// up, the row's Book, the sheet's Book). Whether each tap was taken; what the program then
// says (booked, or not booked and why) is the caller's to read.
inline bool bookCarlasPayment(RunningPage& page) {
  return page.tapRow("Paris") && page.tapButton("Report") && page.tapButton("Settle up") &&
         page.tapButton("Book this payment", "Carla pays Family") && page.tapButton("Book this payment");
}

// bookCarlasPayment, leaving its "Payment booked" alert unanswered. The program saves the
// repayment before it says so: whether it said so, that is whether the store holds it.
inline bool bookCarlasPaymentLeavingItsAlertOpen(RunningPage& page) {
  return bookCarlasPayment(page) && page.shows("Payment booked");
}

}  // namespace testsupport
