#pragma once

#include <string>
#include <string_view>

namespace foundation {

// The registry of classes present in the process, looked up by name the way the platform
// looks up optional frameworks' classes at run time. Components register their public
// class names when they are linked in; a name registered twice stays until unregistered
// twice. Thread-safe.
void registerClass(std::string name);
void unregisterClass(std::string_view name);
bool isClassRegistered(std::string_view name);

// Registers a class for the lifetime of the object (tests).
class ScopedClassRegistration {
 public:
  explicit ScopedClassRegistration(std::string name) : name_(std::move(name)) { registerClass(name_); }
  ~ScopedClassRegistration() { unregisterClass(name_); }
  ScopedClassRegistration(const ScopedClassRegistration&) = delete;
  ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

 private:
  std::string name_;
};

}  // namespace foundation
