#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/coredata/ObjectID.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace coredata {

class ManagedObject;

using Bytes = std::vector<uint8_t>;

// One value of an attribute, of a key-path lookup or of a predicate constant: nothing, a
// boolean, a 64-bit integer, a double, a UTF-8 text, a Decimal, a Date, bytes, a reference
// to a managed object (by ObjectID) or a list of values (what a path through a to-many
// relationship yields). A value type; copies are cheap (bytes and lists are shared and
// immutable).
class Value {
 public:
  enum class Type { None, Boolean, Integer, Double, String, Decimal, Date, Data, Object, List };

  Value() = default;
  Value(std::nullopt_t) {}                                    // NOLINT: reads as "no value"
  Value(bool v) : v_(v) {}                                    // NOLINT
  Value(int v) : v_(static_cast<int64_t>(v)) {}               // NOLINT
  Value(int64_t v) : v_(v) {}                                 // NOLINT
  Value(double v) : v_(v) {}                                  // NOLINT
  Value(const char* v) : v_(std::string(v)) {}                // NOLINT
  Value(std::string v) : v_(std::move(v)) {}                  // NOLINT
  Value(std::string_view v) : v_(std::string(v)) {}           // NOLINT
  Value(const foundation::Decimal& v) : v_(v) {}              // NOLINT
  Value(foundation::Date v) : v_(v) {}                        // NOLINT
  Value(Bytes v) : v_(std::make_shared<const Bytes>(std::move(v))) {}  // NOLINT
  Value(const ObjectID& id);                                  // NOLINT: the null ID is None
  // Pointers would silently become booleans: name objects with Value::object().
  template <class T>
  Value(T*) = delete;
  template <class T>
  Value(const std::optional<T>& v) {  // NOLINT: nothing or the value
    if (v) *this = Value(*v);
  }
  // A reference to `object` (None for nullptr).
  static Value object(const ManagedObject* object);
  static Value list(std::vector<Value> values);

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNone() const { return type() == Type::None; }

  // Typed reads: nothing (or nullptr) when the value is of another type, except that
  // integer() also reads a boolean and decimal() also reads an integer.
  std::optional<bool> boolean() const;
  std::optional<int64_t> integer() const;
  std::optional<double> doubleValue() const;
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  std::optional<foundation::Decimal> decimal() const;
  std::optional<foundation::Date> date() const;
  const Bytes* data() const;
  ObjectID objectID() const;  // the null ID unless Object
  const std::vector<Value>* listValues() const;

  // Text for a section name or a diagnostic: the text itself, numbers and decimals as
  // printed ("12.5"), booleans "1"/"0", dates as microseconds since 1970, objects as their
  // ObjectID's description; "" for None.
  std::string description() const;

  // Equality as predicates compare: numbers (boolean, integer, double, decimal) by numeric
  // value across their types; texts exactly; None equals only None; lists element-wise.
  friend bool operator==(const Value& a, const Value& b);

  // A total order for sorting: None first, then numbers (numerically), texts (bytewise),
  // dates, bytes, objects (by ObjectID), lists. Negative, zero or positive.
  static int compare(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, foundation::Decimal, foundation::Date,
               std::shared_ptr<const Bytes>, ObjectID, std::shared_ptr<const std::vector<Value>>>
      v_;
};

}  // namespace coredata
