/*
 * Turns the declarations recorded by ModelBuilder's entity builders into an immutable
 * ManagedObjectModel, and answers name lookups on the finished entities. The builder methods only
 * record names, indexes and slots. Every check happens in build(), which runs the Assembly steps
 * in a fixed order: entities with their own properties, relationship destinations and inverses,
 * inverse pairing and link ownership, per-entity indexes, and last the mirrored attributes. Each
 * step relies on what the earlier steps filled in, and the first failing step stops the build. The
 * model owns every entity, attribute and relationship through unique_ptrs, and entities refer to
 * one another through raw pointers into that storage.
 */
#include "platform/coredata/ManagedObjectModel.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"

namespace coredata {

// EntityDescription --------------------------------------------------------------------

const EntityDescription* EntityDescription::entityForName(std::string_view name,
                                                          const ManagedObjectContext* context) {
  // Without a context there is no model to ask, so the answer is nullptr instead of a lookup.
  if (!context) return nullptr;
  return context->model().entityNamed(name);
}

// Follows parent_ links to the top, so an entity without a parent is its own root; for Member
// under Debtor this yields Debtor.
const EntityDescription* EntityDescription::rootEntity() const {
  const EntityDescription* e = this;
  while (e->parent_) e = e->parent_;
  return e;
}

// True for the entity itself and for any of its ancestors, never for a descendant: Member is a
// kind of Debtor, but Debtor is not a kind of Member.
bool EntityDescription::isKindOfEntity(const EntityDescription& other) const {
  for (const EntityDescription* e = this; e; e = e->parent_) {
    if (e == &other) return true;
  }
  return false;
}

// Linear search over attributes_, which holds the inherited attributes first, so an attribute
// declared on a parent is also found through a sub-entity.
const AttributeDescription* EntityDescription::attributeNamed(std::string_view name) const {
  for (auto* a : attributes_) {
    if (a->name == name) return a;
  }
  return nullptr;
}

// Like attributeNamed, this also finds inherited relationships, whose description pointers are
// shared with the parent.
const RelationshipDescription* EntityDescription::relationshipNamed(std::string_view name) const {
  for (auto* r : relationships_) {
    if (r->name == name) return r;
  }
  return nullptr;
}

// One lookup in the map built by indexProperties; an unknown name gives a default PropertyRef.
PropertyRef EntityDescription::property(std::string_view name) const {
  auto it = properties_.find(name);
  return it == properties_.end() ? PropertyRef{} : it->second;
}

// Returns the first getter declared under the name, inherited ones first; the pointer points into
// computed_ and stays valid while that vector is left unchanged.
const ComputedGetter* EntityDescription::computedKeyNamed(std::string_view name) const {
  for (const auto& [key, getter] : computed_) {
    if (key == name) return &getter;
  }
  return nullptr;
}

// ManagedObjectModel -------------------------------------------------------------------

const EntityDescription* ManagedObjectModel::entityNamed(std::string_view name) const {
  // Linear scan in declaration order; each name occurs once, because addEntities rejects a
  // repeated one.
  for (auto* e : entities_) {
    if (e->name() == name) return e;
  }
  return nullptr;
}

// ModelBuilder -------------------------------------------------------------------------

using EB = ModelBuilder::EntityBuilder;

// Only records the declaration; index order and name clashes are checked in build().
EB& EB::attribute(size_t index, std::string name, AttributeType type) {
  attributes_.push_back({index, std::move(name), type});
  return *this;
}

EB& EB::toOne(size_t slot, std::string name, std::string destination, std::string inverse, DeleteRule rule,
              bool holdsForeignKey) {
  relationships_.push_back(
      {slot, std::move(name), false, std::move(destination), std::move(inverse), rule, holdsForeignKey});
  return *this;
}

EB& EB::toMany(size_t slot, std::string name, std::string destination, std::string inverse, DeleteRule rule) {
  // A to-many never holds the link, so its recorded flag is always false.
  relationships_.push_back({slot, std::move(name), true, std::move(destination), std::move(inverse), rule, false});
  return *this;
}

EB& EB::computed(std::string name, ComputedGetter getter) {
  computed_.emplace_back(std::move(name), std::move(getter));
  return *this;
}

EB& EB::mirror(size_t attributeIndex, std::string relationship, std::string targetAttribute) {
  mirrors_.push_back({attributeIndex, std::move(relationship), std::move(targetAttribute)});
  return *this;
}

EB& EB::abstract() {
  abstract_ = true;
  return *this;
}

ModelBuilder::ModelBuilder(std::string name, int64_t versionNumber)
    : name_(std::move(name)), version_(versionNumber) {}

// Each builder lives in its own unique_ptr, so the returned reference survives later calls that
// grow entities_.
EB& ModelBuilder::entity(std::string name, ObjectFactory factory, std::string parent) {
  auto b = std::make_unique<EntityBuilder>();
  b->name_ = std::move(name);
  b->factory_ = std::move(factory);
  b->parent_ = std::move(parent);
  entities_.push_back(std::move(b));
  return *entities_.back();
}

// The model as it is put together from the declarations, one step at a time. Each step
// that can fail answers the first inconsistency it finds, or nothing.
struct ModelBuilder::Assembly {
  const ModelBuilder& builder;
  std::shared_ptr<ManagedObjectModel> model;
  // Filled as entities are added, so during addEntities it holds only the entities declared so
  // far.
  std::map<std::string, EntityDescription*, std::less<>> byName;
  // Links each relationship description to its builder declaration, whose destination, inverse
  // name and link flag the later steps read; the pointers point into the builder and are used only
  // while build() runs.
  std::map<const RelationshipDescription*, const EntityBuilder::Rel*> declared;

