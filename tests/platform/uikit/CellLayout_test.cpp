// The layout a table cell gives its own parts (image view, text label, detail label): the
// renderer draws them where these frames say, so a row's texts never sit under its icon,
// outside the row or on top of each other.
#include <gtest/gtest.h>

#include "platform/uikit/UITableViewCell.h"

namespace uikit {
namespace {

// right and bottom give a frame's far edges; within requires inner to lie fully inside outer,
// edges included.
double right(const Rect& r) { return r.origin.x + r.width(); }
double bottom(const Rect& r) { return r.origin.y + r.height(); }
bool within(const Rect& inner, const Rect& outer) {
  return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y && right(inner) <= right(outer) &&
         bottom(inner) <= bottom(outer);
}

// Builds a 375-point-wide cell of the given height, fills its labels and image, and lays it out
// once. The detail is skipped for styles that give no detail label.
std::shared_ptr<UITableViewCell> laidOut(UITableViewCellStyle style, const std::string& text, const std::string& detail,
                                         std::shared_ptr<UIImage> image, double height = 44) {
  auto cell = make<UITableViewCell>(style);
  cell->frame = Rect::make(0, 0, 375, height);
  cell->textLabel()->text = text;
  if (cell->detailTextLabel()) cell->detailTextLabel()->text = detail;
  if (image) cell->imageView()->image = std::move(image);
  cell->layoutIfNeeded();
  return cell;
}

TEST(CellLayout, PartsStandSideBySideInsideTheRowForEveryStyle) {
  for (auto style : {UITableViewCellStyle::Default, UITableViewCellStyle::Value1, UITableViewCellStyle::Value2,
                     UITableViewCellStyle::Subtitle}) {
    SCOPED_TRACE(static_cast<int>(style));
    auto cell = laidOut(style, "Carla", "-96 EUR", UIImage::imageNamed("icon_user.png"));
    const Rect row = cell->bounds();
    EXPECT_EQ(cell->contentView()->frame, row);
    const Rect icon = cell->imageView()->frame;
    // A 24-point icon in a 44-point row sits (44 - 24) / 2 = 10 from the top and 16 from the
    // leading edge.
    EXPECT_EQ(icon, Rect::make(16, 10, 24, 24)) << "the icon at the leading edge, centred, at its own size";
    const Rect text = cell->textLabel()->frame;
    EXPECT_TRUE(within(text, row));
    EXPECT_GE(text.origin.x, right(icon)) << "the text beside the icon";
    EXPECT_GT(text.width(), 0);
    if (auto detail = cell->detailTextLabel()) {
      const Rect d = detail->frame;
      EXPECT_TRUE(within(d, row));
      EXPECT_GT(d.width(), 0);
      EXPECT_GE(d.origin.x, right(icon));
      // The 0.01 tolerance allows for rounding where frames meet edge to edge.
      const bool besideText = d.origin.x >= right(text) - 0.01;
      const bool belowText = d.origin.y >= bottom(text) - 0.01;
      EXPECT_TRUE(besideText || belowText) << "the detail never lies over the text";
      if (style == UITableViewCellStyle::Value1) {
        // The row is 375 wide and the trailing inset is 16, so the detail ends at 359.
        EXPECT_DOUBLE_EQ(right(d), 375 - 16) << "the amount trails";
        EXPECT_EQ(detail->textAlignment, NSTextAlignment::Right);
      }
      if (style == UITableViewCellStyle::Subtitle) {
        EXPECT_TRUE(belowText);
      }
    }
  }
}

TEST(CellLayout, ALongTextGivesWayToTheDetailAndEmptyPartsTakeNoRoom) {
  // 200 characters far overflow the row, so the text is the part that shrinks.
  auto cell = laidOut(UITableViewCellStyle::Value1, std::string(200, 'N'), "1,234.56 EUR", nullptr);
  const Rect text = cell->textLabel()->frame;
  const Rect detail = cell->detailTextLabel()->frame;
  EXPECT_EQ(text.origin.x, 16) << "no image, no room for one";
  EXPECT_GE(detail.width(), 12 * 17 * 0.5) << "the amount keeps its width";
  EXPECT_LE(right(text), detail.origin.x);

  auto bare = laidOut(UITableViewCellStyle::Subtitle, "Anna", "", nullptr);
  // The empty detail gets a zero frame, and the text spans the row minus 16 on each side, at full
  // height.
  EXPECT_EQ(bare->detailTextLabel()->frame, Rect{}) << "an empty detail shows nothing";
  EXPECT_EQ(bare->textLabel()->frame, Rect::make(16, 0, 375 - 32, 44)) << "the text alone takes the row";
}

TEST(CellLayout, ABigAmountKeepsItsWidthUpToTwoThirdsOfTheRow) {
  // Nine digits and a currency beside a long name: the name gives way.
  auto cell = laidOut(UITableViewCellStyle::Value1, std::string(60, 'N'), "-123456789.00 EUR",
                      UIImage::imageNamed("icon_user.png"));
  const Rect text = cell->textLabel()->frame;
  const Rect detail = cell->detailTextLabel()->frame;
  // estimatedTextWidth is the label's own measure of its text, so the amount is not cut.
  EXPECT_GE(detail.width(), cell->detailTextLabel()->estimatedTextWidth()) << "the amount whole";
  EXPECT_LE(right(text), detail.origin.x);
  EXPECT_GE(text.width(), 64) << "the name keeps some room";

  // Wider still, it stops at two thirds of the row (its label draws it smaller there).
  auto wider = laidOut(UITableViewCellStyle::Value1, "Anna", std::string(40, '9') + " EUR", nullptr);
  // 375 minus 16 on each side leaves 343; two thirds of that is about 228.67, the cap on the
  // detail's width.
  EXPECT_DOUBLE_EQ(wider->detailTextLabel()->frame.width(), (375 - 32) * 2.0 / 3);
}

TEST(CellLayout, APhotoIsScaledIntoTheRowKeepingItsShape) {
  auto photo = std::make_shared<UIImage>(UIImage::Data{{1}, "image/png", 400, 200});
  auto cell = laidOut(UITableViewCellStyle::Default, "Dinner", "", photo, 60);
  // The photo is fitted into a 60-point row with 4 above and below, giving height 52 and width 52
  // * 2 = 104 to keep its 2:1 shape. The text then starts 16 past the image.
  EXPECT_EQ(cell->imageView()->frame, Rect::make(16, 4, 104, 52)) << "200 x 100 points, fitted to 52 high";
  EXPECT_EQ(cell->textLabel()->frame.origin.x, 16 + 104 + 16);
}

}  // namespace
}  // namespace uikit
