#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/coredata/KeyPath.h"
#include "platform/coredata/Value.h"

namespace coredata {

class ManagedObject;
class Predicate;

// Options of a text comparison: [c] of the platform's predicate language.
struct ComparisonOptions {
  bool caseInsensitive = false;
};
inline constexpr ComparisonOptions kCaseInsensitive{true};

// One side of a comparison: a constant, a key path of the evaluated object, or the object
// itself. Immutable; cheap to copy. Anything a Value can be made from converts to a
// constant expression, so comparisons read naturally:
//
//   key("code") == int64_t{1}
//   key("trip") == Value::object(trip)                          // trip = %@
//   key("shortName").like("*eu*", kCaseInsensitive)             // shortName like[c] %@
//   Expression(Value::object(trip)).in(key("currencyRatesFrom.trip"))   // %@ in ...
//   !self().in(Value::list(ids))                                // not(self in %@)
//   (key("a") == 1) && (key("b") != 2)
class Expression {
 public:
  enum class Kind { Constant, KeyPath, Self };

  Expression(Value constant);  // NOLINT: a constant
  template <class T>
    requires(std::constructible_from<Value, T> && !std::same_as<std::remove_cvref_t<T>, Value> &&
             !std::same_as<std::remove_cvref_t<T>, Expression>)
  Expression(T&& v) : Expression(Value(std::forward<T>(v))) {}  // NOLINT
  static Expression keyPath(std::string_view path);
  static Expression self();

  Kind kind() const { return kind_; }
  Value evaluate(const ManagedObject& object) const;

  Predicate like(Expression pattern, ComparisonOptions options = {}) const;
  Predicate beginsWith(Expression prefix, ComparisonOptions options = {}) const;
  Predicate endsWith(Expression suffix, ComparisonOptions options = {}) const;
  // Text containment, or membership when this side is a list.
  Predicate contains(Expression element, ComparisonOptions options = {}) const;
  // Membership: true when `collection` (a list, e.g. a to-many key path or Value::list)
  // holds a value equal to this one. Against a text it is containment of this text.
  Predicate in(Expression collection, ComparisonOptions options = {}) const;

  friend Predicate operator==(const Expression& a, const Expression& b);
  friend Predicate operator!=(const Expression& a, const Expression& b);
  friend Predicate operator<(const Expression& a, const Expression& b);
  friend Predicate operator<=(const Expression& a, const Expression& b);
  friend Predicate operator>(const Expression& a, const Expression& b);
  friend Predicate operator>=(const Expression& a, const Expression& b);

 private:
  friend class PredicateSQL;
  Expression() = default;
  Kind kind_ = Kind::Constant;
  Value constant_;
  std::shared_ptr<const KeyPath> keyPath_;
};

inline Expression key(std::string_view path) { return Expression::keyPath(path); }
inline Expression self() { return Expression::self(); }

// A condition on one object (the platform's NSPredicate, built as objects rather than
// parsed from text). Immutable; cheap to copy; evaluation is thread-safe when the object
// is not changed meanwhile.
//
// Comparison semantics:
//  - Numbers compare numerically across integer, decimal, double and boolean values.
//  - None equals only None; ordering comparisons (<, <=, >, >=) and text matches with a
//    None side are false. So a broken path fails "== 1" and passes "!= 1".
//  - When the left side is a list (a path through a to-many), the comparison holds when
//    it holds for any element.
//  - like: whole-text wildcard match ('*' any run, '?' one character).
class Predicate {
 public:
  enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Like, BeginsWith, EndsWith,
                        Contains, In };
  using Block = std::function<bool(const ManagedObject&)>;

  static Predicate comparison(Expression lhs, Operator op, Expression rhs, ComparisonOptions options = {});
  static Predicate andPredicate(std::vector<Predicate> subpredicates);  // true when empty
  static Predicate orPredicate(std::vector<Predicate> subpredicates);   // false when empty
  static Predicate notPredicate(Predicate subpredicate);
  // A condition written as code (the platform's block predicate).
  static Predicate block(Block block);
  static Predicate truePredicate();
  static Predicate falsePredicate();

  bool evaluateWithObject(const ManagedObject& object) const;

  friend Predicate operator&&(const Predicate& a, const Predicate& b) { return andPredicate({a, b}); }
  friend Predicate operator||(const Predicate& a, const Predicate& b) { return orPredicate({a, b}); }
  friend Predicate operator!(const Predicate& a) { return notPredicate(a); }

 private:
  friend class PredicateSQL;
  struct Node;
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

}  // namespace coredata
