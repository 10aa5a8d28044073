/*
 * Builds each trip card once in prepare and fills it in layoutSubviews from the weakly held trip:
 * title, date of the last change, information line, spending total and expense count. The two
 * figures come from takeFigures while the context state recorded with them is still current and
 * the cell still shows the same trip; otherwise layoutSubviews adds them up again from the trip's
 * objects and records the new state. The card's height is estimated without text measurement, from
 * fixed bar heights and a line count worked out from an average glyph width, and the cell's height
 * is set to it.
 */
#include "screens/trips/TripTableViewCell.h"

#include <algorithm>

#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/Trip.h"
#include "model/TripSummary.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/RobotoFont.h"
#include "platform/material/Screen.h"
#include "platform/uikit/UIScreen.h"
#include "screens/trips/ExpenseListService.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripDisplayService.h"
#include "screens/trips/TripListViewController.h"

namespace tallify {
namespace {

// The card's measure. There is no text layout engine behind the views, so the card's
// height is reckoned from its parts: the toolbar, the information line wrapped at an
// average glyph width, and the bottom bar.
constexpr double kToolbarHeight = 64;
// The bottom bar holding the spending total and the expense count.
constexpr double kBottomBarHeight = 48;
// Each wrapped line of the information line adds this much height.
constexpr double kContentLineHeight = 20;
// The left and right insets together, taken off the width before the glyphs are counted.
constexpr double kContentSideInsets = 32;
// Example: at a width of 375, (375 - 32) / 7 gives 49 code points per line.
constexpr double kAverageGlyphWidth = 7;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte letter such as
// "é" counts once.
size_t codePoints(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Lines the text takes at `width`: its own line breaks, each line wrapped.
size_t wrappedLines(const std::string& text, double width) {
  // At least one code point per line, so a width at or below the insets cannot divide by zero.
  const auto perLine = static_cast<size_t>(std::max(1.0, (width - kContentSideInsets) / kAverageGlyphWidth));
  size_t lines = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    // With no newline left, substr's npos length takes the rest of the text.
    const size_t length = codePoints(std::string_view(text).substr(start, end == std::string::npos ? end : end - start));
    // Ceiling division, with at least one line even for an empty segment. Example: 100 code points
    // at 49 per line give 3 lines; a trailing newline adds one more, empty line.
    lines += std::max<size_t>(1, (length + perLine - 1) / perLine);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

// 64 + 20 + 48 = 132 points.
double TripTableViewCell::shortestHeight() { return kToolbarHeight + kContentLineHeight + kBottomBarHeight; }

void TripTableViewCell::prepare() {
  material::TableViewCell::prepare();
  // The cell is cached as a bitmap at the screen's scale so the rasterized card stays sharp.
  layer.rasterizationScale = material::Screen::scale();
  layer.shouldRasterize = true;
  pulseAnimation = material::PulseAnimation::none;
  backgroundColor = material::Color::clear;
  selfSizing = true;  // the card's height below is only reckoned from its texts

  dateFormatter = foundation::DateFormatter();
  // Medium date style with no time, for the toolbar's detail line.
  dateFormatter.setDateStyle(foundation::DateFormatter::Style::Medium);
  dateFormatter.setTimeStyle(foundation::DateFormatter::Style::None);

  bottomLabel = uikit::make<uikit::UILabel>();
  bottomLabel->font = material::RobotoFont::regular(18);
  bottomLabel->textColor = material::Color::accent;
  bottomLabel->textAlignment = uikit::NSTextAlignment::Left;

  expensesCountLabel = uikit::make<uikit::UILabel>();
  expensesCountLabel->font = material::RobotoFont::bold(16);
  expensesCountLabel->layer.backgroundColor = material::Color::accent;
  expensesCountLabel->backgroundColor = material::Color::accent;  // what the renderer paints
  expensesCountLabel->layer.cornerRadius = 12;
  expensesCountLabel->textColor = material::Color::white;
  expensesCountLabel->textAlignment = uikit::NSTextAlignment::Center;

  toolbar = uikit::make<material::Toolbar>();
  toolbar->titleLabel()->textAlignment = uikit::NSTextAlignment::Left;
  toolbar->detailLabel()->textAlignment = uikit::NSTextAlignment::Left;
  toolbar->detailLabel()->font = material::RobotoFont::regular(12);
  toolbar->titleLabel()->font = material::RobotoFont::regular(20);
  toolbar->titleLabel()->textColor = material::Color::theme;
  // The toolbar gets no right-side views.
  toolbar->setRightViews({});

  contentLabel = uikit::make<uikit::UILabel>();
  contentLabel->numberOfLines = 0;
  contentLabel->font = material::RobotoFont::regular(14);

  bottomBar = uikit::make<material::Bar>();
  bottomBar->setCenterViews({});
  bottomBar->setLeftViews({bottomLabel});
  bottomBar->setRightViews({expensesCountLabel});
  bottomBar->dividerColor = material::Color::grey.lighten2;

  card = uikit::make<material::Card>();
  card->setToolbar(toolbar);
  card->setContentView(contentLabel);
  card->contentViewEdgeInsetsPreset = material::EdgeInsetsPreset::square3;
  // Only the preset's side insets are kept; top and bottom are zeroed so the text sits against the
  // toolbar and the bottom bar.
  card->contentViewEdgeInsets.top = 0;
  card->contentViewEdgeInsets.bottom = 0;
  card->setBottomBar(bottomBar);
  card->depthPreset = material::DepthPreset::none;
  contentView()->addSubview(card);
}

// Null once the trip object is gone; every caller checks for that.
std::shared_ptr<Trip> TripTableViewCell::trip() const { return data.lock(); }

void TripTableViewCell::takeFigures(const TripCardFigures& figures) {
  auto t = trip();
  // Without a trip or its context, the figures are dropped and layoutSubviews later adds them up
  // itself.
  if (!t || !t->managedObjectContext()) return;
  figures_ = figures;
  // The state is recorded with the figures so layoutSubviews can tell whether the context has
  // changed since.
  figuresState_ = coredata::ContextState(*t->managedObjectContext());
  figuresTrip_ = t->objectID();
}

void TripTableViewCell::layoutSubviews() {
  material::TableViewCell::layoutSubviews();
  auto t = trip();
  if (!t) return;
  toolbar->setTitle(t->name().value_or(""));
  toolbar->setDetail(t->modificationDate() ? dateFormatter.stringFromDate(*t->modificationDate()) : "");

  Currency* main = t->mainCurrency();
  const coredata::ManagedObjectContext* context = t->managedObjectContext();
  // Recomputes when the context has changed or the cell now shows another trip. Example: a reused
  // cell whose recorded objectID belongs to a different trip.
  if (!figuresState_.isCurrent(context) || figuresTrip_ != t->objectID()) {
    figures_ = TripCardFigures{t->expenses().size(), tripSpendingTotal(main, t.get())};
    figuresState_ = coredata::ContextState(*context);
    figuresTrip_ = t->objectID();
  }
  const size_t count = figures_.expenseCount;
  // The format gets the expense count, the main currency's short name (empty without a main
  // currency) and the member names.
  contentLabel->setNamedText(foundation::localizedNamedTextWithFormat(
      "TRIP_ITEM_ADDITIONAL_INFO", {std::to_string(count), main ? main->shortName().value_or("") : std::string(),
                                    TripDisplayService::namedMemberNames(t.get())}));
  bottomLabel->text = AmountFormatter::formatAmount(figures_.spendingTotal, main).value_or("");
  expensesCountLabel->text = std::to_string(count);

  // Before its first layout the frame has no width, so the screen's width is used instead.
  const double width = frame.width() > 0 ? frame.width() : uikit::UIScreen::kWidth;
  // Example: at width 375 a one-line text gives 64 + 20 + 48 = 132 points; three lines give 172.
  const double height =
      kToolbarHeight + kContentLineHeight * static_cast<double>(wrappedLines(contentLabel->text, width)) +
      kBottomBarHeight;
  card->frame = uikit::Rect::make(0, 0, width, height);
  contentView()->frame = uikit::Rect::make(0, 0, width, height);
  // The cell takes the card's height, which the list remembers as the row's height.
  frame.size.height = card->frame.height();
}

void TripTableViewCell::handleTripDetailsClickWithButton(uikit::UIControl&) {
  // Both the list and the trip are weak references and are locked for this call only.
  auto list = controller.lock();
  auto t = trip();
  if (!list || !t) return;
  TripDetailsService::presentTripDetails(*list, t.get(), uikit::weakAs<TripDetailsViewControllerDelegate>(list.get()));
}

void TripTableViewCell::handleExpensesListClickWithButton(uikit::UIControl&) {
  auto list = controller.lock();
  auto t = trip();
  if (!list || !t) return;
  ExpenseListService::openTrip(*list, t.get());
}

}  // namespace tallify
