#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace web {

// The views a serialized tree named, by id: what the page can send events for.
using ViewIndex = std::map<uint64_t, std::weak_ptr<uikit::UIView>>;

// Turns what a window shows into the page's JSON: the drawn levels (the root screen and
// the screens presented over it, from the last full-screen one), each a tree of nodes.
// Every node carries its view's id ("id") and kind ("t"); user texts travel as JSON
// strings for the page to set as text. Tables send only the rows in view ("rows") and the
// section titles in view, with the header of each section a row in view is in
// ("sections", each {"s": its section, "h"/"hy": the header's text and top, "ft"/"fy": the
// footer's}), the geometry the page needs to scroll (content height, offset), and the
// places [section, row] of the rows just before and after those sent ("before", "after",
// when there are such rows; see rowsBeyondView), which the page reveals to move focus on. Hidden views are left out. Every view written is added to `index`.
//
// Node kinds: "view", "label", "button", "field", "switch", "image", "table", "cell",
// "navbar", "toolbar", "searchbar", "alert", "file" (a file input: "title", "accept",
// "capture" when it asks for a camera, "max" bytes, "name" of the file chosen last),
// "image" (a named image's "img"; a photo's "src", its address from `images`, and "px", its
// pixel size; "alt", the view's accessibility label; "zoom" for an ImageScrollView),
// "download" (a file to save: "title", "name", "href") and "frame" (an HTML document:
// "title", "src"); the last two are a uikit::UIServedDocument's, their addresses from
// `served` (left out without it). Main thread only; lays the window out first.
//
// Besides the levels the tree carries "depth" (backDepth: how far the user can go back,
// which the page mirrors in the browser's history), "fr" (the id of the field being
// edited, or null) and "ui" (the page's own texts from the string table). A button drawn
// by an image alone carries "an", its accessible name (the string under
// accessibilityKey of the image's name); an alert with an accessibility label carries it as
// "an", the name the page gives the dialog. A row whose cell sizes itself carries "est":
// its height is an estimate for the page to replace by the measured one.
class ServedDocuments;
class ServedImages;
nlohmann::json serializeWindow(uikit::UIWindow& window, ViewIndex& index, ServedDocuments* served = nullptr,
                               ServedImages* images = nullptr);

// The string-table key of an image's accessible name: "ACCESSIBILITY_" and the name
// upper-cased, without a file extension, other characters than letters and digits as
// '_' ("cm.add" -> "ACCESSIBILITY_CM_ADD", "button_delete.png" -> "ACCESSIBILITY_BUTTON_DELETE").
std::string accessibilityKey(const std::string& imageName);

// A colour as the CSS text "rgba(r,g,b,a)".
std::string cssColor(const uikit::UIColor& color);

}  // namespace web
