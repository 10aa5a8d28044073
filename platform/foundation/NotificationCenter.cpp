/*
 * Keeps observers by name under one mutex and gives each a numeric id; a token removes its
 * observer by id through a weak reference to the shared state, so a token that outlives its center
 * does nothing. Posting copies the name's observer list under the lock and calls the callbacks
 * after releasing it, so a callback may add, remove or post without deadlock. Each observer's
 * removed flag, checked before each call and again inside a queued delivery, stops deliveries
 * already taken or queued.
 */
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace foundation {

namespace {
struct Observer {
  uint64_t id;
  std::string name;
  std::shared_ptr<dispatch::Queue> queue;
  NotificationCenter::Callback callback;
  std::atomic<bool> removed{false};
};
}  // namespace

struct NotificationCenter::State {
  std::mutex mutex;
  uint64_t nextId = 1;
  std::map<std::string, std::vector<std::shared_ptr<Observer>>> observers;  // by name

  // Ids are unique, so it stops at the first match. The flag is set before erasing so that a post
  // already holding a copy of the list skips this observer, and a name left with no observers is
  // dropped from the map.
  void remove(uint64_t id) {
    std::lock_guard lock(mutex);
    for (auto it = observers.begin(); it != observers.end(); ++it) {
      auto& list = it->second;
      for (auto o = list.begin(); o != list.end(); ++o) {
        if ((*o)->id != id) continue;
        (*o)->removed.store(true);
        list.erase(o);
        if (list.empty()) observers.erase(it);
        return;
      }
    }
  }
};

NotificationCenter::ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : center_(std::move(other.center_)), id_(other.id_) {
  // Zeroing the source's id keeps its destructor from removing the registration now held here.
  other.id_ = 0;
}

NotificationCenter::ObserverToken& NotificationCenter::ObserverToken::operator=(
    ObserverToken&& other) noexcept {
  if (this != &other) {
    // Releases this token's own registration first; otherwise it would stay registered with no
    // token left to remove it.
    remove();
    center_ = std::move(other.center_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void NotificationCenter::ObserverToken::remove() {
  if (id_ == 0) return;
  if (auto center = center_.lock()) center->remove(id_);
  center_.reset();
  id_ = 0;
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter();  // leaked: observers may outlive statics
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(
    std::string name, std::shared_ptr<dispatch::Queue> queue, Callback callback) {
  auto observer = std::make_shared<Observer>();
  observer->name = std::move(name);
  observer->queue = std::move(queue);
  observer->callback = std::move(callback);
  std::lock_guard lock(state_->mutex);
  // Ids start at 1 and only grow, so an id of 0 can mean "no registration" in a token.
  observer->id = state_->nextId++;
  state_->observers[observer->name].push_back(observer);
  return ObserverToken(state_, observer->id);
}

void NotificationCenter::removeObserver(ObserverToken& token) { token.remove(); }

void NotificationCenter::post(std::string name, std::any object,
                              std::map<std::string, std::any> userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->observers.find(notification.name);
    if (it == state_->observers.end()) return;
    targets = it->second;
  }
  std::shared_ptr<const Notification> shared;  // one copy for every queued delivery
  for (const auto& observer : targets) {
    if (observer->removed.load() || !observer->callback) continue;
    if (!observer->queue) {
      observer->callback(notification);
      continue;
    }
    // Made only on the first queued delivery, so a post with only synchronous observers copies
    // nothing.
    if (!shared) shared = std::make_shared<const Notification>(notification);
    observer->queue->async([observer, shared] {
      if (!observer->removed.load()) observer->callback(*shared);
    });
  }
}

}  // namespace foundation
