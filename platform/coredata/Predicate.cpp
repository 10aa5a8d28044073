/*
 * Builds predicate trees over managed objects and evaluates them against one object at a time.
 * Expressions are constants, key paths or the object itself; the comparison operators and string
 * helpers wrap two expressions into a comparison node, and And, Or, Not, block and constant nodes
 * combine or replace comparisons. Nodes are held by shared_ptr, so copies of a predicate share one
 * node. Evaluation walks the tree, turns both sides of each comparison into Values and passes them
 * to evaluateComparison, which spreads a list on the left over its elements before compareSingle
 * applies the single-value rules.
 */
#include "platform/coredata/Predicate.h"

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/StringMatching.h"

namespace coredata {

// Expression ---------------------------------------------------------------------------

Expression::Expression(Value constant) : kind_(Kind::Constant), constant_(std::move(constant)) {}

Expression Expression::keyPath(std::string_view path) {
  Expression e;
  e.kind_ = Kind::KeyPath;
  // The key path object is made once and shared by copies of the expression.
  e.keyPath_ = std::make_shared<const KeyPath>(path);
  return e;
}

Expression Expression::self() {
  Expression e;
  e.kind_ = Kind::Self;
  return e;
}

Value Expression::evaluate(const ManagedObject& object) const {
  switch (kind_) {
    case Kind::Constant: return constant_;
    case Kind::KeyPath: return keyPath_->evaluate(object);
    case Kind::Self: return Value::object(&object);
  }
  return Value();
}

using Op = Predicate::Operator;

Predicate Expression::like(Expression pattern, ComparisonOptions options) const {
  return Predicate::comparison(*this, Op::Like, std::move(pattern), options);
}
Predicate Expression::beginsWith(Expression prefix, ComparisonOptions options) const {
  return Predicate::comparison(*this, Op::BeginsWith, std::move(prefix), options);
}
Predicate Expression::endsWith(Expression suffix, ComparisonOptions options) const {
  return Predicate::comparison(*this, Op::EndsWith, std::move(suffix), options);
}
Predicate Expression::contains(Expression element, ComparisonOptions options) const {
  return Predicate::comparison(*this, Op::Contains, std::move(element), options);
}
Predicate Expression::in(Expression collection, ComparisonOptions options) const {
  return Predicate::comparison(*this, Op::In, std::move(collection), options);
}

Predicate operator==(const Expression& a, const Expression& b) { return Predicate::comparison(a, Op::Equal, b); }
Predicate operator!=(const Expression& a, const Expression& b) { return Predicate::comparison(a, Op::NotEqual, b); }
Predicate operator<(const Expression& a, const Expression& b) { return Predicate::comparison(a, Op::Less, b); }
Predicate operator<=(const Expression& a, const Expression& b) {
  return Predicate::comparison(a, Op::LessOrEqual, b);
}
Predicate operator>(const Expression& a, const Expression& b) { return Predicate::comparison(a, Op::Greater, b); }
Predicate operator>=(const Expression& a, const Expression& b) {
  return Predicate::comparison(a, Op::GreaterOrEqual, b);
}

// Predicate ----------------------------------------------------------------------------

struct Predicate::Node {
  enum class Kind { Constant, Comparison, And, Or, Not, Block };
  Kind kind;
  bool constant = false;
  Expression lhs{Value()};
  Expression rhs{Value()};
  Operator op = Operator::Equal;
  ComparisonOptions options;
  std::vector<Predicate> subpredicates;
  Block block;
};

namespace {

// Case folding applies only when both sides are strings; any other pair uses Value equality.
bool equalValues(const Value& a, const Value& b, ComparisonOptions options) {
  if (options.caseInsensitive && a.string() && b.string()) return foldCase(*a.string()) == foldCase(*b.string());
  return a == b;
}

// A comparison of two single values (neither side a list, except for membership).
bool compareSingle(const Value& l, Op op, const Value& r, ComparisonOptions options) {
  switch (op) {
    case Op::Equal: return equalValues(l, r, options);
    case Op::NotEqual: return !equalValues(l, r, options);
    case Op::Less:
    case Op::LessOrEqual:
    case Op::Greater:
    case Op::GreaterOrEqual: {
      // A missing value on either side makes every ordering false, so it sorts neither before nor
      // after anything.
      if (l.isNone() || r.isNone()) return false;
      int c;
      if (options.caseInsensitive && l.string() && r.string()) {
        c = foldCase(*l.string()).compare(foldCase(*r.string()));
      } else {
        c = Value::compare(l, r);
      }
      if (op == Op::Less) return c < 0;
      if (op == Op::LessOrEqual) return c <= 0;
      if (op == Op::Greater) return c > 0;
      return c >= 0;
    }
    case Op::Like:
    case Op::BeginsWith:
    case Op::EndsWith:
    case Op::Contains: {
      // The string operators are false unless both sides are strings.
      if (!l.string() || !r.string()) return false;
      if (op == Op::Like) return likeMatch(*l.string(), *r.string(), options.caseInsensitive);
      std::string text = options.caseInsensitive ? foldCase(*l.string()) : *l.string();
      std::string part = options.caseInsensitive ? foldCase(*r.string()) : *r.string();
      // An empty part matches any text; with caseInsensitive, "Apple" begins with "ap" because
      // both are folded first.
      if (op == Op::BeginsWith) return text.compare(0, part.size(), part) == 0 && text.size() >= part.size();
      if (op == Op::EndsWith) {
        return text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0;
      }
      return text.find(part) != std::string::npos;
    }
    case Op::In: {
      // With a list on the right this is membership by equalValues; otherwise IN becomes substring
      // containment with the sides swapped, so "nan" IN "banana" is true.
      if (auto* list = r.listValues()) {
        for (const auto& element : *list) {
          if (equalValues(l, element, options)) return true;
        }
        return false;
      }
      return compareSingle(r, Op::Contains, l, options);
    }
  }
  return false;
}

bool evaluateComparison(const Value& l, Op op, const Value& r, ComparisonOptions options) {
  // A list on the left turns CONTAINS into membership of the right side: with tags ["a","b"], tags
  // CONTAINS "a" is true.
  if (op == Op::Contains && l.listValues()) return compareSingle(r, Op::In, l, options);
  // Each other operator except == and != holds when any element satisfies it.
  if (auto* list = l.listValues(); list && op != Op::Equal && op != Op::NotEqual) {
    for (const auto& element : *list) {
      if (compareSingle(element, op, r, options)) return true;
    }
    return false;
  }
  // Against a single value, == asks for any equal element and != for any different one, so
  // ["a","b"] != "a" is true because of "b"; two lists go to compareSingle as whole values.
  if (auto* list = l.listValues(); list && !r.listValues()) {
    // Any element equal (or, for !=, any element different).
    for (const auto& element : *list) {
      if (compareSingle(element, op, r, options)) return true;
    }
    return false;
  }
  return compareSingle(l, op, r, options);
}

}  // namespace

// The options are stored with the node and are read only by evaluateComparison.
Predicate Predicate::comparison(Expression lhs, Operator op, Expression rhs, ComparisonOptions options) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Comparison;
  node->lhs = std::move(lhs);
  node->rhs = std::move(rhs);
  node->op = op;
  node->options = options;
  return Predicate(std::move(node));
}

