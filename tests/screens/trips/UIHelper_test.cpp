#include "screens/trips/UIHelper.h"

#include <gtest/gtest.h>

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/coredata/CoreDataError.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NamedText.h"
#include "platform/uikit/UIAppearance.h"
#include "screens/trips/CustomDocumentPickerViewController.h"
#include "screens/trips/ValidateDecimalField.h"
#include "tests/screens/trips/ScreensTestSupport.h"

namespace tallify::testing {
namespace {

using Text = std::optional<std::string>;

class UIHelperTest : public ScreensTest {
 protected:
  std::shared_ptr<uikit::UITextField> field = uikit::make<uikit::UITextField>();
  int taps = 0;
  uikit::UIControl::Action countTaps() {
    return [this](uikit::UIControl&) { ++taps; };
  }
  // The error icon in the field, or nullptr.
  std::shared_ptr<uikit::UIButton> icon() { return std::dynamic_pointer_cast<uikit::UIButton>(field->leftView()); }
};

TEST_F(UIHelperTest, TheErrorIconIsAButtonInTheLeftViewThatRunsTheAction) {
  UIHelper::setErrorFor(field.get(), countTaps());
  ASSERT_TRUE(icon());
  EXPECT_EQ(icon()->currentImage()->name(), "icon_validationerror.png");
  EXPECT_EQ(icon()->frame, uikit::Rect::make(0, 0, 16, 32));
  EXPECT_EQ(field->leftViewMode, uikit::UITextFieldViewMode::Always);
  icon()->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);
  EXPECT_EQ(taps, 1);
  auto first = icon();
  UIHelper::setErrorFor(field.get(), {});
  EXPECT_NE(icon(), first) << "a new button each time";
  icon()->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);
  EXPECT_EQ(taps, 1);
  UIHelper::setErrorFor(nullptr, countTaps());  // no field: nothing to place

  // Named for screen readers by what a tap tells, by each check that places it.
  EXPECT_TRUE(icon()->accessibilityLabel.empty());
  field->setText("");
  EXPECT_FALSE(UIHelper::validateNotEmpty(field.get(), countTaps(), "The name must not be empty."));
  EXPECT_EQ(icon()->accessibilityLabel, "The name must not be empty.");
  EXPECT_FALSE(UIHelper::validatePositiveNumber(field.get(), std::string("0"), countTaps(), "Above 0, please."));
  EXPECT_EQ(icon()->accessibilityLabel, "Above 0, please.");
  // Text that is no number, or a number too long to hold, is named for what is wrong with it.
  EXPECT_FALSE(UIHelper::validatePositiveNumber(field.get(), std::string("x"), countTaps(), "Above 0, please."));
  EXPECT_EQ(icon()->accessibilityLabel, "COMMON_VALIDATION_NOT_A_NUMBER");
  EXPECT_FALSE(
      UIHelper::validatePositiveNumber(field.get(), std::string(39, '9'), countTaps(), "Above 0, please."));
  EXPECT_EQ(icon()->accessibilityLabel, "COMMON_VALIDATION_TOO_MANY_DIGITS");
}

