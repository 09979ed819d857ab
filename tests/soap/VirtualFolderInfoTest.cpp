// The album document: the albums read from it, their owners, and the owner
// queries the front end asks.

#include "VNSOAPVirtualFolderInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportError.h"
#include "TestEnvironment.h"
#include "XmlDocuments.h"

namespace vn::test {
namespace {

using Names = std::vector<std::string>;

// The e-mail is in mixed case so queries by e-mail have to fold case to match.
const std::string kTwoAlbums =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><folders>"
    "<owner handle=\"ann\" email=\"Ann.Lee@Example.org\">"
    "<folder id=\"11\" permissions=\"7\" mobile=\"1\"><name>Trips</name></folder>"
    "<folder id=\"12\" permissions=\"7\" mobile=\"0\"><name>Home</name></folder>"
    "</owner></folders>";

// Each call builds a fresh info object, so no owner or album carries over from an earlier
// document.
std::shared_ptr<VNSOAPVirtualFolderInfo> read(const std::string& document) {
  auto info = VNSOAPVirtualFolderInfo::virtualFolderInfo();
  info->parseXMLContent(document);
  return info;
}

// Every album as "name@handle" ("name@-" without an owner, "?" for an absent
// name), in list order.
Names albums(const VNSOAPVirtualFolderInfo& info) {
  Names out;
  for (const auto& folder : info.virtualFolders()) {
    const auto& owner = folder->owner();
    // value_or("?") separates an absent name from an empty one: "@a" is an album whose name is
    // empty, "?@a" one whose name is absent.
    out.push_back(folder->name().value_or("?") + "@" +
                  (owner ? owner->name().value_or("?") : std::string("-")));
  }
  return out;
}

// A query matches only a whole handle or e-mail after case folding, so "an" finds nothing, and an
// empty or absent user matches no owner here.
TEST(VirtualFolderInfoTest, OwnerQueriesMatchHandleOrEmailWithCaseFolded) {
  const auto info = read(kTwoAlbums);
  struct Case {
    const char* name;
    std::optional<std::string> user;
    Names names;
  };
  const Case cases[] = {
      {"handle in capitals", "ANN", {"Trips", "Home"}},
      {"e-mail in mixed case", "ann.lee@EXAMPLE.org", {"Trips", "Home"}},
      {"another user", "bob", {}},
      {"part of the handle", "an", {}},
      {"empty user", "", {}},
      {"no user", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(info->virtualFolderNamesWithOwner(c.user), c.names);
    const auto records = info->virtualFoldersWithOwner(c.user);
    ASSERT_EQ(records.size(), c.names.size());
    // Comparing by index holds because ann owns every album, so the owner's records are the whole
    // list in the same order.
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The records themselves, shared with the document.
      EXPECT_EQ(records[i], info->virtualFolders()[i]);
    }
  }
}

// Folding follows Unicode case rules rather than ASCII alone: a sharp s matches a double s, both
// albums named A are returned, duplicates included, and bytes that are not valid UTF-8 match no
// owner instead of failing.
TEST(VirtualFolderInfoTest, CaseIsFoldedByUnicodeRulesNotJustAscii) {
  const auto info = read(
      "<folders><owner handle=\"stra\xC3\x9F"
      "e\" email=\"\xC3\x89LODIE@example.org\">"
      "<folder><name>A</name></folder><folder><name>A</name></folder></owner>"
      "<owner handle=\"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3\" email=\"\">"
      "<folder><name>B</name></folder></owner></folders>");
  struct Case {
    const char* name;
    std::string user;
    Names names;
  };
  const Case cases[] = {
      {"sharp s folds to ss (duplicates kept)", "STRASSE", {"A", "A"}},
      {"accented capital", "\xC3\xA9lodie@EXAMPLE.ORG", {"A", "A"}},
      {"Greek with final sigma", "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", {"B"}},
      {"ill-formed bytes match nothing", "\xFF", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(info->virtualFolderNamesWithOwner(c.user), c.names);
  }
}

// A folder with no name element has an empty name, not an absent one; references are resolved,
// CDATA text is dropped, line breaks and spaces are kept, and a child element inside name leaves
// the name absent.
TEST(VirtualFolderInfoTest, FolderAttributesAndNames) {
  struct Case {
    const char* name;
    std::string folder;  // one <folder> element
    std::string id;
    std::uint32_t permissions;
    bool mobile;
    std::optional<std::string> albumName;
  };
  // mobile is true for any non-zero leading integer, even after leading white space, and false for
  // a word; permissions keep the leading digits, so "7x" gives 7, and are clamped to the int range
  // before being stored unsigned: -1 reads back as 4294967295, -99999999999 as 2147483648.
  const Case cases[] = {
      {"all attributes", "<folder id=\"5\" permissions=\"7\" mobile=\"1\"><name>N</name></folder>",
       "5", 7, true, "N"},
      {"no attributes, no name", "<folder></folder>", "", 0, false, ""},
      {"mobile 2", "<folder mobile=\"2\"/>", "", 0, true, ""},
      {"mobile a word", "<folder mobile=\"yes\"/>", "", 0, false, ""},
      {"mobile after a blank", "<folder mobile=\" 1\"/>", "", 0, true, ""},
      {"mobile after a line break", "<folder mobile=\"&#10;1\"/>", "", 0, true, ""},
      {"mobile after a Unicode space", "<folder mobile=\"\xE2\x80\x83-3\"/>", "", 0, true, ""},
      {"permissions -1", "<folder permissions=\"-1\"/>", "", 4294967295u, false, ""},
      {"permissions 7x", "<folder permissions=\"7x\"/>", "", 7, false, ""},
      {"permissions +12", "<folder permissions=\"+12\"/>", "", 12, false, ""},
      {"permissions too large", "<folder permissions=\"99999999999\"/>", "", 2147483647u, false,
       ""},
      {"permissions too small", "<folder permissions=\"-99999999999\"/>", "", 2147483648u, false,
       ""},
      {"a name over three lines", "<folder><name>\n  Summer\n</name></folder>", "", 0, false,
       "\n  Summer\n"},
      {"references in a name", "<folder><name>Tom &amp; Jerry&#33;</name></folder>", "", 0, false,
       "Tom & Jerry!"},
      {"CDATA is not collected", "<folder><name>A<![CDATA[B]]>C</name></folder>", "", 0, false,
       "AC"},
      {"a child element ends the name", "<folder><name>A<b>B</b>C</name></folder>", "", 0, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each folder is wrapped in an owner ann so the names query below can find it.
    const auto info =
        read("<folders><owner handle=\"ann\" email=\"a@b\">" + c.folder + "</owner></folders>");
    ASSERT_EQ(info->virtualFolders().size(), 1u);
    const auto& folder = *info->virtualFolders()[0];
    EXPECT_EQ(folder.folderID(), c.id);
    EXPECT_EQ(folder.permissions(), c.permissions);
    EXPECT_EQ(folder.isMobile(), c.mobile);
    EXPECT_EQ(folder.name(), c.albumName);
    // The names query gives "" for an absent name.
    EXPECT_EQ(info->virtualFolderNamesWithOwner("ann"), Names{c.albumName.value_or("")});
  }
}

// The current owner is set by each owner start tag and kept past its end tag and past a nested
// folders element, which only empties the list; an album before any owner has none, and an owner
// without attributes has an empty name.
TEST(VirtualFolderInfoTest, DocumentStructure) {
  struct Case {
    const char* name;
    std::string document;
    Names albums;  // name@owner
  };
  // In the prefix case x:folder is not an album, so its name X is lost, while the plain folder
  // holding x:name keeps an empty name; in the cut-off case the unfinished third folder never
  // reaches the list.
  const Case cases[] = {
      {"two owners each with their albums",
       "<folders><owner handle=\"a\"><folder><name>X</name></folder></owner>"
       "<owner handle=\"b\"><folder><name>Y</name></folder></owner></folders>",
       {"X@a", "Y@b"}},
      {"two owners in a row, whatever the nesting",
       "<folders><owner handle=\"a\"><owner handle=\"b\"><folder><name>X</name></folder>"
       "</owner></owner></folders>",
       {"X@b"}},
      {"an owner's end tag changes nothing",
       "<folders><owner handle=\"a\"></owner><folder><name>X</name></folder></folders>",
       {"X@a"}},
      {"a second folders empties the list and keeps the owner",
       "<folders><owner handle=\"a\"><folder><name>X</name></folder>"
       "<folders><folder><name>Y</name></folder></folders></owner></folders>",
       {"Y@a"}},
      {"an album before any owner has none",
       "<folders><folder><name>X</name></folder><owner handle=\"a\"/></folders>",
       {"X@-"}},
      {"an owner without attributes",
       "<folders><owner><folder><name>X</name></folder></owner></folders>",
       {"X@"}},
      {"cut off in the third album",
       "<folders><owner handle=\"a\"><folder><name>1</name></folder><folder><name>2</name>"
       "</folder><folder id=\"3\"><na",
       {"1@a", "2@a"}},
      {"names with a prefix are not recognised",
       "<folders xmlns:x=\"urn:x\"><owner handle=\"a\"><x:folder><name>X</name></x:folder>"
       "<folder><x:name>Y</x:name></folder></owner></folders>",
       {"@a"}},
      {"names are case-sensitive",
       "<folders><owner handle=\"a\"><Folder><name>X</name></Folder></owner></folders>",
       {}},
      {"other elements are passed over",
       "<root><meta>m</meta><folders><owner handle=\"a\"><folder><extra/><name>X</name>"
       "</folder></owner></folders></root>",
       {"X@a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(albums(*read(c.document)), c.albums);
  }
}

TEST(VirtualFolderInfoTest, NoneOrEmptyBytesGiveNoAlbums) {
  // Absent bytes and an empty string both clear albums left from an earlier read.
  auto info = read(kTwoAlbums);
  info->parseXMLContent(std::nullopt);
  EXPECT_TRUE(info->virtualFolders().empty());
  info = read(kTwoAlbums);
  info->parseXMLContent(std::string());
  EXPECT_TRUE(info->virtualFolders().empty());
}

TEST(VirtualFolderInfoTest, ReadingAgainReplacesTheAlbumsAndStartsClean) {
  auto info = read(kTwoAlbums);
  // After a full read the current property and folder are cleared, but the current owner stays the
  // last one seen.
  EXPECT_EQ(info->curProperty(), std::nullopt);
  EXPECT_EQ(info->curFolder(), nullptr);
  ASSERT_NE(info->curOwner(), nullptr);
  EXPECT_EQ(info->curOwner()->name(), "ann");

  info->parseXMLContent(
      std::string("<folders><owner handle=\"b\"><folder><name>Z</name>"
                  "</folder></owner></folders>"));
  EXPECT_EQ(albums(*info), (Names{"Z@b"}));

  // The owner of the last document does not own albums of the next one.
  info->parseXMLContent(std::string("<folders><folder><name>N</name></folder></folders>"));
  EXPECT_EQ(albums(*info), (Names{"N@-"}));
  // With the list replaced, b owns nothing, and an empty user does not match the ownerless album.
  EXPECT_TRUE(info->virtualFolderNamesWithOwner("b").empty());
  EXPECT_TRUE(info->virtualFolderNamesWithOwner("").empty()) << "an album without owner";
}

TEST(VirtualFolderInfoTest, TheErrorReachesTheCallerOnlyWhenAsked) {
  auto info = VNSOAPVirtualFolderInfo::virtualFolderInfo();
  std::optional<XMLParseError> error;
  // The out-parameter starts empty and a clean document does not set it.
  info->parseXMLContent(kTwoAlbums, &error);
  EXPECT_FALSE(error);

  info->parseXMLContent(std::string("<folders><folder><name>A</name></folder><oops></folders>"),
                        &error);
  ASSERT_TRUE(error);
  // A malformed document sets the error, and the album completed before the fault stays in the
  // list.
  EXPECT_EQ(albums(*info), (Names{"A@-"}));
  info->parseXMLContent(std::string("<folders></folders>"), &error);
  EXPECT_TRUE(error) << "a well-formed document leaves the out-parameter as it was";
}

TEST(VirtualFolderInfoTest, HostileDocumentsYieldAtMostTheAlbumsBeforeTheFault) {
  ScratchFolder scratch;
  const auto secret = scratch.write("secret.txt", "SECRET");
  const std::string head = "<folders><owner handle=\"a\"><folder><name>Kept</name></folder>";

  std::optional<XMLParseError> error;
  auto info = VNSOAPVirtualFolderInfo::virtualFolderInfo();
  // The nested-entity document sets the error, leaving only the album before the entity.
  info->parseXMLContent(
      billionLaughs("folders", head + "<folder><name>&lol9;</name></folder></owner></folders>"),
      &error);
  EXPECT_TRUE(error);
  EXPECT_EQ(albums(*info), (Names{"Kept@a"}));

  // The album that refers to the external entity is kept with an empty name, so the file's text
  // does not reach the album list.
  info->parseXMLContent(externalEntity("folders", "file://" + secret.string(),
                                       head + "<folder><name>&e;</name></folder></owner>"
                                              "</folders>"));
  EXPECT_EQ(albums(*info), (Names{"Kept@a", "@a"}));
}

// The error log, switched on in a scratch home for the test.
class VirtualFolderErrorLogTest : public ::testing::Test {
 protected:
  // Reporting is stopped first and the home is pointed at the scratch folder before reporting
  // starts again, so the log file is created under the scratch home.
  void SetUp() override {
    CReportError::TerminateErrorReporting();
    useHome(mEnvironment, mScratch.path());
    CReportError::InitErrorReporting();
  }
  void TearDown() override { CReportError::TerminateErrorReporting(); }

  // The entries after the header, without their dates.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    const std::string log = readFile(mScratch / "Documents" / "KXErrorLog.txt");
    // The header ends at the first blank line; with no blank line the text is treated as having no
    // entries.
    std::size_t pos = log.find("\r\n\r\n");
    pos = pos == std::string::npos ? log.size() : pos + 4;
    while (pos < log.size()) {
      const std::size_t end = log.find("\r\n", pos);
      const std::string line = log.substr(pos, end - pos);
      // Each entry is "date : text"; only the part after the first " : " is kept, so dates never
      // enter the comparison.
      out.push_back(line.substr(line.find(" : ") + 3));
      // A last line without CRLF still counts, and then the loop ends.
      pos = end == std::string::npos ? log.size() : end + 2;
    }
    return out;
  }

  ScopedEnvironment mEnvironment;
  ScratchFolder mScratch;
};

TEST_F(VirtualFolderErrorLogTest, AnAlbumClosedTwiceIsLoggedAndReadingGoesOn) {
  // The nested folder takes the place of the open one, so Outer is lost; the extra end tag is
  // logged once and reading goes on to After.
  const auto info = read(
      "<folders><owner handle=\"a\"><folder><name>Outer</name><folder><name>Inner</name>"
      "</folder></folder><folder><name>After</name></folder></owner></folders>");
  EXPECT_EQ(albums(*info), (Names{"Inner@a", "After@a"}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"SOAP/VNSOAPVirtualFolderInfo, Line 304"}));
}

}  // namespace
}  // namespace vn::test
