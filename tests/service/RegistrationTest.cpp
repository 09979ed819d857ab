// Account creation and sign-in made safe: a pending registration cannot be
// taken over, and sign-in timing does not tell which accounts exist.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "Accounts.h"
#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

using namespace std::chrono_literals;

class RegistrationTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The service's registrations run by a clock the test moves.
    mService->accounts().setClock([this] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(mNow.load()));
    });
  }

  void advance(std::chrono::seconds by) { mNow += by.count(); }

  std::string step1(const std::string& email, const std::string& password) {
    return code(soap("createAccount_Step1", {{"Firstname", "Ann"},
                                             {"Lastname", "Lee"},
                                             {"Email", email},
                                             {"Password", password},
                                             {"CompanyHandle", "VNm"}}));
  }
  std::string step2(const std::string& email, const std::string& handle) {
    return code(
        soap("createAccount_Step2", {{"Email", email}, {"OwnerHandle", handle}, {"OptedIn", "0"}}));
  }
  bool signsIn(const std::string& user, const std::string& password) {
    return signIn(user, password).size() == 32;
  }

 private:
  static std::string code(const HttpResult& reply) {
    return scanned(scanReply(reply.body), "returncode").value_or("none");
  }
  std::atomic<std::int64_t> mNow{1'900'000'000};
};

TEST_F(RegistrationTest, APendingRegistrationKeepsItsFirstPassword) {
  struct Case {
    const char* name;
    std::chrono::seconds after;  // since the previous step
    std::string email, password;
    std::string code;
  };
  const Case cases[] = {
      {"first registration", 0s, "ann@example.org", "first", "0"},
      {"again at once", 0s, "ann@example.org", "second", "-104"},
      {"again in other case", 1s, "ANN@Example.org", "second", "-104"},
      {"again just before the hour", 3597s, "ann@example.org", "second", "-104"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    advance(c.after);
    EXPECT_EQ(step1(c.email, c.password), c.code);
  }
  EXPECT_EQ(step2("ann@example.org", "annlee"), "0");
  EXPECT_TRUE(signsIn("annlee", "first"));
  EXPECT_FALSE(signsIn("annlee", "second"));
  advance(2h);
  EXPECT_EQ(step1("ann@example.org", "third"), "-104") << "registered for good";
}

TEST_F(RegistrationTest, AnExpiredRegistrationCanBeStartedAfresh) {
  EXPECT_EQ(step1("cy@example.org", "first"), "0");
  advance(1h);
  EXPECT_EQ(step2("cy@example.org", "cyrus"), "-107") << "too late to complete";
  EXPECT_EQ(step1("cy@example.org", "second"), "0");
  EXPECT_EQ(step2("cy@example.org", "cyrus"), "0");
  EXPECT_TRUE(signsIn("cyrus", "second"));
  EXPECT_FALSE(signsIn("cyrus", "first"));
}

// Not a speed goal: the medians of the two kinds of refusal must be of the
// same order. Without the dummy check an unknown user is answered from one
// index look-up, tens of times faster than a password check.
TEST_F(RegistrationTest, AnUnknownUserTakesAsLongAsAWrongPassword) {
  Accounts& accounts = mService->accounts();
  auto median = [&](const std::string& user) {
    std::vector<std::chrono::nanoseconds> times;
    for (int i = 0; i < 9; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(accounts.signIn(user, "not the password"));
      times.push_back(std::chrono::steady_clock::now() - start);
    }
    std::nth_element(times.begin(), times.begin() + 4, times.end());
    return times[4];
  };
  median("nobody");  // warm up both paths
  median("demo");
  const auto unknown = median("nobody@example.org");
  const auto wrongPassword = median("demo");
  RecordProperty("unknown_user_ns", std::to_string(unknown.count()));
  RecordProperty("wrong_password_ns", std::to_string(wrongPassword.count()));
  EXPECT_GT(unknown * 3, wrongPassword)
      << "unknown " << unknown.count() << " ns, wrong password " << wrongPassword.count() << " ns";
}

}  // namespace
}  // namespace vn::service::test