TEST_F(UIHelperTest, TheNotEmptyAndPositiveNumberChecks) {
  struct Case {
    Text text;
    bool notEmpty;
    bool positive;
  };
  const Case cases[] = {
      {std::nullopt, false, false}, {"", false, false},     {" \n\t ", false, false}, {" a ", true, false},
      {"0", true, false},           {"-3", true, false},    {"abc", true, false},     {"0.01", true, true},
      {"2,5", true, true},          {" 5", true, false},    {"1e3", true, false},
      {std::string(38, '9'), true, true}, {std::string(39, '9'), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    // The given-text forms, starting with an icon in place and without one.
    for (bool iconBefore : {true, false}) {
      field->setLeftView(iconBefore ? uikit::make<uikit::UIButton>() : nullptr);
      EXPECT_EQ(UIHelper::validateNotEmpty(field.get(), c.text, countTaps()), c.notEmpty);
      EXPECT_EQ(icon() != nullptr && icon()->currentImage() != nullptr, !c.notEmpty);
      field->setLeftView(iconBefore ? uikit::make<uikit::UIButton>() : nullptr);
      EXPECT_EQ(UIHelper::validatePositiveNumber(field.get(), c.text, countTaps()), c.positive);
      EXPECT_EQ(icon() != nullptr && icon()->currentImage() != nullptr, !c.positive);
    }
    // The field forms read the field's own text.
    if (c.text) {
      field->setText(*c.text);
      EXPECT_EQ(UIHelper::validateNotEmpty(field.get(), countTaps()), c.notEmpty);
      EXPECT_EQ(UIHelper::validatePositiveNumber(field.get(), countTaps()), c.positive);
    }
    // Without a field the answer stands.
    EXPECT_EQ(UIHelper::validateNotEmpty(nullptr, c.text, countTaps()), c.notEmpty);
    EXPECT_EQ(UIHelper::validatePositiveNumber(nullptr, c.text, countTaps()), c.positive);
  }
  EXPECT_FALSE(UIHelper::validateNotEmpty(nullptr, countTaps()));
}

TEST_F(UIHelperTest, TheEmailCheckMatchesThePatternOverTheWholeText) {
  struct Case {
    Text text;
    bool valid;
  };
  const Case cases[] = {
      {"a@b.cd", true},   {"John.Doe+tag_1%x-y@mail-server.example.info", true}, {"a@b..cd", true},
      {"a@b.c", false},   {"a@b.abcde", false}, {"a@b.c0", false}, {"ab.cd", false},   {"a@bcd", false},
      {"@b.cd", false},   {"a@.cd", false},     {"a@b@c.de", false}, {" a@b.cd", false}, {"a@b.cd ", false},
      {"ä@b.de", false},  {"a@b.dé", false},    {"", false},        {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(UIHelper::validateEmail(c.text), c.valid);
  }
  // The same answers as the pattern itself (ICU's regular expressions, whole-text
  // match), over many short texts of the characters that matter.
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* pattern = uregex_openC(UIHelper::kEmailPattern, 0, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  auto matches = [&](const std::string& text) {
    UChar buffer[64];
    int32_t length = 0;
    UErrorCode s = U_ZERO_ERROR;
    u_strFromUTF8(buffer, 64, &length, text.data(), static_cast<int32_t>(text.size()), &s);
    uregex_setText(pattern, buffer, length, &s);
    const bool whole = uregex_matches(pattern, 0, &s);
    return U_SUCCESS(s) && whole;
  };
  const std::string alphabet = "aZ9.@-_+% x";
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (size_t n = random() % 9; n > 0; --n) text += alphabet[random() % alphabet.size()];
    ASSERT_EQ(UIHelper::validateEmail(text), matches(text)) << '"' << text << '"';
  }
  uregex_close(pattern);
  // A very long text is answered without trouble.
  EXPECT_FALSE(UIHelper::validateEmail(std::string(200000, 'a') + "@" + std::string(200000, '.')));
}

TEST_F(UIHelperTest, ColoursInfoAlertAndTheDeleteCell) {
  EXPECT_EQ(UIHelper::UIColorFromRGBWithRgbValue(0xFF096C7E), uikit::UIColor::rgb(9, 108, 126));

  auto screen = std::make_shared<uikit::UIViewController>();
  uikit::Driver driver(screen);
  UIHelper::showInfo("<message>", "Title", *screen);
  auto alert = driver.alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "Title");
  EXPECT_EQ(alert->message(), "<message>");
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0]->title(), "COMMON_OK");
  EXPECT_EQ(alert->actions()[0]->style(), uikit::UIAlertActionStyle::Default);
  EXPECT_TRUE(driver.tapAlertAction("COMMON_OK"));

  // A table whose only row is the delete cell: the cell made first comes back for reuse.
  class DeleteRow : public uikit::UITableViewController {
   public:
    std::string title = "TRIP_DELETE_TITLE";
    size_t numberOfRowsInSection(uikit::UITableView&, size_t) override { return 1; }
    std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& t, const uikit::IndexPath&) override {
      return UIHelper::getDeleteButtonCell(&t, title);
    }
  };
  auto rows = std::make_shared<DeleteRow>();
  uikit::Driver rowsDriver(rows);
  auto cell = rows->tableView()->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  auto check = [](const uikit::UITableViewCell& c, const std::string& text) {
    EXPECT_EQ(c.reuseIdentifier(), "DeleteCell");
    auto background = std::dynamic_pointer_cast<uikit::UIImageView>(c.backgroundView());
    ASSERT_TRUE(background);
    EXPECT_EQ(background->tag, 1001);
    ASSERT_TRUE(background->image);
    EXPECT_EQ(background->image->name(), "button_delete.png");
    ASSERT_TRUE(background->backgroundColor) << "red under the icon, so the white text reads";
    auto selected = std::dynamic_pointer_cast<uikit::UIImageView>(c.selectedBackgroundView());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->tag, 1002);
    EXPECT_EQ(selected->image, nullptr);
    EXPECT_EQ(c.textLabel()->text, text);
    EXPECT_EQ(c.textLabel()->textColor, uikit::UIColor::whiteColor());
    EXPECT_EQ(c.textLabel()->font, uikit::UIFont::boldSystemFontOfSize(20));
    EXPECT_EQ(c.textLabel()->textAlignment, uikit::NSTextAlignment::Center);
  };
  check(*cell, "TRIP_DELETE_TITLE");
  rows->title = "EXPENSE_DELETE";
  rows->tableView()->reloadData();
  auto again = rows->tableView()->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(again, cell) << "reused";
  check(*again, "EXPENSE_DELETE");
  check(*UIHelper::getDeleteButtonCell(nullptr, std::nullopt), "");
}

