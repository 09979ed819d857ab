// What the service stored, read from outside: the control endpoint's table
// of an account's photos and their stored bytes, and the same table read
// from the data folder without serving.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

namespace fs = std::filesystem;

// One photo to upload: the album, the client file name and the bytes.
struct Sent {
  std::string album;
  std::string fileName;
  std::string bytes;
};

// Splits the text into lines and each line into tab-separated cells. A trailing newline adds no
// empty row, so "a\tb\n" gives one row of two cells, and an empty table gives no rows.
std::vector<std::vector<std::string>> rows(const std::string& table) {
  std::vector<std::vector<std::string>> out;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    out.push_back(fields);
  }
  return out;
}

// Only the folder's own entries are listed, not its subfolders. The test compares them before and
// after a listing to show nothing was added or removed there.
std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class StoreListingTest : public ServiceTest {
 protected:
  // Uploads every photo as `user`.
  void store(const std::string& user, const std::vector<Sent>& photos) {
    // The password equals the handle for both demo accounts, demo and friend.
    const std::string token = signIn(user, user);
    for (const auto& p : photos) {
      UploadFields fields{token, p.album, p.bytes};
      fields.clientFileName = p.fileName;
      ASSERT_EQ(upload(fields.build()).body, "0") << p.fileName;
    }
  }
  // The table, checked against what was sent (in listing order) with the
  // names as they are escaped; each row's key fetches the stored bytes.
  void expectTable(const std::string& table, const std::vector<Sent>& sent,
                   const std::vector<std::pair<std::string, std::string>>& escapedNames) {
    // Each row has five cells: album, file name, byte count, checksum and key. The key is then
    // fetched, and the length and bytes must match what was sent.
    const auto listed = rows(table);
    ASSERT_EQ(listed.size(), sent.size()) << table;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(sent[i].fileName);
      ASSERT_EQ(listed[i].size(), 5u);
      EXPECT_EQ(listed[i][0], escapedNames[i].first);
      EXPECT_EQ(listed[i][1], escapedNames[i].second);
      EXPECT_EQ(listed[i][2], std::to_string(sent[i].bytes.size()));
      EXPECT_EQ(listed[i][3], std::to_string(checksum(sent[i].bytes)));
      auto stored = httpGet(url("/control/photo?key=" + listed[i][4]));
      EXPECT_EQ(stored.status, 200);
      EXPECT_EQ(stored.header("content-length"), std::to_string(sent[i].bytes.size()));
      // Comparing with == inside EXPECT_TRUE keeps a failure from printing up to 300000 bytes.
      EXPECT_TRUE(stored.body == sent[i].bytes);
    }
  }
};

TEST_F(StoreListingTest, EachPhotoIsListedWithWhatItsStoredBytesAre) {
  // The tab, newline and backslash in this name come out in the table as \t, \n and \\, as the
  // escaped list shows, so each row stays one line of five cells.
  const std::string album = "Trips\tand\nmore \\ stuff";
  const std::vector<Sent> demo = {
      {"Holidays", "IMG_0001.jpg", makeJpeg(64, 48)},
      {album, "tab\there.jpg", "not a picture at all"},
      {"Holidays", "IMG_0002.jpg", std::string(300000, 'b')},
  };
  store("demo", demo);
  store("friend", {{"Friend's Trips & Tours", "theirs.jpg", "the friend's photo"}});

  // By album name, then in the order they came.
  const std::vector<Sent> listed = {demo[0], demo[2], demo[1]};
  const std::vector<std::pair<std::string, std::string>> escaped = {
      {"Holidays", "IMG_0001.jpg"},
      {"Holidays", "IMG_0002.jpg"},
      {"Trips\\tand\\nmore \\\\ stuff", "tab\\there.jpg"},
  };
  auto table = httpGet(url("/control/photos?user=demo"));
  EXPECT_EQ(table.status, 200);
  expectTable(table.body, listed, escaped);
  // The account can also be named by its e-mail address, with the @ percent-encoded and in any
  // letter case.
  EXPECT_EQ(httpGet(url("/control/photos?user=DEMO%40vistuno.example")).body, table.body)
      << "the e-mail address names the account too";

  // From the data folder, alongside the running service and after it stops,
  // changing nothing there.
  std::string fromFolder, error;
  // listPhotos reads the data folder directly and gives the same text while the service runs and
  // after stop().
  ASSERT_TRUE(VistunoService::listPhotos(dataDir(), "demo", &fromFolder, &error)) << error;
  EXPECT_EQ(fromFolder, table.body);
  mService->stop();
  const auto before = entriesOf(dataDir());
  ASSERT_TRUE(VistunoService::listPhotos(dataDir(), "demo", &fromFolder, &error)) << error;
  EXPECT_EQ(fromFolder, table.body);
  EXPECT_EQ(entriesOf(dataDir()), before);
}

TEST_F(StoreListingTest, WhatIsNotStoredIsAnsweredAsSuch) {
  struct Case {
    const char* name;
    std::string path;
    long status;
  };
  const Case cases[] = {
      {"no user named", "/control/photos", 400},
      {"no such user", "/control/photos?user=nobody", 404},
      {"an account without photos", "/control/photos?user=friend", 200},
      {"no key", "/control/photo", 404},
      {"not a key", "/control/photo?key=../../vistuno.db", 404},
      {"an unknown key", "/control/photo?key=0123456789abcdef0123456789abcdef", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = httpGet(url(c.path));
    EXPECT_EQ(reply.status, c.status);
    // An account with no photos answers 200 with an empty table, unlike an unknown user, which
    // gets 404.
    if (c.status == 200) {
      EXPECT_EQ(reply.body, "");
    }
  }

  std::string table, error;
  EXPECT_FALSE(VistunoService::listPhotos(dataDir(), "nobody", &table, &error));
  EXPECT_EQ(error, "no account nobody in " + dataDir().string());
  const fs::path empty = dataDir() / "empty";
  fs::create_directory(empty);
  // A folder without vistuno.db is refused with this message, and the check after it shows nothing
  // was created in the folder.
  EXPECT_FALSE(VistunoService::listPhotos(empty, "demo", &table, &error));
  EXPECT_EQ(error, empty.string() + " holds no service data (no vistuno.db)");
  EXPECT_EQ(entriesOf(empty), std::set<std::string>{});
}

}  // namespace
}  // namespace vn::service::test
