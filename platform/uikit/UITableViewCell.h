#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

namespace uikit {

enum class UITableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class UITableViewCellAccessoryType {
  None = 0,
  DisclosureIndicator = 1,
  DetailDisclosureButton = 2,
  Checkmark = 3,
  DetailButton = 4,
};
enum class UITableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class UITableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

// One row of a table. Its parts (content view, labels, image view, background views) are
// subviews, so viewWithTag finds them. Cells are made by a table's registered factory or
// by the data source, and reused: a table hands a cell that left the screen back through
// dequeueReusableCellWithIdentifier after prepareForReuse.
class UITableViewCell : public UIView {
 public:
  explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default,
                           std::string reuseIdentifier = "");
  const char* className() const override { return "UITableViewCell"; }

  UITableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  const std::shared_ptr<UIView>& contentView() const { return contentView_; }
  // The title label (every style).
  const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
  // The detail label: nullptr in the default style, as on the platform.
  const std::shared_ptr<UILabel>& detailTextLabel() const { return detailTextLabel_; }
  // Made on first use.
  const std::shared_ptr<UIImageView>& imageView();

  UITableViewCellAccessoryType accessoryType = UITableViewCellAccessoryType::None;
  UITableViewCellAccessoryType editingAccessoryType = UITableViewCellAccessoryType::None;
  std::shared_ptr<UIView> accessoryView;
  UITableViewCellSelectionStyle selectionStyle = UITableViewCellSelectionStyle::Default;
  // The cell's height is its own estimate of its content (there is no text layout behind
  // the views): the renderer lays such a row out by its content and reports the height it
  // measured (UITableView::setMeasuredRowHeight), as a self-sizing cell would.
  bool selfSizing = false;
  // What a screen reader names the cell by when its content is no text (an image, an
  // empty value); unset, the cell is named by the texts it shows.
  std::optional<std::string> accessibilityLabel;

  // Drawn behind the content; each becomes a subview (the selected one shows only while the
  // cell is selected).
  const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);
  const std::shared_ptr<UIView>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<UIView> view);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected, bool animated = false);
  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated = false) {
    (void)animated;
    editing_ = editing;
  }

  // The segue the row performs on its screen when selected ("" for none).
  std::string triggeredSegue;

  // Called before the table hands the cell out again. The base does nothing.
  virtual void prepareForReuse() {}

  // The content view takes the cell's bounds, the background views too; the kit's own parts
  // (image view, text label, detail label) get the places of the cell's style: the image at
  // the leading edge at its intrinsic size (never taller than the row leaves), the text
  // beside it, the detail trailing (Value1), after a narrow title column (Value2) or under
  // the text (Subtitle). A part that shows nothing gets an empty frame. A subclass that
  // places views of its own calls this first.
  void layoutSubviews() override;
  // The texts a screen sets decide the parts' places: laid out at every pass.
  bool needsLayout() const override { return true; }

 private:
  UITableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> detailTextLabel_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIView> selectedBackgroundView_;
  bool selected_ = false;
  bool editing_ = false;
};

}  // namespace uikit
