/*
 * Exercises sealing and revealing of saved tokens, with the key in a real file under a temporary
 * directory and the desktop keyring replaced by an in-memory one. Protectors are rebuilt over the
 * same file or slot to act as later runs of the program, so a key has to come back from storage
 * and not from a protector's cache. The tests then cover damaged texts, damaged or exposed key
 * files, the choice between the two key places, and the commands that reach the process-wide
 * protector.
 */
#include "core/app/secrets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "core/app/app_commands.hpp"

namespace ardelle::app {
namespace {

namespace fs = std::filesystem;

// Stands in for the desktop keyring, which does not run here.
class MemoryKeyring final : public KeyLocation {
 public:
  // The slot is shared, so a key stored through one protector is still there for the next one
  // built on it. With `up` false the slot keeps its key but cannot be reached; with `broken` true
  // the keyring reports itself available and then fails on reading.
  explicit MemoryKeyring(std::shared_ptr<std::string> slot, bool up = true, bool broken = false)
      : slot_(std::move(slot)), up_(up), broken_(broken) {}
  bool available() override { return up_; }
  std::optional<std::string> read() override {
    // Tested before the slot, so a broken keyring throws even when it holds a key.
    if (broken_) {
      throw SecretError("keyring locked");
    }
    if (!up_ || slot_->empty()) {
      return std::nullopt;
    }
    return *slot_;
  }
  std::string store(const std::string& key) override {
    // The first key stored wins; a later caller gets that one back and has to use it, as the
    // KeyLocation contract asks.
    if (slot_->empty()) {
      *slot_ = key;
    }
    return *slot_;
  }

