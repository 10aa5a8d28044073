/*
 * Gives the kit's icons as images looked up by name. Each function calls UIImage::imageNamed with
 * a fixed string: those nested in cm add a "cm." prefix, and the two outer ones use plain names.
 */
#pragma once

#include <memory>

#include "platform/uikit/UIImage.h"

namespace material {

// The kit's icons, as images named "cm.<name>" (the renderer draws them; tests read the
// name): `Icon::cm::add()`, `Icon::addCircle()`.
struct Icon {
  struct cm {
    // Each call returns whatever imageNamed gives for the name; nothing is cached here.
    static std::shared_ptr<uikit::UIImage> add() { return uikit::UIImage::imageNamed("cm.add"); }
    static std::shared_ptr<uikit::UIImage> settings() { return uikit::UIImage::imageNamed("cm.settings"); }
    static std::shared_ptr<uikit::UIImage> check() { return uikit::UIImage::imageNamed("cm.check"); }
    static std::shared_ptr<uikit::UIImage> search() { return uikit::UIImage::imageNamed("cm.search"); }
    static std::shared_ptr<uikit::UIImage> close() { return uikit::UIImage::imageNamed("cm.close"); }
    static std::shared_ptr<uikit::UIImage> menu() { return uikit::UIImage::imageNamed("cm.menu"); }
    static std::shared_ptr<uikit::UIImage> arrowBack() { return uikit::UIImage::imageNamed("cm.arrowBack"); }
    static std::shared_ptr<uikit::UIImage> moreHorizontal() { return uikit::UIImage::imageNamed("cm.moreHorizontal"); }
    static std::shared_ptr<uikit::UIImage> share() { return uikit::UIImage::imageNamed("cm.share"); }
  };
  // Outside cm the names carry no prefix, so this looks up "addCircle", not "cm.addCircle".
  static std::shared_ptr<uikit::UIImage> addCircle() { return uikit::UIImage::imageNamed("addCircle"); }
  static std::shared_ptr<uikit::UIImage> email() { return uikit::UIImage::imageNamed("email"); }
};

}  // namespace material
