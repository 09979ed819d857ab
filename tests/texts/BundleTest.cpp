// Finding the bundle, choosing the language, and reading information values
// and texts from fixture bundles and from the bundle the build assembles.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "VNExportBundle.h"
#include "bundle/Bundle.h"
#include "log/PlatformLog.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder of the running test (tests run in parallel processes).
fs::path scratch(const std::string& name) {
  // This must be called inside a running test, because `test` is dereferenced. VN_TEST_TMP
  // replaces /tmp. The folder is keyed by test name and `name`, and it is emptied before being
  // made again, so an earlier run or case leaves nothing behind.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const char* tmp = std::getenv("VN_TEST_TMP");
  fs::path dir = fs::path(tmp ? tmp : "/tmp") / "texts" / test->name() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // Binary mode writes the bytes exactly as given, including the NUL byte of the garbage case.
  std::ofstream(file, std::ios::binary) << text;
}

// A bundle with English and German texts and version information:
// the plain version 2.0; German overrides it, English does not.
fs::path fixtureBundle() {
  // Plain values sit in the top info.json, and per-language overrides and texts sit under
  // resources/<language>. The English strings file opens with a // comment line, so the reader
  // must accept comments.
  fs::path dir = scratch("fixture.bundle");
  write(dir / "info.json", R"({"CFBundleVersion": "2.0", "CFBundleName": "Fixture"})");
  write(dir / "resources/en/info.json", R"j({"CFBundleName": "Fixture (en)"})j");
  write(dir / "resources/de/info.json", R"({"CFBundleVersion": "2.0-de"})");
  write(dir / "resources/en/strings.json",
        "// comment\n{\"VNSignIn\": \"Sign In\", \"VNOnlyEnglish\": \"English only\"}");
  write(dir / "resources/de/strings.json", R"({"VNSignIn": "Anmelden"})");
  return dir;
}

// The bundle is made once before the loop while the environment changes per case, so the expected
// texts only hold if the language is chosen at lookup time. Precedence runs LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG. Region, encoding and @modifier are ignored (de_AT@euro counts as de). A colon
// list is tried in order, and "C", unknown, empty or path-like values end in English.
TEST(BundleTest, ChoosesTheLanguageFromTheEnvironment) {
  auto bundle = vn::Bundle::atPath(fixtureBundle());
  struct Case {
    const char* name;
    std::optional<std::string> language, lcAll, lcMessages, lang;
    const char* text;
  };
  const Case cases[] = {
      {"LANGUAGE=de", "de", {}, {}, {}, "Anmelden"},
      {"nothing set falls back to English", {}, {}, {}, {}, "Sign In"},
      {"LANG with region and encoding", {}, {}, {}, "de_DE.UTF-8", "Anmelden"},
      {"LC_MESSAGES before LANG", {}, {}, "en_GB.UTF-8", "de_DE.UTF-8", "Sign In"},
      {"LC_ALL before LC_MESSAGES", {}, "de_AT@euro", "en_US", {}, "Anmelden"},
      {"LANGUAGE before LC_ALL", "en", "de_DE", {}, {}, "Sign In"},
      {"LANGUAGE list skips what is missing", "fr:de", {}, {}, {}, "Anmelden"},
      {"unknown language falls back to English", "fr", {}, {}, {}, "Sign In"},
      {"C means English", {}, "C", {}, "de_DE", "Sign In"},
      {"empty LANGUAGE is skipped", "", {}, {}, "de", "Anmelden"},
      {"path-like language is no folder", "../de", {}, {}, {}, "Sign In"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every variable is set or explicitly unset, so the runner's own locale cannot affect a case.
    // ScopedEnv puts the old values back at the end of each iteration.
    ScopedEnv env;
    env.set("LANGUAGE", c.language)
        .set("LC_ALL", c.lcAll)
        .set("LC_MESSAGES", c.lcMessages)
        .set("LANG", c.lang);
    EXPECT_EQ(bundle->localizedString("VNSignIn"), c.text);
  }
}

// German lacks VNOnlyEnglish, so the English text is used. A key missing everywhere yields itself,
// or the non-empty fallback given. An unknown table, or one named by a path, also yields the key.
TEST(BundleTest, MissingTextsFallBackToEnglishThenToTheKey) {
  auto bundle = vn::Bundle::atPath(fixtureBundle());
  ScopedEnv env;
  useLanguage(env, "de");
  EXPECT_EQ(bundle->localizedString("VNOnlyEnglish"), "English only");
  EXPECT_EQ(bundle->localizedString("VNNoSuchKey"), "VNNoSuchKey");
  EXPECT_EQ(bundle->localizedString("VNNoSuchKey", "fallback"), "fallback");
  EXPECT_EQ(bundle->localizedString("VNSignIn", "", "NoSuchTable"), "VNSignIn");
  EXPECT_EQ(bundle->localizedString("VNSignIn", "", "../de/strings"), "VNSignIn");
}

TEST(BundleTest, LocalizedInformationWinsOverThePlainValue) {
  auto bundle = vn::Bundle::atPath(fixtureBundle());
  ScopedEnv env;
  useLanguage(env, "de");
  // German overrides CFBundleVersion. English information exists but lacks it, so the plain "2.0"
  // returns, while the English CFBundleName wins over "Fixture".
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), "2.0-de");
  useLanguage(env, "en");  // localized information without the key
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), "2.0");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleName"), "Fixture (en)");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("NoSuchKey"), std::nullopt);
}

