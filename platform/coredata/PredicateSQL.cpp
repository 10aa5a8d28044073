/*
 * Turns an in-memory Predicate into an SQL condition over one entity's store table, and finds a
 * link equality the store's link maps can answer. PredicateSQL walks the predicate's node tree:
 * translate yields a Part for each node, join concatenates parts with their positional parameters,
 * and comparison handles one key-path-versus-constant test. A Part's exact flag turns false when a
 * conjunct was dropped, so its SQL selects a superset of the matching rows that evaluation in
 * memory then narrows. The free functions build a PredicateSQL for the entity and give nothing
 * when no translation applies.
 */
#include "platform/coredata/PredicateSQL.h"

#include "platform/coredata/EntityDescription.h"
#include "platform/coredata/ObjectID.h"
#include "platform/sqlite/Identifier.h"

namespace coredata {

// Every condition made here is two-valued (never NULL), so a negation of an exact condition
// is exact too.
class PredicateSQL {
 public:
  explicit PredicateSQL(const EntityDescription& entity) : entity_(entity) {}

  struct Part {
    SQLiteStore::Condition condition;
    bool exact = true;  // holds for exactly the matching rows, not only for more
  };

  // Searches an and-tree depth first and returns the first conjunct that compares a single-key
  // link-holding to-one for equality with an object of the link's destination table. Every
  // conjunct must hold, so that equality holds for any matching object; an or, a not or any other
  // form gives nothing.
  std::optional<LinkEquality> linkEquality(const Predicate& predicate) const {
    using Kind = Predicate::Node::Kind;
    const Predicate::Node& n = *predicate.node_;
    if (n.kind == Kind::And) {
      for (const auto& sub : n.subpredicates) {
        if (auto found = linkEquality(sub)) return found;
      }
      return std::nullopt;
    }
    if (n.kind != Kind::Comparison || n.op != Predicate::Operator::Equal) return std::nullopt;
    if (n.lhs.kind() != Expression::Kind::KeyPath || n.rhs.kind() != Expression::Kind::Constant) return std::nullopt;
    const auto& keys = n.lhs.keyPath_->keys();
    if (keys.size() != 1) return std::nullopt;
    PropertyRef ref = entity_.property(keys.front());
    if (ref.kind != PropertyRef::Kind::ToOne) return std::nullopt;
    const RelationshipDescription& rel = *entity_.toOneRelationship(ref.index);
    const Value& constant = n.rhs.constant_;
    if (!rel.holdsForeignKey || constant.type() != Value::Type::Object) return std::nullopt;
    ObjectID id = constant.objectID();
    // A null ID or an object of another table has no key in this link column, so no equality is
    // offered.
    if (id.isNull() || id.entity()->tableIndex() != rel.destination->tableIndex()) return std::nullopt;
    return LinkEquality{rel.name, id.key()};
  }

