/*
 * Checks how library errors are built and reported. Errors in the measurement domain carry a
 * description and, only when one is given, a monitor context in their user info. The check helpers
 * fill an out-parameter only when their test fails and the pointer is non-null. Monitor contexts
 * are gathered into a comma-joined string from a list of errors or mixed log contexts.
 */
#include "analytics/config/ZIVError.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogContext.h"

namespace analytics {
namespace {

TEST(ZIVErrorTest, ErrorsCarryDescriptionAndContextOnlyWhenGiven) {
  foundation::Error full = ziv_errorWithCode(12, "Bad row", "rowid");
  EXPECT_EQ(full.domain, "com.vorare.zoz.measurement.ErrorDomain");
  EXPECT_EQ(full.code, 12);
  EXPECT_EQ(full.localizedDescription, "Bad row");
  // The context, when given, is the only user-info entry.
  EXPECT_EQ(full.userInfo, (std::map<std::string, std::string>{{"ZIVMonitorContext", "rowid"}}));

  // Without a context argument the user info stays empty. An empty description is kept as an empty
  // string.
  foundation::Error bare = ziv_errorWithCode(1, "");
  EXPECT_EQ(bare.localizedDescription, "");
  EXPECT_TRUE(bare.userInfo.empty());

  // With a null out-parameter setErrorOut stores nothing, and the call only has to return.
  setErrorOut(nullptr, 1, "ignored without an out-parameter");
  foundation::Error out;
  setErrorOutWithMonitorContext(&out, 3, "Step failed", "ctx");
  EXPECT_EQ(out.userInfo.at("ZIVMonitorContext"), "ctx");
}

TEST(ZIVErrorTest, CheckFunctionsFillTheErrorOnlyWhenTheTestFails) {
  int object = 0;
  struct Case {
    bool answer;
    bool expected;
  };
  foundation::Error error;
  // All four checks pass here: a true condition, a true object, a non-null pointer and a non-zero
  // length.
  for (auto [answer, expected] : {
           Case{checkOrSetError(true, &error, 1, "x"), true},
           Case{checkObjectOrSetError(true, &error, 1, "x"), true},
           Case{checkPointerOrSetError(&object, &error, 1, "x"), true},
           Case{checkLengthOrSetError(3, &error, 1, "x"), true},
       }) {
    EXPECT_EQ(answer, expected);
  }
  // The error was default-built, so code 0 shows that no passing check wrote to it.
  EXPECT_EQ(error.code, 0) << "untouched while every test held";

  // Each failing check returns false and overwrites the same error with its own code and
  // description.
  EXPECT_FALSE(checkOrSetError(false, &error, 2, "condition"));
  EXPECT_EQ(error.code, 2);
  EXPECT_FALSE(checkObjectOrSetError(false, &error, 3, "object"));
  EXPECT_EQ(error.localizedDescription, "object");
  EXPECT_FALSE(checkPointerOrSetError(nullptr, &error, 4, "pointer"));
  EXPECT_EQ(error.code, 4);
  // A zero length fails, but with no out-parameter the earlier error, code 4, stays as it was.
  EXPECT_FALSE(checkLengthOrSetError(0, nullptr, 5, "length"));
  EXPECT_EQ(error.code, 4) << "no out-parameter, nothing stored";
}

TEST(ZIVErrorTest, MonitorContextsComeOnlyFromLibraryErrorsWithAContext) {
  // Carries a ZIVMonitorContext key but belongs to another domain, so it is skipped.
  foundation::Error otherDomain{"OtherDomain", 1, "", {{"ZIVMonitorContext", "X"}}};
  std::vector<foundation::Error> errors = {ziv_errorWithCode(1, "a", "A"), otherDomain,
                                           ziv_errorWithCode(2, "none"),
                                           ziv_errorWithCode(3, "b", "B")};
  // Contexts are joined with commas in input order. Errors without a context add nothing, not even
  // an empty slot.
  EXPECT_EQ(monitorContextsOfErrors(errors), "A,B");

  // Text, numbers and null log contexts are ignored. Only library errors with a context
  // contribute.
  std::vector<ZIVLogContext> mixed = {"text", ziv_errorWithCode(1, "a", "A"), 5, nullptr,
                                      ziv_errorWithCode(3, "b", "B")};
  EXPECT_EQ(monitorContextsOfErrors(mixed), "A,B");
  EXPECT_EQ(monitorContextsOfErrors(std::vector<ZIVLogContext>{}), "");
  // A plain string equal to a context value is not an error, so it yields nothing.
  EXPECT_EQ(monitorContextsOfErrors(std::vector<ZIVLogContext>{"A"}), "");
}

}  // namespace
}  // namespace analytics
