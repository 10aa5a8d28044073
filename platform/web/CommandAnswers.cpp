#include "platform/web/CommandAnswers.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/web/RandomToken.h"

namespace web {

CommandAnswers::~CommandAnswers() {
  // Taken out first: a lapse handler may look at the book.
  auto open = std::move(open_);
  open_.clear();
  waiting_.clear();
  for (auto& [id, entry] : open) {
    if (entry.timer) entry.timer->cancel();
    if (entry.request.lapsed) entry.request.lapsed(Lapse::Closed);
  }
}

std::string CommandAnswers::ask(Request request) {
  std::string id = randomToken();
  if (id.empty() || open_.count(id)) {
    if (request.lapsed) request.lapsed(Lapse::NoPage);
    return "";
  }
  request.command["id"] = id;
  Open entry{std::move(request), false, nullptr};
  entry.timer = lapseAfter(kPageWaitSeconds, id, Lapse::NoPage);
  open_.emplace(id, std::move(entry));
  waiting_.push_back(id);
  return id;
}

std::vector<nlohmann::json> CommandAnswers::takeCommands() {
  std::vector<nlohmann::json> out;
  for (const auto& id : waiting_) {
    auto it = open_.find(id);
    if (it == open_.end()) continue;
    Open& entry = it->second;
    entry.taken = true;
    if (entry.timer) entry.timer->cancel();
    entry.timer = lapseAfter(entry.request.answerSeconds, id, Lapse::Timeout);
    out.push_back(entry.request.command);
  }
  waiting_.clear();
  return out;
}

CommandAnswers::Result CommandAnswers::answer(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) return {400, "malformed answer"};
  const auto it = open_.find(body["id"].get<std::string>());
  // A request whose command no page took cannot have been answered by one.
  if (it == open_.end() || !it->second.taken) return {404, "unknown answer id"};
  if (!it->second.request.read) return {422, "no reader"};
  // The reader runs with the request still open: a refusal changes nothing.
  if (auto refusal = it->second.request.read(body)) return {422, *refusal};
  // The reader may have opened or ended requests: look the id up again.
  if (auto again = open_.find(body["id"].get<std::string>()); again != open_.end()) {
    if (again->second.timer) again->second.timer->cancel();
    open_.erase(again);
  }
  return {};
}

void CommandAnswers::lapse(const std::string& id, Lapse why) {
  auto it = open_.find(id);
  if (it == open_.end()) return;
  Request request = std::move(it->second.request);
  open_.erase(it);
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), id), waiting_.end());
  if (request.lapsed) request.lapsed(why);
}

std::shared_ptr<dispatch::Timer> CommandAnswers::lapseAfter(double seconds, const std::string& id, Lapse why) {
  // The book cancels its timers before it goes, so `this` outlives every firing.
  return dispatch::Queue::main()->after(seconds, [this, id, why] { lapse(id, why); });
}

}  // namespace web
