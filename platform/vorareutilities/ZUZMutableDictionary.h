#pragma once

#include <map>
#include <mutex>
#include <optional>

namespace vorare {

// A dictionary that many threads may read and change at once: every call takes the
// dictionary's lock for its duration, so each is atomic; a sequence of calls is not.
// Values are copied in and out. Not copyable (share it by reference or pointer).
template <typename Key, typename Value, typename Compare = std::less<>>
class ZUZMutableDictionary {
 public:
  using Dictionary = std::map<Key, Value, Compare>;

  ZUZMutableDictionary() = default;
  explicit ZUZMutableDictionary(Dictionary contents) : contents_(std::move(contents)) {}
  ZUZMutableDictionary(const ZUZMutableDictionary&) = delete;
  ZUZMutableDictionary& operator=(const ZUZMutableDictionary&) = delete;

  // The value under `key`, or nothing.
  template <typename K>
  std::optional<Value> objectForKey(const K& key) const {
    std::lock_guard lock(mutex_);
    auto found = contents_.find(key);
    if (found == contents_.end()) return std::nullopt;
    return found->second;
  }
  // Stores `value` under `key`, replacing an earlier one.
  void setObject(Value value, Key key) {
    std::lock_guard lock(mutex_);
    contents_.insert_or_assign(std::move(key), std::move(value));
  }
  // Stores `value` under `key` only while the entry is still `expected` (nothing: no
  // entry), compared by value, all under one lock. True when it stored; false when another
  // writer changed the entry since the caller read it.
  template <typename K>
  [[nodiscard]] bool setObjectIfUnchanged(Value value, const K& key, const std::optional<Value>& expected) {
    std::lock_guard lock(mutex_);
    auto found = contents_.find(key);
    if (found == contents_.end()) {
      if (expected) return false;
      contents_.emplace(Key(key), std::move(value));
      return true;
    }
    if (!expected || !(found->second == *expected)) return false;
    found->second = std::move(value);
    return true;
  }
  // Replaces the whole contents at once: a reader sees either the old or the new contents.
  void setDictionary(Dictionary contents) {
    std::lock_guard lock(mutex_);
    contents_.swap(contents);
  }
  template <typename K>
  void removeObjectForKey(const K& key) {
    std::lock_guard lock(mutex_);
    auto found = contents_.find(key);
    if (found != contents_.end()) contents_.erase(found);
  }
  void removeAllObjects() {
    std::lock_guard lock(mutex_);
    contents_.clear();
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return contents_.size();
  }
  // A copy of the whole contents, taken at one moment.
  Dictionary dictionary() const {
    std::lock_guard lock(mutex_);
    return contents_;
  }

 private:
  mutable std::mutex mutex_;
  Dictionary contents_;
};

}  // namespace vorare
