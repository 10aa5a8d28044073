/*
 * Keeps the open sessions as a stack in opening order. opened pushes a session, and closed removes
 * the innermost session on a context by searching from the back. Every lookup matches the context
 * that a session's weak pointer still reaches.
 */
#include "screens/trips/EditingSessions.h"

#include <algorithm>

namespace tallify {

bool EditingSessions::isOn(const Open& session, const coredata::ManagedObjectContext& context) const {
  auto owner = session.context.lock();
  return owner && owner.get() == &context;
}

void EditingSessions::opened(coredata::ManagedObjectContext& context, int level, std::string lostNoticeKey) {
  // Sessions whose context has gone are dropped at each open, so dead entries do not pile up in
  // the list.
  std::erase_if(open_, [](const Open& session) { return session.context.expired(); });
  open_.push_back({context.shared_from_this(), level, std::move(lostNoticeKey)});
}

std::optional<int> EditingSessions::closed(const coredata::ManagedObjectContext& context) {
  auto innermost = std::find_if(open_.rbegin(), open_.rend(), [&](const Open& s) { return isOn(s, context); });
  if (innermost == open_.rend()) return std::nullopt;
  const int level = innermost->level;
  // std::next(innermost).base() is the forward iterator to the same element the reverse iterator
  // points at, which is what erase needs.
  open_.erase(std::next(innermost).base());
  return level;
}

void EditingSessions::forgetAbove(const coredata::ManagedObjectContext& context, int level) {
  std::erase_if(open_, [&](const Open& s) { return isOn(s, context) && s.level > level; });
}

bool EditingSessions::isOpen(const coredata::ManagedObjectContext& context) const {
  return std::any_of(open_.begin(), open_.end(), [&](const Open& s) { return isOn(s, context); });
}

std::optional<std::string> EditingSessions::innermostLostNotice() const {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (!it->context.expired()) return it->lostNoticeKey;
  }
  return std::nullopt;
}

}  // namespace tallify