  // Entities, their inherited and own properties, in declaration order.
  std::optional<std::string> addEntities() {
    for (const auto& b : builder.entities_) {
      // A repeated name fails here, so byName and entityNamed see each name once.
      if (byName.count(b->name_)) return "entity declared twice: " + b->name_;
      auto e = std::make_unique<EntityDescription>();
      e->name_ = b->name_;
      e->model_ = model.get();
      e->abstract_ = b->abstract_;
      e->factory_ = b->factory_;
      if (!b->parent_.empty()) {
        auto it = byName.find(b->parent_);
        // The parent must already be in byName, so a parent declared later, or an entity naming
        // itself, fails.
        if (it == byName.end()) return "parent of " + b->name_ + " unknown or declared later: " + b->parent_;
        inherit(*e, *it->second);
      } else if (!b->factory_ && !b->abstract_) {
        return "entity without a class: " + b->name_;
      }
      // Attributes come before relationships; the index check counts the inherited attributes that
      // inherit() already copied in.
      if (auto failure = addAttributes(*b, *e)) return failure;
      if (auto failure = addRelationships(*b, *e)) return failure;
      // Own computed keys are appended after the inherited ones.
      for (const auto& c : b->computed_) e->computed_.push_back(c);
      byName[e->name_] = e.get();
      model->entities_.push_back(e.get());
      // Only roots get a table index, counted in declaration order: the first root gets 0, the
      // second 1.
      if (!e->parent_) {
        e->tableIndex_ = model->roots_.size();
        model->roots_.push_back(e.get());
      }
      model->ownedEntities_.push_back(std::move(e));
    }
    return std::nullopt;
  }

  // A sub-entity starts with everything its parent has.
  static void inherit(EntityDescription& e, EntityDescription& parent) {
    e.parent_ = &parent;
    parent.children_.push_back(&e);
    e.attributes_ = parent.attributes_;
    e.relationships_ = parent.relationships_;
    e.computed_ = parent.computed_;
    e.mirrors_ = parent.mirrors_;
    e.toOneCount_ = parent.toOneCount_;
    e.toManyCount_ = parent.toManyCount_;
  }

