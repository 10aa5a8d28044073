/*
 * Checks the storage path helpers under a temporary app home. They build Preferences plist paths
 * and Application Support paths, refusing names that are empty or that would leave their folder,
 * and they remove files and mark them excluded from backup.
 */
#include "analytics/config/ZIVStoragePaths.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVError.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TemporaryAppHome.h"

namespace analytics {
namespace {

TEST(ZIVStoragePathsTest, PathsStayInsideTheirFolders) {
  testsupport::ScopedTemporaryAppHome home;
  std::string root = home.root().string();
  EXPECT_EQ(preferencesPlistPath("com.vorare.zoz.measurement"),
            root + "/Library/Preferences/com.vorare.zoz.measurement.plist");
  // An empty suite name answers an empty path.
  EXPECT_EQ(preferencesPlistPath(""), "");
  std::filesystem::path escaping = preferencesPlistPath("../escape");
  // "../escape" still resolves to a file directly inside the Preferences folder.
  EXPECT_EQ(escaping.parent_path(), home.root() / "Library" / "Preferences") << escaping;

  EXPECT_EQ(applicationSupportPath("vorare-app-measurement.sql"),
            root + "/Library/Application Support/Vorare/Measurement/vorare-app-measurement.sql");
  // Each refused name answers an empty string.
  for (const char* refused : {"", ".", "..", "../x.sql", "a/b.sql"}) {
    EXPECT_EQ(applicationSupportPath(refused), "") << refused;
  }
}

TEST(ZIVStoragePathsTest, RemovingAndExcludingFiles) {
  testsupport::ScopedTemporaryAppHome home;
  foundation::Error error;
  // An empty path fails with the ZIV error domain, code 1.
  EXPECT_FALSE(removeFileAtPath("", &error));
  EXPECT_EQ(error.domain, kZIVErrorDomain);
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.localizedDescription, "Received empty path for deleting file");

  std::string file = (home.root() / "db.sql").string();
  ASSERT_TRUE(foundation::FileManager::writeAtomically(std::string_view("x"), file));
  EXPECT_TRUE(excludeFileFromBackup(file));
  EXPECT_TRUE(removeFileAtPath(file));
  // Removing a file that no longer exists fails with a POSIX-domain error, and excluding it from
  // backup answers false.
  EXPECT_FALSE(removeFileAtPath(file, &error));
  EXPECT_EQ(error.domain, foundation::kPOSIXErrorDomain);
  EXPECT_FALSE(excludeFileFromBackup(file));
}

}  // namespace
}  // namespace analytics
