// The user's folders and the file helpers, on real folders in a scratch home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>

#include "TestEnvironment.h"
#include "files/UserDirectories.h"

namespace fs = std::filesystem;
using vn::UserDirectories;
using vn::test::permissionBits;

namespace {

class UserDirectoriesTest : public ::testing::Test {
 protected:
  // Creates the home folder before useHome is given it, so every test starts with an existing home
  // inside the scratch folder.
  void SetUp() override {
    fs::create_directories(mHome);
    vn::test::useHome(mEnvironment, mHome);
  }

  vn::test::ScopedEnvironment mEnvironment;
  vn::test::ScratchFolder mScratch;
  // Initialised from mScratch, which works only because members are built in declaration order and
  // mScratch is declared above.
  const fs::path mHome = mScratch / "home";
};

TEST_F(UserDirectoriesTest, DocumentsFolderIsFoundAndCreated) {
  struct Case {
    const char* name;
    std::optional<std::string> environmentValue;  // XDG_DOCUMENTS_DIR; "@" = scratch
    std::optional<std::string> userDirsLine;      // line of ~/.config/user-dirs.dirs
    const char* plainFileInHome;                  // a file that blocks a candidate
    std::string expected;                         // relative to home; "@..." to scratch
  };
  // A leading "@" in a case's path marks a place in the scratch folder, and an empty expected text
  // means home itself.
  const Case cases[] = {
      {"nothing configured", std::nullopt, std::nullopt, nullptr, "Documents"},
      {"environment with $HOME", "$HOME/Papers", std::nullopt, nullptr, "Papers"},
      {"environment absolute", "@/elsewhere/Docs", std::nullopt, nullptr, "@/elsewhere/Docs"},
      {"environment relative is ignored", "Papers", std::nullopt, nullptr, "Documents"},
      {"environment wins over the file", "$HOME/A", "XDG_DOCUMENTS_DIR=\"$HOME/B\"", nullptr, "A"},
      {"user-dirs.dirs with quotes and escapes", std::nullopt,
       "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", nullptr, "My \"Docs\""},
      {"user-dirs.dirs naming home itself", std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOME/\"", nullptr,
       ""},
      {"unusable configured folder falls back", "$HOME/blocker/Docs", std::nullopt, "blocker",
       "Documents"},
      {"Documents taken by a file falls back to home", std::nullopt, std::nullopt, "Documents", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // documentsDirectory creates the folder it returns, so home and the outside folder are wiped
    // before each case to keep one case's folders from satisfying the next.
    fs::remove_all(mHome);
    fs::remove_all(mScratch / "elsewhere");
    fs::create_directories(mHome);
    auto scratchPath = [&](const std::string& text) {
      // rfind at position 0 tests only for a leading "@", e.g. "@/elsewhere/Docs" becomes the
      // scratch path followed by "/elsewhere/Docs"; other texts are returned unchanged.
      return text.rfind('@', 0) == 0 ? (mScratch.path().string() + text.substr(1)) : text;
    };
    if (c.environmentValue) {
      mEnvironment.set("XDG_DOCUMENTS_DIR", scratchPath(*c.environmentValue));
    } else {
      mEnvironment.set("XDG_DOCUMENTS_DIR", std::nullopt);
    }
    if (c.userDirsLine) {
      fs::create_directories(mHome / ".config");
      // The file also holds a comment and another key, so the reader must find XDG_DOCUMENTS_DIR
      // among other lines.
      std::ofstream(mHome / ".config" / "user-dirs.dirs")
          << "# written by a test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
          << *c.userDirsLine << "\n";
    }
    // A plain file with a candidate's name makes creating a folder there fail, forcing the
    // fallback: "blocker" stops $HOME/blocker/Docs, and "Documents" stops even the default,
    // leaving home.
    if (c.plainFileInHome) std::ofstream(mHome / c.plainFileInHome) << "x";

    std::error_code error;
    fs::path found = UserDirectories::documentsDirectory(error);
    ASSERT_FALSE(error) << error.message();
    // Maps the case's text back to a path: empty means home, a leading "@" the scratch folder,
    // anything else a folder under home.
    fs::path expected = c.expected.empty()              ? mHome
                        : c.expected.rfind('@', 0) == 0 ? fs::path(scratchPath(c.expected))
                                                        : mHome / c.expected;
    // Normalising both sides lets "$HOME/" with its trailing slash compare equal to home.
    EXPECT_EQ(found.lexically_normal(), expected.lexically_normal());
    // Whatever is chosen must exist as a folder after the call.
    EXPECT_TRUE(fs::is_directory(found));
  }
}

// With XDG_CONFIG_HOME set, user-dirs.dirs is read from that folder while $HOME in it still means
// the scratch home, giving home/Work.
TEST_F(UserDirectoriesTest, ConfigHomeIsWhereUserDirsIsRead) {
  fs::create_directories(mScratch / "config");
  std::ofstream(mScratch / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Work\"\n";
  mEnvironment.set("XDG_CONFIG_HOME", (mScratch / "config").string());
  std::error_code error;
  EXPECT_EQ(UserDirectories::documentsDirectory(error), mHome / "Work");
}

TEST_F(UserDirectoriesTest, HomeThatIsAFileLeavesNoDocumentsFolder) {
  std::ofstream(mScratch / "plain") << "x";
  // A home that is a plain file allows no documents folder: the result is empty and the error is
  // set.
  mEnvironment.set("HOME", (mScratch / "plain").string());
  std::error_code error;
  EXPECT_TRUE(UserDirectories::documentsDirectory(error).empty());
  EXPECT_TRUE(error);
}

TEST_F(UserDirectoriesTest, DataFolderFollowsXdgDataHomeWhenAbsolute) {
  std::error_code error;
  // Unset or relative XDG_DATA_HOME both fall back to ~/.local/share; only an absolute value is
  // taken.
  EXPECT_EQ(UserDirectories::dataDirectory(error), mHome / ".local" / "share");
  mEnvironment.set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(UserDirectories::dataDirectory(error), mHome / ".local" / "share");
  mEnvironment.set("XDG_DATA_HOME", (mScratch / "data").string());
  EXPECT_EQ(UserDirectories::dataDirectory(error), mScratch / "data");
  EXPECT_FALSE(error);
}

TEST_F(UserDirectoriesTest, PrivateTemporaryFolderIsOursAndClosed) {
  mEnvironment.set("TMPDIR", mScratch.path().string());
  // The private folder sits directly under TMPDIR, here the scratch folder, with a name ending in
  // the effective user id.
  fs::path expected = mScratch / ("vistuno-" + std::to_string(::geteuid()));

  std::error_code error;
  EXPECT_EQ(UserDirectories::privateTemporaryDirectory(error), expected);
  EXPECT_FALSE(error);
  EXPECT_EQ(permissionBits(expected), 0700u);

  // Found open to everyone: closed again.
  ::chmod(expected.c_str(), 0777);
  EXPECT_EQ(UserDirectories::privateTemporaryDirectory(error), expected);
  EXPECT_EQ(permissionBits(expected), 0700u);

  // Found as a link to somewhere else: refused, the target untouched.
  fs::remove(expected);
  fs::create_directories(mScratch / "planted");
  ::chmod((mScratch / "planted").c_str(), 0755);
  // A symbolic link where the folder belongs must be refused with an error, and its target's 0755
  // mode left as it was.
  fs::create_directory_symlink(mScratch / "planted", expected);
  EXPECT_TRUE(UserDirectories::privateTemporaryDirectory(error).empty());
  EXPECT_TRUE(error);
  EXPECT_EQ(permissionBits(mScratch / "planted"), 0755u);
}

TEST_F(UserDirectoriesTest, CreateAndRemoveFolders) {
  std::error_code error;
  fs::path deep = mScratch / "a" / "b" / "c";
  EXPECT_TRUE(UserDirectories::createFolder(deep, error));
  // A second call on a folder that already exists still succeeds.
  EXPECT_TRUE(UserDirectories::createFolder(deep, error)) << "existing folder is fine";
  EXPECT_TRUE(fs::is_directory(deep));

  std::ofstream(mScratch / "file") << "x";
  // A file in the path, or at the path itself, makes creation fail with an error.
  EXPECT_FALSE(UserDirectories::createFolder(mScratch / "file" / "sub", error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(UserDirectories::createFolder(mScratch / "file", error));
  EXPECT_TRUE(error);

  // A link inside the tree goes; what it points to stays.
  fs::create_directories(mScratch / "outside");
  std::ofstream(mScratch / "outside" / "keep") << "x";
  // The tree holds a link to a folder outside it; removal deletes the link but must leave
  // outside/keep in place.
  fs::create_directory_symlink(mScratch / "outside", deep / "link");
  std::ofstream(deep / "photo.jpg") << "jpeg";
  EXPECT_TRUE(UserDirectories::removeFolderTree(mScratch / "a", error));
  EXPECT_FALSE(fs::exists(mScratch / "a"));
  EXPECT_TRUE(fs::exists(mScratch / "outside" / "keep"));

  // A tree that is already gone counts as removed, while the root and an empty path are refused.
  EXPECT_TRUE(UserDirectories::removeFolderTree(mScratch / "a", error)) << "already gone";
  EXPECT_FALSE(UserDirectories::removeFolderTree("/", error));
  EXPECT_FALSE(UserDirectories::removeFolderTree("", error));
}

TEST_F(UserDirectoriesTest, FileSizeAndCreationDate) {
  // The clock readings around the write bound the creation date checked below.
  auto before = std::chrono::system_clock::now();
  std::ofstream(mScratch / "five.bin", std::ios::binary) << "12345";
  auto after = std::chrono::system_clock::now();

  std::error_code error;
  EXPECT_EQ(UserDirectories::fileSize(mScratch / "five.bin", error), 5u);
  EXPECT_FALSE(error);

  auto attributes = UserDirectories::fileAttributes(mScratch / "five.bin", error);
  ASSERT_TRUE(attributes);
  EXPECT_FALSE(attributes->isDirectory);
  // File system clocks are coarser than the system clock: allow a little slack.
  auto slack = std::chrono::seconds(2);
  EXPECT_GE(attributes->creationDate(), before - slack);
  EXPECT_LE(attributes->creationDate(), after + slack);

  // A folder has no file size and reports is_a_directory; a missing path reports
  // no_such_file_or_directory, both returning nullopt.
  EXPECT_EQ(UserDirectories::fileSize(mScratch.path(), error), std::nullopt);
  EXPECT_EQ(error, std::errc::is_a_directory);
  EXPECT_EQ(UserDirectories::fileSize(mScratch / "missing", error), std::nullopt);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(UuidNameTest, RandomVersion4InUpperCase) {
  // Upper-case hex in 8-4-4-4-12 groups, with the version digit 4 and a variant digit of 8, 9, A
  // or B.
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string name = UserDirectories::uuidName();
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    seen.insert(name);
  }
  // All 100 names must differ, so a generator that repeats names fails.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