  std::optional<std::string> addAttributes(const EntityBuilder& b, EntityDescription& e) {
    for (const auto& a : b.attributes_) {
      // Indexes must continue without gaps after the inherited ones: if the parent has attributes
      // 0 and 1, the sub-entity's first attribute must pass 2.
      if (a.index != e.attributes_.size()) return "attribute index out of order: " + b.name_ + "." + a.name;
      // Only inherited relationships exist at this point, so a clash with the entity's own
      // relationships is caught in addRelationships.
      if (a.name == "id" || a.name == "entity" || e.attributeNamed(a.name) || e.relationshipNamed(a.name)) {
        return "attribute name reserved or taken: " + b.name_ + "." + a.name;
      }
      model->ownedAttributes_.push_back(
          std::make_unique<AttributeDescription>(AttributeDescription{a.name, a.type, a.index, &e}));
      e.attributes_.push_back(model->ownedAttributes_.back().get());
    }
    return std::nullopt;
  }

  std::optional<std::string> addRelationships(const EntityBuilder& b, EntityDescription& e) {
    for (const auto& r : b.relationships_) {
      // To-one and to-many slots are counted separately, and each count continues the parent's.
      size_t& count = r.toMany ? e.toManyCount_ : e.toOneCount_;
      if (r.slot != count) return "relationship slot out of order: " + b.name_ + "." + r.name;
      if (e.attributeNamed(r.name) || e.relationshipNamed(r.name)) {
        return "relationship name taken: " + b.name_ + "." + r.name;
      }
      // Raised only after both checks pass, so the counter always equals the next expected slot.
      ++count;
      auto rel = std::make_unique<RelationshipDescription>();
      rel->name = r.name;
      rel->entity = &e;
      rel->isToMany = r.toMany;
      rel->deleteRule = r.rule;
      rel->slot = r.slot;
      declared[rel.get()] = &r;
      e.relationships_.push_back(rel.get());
      model->ownedRelationships_.push_back(std::move(rel));
    }
    return std::nullopt;
  }

  // Destinations and inverses, by name.
  std::optional<std::string> resolveRelationships() {
    // Runs after every entity exists, so a destination may be declared after the relationship that
    // points at it.
    for (auto& owned : model->ownedRelationships_) {
      RelationshipDescription* rel = owned.get();
      const auto* decl = declared[rel];
      std::string where = rel->entity->name() + "." + rel->name;
      auto dest = byName.find(decl->destination);
      if (dest == byName.end()) return "unknown destination of " + where;
      rel->destination = dest->second;
      // The inverse is looked up on the destination, so it may be a relationship the destination
      // inherited.
      const RelationshipDescription* inverse = dest->second->relationshipNamed(decl->inverse);
      if (!inverse) return "unknown inverse of " + where;
      rel->inverse = inverse;
    }
    return std::nullopt;
  }

  // Inverses point back at each other, and which side holds the link.
  std::optional<std::string> pairInverses() {
    for (auto& owned : model->ownedRelationships_) {
      RelationshipDescription* rel = owned.get();
      std::string where = rel->entity->name() + "." + rel->name;
      // Both sides must name each other: if Item.box names items as its inverse, Box.items must
      // name box.
      if (rel->inverse->inverse != rel) return "inverses do not pair up: " + where;
      // The inverse's destination must lie on the same inheritance line as this relationship's
      // entity, in either direction.
      if (!rel->entity->isKindOfEntity(*rel->inverse->destination) &&
          !rel->inverse->destination->isKindOfEntity(*rel->entity)) {
        return "inverse of " + where + " points elsewhere";
      }
      if (rel->isToMany && rel->inverse->isToMany) return "many-to-many relationship: " + where;
      // Where the link lives: a to-many never holds it, a to-one facing a to-many always does, and
      // a one-to-one follows the declared flags.
      if (rel->isToMany) {
        rel->holdsForeignKey = false;
      } else if (rel->inverse->isToMany) {
        rel->holdsForeignKey = true;
      } else {
        bool mine = declared[rel]->holdsForeignKey;
        bool theirs = declared[rel->inverse]->holdsForeignKey;
        // toOne defaults to true, so a one-to-one declared with defaults on both sides fails here;
        // one side must pass false.
        if (mine == theirs) return "exactly one side of a one-to-one must hold the link: " + where;
        rel->holdsForeignKey = mine;
      }
    }
    return std::nullopt;
  }

