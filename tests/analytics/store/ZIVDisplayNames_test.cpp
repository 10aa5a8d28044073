/*
 * Checks how internal names that start with an underscore are shown to people. An internal event,
 * parameter or user-property name is shown as "public (internal)" only when debug mode is on and
 * the class registered under "ZEDEzodurure" is present. Experiment names, public names, unknown
 * internal names and the empty string follow fixed rules. describeParameters renders a parameter
 * map as a braced block of "name = value;" lines, sorted without regard to case, and spells out
 * known error codes by name.
 */
#include "analytics/store/ZIVDisplayNames.h"

#include <gtest/gtest.h>

#include "platform/foundation/ClassRegistry.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics {
namespace {

using testing::StoreTest;
using testing::VI;
using testing::VS;

using ZIVDisplayNamesTest = StoreTest;

TEST_F(ZIVDisplayNamesTest, InternalNamesShowTheirPublicNameOnlyInDebugModeWithThePublicClass) {
  // debug and publicClass are the two switches for a row; decorated is the outcome the row
  // expects.
  struct Row {
    bool debug;
    bool publicClass;
    bool decorated;
  };
  // Only the last row, with both switches on, expects decoration; the other three show that either
  // switch alone leaves names as given.
  for (const Row& row : {Row{false, false, false}, Row{false, true, false}, Row{true, false, false},
                         Row{true, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "debug " << row.debug << ", class " << row.publicClass);
    monitor_->setDebugModeEnabled(row.debug);
    std::optional<foundation::ScopedClassRegistration> registration;
    // The registration lives in the optional for one pass of the loop, so it is gone before the
    // next row starts.
    if (row.publicClass) registration.emplace("ZEDEzodurure");
    EXPECT_EQ(displayEventName("_vs"), row.decorated ? "screen_view (_vs)" : "_vs");
    EXPECT_EQ(displayParameterName("_c"), row.decorated ? "ga_conversion (_c)" : "_c");
    EXPECT_EQ(displayParameterName("_sn"), row.decorated ? "ga_screen (_sn)" : "_sn");
    EXPECT_EQ(displayUserPropertyName("_ln"), row.decorated ? "ravozara_last_notification (_ln)" : "_ln");
    // An "_exp_" name is decorated in every row, whatever the debug mode or the class.
    EXPECT_EQ(displayUserPropertyName("_exp_x"), "experiment_id (_exp_x)");
    EXPECT_EQ(displayEventName("purchase"), "purchase");
    // An underscore name with no known public name falls through unchanged.
    EXPECT_EQ(displayEventName("_unknown"), "_unknown");
    EXPECT_EQ(displayEventName(""), "");
  }
}

TEST_F(ZIVDisplayNamesTest, DescribeParametersSpellsOutErrorsAndSortsWithoutCase) {
  ZIVParameters parameters{{"_err", VI(2)}, {"Zeta", VS("z")}, {"alpha", VI(1)}, {"_c", VI(1)}};
  monitor_->setDebugModeEnabled(true);
  foundation::ScopedClassRegistration registration("ZEDEzodurure");
  // Sorting uses the displayed names without case, so "Zeta" comes after the lowercase "ga_"
  // entries; code 2 is shown as its name with the number in parentheses.
  EXPECT_EQ(describeParameters(parameters),
            "{\n"
            "    alpha = 1;\n"
            "    ga_conversion (_c) = 1;\n"
            "    ga_error (_err) = InvalidEventName (2);\n"
            "    Zeta = z;\n"
            "}");
  // 26 has no entry in the error-name table, so the bare number is printed.
  EXPECT_EQ(describeParameters(ZIVParameters{{"_err", VI(26)}}), "{\n    ga_error (_err) = 26;\n}");
  monitor_->setDebugModeEnabled(false);
  // With debug mode off, neither names nor error codes are spelled out, even though the class is
  // still registered.
  EXPECT_EQ(describeParameters(ZIVParameters{{"_err", VI(2)}, {"b", VS("x")}}),
            "{\n    _err = 2;\n    b = x;\n}");
}

}  // namespace
}  // namespace analytics