TEST(BundleTest, BrokenResourceFilesCountAsEmpty) {
  struct Case {
    const char* name;
    std::string strings;  // content of resources/en/strings.json
  };
  const Case cases[] = {
      {"truncated", R"({"VNSignIn": "Sign)"},
      {"not an object", R"(["VNSignIn", "Sign In"])"},
      {"binary garbage", std::string("\x00\xff\xfe{\"", 5)},
      {"invalid UTF-8", "{\"VNSignIn\": \"\xc3\x28\"}"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // scratch empties the same folder for each case. The info.json holds a number where a string
    // is expected, so CFBundleVersion reads as nullopt in every case.
    fs::path dir = scratch("broken.bundle");
    write(dir / "info.json", "{\"CFBundleVersion\": 3}");  // not a string
    write(dir / "resources/en/strings.json", c.strings);
    auto bundle = vn::Bundle::atPath(dir);
    ScopedEnv env;
    useLanguage(env, "en");
    // The capture is made before the lookups so their log lines land in it.
    vn::PlatformLog::Capture log;
    EXPECT_EQ(bundle->localizedString("VNSignIn"), "VNSignIn");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), std::nullopt);
    EXPECT_TRUE(log.contains("strings.json")) << "the bad file is named in the log";
  }

  // Here strings.json is a folder under en, and German maps one key to a number. The string value
  // is still read, and the number is treated as missing. A bundle at a path that does not exist
  // still answers with the key.
  fs::path dir = scratch("odd.bundle");
  fs::create_directories(dir / "resources/en/strings.json");  // a folder, not a file
  write(dir / "resources/de/strings.json", R"({"VNSignIn": "Anmelden", "VNSignOut": 7})");
  auto bundle = vn::Bundle::atPath(dir);
  ScopedEnv env;
  useLanguage(env, "de");
  EXPECT_EQ(bundle->localizedString("VNSignIn"), "Anmelden");
  EXPECT_EQ(bundle->localizedString("VNSignOut"), "VNSignOut");
  EXPECT_EQ(vn::Bundle::atPath(dir / "absent")->localizedString("VNSignIn"), "VNSignIn");
}

// The conversions of a format, in order ("%u", "%@", ...), positions dropped.
std::vector<std::string> placeholders(const std::string& format) {
  // This matches an optional position "n$", flags, width, precision and length modifiers, then the
  // conversion character. Only that character is kept, so "%1$@ of %2$lu" gives {"%@", "%u"}. "%%"
  // matches but is skipped.
  static const std::regex conversion(R"(%(?:\d+\$)?[-0+ #]*\d*(?:\.\d+)?[hlqzjtL]*([@a-zA-Z%]))");
  std::vector<std::string> found;
  for (std::sregex_iterator it(format.begin(), format.end(), conversion), end; it != end; ++it)
    if ((*it)[1] != "%") found.push_back("%" + (*it)[1].str());
  return found;
}

