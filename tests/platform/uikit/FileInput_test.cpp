/*
 * Checks the file input: a file within its byte limit reaches fileHandler and fires ValueChanged,
 * a larger one only reaches tooLargeHandler, and a disabled or hidden control refuses both. SetUp
 * sets a 4-byte limit so the cases fall on either side of it, and records every handler call in
 * one log. A standalone test checks that displayName keeps only a cleaned file name from whatever
 * path it is given.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIKit.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit {
namespace {

class FileInputTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    root = std::make_shared<UIViewController>();
    input = make<UIFileInput>(Rect::make(0, 100, 200, 44));
    // Four bytes: a 4-byte file is within the limit and a 5-byte one is too large.
    input->setMaximumBytes(4);
    input->fileHandler = [this](UIFileInput&, const std::string& name, const std::vector<uint8_t>& bytes) {
      log.push_back("file " + name + " " + std::to_string(bytes.size()));
    };
    input->tooLargeHandler = [this](UIFileInput&, const std::string& name) { log.push_back("too large " + name); };
    input->addTarget([this](UIControl&) { log.push_back("changed"); }, UIControlEvents::ValueChanged);
    root->view()->addSubview(input);
    // The driver is made after the input is added, so it works on a screen that holds it.
    driver.emplace(root);
  }
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UIFileInput> input;
  std::optional<Driver> driver;
  std::vector<std::string> log;
};

TEST_F(FileInputTest, AFileWithinTheLimitReachesTheHandlerAndALargerOneOnlyTellsTheScreen) {
  EXPECT_TRUE(driver->chooseFile(input, "a.vcf", {1, 2, 3, 4}));
  const auto tooLarge = driver->chooseFile(input, "b.vcf", {1, 2, 3, 4, 5});
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.refusal, "too large");
  // A 4-byte size does not exceed the 4-byte limit, so the driver refuses to pass it off as too
  // large and no handler runs.
  EXPECT_EQ(driver->chooseTooLargeFile(input, "c.vcf", 4).refusal, "not too large");
  // The oversized file fires no ValueChanged; only the accepted one does.
  EXPECT_EQ(log, (std::vector<std::string>{"file a.vcf 4", "changed", "too large b.vcf"}));
  // The name of the refused file is still kept as the chosen name.
  EXPECT_EQ(input->chosenFileName(), "b.vcf");
  // A control never takes more than the route does.
  input->setMaximumBytes(UIFileInput::kMaximumBytes * 2);
  // A limit above kMaximumBytes is clamped down to it.
  EXPECT_EQ(input->maximumBytes(), UIFileInput::kMaximumBytes);
}

TEST_F(FileInputTest, AControlTheUserCannotWorkRefusesTheFile) {
  input->enabled = false;
  EXPECT_FALSE(driver->chooseFile(input, "a.vcf", {1}));
  EXPECT_FALSE(driver->chooseFile(input, "a.vcf", {1, 2, 3, 4, 5}));
  input->enabled = true;
  input->hidden = true;
  EXPECT_FALSE(driver->chooseFile(input, "a.vcf", {1}));
  // Neither handler ran, not even tooLargeHandler for the 5-byte file.
  EXPECT_TRUE(log.empty());
}

TEST(FileInputNameTest, OnlyTheNameIsKept) {
  // 254 'a's, a two-byte é, then ".vcf"; it comes back as just the 254 'a's, without the é or the
  // extension.
  const std::string longName = std::string(254, 'a') + "\xc3\xa9" + ".vcf";
  struct Case {
    std::string given, shown;
  };
  // Both separators cut off directories, a trailing slash leaves an empty name, control characters
  // and DEL are removed, and multi-byte UTF-8 is kept.
  const std::vector<Case> cases = {
      {"card.vcf", "card.vcf"},
      {"C:\\fakepath\\card.vcf", "card.vcf"},
      {"../../etc/passwd", "passwd"},
      {"dir/", ""},
      {"a\nb\x7f\tc.vcf", "abc.vcf"},
      {"Zo\xc3\xab.vcf", "Zo\xc3\xab.vcf"},
      {longName, std::string(254, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(UIFileInput::displayName(c.given), c.shown) << c.given;
}

}  // namespace
}  // namespace uikit