  std::optional<Part> translate(const Predicate& predicate) const {
    using Kind = Predicate::Node::Kind;
    const Predicate::Node& n = *predicate.node_;
    switch (n.kind) {
      case Kind::Constant: return Part{{n.constant ? "1" : "0", {}}, true};
      case Kind::Comparison: return comparison(n);
      case Kind::And: {
        Part out{{"", {}}, true};
        for (const auto& sub : n.subpredicates) {
          auto part = translate(sub);
          // Dropping a conjunct keeps the and true for every matching row, only looser; it is
          // marked inexact.
          if (!part) {
            out.exact = false;  // left to memory
            continue;
          }
          join(out, *part, " AND ");
        }
        // An and whose conjuncts were all dropped narrows nothing and gives nothing; an empty and
        // is true, written "1".
        if (out.condition.sql.empty()) {
          if (!out.exact) return std::nullopt;
          out.condition.sql = "1";
        }
        return out;
      }
      case Kind::Or: {
        Part out{{"", {}}, true};
        for (const auto& sub : n.subpredicates) {
          auto part = translate(sub);
          if (!part) return std::nullopt;  // any row may match through it
          join(out, *part, " OR ");
        }
        // An empty or is false, as orPredicate is.
        if (out.condition.sql.empty()) out.condition.sql = "0";
        return out;
      }
      case Kind::Not: {
        auto part = translate(n.subpredicates.front());
        // Negating a superset would exclude matching rows: not(a and block), translated as NOT
        // (a), would drop rows where a holds but the block fails. Only exact parts are negated.
        if (!part || !part->exact) return std::nullopt;
        part->condition.sql = "NOT (" + part->condition.sql + ")";
        return part;
      }
      case Kind::Block: return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  static void join(Part& out, Part& part, const char* op) {
    // Each part is parenthesized and its parameters appended in placeholder order, so in "(a IS ?)
    // AND (b IS ?)" the first parameter binds to a.
    out.condition.sql += (out.condition.sql.empty() ? "(" : std::string(op) + "(") + part.condition.sql + ")";
    for (auto& p : part.condition.parameters) out.condition.parameters.push_back(std::move(p));
    out.exact = out.exact && part.exact;
  }

  // Only a single-key path on the left against a constant on the right translates, and the
  // constant must match the column's stored form.
  std::optional<Part> comparison(const Predicate::Node& n) const {
    using Op = Predicate::Operator;
    if (n.lhs.kind() != Expression::Kind::KeyPath || n.rhs.kind() != Expression::Kind::Constant) return std::nullopt;
    const auto& keys = n.lhs.keyPath_->keys();
    if (keys.size() != 1) return std::nullopt;
    PropertyRef ref = entity_.property(keys.front());
    const Value& constant = n.rhs.constant_;
    std::string column;
    SQLiteStore::Parameter parameter;
    bool ordered = true;  // whether <, <=, >, >= mean the same in SQL
    if (ref.kind == PropertyRef::Kind::Attribute) {
      const AttributeDescription& attribute = *entity_.attributes()[ref.index];
      column = sqlite::quoteIdentifier(attribute.name);
      if (!constant.isNone()) {
        switch (attribute.type) {
          case AttributeType::Integer:
          case AttributeType::Boolean:
            // Integer and boolean attributes share an INTEGER column, so either constant kind
            // binds as its integer.
            if (constant.type() != Value::Type::Integer && constant.type() != Value::Type::Boolean) return std::nullopt;
            parameter = *constant.integer();
            break;
          case AttributeType::Date:
            if (!constant.date()) return std::nullopt;
            // Dates are stored as microseconds since 1970, the unit the store binds when writing
            // rows.
            parameter = constant.date()->microsecondsSince1970();
            break;
          case AttributeType::String:
            // Case-insensitive matching and non-text constants are left to memory.
            if (!constant.string() || n.options.caseInsensitive) return std::nullopt;
            parameter = *constant.string();
            ordered = false;  // the platform's order of texts is not SQLite's
            break;
          default: return std::nullopt;
        }
      }
    } else if (ref.kind == PropertyRef::Kind::ToOne) {
      const RelationshipDescription& rel = *entity_.toOneRelationship(ref.index);
      // A to-one without a link column has nothing in this table to compare.
      if (!rel.holdsForeignKey) return std::nullopt;
      column = sqlite::quoteIdentifier(rel.name);
      ordered = false;
      if (!constant.isNone()) {
        if (constant.type() != Value::Type::Object) return std::nullopt;
        ObjectID id = constant.objectID();
        if (id.isNull() || id.entity()->tableIndex() != rel.destination->tableIndex()) {
          // An object of another table is never the link's target.
          if (n.op == Op::Equal) return Part{{"0", {}}, true};
          if (n.op == Op::NotEqual) return Part{{"1", {}}, true};
          return std::nullopt;
        }
        // The link column holds the target's key, so equality compares keys.
        parameter = id.key();
      }
    } else {
      return std::nullopt;
    }
    const bool none = constant.isNone();
    auto with = [&](std::string sql) {
      Part part{{std::move(sql), {}}, true};
      // A none constant is written as IS NULL or IS NOT NULL without a placeholder, so no
      // parameter is bound.
      if (!none) part.condition.parameters.push_back(parameter);
      return part;
    };
    switch (n.op) {
      // IS rather than = keeps the result two-valued: a NULL column IS 1 gives 0, not NULL,
      // matching None failing "== 1" and passing "!= 1".
      case Op::Equal: return with(column + (none ? " IS NULL" : " IS ?"));
      case Op::NotEqual: return with(column + (none ? " IS NOT NULL" : " IS NOT ?"));
      case Op::Less:
      case Op::LessOrEqual:
      case Op::Greater:
      case Op::GreaterOrEqual: {
        if (!ordered) return std::nullopt;
        if (none) return Part{{"0", {}}, true};  // nothing orders against none
        const char* op = n.op == Op::Less ? " < ?" : n.op == Op::LessOrEqual ? " <= ?" : n.op == Op::Greater ? " > ?" : " >= ?";
        // A NULL column makes the comparison NULL; COALESCE turns that into 0, so the condition
        // stays two-valued and its NOT holds for such rows, as not(x < 5) does in memory for None.
        return with("COALESCE(" + column + op + ", 0)");
      }
      default: return std::nullopt;
    }
  }

  // Held by reference: the entity must outlive the translator.
  const EntityDescription& entity_;
};

std::optional<SQLiteStore::Condition> sqlCondition(const Predicate& predicate, const EntityDescription& entity) {
  auto part = PredicateSQL(entity).translate(predicate);
  if (!part) return std::nullopt;
  return std::move(part->condition);
}

std::optional<LinkEquality> linkEquality(const Predicate& predicate, const EntityDescription& entity) {
  return PredicateSQL(entity).linkEquality(predicate);
}

}  // namespace coredata
