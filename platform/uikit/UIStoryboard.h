#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/UIViewController.h"

namespace uikit {

// How a segue shows its destination.
enum class UIStoryboardSegueKind {
  // "show": pushed on the source's navigation controller (presented when it has none).
  Push,
  // Presented over the source (full screen).
  Modal,
};

// One run of a segue: made by performSegue, handed to the source's prepareForSegue, then
// performed.
class UIStoryboardSegue {
 public:
  UIStoryboardSegue(std::string identifier, std::shared_ptr<UIViewController> source,
                    std::shared_ptr<UIViewController> destination, UIStoryboardSegueKind kind)
      : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)),
        kind_(kind) {}

  const std::string& identifier() const { return identifier_; }
  const std::shared_ptr<UIViewController>& sourceViewController() const { return source_; }
  const std::shared_ptr<UIViewController>& destinationViewController() const { return destination_; }
  UIStoryboardSegueKind kind() const { return kind_; }

  // Shows the destination as `kind` says.
  void perform();

 private:
  std::string identifier_;
  std::shared_ptr<UIViewController> source_;
  std::shared_ptr<UIViewController> destination_;
  UIStoryboardSegueKind kind_;
};

// A storyboard: named scenes (factories of controllers) and, per scene, named segues.
// Storyboards are written in code: the application registers its scenes and segues at
// start (registerScene / registerSegue) and screens look them up by the names they use.
// Main thread only.
class UIStoryboard : public std::enable_shared_from_this<UIStoryboard> {
 public:
  using SceneFactory = std::function<std::shared_ptr<UIViewController>()>;
  struct SegueDefinition {
    UIStoryboardSegueKind kind;
    std::string destinationScene;
    // A storyboard reference: the storyboard whose scene `destinationScene` is; empty for
    // the segue's own storyboard.
    std::string destinationStoryboard = {};
  };

  // The storyboard `name`, or nullptr when nothing was registered under it. The bundle is
  // accepted for the platform's signature and not read.
  [[nodiscard]] static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name,
                                                                        const void* bundle = nullptr);

  const std::string& name() const { return name_; }
  // A new controller of the scene `identifier`, remembering this storyboard and the scene
  // (for its segues); nullptr when the storyboard has no such scene.
  [[nodiscard]] std::shared_ptr<UIViewController> instantiateViewControllerWithIdentifier(
      const std::string& identifier);
  // The scene registered as initial, or nullptr.
  [[nodiscard]] std::shared_ptr<UIViewController> instantiateInitialViewController();
  // The segue `segueIdentifier` leaving the scene `sceneIdentifier`, or nothing.
  std::optional<SegueDefinition> segue(const std::string& sceneIdentifier, const std::string& segueIdentifier) const;
  // A new controller of the segue's destination: a scene of this storyboard, or of the
  // storyboard a reference names (looked up when the segue runs, so the order in which
  // storyboards are registered does not matter). nullptr when that storyboard or scene
  // is not registered.
  [[nodiscard]] std::shared_ptr<UIViewController> instantiateDestination(const SegueDefinition& segue);

  // --- The registry -----------------------------------------------------------------------
  // Registers (or replaces) a scene. Its controllers come from `factory`.
  static void registerScene(const std::string& storyboard, const std::string& sceneIdentifier, SceneFactory factory,
                            bool initial = false);
  // A scene that is a navigation controller whose root is a new controller of the scene
  // `rootScene` of the same storyboard. `makeNavigation` builds the container around the
  // root (the platform's UINavigationController when empty).
  static void registerNavigationScene(
      const std::string& storyboard, const std::string& sceneIdentifier, const std::string& rootScene,
      std::function<std::shared_ptr<UIViewController>(std::shared_ptr<UIViewController>)> makeNavigation = {});
  // Registers (or replaces) the segue `segueIdentifier` leaving `sourceScene`.
  static void registerSegue(const std::string& storyboard, const std::string& sourceScene,
                            const std::string& segueIdentifier, UIStoryboardSegueKind kind,
                            const std::string& destinationScene);
  // Registers (or replaces) a segue through a storyboard reference: its destination is the
  // scene `destinationScene` of the storyboard `destinationStoryboard`.
  static void registerReferenceSegue(const std::string& storyboard, const std::string& sourceScene,
                                     const std::string& segueIdentifier, UIStoryboardSegueKind kind,
                                     const std::string& destinationStoryboard, const std::string& destinationScene);
  // Forgets every storyboard (for tests).
  static void resetRegistry();
  // Every registered scene as (storyboard, scene identifier), in name order.
  static std::vector<std::pair<std::string, std::string>> registeredScenes();

  explicit UIStoryboard(std::string name) : name_(std::move(name)) {}

 private:
  struct Scene {
    SceneFactory factory;
    std::map<std::string, SegueDefinition> segues;
  };
  std::string name_;
  std::map<std::string, Scene> scenes_;
  std::string initialScene_;
};

}  // namespace uikit
