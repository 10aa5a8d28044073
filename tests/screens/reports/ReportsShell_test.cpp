/*
 * Checks the report tab before and after reloads. Freshly wrapped in its navigation container, the
 * report shows its not-available message, the container's tab item carries the tab title, and the
 * navigation title is empty. Reloading the container titles the report with the trip's name. Once
 * the trip is deleted and the deletion processed, a later reload leaves that title alone.
 */
#include "screens/reports/ReportsViewController.h"

#include <gtest/gtest.h>

#include "model/Trip.h"
#include "platform/uikit/Driver.h"
#include "screens/reports/ReportsNavigationController.h"
#include "tests/screens/reports/ReportTestSupport.h"
#include "tests/support/TripBuilder.h"

namespace tallify {
namespace {

TEST(ReportsShellTest, TheReportTabSaysItIsNotThereYetAndTitlesItselfOnReload) {
  reporttest::ReportEnvironment env;
  auto* trip = testsupport::TripBuilder(*env.context, "Rome", "EUR").trip;
  auto report = std::make_shared<ReportsViewController>();
  report->setTrip(std::static_pointer_cast<Trip>(trip->sharedFromThis()));
  auto container = std::make_shared<ReportsNavigationController>(report);
  uikit::Driver driver(container);
  EXPECT_EQ(report->messageLabel->text, "REPORT_NOT_AVAILABLE");
  EXPECT_EQ(container->tabItem()->currentTitle(), "REPORT_TAB_TITLE");
  EXPECT_EQ(report->navigationItem()->title, "");
  container->reloadData();
  EXPECT_EQ(report->navigationItem()->title, "Rome");
  // A trip that is gone leaves the title as it was.
  env.context->deleteObject(trip);
  env.context->processPendingChanges();
  report->reloadData();
  EXPECT_EQ(report->navigationItem()->title, "Rome");
}

}  // namespace
}  // namespace tallify