// The save-failure alerts name the store's fault as the store layer reports it, with what
// to do: a file or folder that may not be written, a damaged file, a table without room
// for a new entry (named), a limit the program was started under (the file size, the open
// files) or the system's own limit on open files; anything else (a full disk, a lock held
// elsewhere) gets the general advice. The alert of a change kept for its editor says so
// (showSaveFailure); that of a change taken back begins with what was not made, its names
// kept as names (showChangeNotMade).
TEST_F(UIHelperTest, TheSaveFailureAlertsNameTheStoresFault) {
  const std::vector<std::string> endings = {"",          "_READ_ONLY",        "_DAMAGED",
                                            "_NO_ROOM",  "_FILE_SIZE_LIMIT",  "_OPEN_FILES_LIMIT",
                                            "_SYSTEM_OPEN_FILES_LIMIT"};
  std::map<std::string, std::string, std::less<>> texts;
  for (const auto& ending : endings) {
    const std::string room = ending == "_NO_ROOM" ? " in %@" : "";
    texts["COMMON_SAVE_FAILED" + ending] = "kept" + ending + room;
    texts["COMMON_CHANGE_NOT_MADE" + ending] = "%@, not made" + ending + room;
  }
  texts["MEMBERS_NOT_DELETED"] = "%@ was not deleted";
  env.setStringTable(std::make_shared<foundation::StringTable>(texts));
  // What SQLite said, and the system's errno beneath it when there is one.
  const auto sqliteSaid = [](const char* extendedCode, const char* systemErrno = nullptr) {
    std::map<std::string, std::string> said{{"sqliteErrorCode", extendedCode}};
    if (systemErrno) said["systemErrno"] = systemErrno;
    return coredata::makeError(coredata::kPersistentStoreSaveError, "The store could not run: COMMIT", said);
  };
  const struct {
    const char* name;
    foundation::Error error;
    std::string ending;
  } cases[] = {
      {"a read-only file", sqliteSaid("8"), "_READ_ONLY"},
      {"a read-only folder", sqliteSaid("1544"), "_READ_ONLY"},
      {"a malformed file", sqliteSaid("11"), "_DAMAGED"},
      {"no database", sqliteSaid("26"), "_DAMAGED"},
      {"no key left", coredata::makeError(coredata::kPersistentStoreSaveError, "no room", {{"tableWithoutRoom", "Payer"}}),
       "_NO_ROOM in Payer"},
      {"a file past the file-size limit", sqliteSaid("778", "27"), "_FILE_SIZE_LIMIT"},
      {"no descriptor free under the limit on open files", sqliteSaid("14", "24"), "_OPEN_FILES_LIMIT"},
      {"no descriptor free in the whole system", sqliteSaid("14", "23"), "_SYSTEM_OPEN_FILES_LIMIT"},
      {"a full disk", sqliteSaid("13"), ""},
      {"a lock held elsewhere", sqliteSaid("5"), ""},
      {"another layer's error", foundation::Error{"POSIXErrorDomain", 30, "Read-only file system", {}}, ""},
  };
  const auto notDeleted =
      foundation::localizedNamedTextWithFormat("MEMBERS_NOT_DELETED", {foundation::NamedText::name("Ann")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = std::make_shared<uikit::UIViewController>();
    uikit::Driver driver(screen);
    console::ScopedCapture log(console::Channel::StandardError);
    UIHelper::showSaveFailure(*screen, c.error);
    auto alert = driver.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(alert->message(), "kept" + c.ending);
    ASSERT_TRUE(driver.tapAlertAction("COMMON_OK"));

    UIHelper::showChangeNotMade(*screen, notDeleted, c.error);
    alert = driver.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(alert->message(), "Ann was not deleted, not made" + c.ending);
    EXPECT_EQ(alert->namedMessage().names(), (std::vector<foundation::NamedText::Range>{{0, 3}}));
    ASSERT_EQ(alert->actions().size(), 1u) << "nothing to cancel";
    EXPECT_NE(log.text().find("A save failed: "), std::string::npos) << log.text();
  }
}

// The alert for a setting in use but not written names the write's fault as the system
// gave it, with what to do: a full disk, a limit the program runs under (the file size,
// the open files), a failing disk; anything else gets the general advice.
TEST_F(UIHelperTest, TheSettingNotSavedAlertNamesTheWritesFault) {
  const auto refused = [](int code) {
    return foundation::Error{foundation::kPOSIXErrorDomain, code, std::strerror(code), {}};
  };
  const struct {
    const char* name;
    foundation::Error error;
    std::string message;
  } cases[] = {
      {"a full disk", refused(ENOSPC), "SETTINGS_SAVE_FAILED_NO_SPACE"},
      {"a full quota", refused(EDQUOT), "SETTINGS_SAVE_FAILED_NO_SPACE"},
      {"a file past the file-size limit", refused(EFBIG), "SETTINGS_SAVE_FAILED_FILE_SIZE_LIMIT"},
      {"no descriptor free under the limit on open files", refused(EMFILE), "SETTINGS_SAVE_FAILED_OPEN_FILES_LIMIT"},
      {"an input/output error", refused(EIO), "SETTINGS_SAVE_FAILED_IO_ERROR"},
      {"no permission", refused(EACCES), "SETTINGS_SAVE_FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = std::make_shared<uikit::UIViewController>();
    uikit::Driver driver(screen);
    UIHelper::showSettingNotSaved(*screen, c.error);
    auto alert = driver.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(alert->message(), c.message);
    ASSERT_EQ(alert->actions().size(), 1u);
  }
}

TEST_F(UIHelperTest, TheDecimalFieldCheckSetsTheFieldsErrorStateAndSaysWhy) {
  const std::string aboveZero = "Above 0, please.";
  const std::string notANumber = "COMMON_VALIDATION_NOT_A_NUMBER";
  const std::string tooManyDigits = "COMMON_VALIDATION_TOO_MANY_DIGITS";
  struct Case {
    std::string text;
    bool valid;
    double offset;          // the error text's offset afterwards
    std::string error;      // the error text afterwards
  };
  const Case cases[] = {
      {"", false, 8, aboveZero},
      {"  ", false, 8, aboveZero},
      {"0", false, 10, aboveZero},
      {"-1", false, 10, aboveZero},
      {"abc", false, 10, notANumber},
      {"1e3", false, 10, notANumber},
      {std::string(39, '9'), false, 10, tooManyDigits},
      {"0.5", true, 8, "before"},
      {"1,5", true, 8, "before"},
      {std::string(38, '9'), true, 8, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto errorField = uikit::make<material::ErrorTextField>();
    errorField->isErrorRevealed = c.valid;  // the opposite of the outcome
    errorField->error = "before";
    errorField->setText(c.text);
    EXPECT_EQ(validateDecimalField(*errorField, aboveZero), c.valid);
    EXPECT_EQ(errorField->isErrorRevealed, !c.valid);
    EXPECT_EQ(errorField->errorVerticalOffset, c.offset);
    EXPECT_EQ(errorField->error, c.error);
  }
}

TEST_F(UIHelperTest, TheDocumentPickerTintsEveryBarWhileItIsShown) {
  auto& appearance = uikit::UIAppearance::shared();
  appearance.reset();
  auto screen = std::make_shared<uikit::UIViewController>();
  uikit::Driver driver(screen);
  auto picker = std::make_shared<CustomDocumentPickerViewController>(std::filesystem::path("/tmp/tallify-report.pdf"),
                                                                     UIDocumentPickerMode::ExportToService);
  screen->presentViewController(picker, true);
  EXPECT_EQ(appearance.navigationBar.tintColor, uikit::UIColor::blueColor());
  EXPECT_EQ(appearance.barButtonTitleColor, uikit::UIColor::blackColor());
  picker->dismissViewControllerAnimated(true);
  EXPECT_EQ(appearance.navigationBar.tintColor, uikit::UIColor::whiteColor());
  EXPECT_FALSE(appearance.barButtonTitleColor.has_value());
  EXPECT_EQ(picker->urls().size(), 1u);
  appearance.reset();
}

}  // namespace
}  // namespace tallify::testing
