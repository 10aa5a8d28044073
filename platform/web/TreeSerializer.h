#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace web {

// The views a serialized tree named, by id: what the page can send events for.
using ViewIndex = std::map<uint64_t, std::weak_ptr<uikit::UIView>>;

// Turns what a window shows into the page's JSON: the drawn levels (the root screen and
// the screens presented over it, from the last full-screen one), each a tree of nodes.
// Every node carries its view's id ("id") and kind ("t"); user texts travel as JSON
// strings for the page to set as text. Tables send only the rows in view, with the
// geometry the page needs to scroll (content height, offset). Hidden views are left
// out. Every view written is added to `index`.
//
// Node kinds: "view", "label", "button", "field", "switch", "image", "table", "cell",
// "navbar", "toolbar", "searchbar", "alert", "file" (a file input: "title", "accept",
// "capture" when it asks for a camera, "max" bytes, "name" of the file chosen last). Main thread only; lays the window out first.
nlohmann::json serializeWindow(uikit::UIWindow& window, ViewIndex& index);

// A colour as the CSS text "rgba(r,g,b,a)".
std::string cssColor(const uikit::UIColor& color);

}  // namespace web
