/*
 * Keeps every storyboard in one process-wide map by name, filled by the static register calls,
 * which create a storyboard the first time its name is mentioned. A storyboard turns a scene
 * identifier into a fresh controller through that scene's factory and stamps the controller with
 * the storyboard and scene. The controller's segues can then be found with segue() and their
 * destinations built with instantiateDestination(). UIStoryboardSegue::perform finally pushes or
 * presents the destination.
 */
#include "platform/uikit/UIStoryboard.h"

#include "platform/uikit/UINavigationController.h"

namespace uikit {
namespace {

// The storyboards by name: the application's one shared registry.
std::map<std::string, std::shared_ptr<UIStoryboard>>& registry() {
  // A function-local static is built on the first call, so the map exists whenever any register
  // call reaches it.
  static std::map<std::string, std::shared_ptr<UIStoryboard>> storyboards;
  return storyboards;
}

std::shared_ptr<UIStoryboard> storyboardNamed(const std::string& name) {
  auto& storyboards = registry();
  // operator[] inserts an empty slot for an unknown name, which is filled at once;
  // storyboardWithName uses find instead, so a lookup never creates a storyboard.
  auto& slot = storyboards[name];
  if (!slot) slot = std::make_shared<UIStoryboard>(name);
  return slot;
}

}  // namespace

void UIStoryboardSegue::perform() {
  if (!source_ || !destination_) return;
  // A Push from a controller with no navigation controller falls through to a presentation, as
  // every Modal does.
  if (kind_ == UIStoryboardSegueKind::Push) {
    if (auto nav = source_->navigationController()) {
      nav->pushViewController(destination_, true);
      return;
    }
  }
  source_->presentViewController(destination_, true);
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name, const void* bundle) {
  (void)bundle;
  auto& storyboards = registry();
  auto it = storyboards.find(name);
  return it == storyboards.end() ? nullptr : it->second;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
  auto it = scenes_.find(identifier);
  // A scene that only registerSegue has mentioned has segues but no factory, and yields nullptr
  // just like an unknown identifier.
  if (it == scenes_.end() || !it->second.factory) return nullptr;
  auto controller = it->second.factory();
  // shared_from_this needs this storyboard to be owned by a shared_ptr, as every registry entry
  // is.
  if (controller) controller->setStoryboardScene(shared_from_this(), identifier);
  return controller;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() {
  if (initialScene_.empty()) return nullptr;
  return instantiateViewControllerWithIdentifier(initialScene_);
}

std::optional<UIStoryboard::SegueDefinition> UIStoryboard::segue(const std::string& sceneIdentifier,
                                                           const std::string& segueIdentifier) const {
  auto scene = scenes_.find(sceneIdentifier);
  if (scene == scenes_.end()) return std::nullopt;
  auto it = scene->second.segues.find(segueIdentifier);
  if (it == scene->second.segues.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateDestination(const SegueDefinition& segue) {
  // An empty reference, or one naming this storyboard, stays here; a reference such as {Push,
  // detail, Settings} looks up Settings only now and gives nullptr if it is not registered.
  if (segue.destinationStoryboard.empty() || segue.destinationStoryboard == name_) {
    return instantiateViewControllerWithIdentifier(segue.destinationScene);
  }
  auto other = storyboardWithName(segue.destinationStoryboard);
  return other ? other->instantiateViewControllerWithIdentifier(segue.destinationScene) : nullptr;
}

void UIStoryboard::registerScene(const std::string& storyboard, const std::string& sceneIdentifier,
                                 SceneFactory factory, bool initial) {
  auto sb = storyboardNamed(storyboard);
  sb->scenes_[sceneIdentifier].factory = std::move(factory);
  // A later initial registration replaces the earlier one; passing initial as false leaves the
  // current initial scene untouched.
  if (initial) sb->initialScene_ = sceneIdentifier;
}

void UIStoryboard::registerNavigationScene(
    const std::string& storyboard, const std::string& sceneIdentifier, const std::string& rootScene,
    std::function<std::shared_ptr<UIViewController>(std::shared_ptr<UIViewController>)> makeNavigation) {
  // The factory captures names, not a storyboard, and looks the storyboard up on every call, so
  // the root scene may be registered afterwards and no storyboard discarded by resetRegistry is
  // ever used.
  registerScene(storyboard, sceneIdentifier, [storyboard, rootScene, makeNavigation]() -> std::shared_ptr<UIViewController> {
    auto sb = storyboardWithName(storyboard);
    auto root = sb ? sb->instantiateViewControllerWithIdentifier(rootScene) : nullptr;
    // A root scene that is missing or whose factory returns nullptr yields no container at all.
    if (!root) return nullptr;
    if (makeNavigation) return makeNavigation(root);
    return std::make_shared<UINavigationController>(root);
  });
}

void UIStoryboard::registerSegue(const std::string& storyboard, const std::string& sourceScene,
                                 const std::string& segueIdentifier, UIStoryboardSegueKind kind,
                                 const std::string& destinationScene) {
  // Creates the source scene's entry without a factory when needed, and overwrites any segue with
  // the same identifier.
  storyboardNamed(storyboard)->scenes_[sourceScene].segues[segueIdentifier] = SegueDefinition{kind, destinationScene};
}

void UIStoryboard::registerReferenceSegue(const std::string& storyboard, const std::string& sourceScene,
                                          const std::string& segueIdentifier, UIStoryboardSegueKind kind,
                                          const std::string& destinationStoryboard,
                                          const std::string& destinationScene) {
  storyboardNamed(storyboard)->scenes_[sourceScene].segues[segueIdentifier] =
      SegueDefinition{kind, destinationScene, destinationStoryboard};
}

void UIStoryboard::resetRegistry() { registry().clear(); }

std::vector<std::pair<std::string, std::string>> UIStoryboard::registeredScenes() {
  std::vector<std::pair<std::string, std::string>> scenes;
  // std::map iterates in key order, so the pairs come sorted by storyboard name, then by scene
  // identifier.
  for (const auto& [name, storyboard] : registry()) {
    for (const auto& [identifier, scene] : storyboard->scenes_) scenes.emplace_back(name, identifier);
  }
  return scenes;
}

}  // namespace uikit
