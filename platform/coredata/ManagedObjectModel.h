#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/EntityDescription.h"

namespace coredata {

// A managed object model (the platform's NSManagedObjectModel): a named, versioned set of
// entities. Built once with ModelBuilder and shared, immutable, by every container and
// context that uses it (std::shared_ptr<const ManagedObjectModel>).
//
// The version number is written into every store; a store written by a newer version
// cannot be opened, one written by an older version is brought up to date by adding the
// tables and columns it lacks (a lightweight migration).
class ManagedObjectModel {
 public:
  ManagedObjectModel(const ManagedObjectModel&) = delete;
  ManagedObjectModel& operator=(const ManagedObjectModel&) = delete;

  const std::string& name() const { return name_; }
  int64_t versionNumber() const { return version_; }

  // nullptr when there is no entity of that name.
  const EntityDescription* entityNamed(std::string_view name) const;
  // Every entity, in declaration order (a parent before its sub-entities).
  const std::vector<const EntityDescription*>& entities() const { return entities_; }
  // The entities without a parent: one store table each, in declaration order.
  const std::vector<const EntityDescription*>& rootEntities() const { return roots_; }

 private:
  friend class ModelBuilder;
  ManagedObjectModel() = default;

  std::string name_;
  int64_t version_ = 1;
  std::vector<std::unique_ptr<EntityDescription>> ownedEntities_;
  std::vector<std::unique_ptr<AttributeDescription>> ownedAttributes_;
  std::vector<std::unique_ptr<RelationshipDescription>> ownedRelationships_;
  std::vector<const EntityDescription*> entities_;
  std::vector<const EntityDescription*> roots_;
};

// Declares a model in code:
//
//   ModelBuilder b("Shop", 1);
//   b.entity("Box", [] { return std::make_shared<Box>(); })
//       .attribute(Box::kLabel, "label", AttributeType::String)
//       .toMany(Box::kItems, "items", "Item", "box", DeleteRule::Cascade);
//   b.entity("Item", ...).toOne(Item::kBox, "box", "Box", "items", DeleteRule::Nullify);
//   std::string error;
//   auto model = b.build(&error);
//
// Indexes are given explicitly so that an entity class's slot constants and the model can
// be checked against each other: attribute indexes count the inherited attributes first,
// to-one and to-many slots are counted separately, each starting after the parent's.
// A parent entity must be declared before its sub-entities.
class ModelBuilder {
 public:
  class EntityBuilder {
   public:
    EntityBuilder& attribute(size_t index, std::string name, AttributeType type);
    // A to-one relationship. In a one-to-one pair exactly one side passes
    // holdsForeignKey = true; against a to-many inverse the flag is ignored (the to-one
    // always holds the link).
    EntityBuilder& toOne(size_t slot, std::string name, std::string destination, std::string inverse,
                         DeleteRule rule, bool holdsForeignKey = true);
    EntityBuilder& toMany(size_t slot, std::string name, std::string destination, std::string inverse,
                          DeleteRule rule);
    EntityBuilder& computed(std::string name, ComputedGetter getter);
    // The attribute at `attributeIndex` follows `targetAttribute` of the object that the
    // to-one `relationship` points at (see MirroredAttribute).
    EntityBuilder& mirror(size_t attributeIndex, std::string relationship, std::string targetAttribute);
    // Abstract entities get no objects of their own; fetching them returns their
    // sub-entities' objects.
    EntityBuilder& abstract();

   private:
    friend class ModelBuilder;
    struct Attr { size_t index; std::string name; AttributeType type; };
    struct Rel {
      size_t slot; std::string name; bool toMany; std::string destination; std::string inverse;
      DeleteRule rule; bool holdsForeignKey;
    };
    struct Mirror { size_t index; std::string relationship; std::string target; };
    std::string name_;
    std::string parent_;
    ObjectFactory factory_;
    bool abstract_ = false;
    std::vector<Attr> attributes_;
    std::vector<Rel> relationships_;
    std::vector<std::pair<std::string, ComputedGetter>> computed_;
    std::vector<Mirror> mirrors_;
  };

  ModelBuilder(std::string name, int64_t versionNumber);

  // Declares an entity; `parent` names an entity declared before, or is empty.
  // The answer stays valid for the builder's lifetime.
  EntityBuilder& entity(std::string name, ObjectFactory factory, std::string parent = {});

  // The model, or nullptr with a description of the first inconsistency in `*error`
  // (an unknown entity or inverse, an index out of order, a many-to-many pair, ...).
  [[nodiscard]] std::shared_ptr<const ManagedObjectModel> build(std::string* error = nullptr) const;

 private:
  struct Assembly;
  std::string name_;
  int64_t version_;
  std::vector<std::unique_ptr<EntityBuilder>> entities_;
};

}  // namespace coredata