 private:
  std::shared_ptr<std::string> slot_;
  bool up_;
  bool broken_;
};

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run in parallel out of each other's directory. The
    // directory is only removed here, not created, so the key file has to make its own parent
    // directories.
    dir_ = fs::temp_directory_path() /
           ("ardelle-secrets-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path keyPath() const { return dir_ / "app" / "secret.key"; }
  SecretProtector fileOnly(const fs::path& key) {
    // The keyring is down from the start, which leaves the file as the one usable place. The
    // protector holds a mutex and cannot be moved; returning it works because it is built directly
    // in the caller.
    return SecretProtector(std::make_unique<MemoryKeyring>(std::make_shared<std::string>(), false),
                           keyFile(key));
  }
  fs::path dir_;
};

TEST_F(SecretsTest, KeyFileRoundTripAcrossRestarts) {
  const std::string token = "0123456789abcdef-token-é";
  std::string sealed;
  {
    auto p = fileOnly(keyPath());
    sealed = p.protect(token);
    EXPECT_TRUE(sealed.starts_with("ardelle-protected:v1:f:")) << sealed;
    // The token must not be readable inside the protected form.
    EXPECT_EQ(sealed.find(token), std::string::npos);
    EXPECT_NE(p.protect(token), sealed);  // a new nonce each time
    EXPECT_EQ(p.reveal(sealed), token);
  }
  struct stat st {};
  ASSERT_EQ(::stat(keyPath().c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits too, so the mode has to be exactly 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A fresh protector, as in the next run, reads the same key.
  EXPECT_EQ(fileOnly(keyPath()).reveal(sealed), token);
}

TEST_F(SecretsTest, PlainTextPassesThroughAndEmptyStaysEmpty) {
  auto p = fileOnly(keyPath());
  EXPECT_EQ(p.reveal("plain-token-from-an-older-file"), "plain-token-from-an-older-file");
  EXPECT_EQ(p.protect(""), "");
  EXPECT_EQ(p.reveal(""), "");
  EXPECT_FALSE(fs::exists(keyPath()));  // no key is made for nothing
}

TEST_F(SecretsTest, DamagedOrForeignTextIsRefused) {
  auto p = fileOnly(keyPath());
  const std::string sealed = p.protect("secret-token");
  const std::string body = sealed.substr(std::strlen("ardelle-protected:v1:f:"));
  std::string flipped = sealed;
  // The sixth character from the end lies before any Base64 padding, and swapping it for another
  // letter keeps the text decodable. The refusal therefore has to come from the authentication
  // tag, not from the decoder.
  flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
  const std::string otherKey = fileOnly(dir_ / "other" / "secret.key").protect("secret-token");
  // Besides the flipped and shortened texts: the "k" label sends the lookup to a keyring that is
  // down, 12 Base64 characters give 9 bytes, less than a 16-byte tag, "%%%" is not Base64, the
  // "v2" text must not pass for a plain token, and the last one is intact but sealed under another
  // key.
  for (const std::string& bad : std::vector<std::string>{
           flipped, sealed.substr(0, sealed.size() - 8), "ardelle-protected:v1:k:" + body,
           "ardelle-protected:v1:f:" + body.substr(0, 12), "ardelle-protected:v1:f:%%%",
           "ardelle-protected:v2:f:" + body, otherKey}) {
    SCOPED_TRACE(bad);
    try {
      (void)p.reveal(bad);
      // Records the failure without leaving the test, so the remaining texts are still tried.
      ADD_FAILURE() << "revealed";
    } catch (const SecretError& e) {
      EXPECT_EQ(e.rejection()["kind"], "SecretError");
      // The message may reach a log or the page, so it must not carry the plain text.
      EXPECT_EQ(std::string(e.what()).find("secret-token"), std::string::npos);
    }
  }
}

TEST_F(SecretsTest, DamagedKeyFileIsNeverReplaced) {
  fs::create_directories(keyPath().parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // protector reads it.
  std::ofstream(keyPath()) << "short\n";
  auto p = fileOnly(keyPath());
  // Making a new key here would leave every text sealed under the old one unreadable, so
  // protecting has to fail and leave the file as it was.
  EXPECT_THROW((void)p.protect("t"), SecretError);
  std::ifstream in(keyPath());
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "short");
}

TEST_F(SecretsTest, KeyFileOpenToOthersIsMadePrivateBeforeUseAndALinkIsRefused) {
  const std::string sealed = fileOnly(keyPath()).protect("secret-token");
  // Readable by group and others, writable by the group, and readable by others only.
  for (const unsigned loose : {0644u, 0660u, 0604u}) {
    SCOPED_TRACE(loose);
    ASSERT_EQ(::chmod(keyPath().c_str(), loose), 0);
    // A new protector each time, because one that had cached its key would not look at the file
    // again.
    EXPECT_EQ(fileOnly(keyPath()).reveal(sealed), "secret-token");
    struct stat st {};
    ASSERT_EQ(::stat(keyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // A key reached through a link could be anybody's file: not used.
  const fs::path moved = dir_ / "elsewhere.key";
  // The key itself stays valid and 0600 after the move, so the link alone is the reason for the
  // refusal.
  fs::rename(keyPath(), moved);
  fs::create_symlink(moved, keyPath());
  EXPECT_THROW((void)fileOnly(keyPath()).reveal(sealed), SecretError);
  EXPECT_THROW((void)fileOnly(keyPath()).protect("t"), SecretError);
}

TEST_F(SecretsTest, KeyringPreferredAndEachTextRemembersItsKey) {
  auto slot = std::make_shared<std::string>();
  SecretProtector withKeyring(std::make_unique<MemoryKeyring>(slot), keyFile(keyPath()));
  const std::string viaKeyring = withKeyring.protect("t1");
  EXPECT_TRUE(viaKeyring.starts_with("ardelle-protected:v1:k:"));
  // The slot holds the 32 raw key bytes, not their Base64 text.
  EXPECT_EQ(slot->size(), 32u);
  EXPECT_FALSE(fs::exists(keyPath()));

  // Next run without a keyring: new texts use the key file, the old one is
  // reported, not silently lost or replaced.
  SecretProtector without(std::make_unique<MemoryKeyring>(slot, false), keyFile(keyPath()));
  const std::string viaFile = without.protect("t2");
  EXPECT_TRUE(viaFile.starts_with("ardelle-protected:v1:f:"));
  // The "k" in the prefix names the keyring, so the existing file key is not tried in its place.
  EXPECT_THROW((void)without.reveal(viaKeyring), SecretError);

  // With the keyring back, both open.
  SecretProtector both(std::make_unique<MemoryKeyring>(slot), keyFile(keyPath()));
  EXPECT_EQ(both.reveal(viaKeyring), "t1");
  EXPECT_EQ(both.reveal(viaFile), "t2");

  // A keyring that answers with an error is passed over for the file.
  SecretProtector broken(std::make_unique<MemoryKeyring>(slot, true, true), keyFile(keyPath()));
  // Here available() answers true and read() throws, so protect() has to handle the exception and
  // go on to the file.
  EXPECT_TRUE(broken.protect("t3").starts_with("ardelle-protected:v1:f:"));
}

TEST_F(SecretsTest, SecretServiceIsSkippedQuicklyWithoutABus) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string keep = saved != nullptr ? saved : "";
  for (const char* address : {"", "unix:path=/nonexistent/ardelle-test-bus"}) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    EXPECT_FALSE(secretServiceKey()->available()) << address;
  }
  // A variable that was absent is removed again, since an empty value is not the same as an unset
  // one.
  if (saved != nullptr) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

TEST_F(SecretsTest, Commands) {
  // The process-wide protector keeps its key in this data directory.
  ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bridge::CommandTable table;
  registerAppCommands(table);
  bridge::NullEventSink sink;
  // Sealed from the main window and revealed from the command line: both origins reach the same
  // protector and key.
  auto sealed =
      table.dispatch(bridge::Origin::MainWindow, "secret_protect", {{"value", "tok"}}, sink);
  ASSERT_TRUE(sealed.ok) << sealed.value;
  auto plain =
      table.dispatch(bridge::Origin::Cli, "secret_reveal", {{"value", sealed.value}}, sink);
  EXPECT_EQ(plain.value, "tok");
  auto refused = table.dispatch(bridge::Origin::Cli, "secret_reveal",
                                {{"value", "ardelle-protected:v1:f:AAAA"}}, sink);
  // "AAAA" is valid Base64 but decodes to three bytes, too few to hold a tag.
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["kind"], "SecretError");
  // "x" has no prefix and would be returned unchanged to a permitted origin, so this failure comes
  // from the origin alone.
  EXPECT_FALSE(
      table.dispatch(bridge::Origin::EntWindow, "secret_reveal", {{"value", "x"}}, sink).ok);
}

}  // namespace
}  // namespace ardelle::app