  // Each entity's relationships by slot and properties by name.
  void indexProperties() {
    for (auto& owned : model->ownedEntities_) {
      EntityDescription* e = owned.get();
      // Slots run from 0 to count-1 without gaps, as addRelationships enforced, so each slot gets
      // exactly one relationship.
      e->toOneBySlot_.assign(e->toOneCount_, nullptr);
      e->toManyBySlot_.assign(e->toManyCount_, nullptr);
      for (auto* r : e->relationships_) (r->isToMany ? e->toManyBySlot_ : e->toOneBySlot_)[r->slot] = r;
      for (auto* a : e->attributes_) e->properties_[a->name] = {PropertyRef::Kind::Attribute, a->index, nullptr};
      for (auto* r : e->relationships_) {
        e->properties_[r->name] = {r->isToMany ? PropertyRef::Kind::ToMany : PropertyRef::Kind::ToOne, r->slot, nullptr};
      }
      // A computed key only fills a name that no attribute or relationship uses, and the first
      // computed key with a given name wins; the stored getter pointer points into computed_,
      // which no later step resizes.
      for (const auto& [key, getter] : e->computed_) {
        if (!e->properties_.count(key)) e->properties_[key] = {PropertyRef::Kind::Computed, 0, &getter};
      }
    }
  }

  // Mirrored attributes: inherited by sub-entities, announced to the destination kinds.
  std::optional<std::string> addMirrors() {
    for (const auto& b : builder.entities_) {
      // byName has every entity by now, because addEntities succeeded.
      EntityDescription* e = byName[b->name_];
      for (const auto& m : b->mirrors_) {
        std::string where = b->name_ + "." + m.relationship;
        const RelationshipDescription* via = e->relationshipNamed(m.relationship);
        // Only a to-one that holds the link qualifies, which is why this step runs after
        // pairInverses has set holdsForeignKey.
        if (!via || !via->holdsForeignKey) return "mirror needs a to-one holding the link: " + where;
        const AttributeDescription* target = via->destination->attributeNamed(m.target);
        // m.index must name an attribute this entity has, own or inherited.
        if (!target || m.index >= e->attributes_.size()) return "mirror attribute unknown: " + where;
        MirroredAttribute mirror{m.index, via, target};
        std::vector<EntityDescription*> holders{e};
        // Breadth-first over all descendants by index, since push_back may reallocate holders and
        // would invalidate an iterator; inherit() ran before any mirror existed, so each
        // sub-entity receives the mirror here.
        for (size_t i = 0; i < holders.size(); ++i) {
          if (holders[i] != e) holders[i]->mirrors_.push_back(mirror);
          for (auto* c : holders[i]->children_) holders.push_back(const_cast<EntityDescription*>(c));
        }
        e->mirrors_.push_back(mirror);
        // The destination and all its sub-entities record which of their attributes is mirrored,
        // keyed by the target attribute's index.
        std::vector<EntityDescription*> targets{const_cast<EntityDescription*>(via->destination)};
        for (size_t i = 0; i < targets.size(); ++i) {
          targets[i]->mirroredBy_.emplace_back(target->index, mirror);
          for (auto* c : targets[i]->children_) targets.push_back(const_cast<EntityDescription*>(c));
        }
      }
    }
    return std::nullopt;
  }
};

std::shared_ptr<const ManagedObjectModel> ModelBuilder::build(std::string* error) const {
  // The model's constructor is private, so the shared_ptr is built from new instead of
  // std::make_shared.
  Assembly assembly{*this, std::shared_ptr<ManagedObjectModel>(new ManagedObjectModel()), {}, {}};
  assembly.model->name_ = name_;
  assembly.model->version_ = version_;
  auto failure = assembly.addEntities();
  // Each step runs only if all earlier ones succeeded; indexProperties cannot fail.
  if (!failure) failure = assembly.resolveRelationships();
  if (!failure) failure = assembly.pairInverses();
  if (!failure) {
    assembly.indexProperties();
    failure = assembly.addMirrors();
  }
  // On failure the partly built model is dropped; error may be null when the caller wants no
  // message.
  if (failure) {
    if (error) *error = *failure;
    return nullptr;
  }
  return assembly.model;
}

}  // namespace coredata
