// The private-file credential store leaves no copy of a secret in memory it
// gives back: this program replaces the global operator new and delete, and
// while a case watches, every block freed is searched for the secret's bytes
// (and, where the case says so, its hex digits, the form it takes in the
// file) before it goes.
//
// Hex digits are watched only while writing into an empty store: reading a
// file runs the JSON library's lexer, whose scratch copy of raw token text
// (out of the store's reach) can leave hex digits of a secret behind.

#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "TestEnvironment.h"
#include "keychain/FileCredentialStore.h"

namespace {

// What a case watches for, and how many freed blocks held each pattern.
struct Watch {
  static constexpr std::size_t kPatterns = 4;
  std::atomic<bool> on{false};
  std::string_view patterns[kPatterns];
  std::atomic<int> hits[kPatterns];
};
Watch gWatch;

void inspect(const void* block, std::size_t size) noexcept {
  if (!block || !gWatch.on.load(std::memory_order_acquire)) return;
  for (std::size_t i = 0; i < Watch::kPatterns; ++i) {
    const std::string_view pattern = gWatch.patterns[i];
    if (!pattern.empty() && ::memmem(block, size, pattern.data(), pattern.size()))
      gWatch.hits[i].fetch_add(1);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
  inspect(block, block ? ::malloc_usable_size(block) : 0);
  std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
  inspect(block, size);
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}

namespace {

namespace fs = std::filesystem;

const vn::CredentialIdentity kIdentity{"Wiping Test", "application password", "Wiping Test"};
// One secret long enough to live on the heap, one short enough to live
// inside a string object, and their hex digits.
constexpr std::string_view kLong = "long-secret-Q7vX2mZp9w";
constexpr std::string_view kShort = "pw-K3q";
constexpr std::string_view kLongHex = "6c6f6e672d7365637265742d51377658326d5a703977";
constexpr std::string_view kShortHex = "70772d4b3371";

class SecretWipingTest : public testing::Test {
 protected:
  void SetUp() override {
    mFile = mScratch / "data" / "VistunoExporter" / "credentials.json";
    mStore = std::make_unique<vn::FileCredentialStore>(mFile);
  }

  // Runs `operations` while watching; the patterns found in freed blocks.
  std::vector<std::string> freedCopies(bool watchHex, const std::function<void()>& operations) {
    const std::string_view patterns[] = {kLong, kShort, watchHex ? kLongHex : "",
                                         watchHex ? kShortHex : ""};
    const char* names[] = {"the long secret", "the short secret", "the long secret's hex",
                           "the short secret's hex"};
    for (std::size_t i = 0; i < Watch::kPatterns; ++i) {
      gWatch.patterns[i] = patterns[i];
      gWatch.hits[i] = 0;
    }
    gWatch.on = true;
    operations();
    gWatch.on = false;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < Watch::kPatterns; ++i)
      if (gWatch.hits[i] > 0) found.push_back(names[i]);
    return found;
  }

  // Makes the file unusable after its readable items: an item whose secret
  // is not hex, so every operation reads the others before it fails.
  void spoilFile() {
    std::string text = vn::test::readFile(mFile);
    const std::size_t itemsEnd = text.find("\n  ]");
    ASSERT_NE(itemsEnd, std::string::npos) << text;
    text.insert(itemsEnd, ",\n    {\"id\": 9, \"secret\": \"not hex\"}");
    vn::test::writeFile(mFile, text);
  }

  vn::test::ScratchFolder mScratch;
  fs::path mFile;
  std::unique_ptr<vn::FileCredentialStore> mStore;
};

TEST_F(SecretWipingTest, WritingTheFirstItemsLeavesNoCopyBehind) {
  auto found = freedCopies(/*watchHex=*/true,
                           [&] { ASSERT_TRUE(mStore->createItem(kIdentity, "ann", kLong).ok()); });
  EXPECT_EQ(found, std::vector<std::string>{});
  ASSERT_TRUE(fs::remove(mFile));
  found = freedCopies(/*watchHex=*/true,
                      [&] { ASSERT_TRUE(mStore->createItem(kIdentity, "bob", kShort).ok()); });
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST_F(SecretWipingTest, AnUnusableFileLeavesNoSecretOfItsReadableItemsBehind) {
  ASSERT_TRUE(mStore->createItem(kIdentity, "ann", kLong).ok());
  ASSERT_TRUE(mStore->createItem(kIdentity, "bob", kShort).ok());
  std::unique_ptr<vn::CredentialStore::Search> search;
  ASSERT_TRUE(mStore->createSearch(kIdentity, search).ok());
  std::unique_ptr<vn::CredentialStore::Item> item;
  ASSERT_TRUE(mStore->copyNext(*search, item).ok());
  search.reset();
  spoilFile();

  auto found = freedCopies(/*watchHex=*/false, [&] {
    std::unique_ptr<vn::CredentialStore::Search> failed;
    EXPECT_EQ(mStore->createSearch(kIdentity, failed).code, vn::CredentialStatus::kCorrupt);
    EXPECT_EQ(mStore->createItem(kIdentity, "cy", "new").code, vn::CredentialStatus::kCorrupt);
    EXPECT_EQ(mStore->deleteItem(*item).code, vn::CredentialStatus::kCorrupt);
  });
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
