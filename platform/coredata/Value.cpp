/*
 * Implements Value's typed reads, its text form, its equality and its sort order. Reads test the
 * variant's alternative, with some numeric cross-reads: integer() reads a boolean, and decimal()
 * and doubleValue() read through integer(). Equality and compare treat all four numeric types as
 * one kind through compareNumbers. compareNumbers uses doubles if either side is Double, else
 * Decimals if either is Decimal, else 64-bit integers. compare orders by type rank first, so
 * values of different kinds never compare by content.
 */
#include "platform/coredata/Value.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/coredata/ManagedObject.h"

namespace coredata {

namespace {

bool isNumeric(Value::Type t) {
  return t == Value::Type::Boolean || t == Value::Type::Integer || t == Value::Type::Double ||
         t == Value::Type::Decimal;
}

// Normalises string::compare's result to -1, 0 or 1.
int sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compareNumbers(const Value& a, const Value& b) {
  Value::Type ta = a.type(), tb = b.type();
  if (ta == Value::Type::Double || tb == Value::Type::Double) {
    // The other side may be Integer or Boolean, which doubleValue() reads through integer(): true
    // against 1.0 compares 1.0 with 1.0 and gives 0.
    double x = ta == Value::Type::Decimal ? a.decimal()->doubleValue() : *a.doubleValue();
    double y = tb == Value::Type::Decimal ? b.decimal()->doubleValue() : *b.doubleValue();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // decimal() reads an Integer or Boolean through integer(), so Decimal 2 against Integer 2 gives
  // 0.
  if (ta == Value::Type::Decimal || tb == Value::Type::Decimal) return a.decimal()->compare(*b.decimal());
  // Only Integer or Boolean reach here; true compares as 1.
  int64_t x = *a.integer(), y = *b.integer();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Rank of a type in the sort order of compare().
int rank(Value::Type t) {
  // All numeric types share rank 1, so compare orders them by value across their types.
  switch (t) {
    case Value::Type::None: return 0;
    case Value::Type::Boolean:
    case Value::Type::Integer:
    case Value::Type::Double:
    case Value::Type::Decimal: return 1;
    case Value::Type::String: return 2;
    case Value::Type::Date: return 3;
    case Value::Type::Data: return 4;
    case Value::Type::Object: return 5;
    case Value::Type::List: return 6;
  }
  return 7;
}

}  // namespace

Value::Value(const ObjectID& id) {
  // A null ID stays the monostate, so Value(ObjectID()).isNone() is true.
  if (!id.isNull()) v_ = id;
}

Value Value::object(const ManagedObject* object) {
  if (!object) return Value();
  return Value(object->objectID());
}

Value Value::list(std::vector<Value> values) {
  Value v;
  // The list is held through a shared pointer to const, so copies share it.
  v.v_ = std::make_shared<const std::vector<Value>>(std::move(values));
  return v;
}

std::optional<bool> Value::boolean() const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  // Any nonzero integer reads as true, for example 2.
  if (auto i = std::get_if<int64_t>(&v_)) return *i != 0;
  return std::nullopt;
}

std::optional<int64_t> Value::integer() const {
  if (auto i = std::get_if<int64_t>(&v_)) return *i;
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  return std::nullopt;
}

std::optional<double> Value::doubleValue() const {
  if (auto d = std::get_if<double>(&v_)) return *d;
  if (auto i = integer()) return static_cast<double>(*i);
  if (auto d = std::get_if<foundation::Decimal>(&v_)) return d->doubleValue();
  return std::nullopt;
}

std::optional<foundation::Decimal> Value::decimal() const {
  if (auto d = std::get_if<foundation::Decimal>(&v_)) return *d;
  if (auto i = integer()) return foundation::Decimal(*i);
  return std::nullopt;
}

std::optional<foundation::Date> Value::date() const {
  if (auto d = std::get_if<foundation::Date>(&v_)) return *d;
  return std::nullopt;
}

const Bytes* Value::data() const {
  if (auto d = std::get_if<std::shared_ptr<const Bytes>>(&v_)) return d->get();
  return nullptr;
}

ObjectID Value::objectID() const {
  if (auto id = std::get_if<ObjectID>(&v_)) return *id;
  return ObjectID();
}

const std::vector<Value>* Value::listValues() const {
  if (auto l = std::get_if<std::shared_ptr<const std::vector<Value>>>(&v_)) return l->get();
  return nullptr;
}

std::string Value::description() const {
  switch (type()) {
    case Type::None: return "";
    case Type::Boolean: return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<int64_t>(v_));
    case Type::Double: {
      char buffer[64];
      // to_chars without a format writes the shortest text that reads back as the same double:
      // 12.5 gives "12.5".
      auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(v_));
      return std::string(buffer, result.ptr);
    }
    case Type::String: return std::get<std::string>(v_);
    case Type::Decimal: return std::get<foundation::Decimal>(v_).description();
    case Type::Date: return std::to_string(std::get<foundation::Date>(v_).microsecondsSince1970());
    case Type::Data: {
      // Three bytes give "<3 bytes>".
      std::string s = std::to_string(data()->size());
      s.insert(s.begin(), '<');
      s += " bytes>";
      return s;
    }
    case Type::Object: return std::get<ObjectID>(v_).description();
    case Type::List: {
      std::string s = "(";
      for (const auto& v : *listValues()) {
        // The separator goes before every element after the first: 1 and "a" give "(1, a)".
        if (s.size() > 1) s += ", ";
        s += v.description();
      }
      return s + ")";
    }
  }
  return "";
}

bool operator==(const Value& a, const Value& b) {
  Value::Type ta = a.type(), tb = b.type();
  // Tested before the type check, so Integer 1 equals Double 1.0 and true equals 1.
  if (isNumeric(ta) && isNumeric(tb)) return compareNumbers(a, b) == 0;
  if (ta != tb) return false;
  switch (ta) {
    case Value::Type::None: return true;
    case Value::Type::String: return *a.string() == *b.string();
    case Value::Type::Date: return *a.date() == *b.date();
    case Value::Type::Data: return *a.data() == *b.data();
    case Value::Type::Object: return a.objectID() == b.objectID();
    case Value::Type::List: return *a.listValues() == *b.listValues();
    default: return false;
  }
}

int Value::compare(const Value& a, const Value& b) {
  Type ta = a.type(), tb = b.type();
  int ra = rank(ta), rb = rank(tb);
  // Different ranks decide alone: None against a String gives -1.
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ta) {
    case Type::None: return 0;
    case Type::String: return sign(a.string()->compare(*b.string()));
    case Type::Date: {
      auto x = *a.date(), y = *b.date();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case Type::Data: {
      const Bytes &x = *a.data(), &y = *b.data();
      // Gives -1 when x sorts first, 0 when equal, else 1: {1,2} against {1,2,0} gives -1.
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())
                 ? -1
                 : (x == y ? 0 : 1);
    }
    case Type::Object: {
      auto x = a.objectID(), y = b.objectID();
      return x < y ? -1 : (x == y ? 0 : 1);
    }
    case Type::List: {
      const auto &x = *a.listValues(), &y = *b.listValues();
      // The first unequal element decides; otherwise the shorter list is first: (1,2) against
      // (1,2,3) gives -1.
      for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (int c = compare(x[i], y[i])) return c;
      }
      return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    // Reached by the four numeric types.
    default: return compareNumbers(a, b);
  }
}

}  // namespace coredata
