#pragma once

namespace analytics {

// The named points of bundling and uploading at which the engine calls its dependencies'
// hook (ZIVMeasurement::Dependencies::hook), where a test may kill the process.
namespace upload_point {
// Inside a bundle's transaction, everything written, before the commit.
inline constexpr const char* kBundleBeforeCommit = "bundle-before-commit";
// The batch is built and the failure time written; the POST is next.
inline constexpr const char* kBeforePost = "before-post";
// A 200 or 204 has arrived; the deletion of the sent bundles is next.
inline constexpr const char* kSuccessBeforeDeletion = "success-before-deletion";
// Inside the configuration's install transaction, before the commit.
inline constexpr const char* kConfigurationInstall = "configuration-install";
}  // namespace upload_point

}  // namespace analytics