Predicate Predicate::andPredicate(std::vector<Predicate> subpredicates) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::And;
  node->subpredicates = std::move(subpredicates);
  return Predicate(std::move(node));
}

Predicate Predicate::orPredicate(std::vector<Predicate> subpredicates) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Or;
  node->subpredicates = std::move(subpredicates);
  return Predicate(std::move(node));
}

Predicate Predicate::notPredicate(Predicate subpredicate) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Not;
  node->subpredicates.push_back(std::move(subpredicate));
  return Predicate(std::move(node));
}

Predicate Predicate::block(Block block) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Block;
  node->block = std::move(block);
  return Predicate(std::move(node));
}

Predicate Predicate::truePredicate() {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Constant;
  node->constant = true;
  return Predicate(std::move(node));
}

Predicate Predicate::falsePredicate() {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Constant;
  node->constant = false;
  return Predicate(std::move(node));
}

// Recurses through subpredicates, stopping at the first And member that fails or the first Or
// member that holds.
bool Predicate::evaluateWithObject(const ManagedObject& object) const {
  const Node& n = *node_;
  switch (n.kind) {
    case Node::Kind::Constant: return n.constant;
    case Node::Kind::Comparison:
      return evaluateComparison(n.lhs.evaluate(object), n.op, n.rhs.evaluate(object), n.options);
    // An empty And is true, and an empty Or is false.
    case Node::Kind::And:
      for (const auto& p : n.subpredicates) {
        if (!p.evaluateWithObject(object)) return false;
      }
      return true;
    case Node::Kind::Or:
      for (const auto& p : n.subpredicates) {
        if (p.evaluateWithObject(object)) return true;
      }
      return false;
    // notPredicate always stores exactly one subpredicate, so front() has an element.
    case Node::Kind::Not: return !n.subpredicates.front().evaluateWithObject(object);
    // A block predicate without a callable is false.
    case Node::Kind::Block: return n.block && n.block(object);
  }
  return false;
}

}  // namespace coredata