TEST(BundleTest, ShippedBundleHasEveryTextInEnglishAndGerman) {
  // Each key lists the conversions its text must contain, in order. Both languages must have
  // exactly these keys.
  const std::vector<std::pair<std::string, std::vector<std::string>>> keys = {
      {"VNNotSignedIn", {}},
      {"VNSignInAs", {}},
      {"VNVersion", {}},
      {"VNSignIn", {}},
      {"VNSignOut", {}},
      {"VNDefaultTitle", {}},
      {"VNNewAlbum", {}},
      {"VNSignInErrorAuth", {}},
      {"VNSignInErrorAcc", {}},
      {"VNSignInErrorConn", {}},
      {"VNSignInErrorCancel", {}},
      {"VNSignInErrorTimeOut", {}},
      {"VNSignInErrorGen", {}},
      {"VNUploadErrorAuth", {}},
      {"VNUploadErrorConn", {}},
      {"VNUploadErrorCancel", {}},
      {"VNUploadErrorTimeOut", {}},
      {"VNUploadErrorSizeFull", {}},
      {"VNUploadErrorGen", {}},
      {"VNUploadErrResultPanelTitle", {}},
      {"VNUploadErrResultPanelMessage", {"%u", "%u"}},
      {"VNTransferredFormat", {"%@", "%@"}},
      {"VNTransBytesMB", {}},
      {"VNTransBytesKB", {}},
      {"VNTransBytesB", {}},
      {"VNTransRateKBPS", {}},
      {"VNTransRateBPS", {}},
  };
  auto bundle = vn::Bundle::atPath(VN_BUNDLE_DIR);
  ASSERT_TRUE(bundle->infoValue("CFBundleVersion").has_value());
  EXPECT_FALSE(bundle->infoValue("CFBundleVersion")->empty());
  // The comparison is order-sensitive, so localizations must come back as "de" then "en".
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"de", "en"}));
  for (const char* language : {"en", "de"}) {
    // Each language's own file, so that a text missing in German is not
    // hidden by the English fallback.
    std::ifstream in(fs::path(VN_BUNDLE_DIR) / "resources" / language / "strings.json");
    // With exceptions off, a broken file parses to a discarded value, which is not an object, so
    // the assertion stops that language.
    auto table = nlohmann::json::parse(in, nullptr, false, /*ignore_comments=*/true);
    ASSERT_TRUE(table.is_object()) << language;
    // Equal size together with the per-key checks means neither file holds a key outside the list.
    EXPECT_EQ(table.size(), keys.size()) << language;
    for (const auto& [key, expected] : keys) {
      SCOPED_TRACE(std::string(language) + " " + key);
      ASSERT_TRUE(table.contains(key) && table[key].is_string());
      const std::string text = table[key].get<std::string>();
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(placeholders(text), expected) << text;
    }
  }
}

TEST(BundleTest, PlugInFindsItsBundleFromItsOwnModule) {
  // Load the module the build assembled and ask where an address inside it
  // lives, as the plug-in does when the host has loaded it.
  const fs::path module = fs::path(VN_BUNDLE_DIR) / "VistunoExporter.so";
  // RTLD_NOW resolves every symbol at load, so unresolved ones fail here. RTLD_LOCAL keeps the
  // module's symbols from mixing with this program's.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // The symbol is looked up by its mangled name, because the function has C++ linkage.
  void* symbol = dlsym(handle, "_Z27VNRegisterValueTransformersv");
  ASSERT_NE(symbol, nullptr) << dlerror();
  // The expected value is canonical, so the folder found must be a fully resolved path.
  EXPECT_EQ(vn::Bundle::bundleFolderOfModuleContaining(symbol), fs::canonical(VN_BUNDLE_DIR));
  dlclose(handle);

  // Linked statically into this test program, the code is in no bundle: the
  // texts are their keys until a bundle is named.
  VNExportBundle::setBundlePath(std::nullopt);
  vn::PlatformLog::Capture log;
  // With no path set, lookups return the key and log "not inside a bundle".
  EXPECT_EQ(VNExportBundle::localizedString("VNSignIn"), "VNSignIn");
  EXPECT_TRUE(log.contains("not inside a bundle"));
  VNExportBundle::setBundlePath(VN_BUNDLE_DIR);
  ScopedEnv env;
  useLanguage(env, "de");
  EXPECT_EQ(VNExportBundle::localizedString("VNSignIn"), "Anmelden");
  EXPECT_EQ(VNExportBundle::bundleInfoForKey("CFBundleVersion"),
            vn::Bundle::atPath(VN_BUNDLE_DIR)->infoValue("CFBundleVersion"));
  // The path is cleared again so later tests in this process start without a bundle.
  VNExportBundle::setBundlePath(std::nullopt);
}

}  // namespace
