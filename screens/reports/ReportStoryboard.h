#pragma once

namespace tallify {

// The names of the storyboard "Report": its scenes and the segues between them.
struct ReportStoryboard {
  static constexpr const char* kName = "Report";
  static constexpr const char* kReportScene = "ReportViewController";
  static constexpr const char* kDetailsScene = "ReportDetailsViewController";
  static constexpr const char* kSuggestedTransactionsScene = "SuggestedTransactionsViewController";
};

}  // namespace tallify
