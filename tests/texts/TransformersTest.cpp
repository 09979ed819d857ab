// The display transformers, looked up by class name as the interface does,
// with the English texts of the bundle the build assembles.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ScopedEnv.h"
#include "TestValues.h"
#include "VNExportBundle.h"
#include "VNExportStatus.h"
#include "VNValueTransformers.h"
#include "kvo/ValueTransformer.h"

namespace {

// Each test starts with English texts, the build's bundle folder and all transformers registered;
// TearDown clears the bundle path so no later test inherits it.
class TransformersTest : public testing::Test {
 protected:
  void SetUp() override {
    // mEnv holds the language variables for this test; a test may call useLanguage again to switch
    // language, as the German test does.
    useLanguage(mEnv, "en");
    VNExportBundle::setBundlePath(VN_BUNDLE_DIR);
    // Registration is what lets valueTransformerForName find the transformers by their class names
    // below.
    VNRegisterValueTransformers();
  }
  void TearDown() override { VNExportBundle::setBundlePath(std::nullopt); }

  ScopedEnv mEnv;
};

// Builds a status whose total is `total` and whose transferred count is `sent`; statusWith(102,
// 104858) is shown as "102.00 bytes of 0.10 MB".
std::shared_ptr<VNExportStatus> statusWith(std::uint64_t sent, std::uint64_t total) {
  auto status = VNExportStatus::create(total);
  status->setTransBytes(sent);
  return status;
}

// An object of another class than the one a transformer takes.
class OtherObject : public vn::Object {};

// Pins the unit thresholds and pass-through rules. Bytes move to KB once the count in KB reaches
// about 0.1: 103/1024 = 0.1006 gives "0.10 KB", while 102 stays "102.00 bytes". Likewise 104857 is
// 102.40 KB but 104858/1048576 = 0.1000 gives "0.10 MB". Rates switch at 100 bit/s. Times split
// seconds into hours, minutes and seconds (3661 = 1 h 1 min 1 s), and 59.5 s rounds to 60 without
// a carry into the minutes. Any progress outside 0 to 1, including NaN, shows 100. Inputs of a
// type a transformer does not take come back unchanged, and an empty value stays empty.
TEST_F(TransformersTest, TransformsEachKindOfInput) {
  auto other = std::make_shared<OtherObject>();
  struct Case {
    const char* name;
    const char* transformer;
    vn::Value in;
    vn::Value out;
  };
  const Case cases[] = {
      {"102 bytes stay in bytes", "VNExportBytesTrans", 102u, "102.00 bytes"},
      {"103 bytes are 0.1 KB", "VNExportBytesTrans", 103u, "0.10 KB"},
      {"104857 bytes are still KB", "VNExportBytesTrans", 104857u, "102.40 KB"},
      {"104858 bytes are the first MB count", "VNExportBytesTrans", 104858u, "0.10 MB"},
      {"zero bytes", "VNExportBytesTrans", 0u, "0.00 bytes"},
      {"byte count given as double", "VNExportBytesTrans", 1572864.0, "1.50 MB"},
      {"bytes: none in, none out", "VNExportBytesTrans", vn::Value(), vn::Value()},
      {"bytes: a string passes", "VNExportBytesTrans", "12", "12"},

      {"rate 99.9 in bits", "VNExportTransRateTrans", 99.9f, "99.90 bit/s"},
      {"rate 100 in kilobits", "VNExportTransRateTrans", 100.0f, "0.10 kbit/s"},
      {"rate 0", "VNExportTransRateTrans", 0.0f, "0.00 bit/s"},
      {"rate: none in, none out", "VNExportTransRateTrans", vn::Value(), vn::Value()},

      {"3661 s", "VNExportTimeRemainTrans", 3661.0, "01 : 01 : 01"},
      {"59.5 s rounds to 60", "VNExportTimeRemainTrans", 59.5, "00 : 00 : 60"},
      {"59.4 s rounds down", "VNExportTimeRemainTrans", 59.4, "00 : 00 : 59"},
      {"negative time", "VNExportTimeRemainTrans", -3661.0, "00 : 00 : 00"},
      {"hours beyond 32 bits", "VNExportTimeRemainTrans", 3600.0 * 5e9,
       "4294967295 : 4294967295 : 4294967295"},
      {"time given as integer", "VNExportTimeRemainTrans", 7322, "02 : 02 : 02"},
      {"time: none in, none out", "VNExportTimeRemainTrans", vn::Value(), vn::Value()},
      {"time: a list passes", "VNExportTimeRemainTrans", std::vector<std::string>{"a"},
       std::vector<std::string>{"a"}},

      {"half", "VNExportProgressTrans", 0.5f, vn::Value(50u)},
      {"12.5 % rounds half away from zero", "VNExportProgressTrans", 0.125f, vn::Value(13u)},
      {"complete", "VNExportProgressTrans", 1.0f, vn::Value(100u)},
      {"above the total", "VNExportProgressTrans", 1.5f, vn::Value(100u)},
      {"negative progress", "VNExportProgressTrans", -0.2f, vn::Value(100u)},
      {"NaN progress", "VNExportProgressTrans", std::nanf(""), vn::Value(100u)},
      {"progress: none in, none out", "VNExportProgressTrans", vn::Value(), vn::Value()},
      {"progress: a string passes", "VNExportProgressTrans", "half", "half"},

      {"signed in", "VNSignInTrans", true, "Sign Out"},
      {"signed out", "VNSignInTrans", false, "Sign In"},
      {"flag as integer", "VNSignInTrans", 1, "Sign Out"},
      {"sign-in: none in, none out", "VNSignInTrans", vn::Value(), vn::Value()},

      {"status line", "VNExportStatusTrans", statusWith(102, 104858), "102.00 bytes of 0.10 MB"},
      {"status: none in, none out", "VNExportStatusTrans", vn::Value(), vn::Value()},
      {"status: another object passes", "VNExportStatusTrans", other, other},
      {"status: a number passes", "VNExportStatusTrans", 5, 5},
  };
  // Every case gets a fresh lookup by name, so a missing registration shows up under that case's
  // trace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transformer = vn::ValueTransformer::valueTransformerForName(c.transformer);
    // ASSERT ends the test here, so a null transformer is never called; the streamed name tells
    // which lookup failed.
    ASSERT_NE(transformer, nullptr) << c.transformer;
    // None of these transformers converts back.
    EXPECT_FALSE(transformer->allowsReverseTransformation());
    EXPECT_EQ(transformer->transformedValue(c.in), c.out);
  }
}

// Only the words follow the language: with "de", "bytes" and "of" come from the German texts,
// while the numbers keep a decimal point and two places (2048 bytes is "2.00 KB").
TEST_F(TransformersTest, UnitWordsAndFormatFollowTheLanguage) {
  useLanguage(mEnv, "de");
  auto bytes = vn::ValueTransformer::valueTransformerForName("VNExportStatusTrans");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->transformedValue(statusWith(102, 2048)), vn::Value("102.00 Byte von 2.00 KB"));
  auto signIn = vn::ValueTransformer::valueTransformerForName("VNSignInTrans");
  // The sign-in transformer reads its label from the same bundle, so the label changes with the
  // language too.
  EXPECT_EQ(signIn->transformedValue(false), vn::Value("Anmelden"));
}

// A name that was never registered gives nullptr rather than an error.
TEST_F(TransformersTest, UnknownNameHasNoTransformer) {
  EXPECT_EQ(vn::ValueTransformer::valueTransformerForName("VNNoSuchTrans"), nullptr);
}

}  // namespace
