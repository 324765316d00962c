/*
 * Tests data protection and password hashing against a fresh pair of machines for each fixture
 * test. ProtectData and UnprotectData are checked for round trips, a new blob on each call, the
 * key file's mode and size, and rejection of damaged, cut-short or foreign blobs. A race among
 * child processes that all create the first key at once is also checked. HashPassword and
 * VerifyPassword are checked for salting, exact matching, refusal of malformed stored hashes, and
 * a repeated round of the same checks.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/process.h"
#include "child_program.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

namespace platform {
namespace {

using testing::ChildPath;
using testing::ReadFile;
using testing::ScopedMachines;
using testing::WaitForFile;

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Each test gets its own machines, so protect.key does not exist until the first ProtectData of
// that test creates it.
class ProtectTest : public ::testing::Test {
 protected:
  ScopedMachines m_machines;
  std::string keyFile() const { return m_machines.home() + "/protect.key"; }
};

TEST_F(ProtectTest, RoundTripsUnderAPrivateKeyFile) {
  // The empty text checks that an empty input still gives a blob; the 300 bytes of 0xff check a
  // longer, non-text payload.
  for (const std::string& text : {std::string(), std::string("secret password"), std::string(300, '\xff')}) {
    const std::vector<uint8_t> blob = ProtectData(bytes(text));
    ASSERT_FALSE(blob.empty());
    // For empty text, std::search with an empty needle returns blob.begin(), which is not
    // blob.end() because the blob is non-empty; the left side is false and so is !text.empty().
    // For any other text, the plaintext must not appear in the blob.
    EXPECT_EQ(std::search(blob.begin(), blob.end(), text.begin(), text.end()) == blob.end(), !text.empty());
    // Filled in advance so the check below proves UnprotectData replaces the output rather than
    // appending to it.
    std::vector<uint8_t> plain{1, 2, 3};
    ASSERT_TRUE(UnprotectData(blob, plain));
    EXPECT_EQ(plain, bytes(text));
  }
  EXPECT_NE(ProtectData(bytes("same")), ProtectData(bytes("same"))) << "each blob has its own nonce";

  // The first ProtectData above created the key under home(); it must be owner-only and exactly 32
  // bytes.
  struct stat st {};
  ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(ProtectTest, DamagedOrForeignBlobsFailCleanly) {
  const std::vector<uint8_t> blob = ProtectData(bytes("account key"));
  ASSERT_FALSE(blob.empty());
  std::vector<std::vector<uint8_t>> bad;
  // Flips one bit at each offset; the last index reaches the final byte of the blob.
  for (const size_t at : {size_t{0}, size_t{4}, size_t{10}, size_t{29}, blob.size() - 1}) {
    auto damaged = blob;
    damaged[at] ^= 0x01;  // magic, version, nonce, MAC, ciphertext
    bad.push_back(damaged);
  }
  // Three length cases follow: one byte short, only the first 20 bytes, and empty.
  bad.emplace_back(blob.begin(), blob.end() - 1);
  bad.emplace_back(blob.begin(), blob.begin() + 20);
  bad.emplace_back();
  for (const auto& b : bad) {
    // Starts non-empty so the check below shows a failed call clears the output.
    std::vector<uint8_t> plain{9};
    EXPECT_FALSE(UnprotectData(b, plain));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_TRUE(plain.empty());
  }

  // Another user's (another machine's) key cannot open it.
  ScopedMachines other;
  // Constructing other switched the machine variables, so the key is now looked up in a different
  // home.
  std::vector<uint8_t> plain;
  EXPECT_FALSE(UnprotectData(blob, plain));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // Creates the other home's own key, so the next failure comes from a different key, not from a
  // missing one.
  ASSERT_FALSE(ProtectData(bytes("x")).empty());
  EXPECT_FALSE(UnprotectData(blob, plain));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(ProtectTest, ProcessesRacingForTheFirstKeyShareOne) {
  constexpr int kChildren = 6;
  std::vector<ProcessId> pids(kChildren);
  for (int i = 0; i < kChildren; ++i) {
    // Each child writes the blob of its own text to blob<i>. The children are started before any
    // is waited on, so they race to create the key.
    ASSERT_TRUE(StartProcess(ChildPath(), {"protect", "text " + std::to_string(i),
                                           m_machines.base() + "/blob" + std::to_string(i)},
                             {}, pids[i]));
  }
  for (int i = 0; i < kChildren; ++i) {
    // Starts non-zero so a child that never reports an exit code fails the check.
    DWORD code = 1;
    ASSERT_EQ(WaitForProcess(pids[i], INFINITE, &code), WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
    const std::string blob = ReadFile(m_machines.base() + "/blob" + std::to_string(i));
    std::vector<uint8_t> plain;
    // The parent opens every child's blob with its own key, which holds only if all six children
    // ended up with the same key.
    EXPECT_TRUE(UnprotectData(bytes(blob), plain)) << i;
    EXPECT_EQ(plain, bytes("text " + std::to_string(i)));
  }
  // A key written under a temporary name and renamed into place must leave no protect.key.* file
  // behind.
  for (const auto& entry : std::filesystem::directory_iterator(m_machines.home())) {
    EXPECT_EQ(entry.path().filename().string().find("protect.key."), std::string::npos) << "temporary key left";
  }
}

TEST(PasswordHashTest, VerifiesOnlyTheRightPassword) {
  const std::string hash = HashPassword("start-up pass");
  ASSERT_FALSE(hash.empty());
  EXPECT_EQ(hash.find("start-up pass"), std::string::npos);
  EXPECT_NE(HashPassword("start-up pass"), hash) << "salted";
  EXPECT_TRUE(VerifyPassword("start-up pass", hash));
  // Wrong passwords differ by one letter's case, by being empty, or by a trailing space.
  for (const std::string& wrong : {std::string("start-up pasS"), std::string(), std::string("start-up pass ")}) {
    EXPECT_FALSE(VerifyPassword(wrong, hash)) << wrong;
  }
  // Inputs that are not hashes: empty, plain words, the real hash cut by three characters, a long
  // run of one letter, and the real hash with a NUL appended. Each must be refused.
  for (const std::string& notAHash : {std::string(), std::string("plain text"), hash.substr(0, hash.size() - 3),
                                      std::string(200, 'a'), hash + std::string(1, '\0')}) {
    EXPECT_FALSE(VerifyPassword("start-up pass", notAHash));
  }
}

// A success is remembered for the same password against the same stored
// hash only: neither another password nor another stored hash takes it up.
TEST(PasswordHashTest, ARememberedSuccessAnswersOnlyTheSamePair) {
  const std::string first = HashPassword("pass one");
  const std::string second = HashPassword("pass two");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The second round repeats every check after each pair has already been answered once, so it
  // runs against whatever the first round left remembered.
  for (int check = 0; check < 2; ++check) {
    SCOPED_TRACE(check);
    EXPECT_TRUE(VerifyPassword("pass one", first));
    EXPECT_FALSE(VerifyPassword("pass one", second));
    EXPECT_FALSE(VerifyPassword("pass two", first));
    EXPECT_FALSE(VerifyPassword("pass one ", first));
    EXPECT_TRUE(VerifyPassword("pass two", second));
    // The stored hash changed (a new password set): the old one is refused.
    EXPECT_FALSE(VerifyPassword("pass one", HashPassword("pass three")));
  }
}

}  // namespace
}  // namespace platform
