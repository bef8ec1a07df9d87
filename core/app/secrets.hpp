#pragma once
// Protection of secrets kept at rest by the page (the saved Pronote tokens).
// A protected text is "ardelle-protected:v1:<where>:" followed by the Base64 of
// nonce | AES-256-GCM ciphertext | tag, under a 32-byte key kept in the
// desktop's Secret Service (<where> = "k") or, where none answers, in the 0600
// file "secret.key" of the data directory (<where> = "f"). The prefix is bound
// to the ciphertext as associated data.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/common/errors.hpp"
#include "core/crypto/random.hpp"

namespace ardelle::app {

inline constexpr const char* kProtectedPrefix = "ardelle-protected:v1:";

class SecretError : public KindedError {
 public:
  explicit SecretError(const std::string& message) : KindedError(errors::kSecretError, message) {}
};

// Somewhere a protection key can be kept.
class KeyLocation {
 public:
  virtual ~KeyLocation() = default;
  // Whether this place can be used right now (quick; never blocks for long).
  virtual bool available() = 0;
  // The stored key, nullopt when there is none. Throws SecretError when the
  // place cannot be read or holds something that is not a key.
  virtual std::optional<std::string> read() = 0;
  // Stores `key` unless a key is already there; returns the key in force.
  virtual std::string store(const std::string& key) = 0;
};

// The 32-byte key in a 0600 file (Base64 text), created on first use.
std::unique_ptr<KeyLocation> keyFile(std::filesystem::path file);
// The key in the Secret Service under the schema "com.ardelle.app.secret-key".
// Unavailable unless a session bus is configured and the service's name is
// owned; every call gives up after a few seconds instead of hanging.
std::unique_ptr<KeyLocation> secretServiceKey();

class SecretProtector {
 public:
  SecretProtector(std::unique_ptr<KeyLocation> keyring, std::unique_ptr<KeyLocation> file,
                  crypto::RandomSource random = crypto::secureRandom);

  // The protected form of `plain`; an empty text stays empty (no token).
  std::string protect(const std::string& plain);
  // The plain text; a text without the prefix is returned as it is (a token
  // saved before protection existed). SecretError for a damaged text, one made
  // with another key, or a key that cannot be found.
  std::string reveal(const std::string& text);

 private:
  std::string keyFor(char where, bool create);

  std::unique_ptr<KeyLocation> keyring_;
  std::unique_ptr<KeyLocation> file_;
  crypto::RandomSource random_;
  std::mutex mutex_;  // guards the cached keys
  std::string keyringKey_;
  std::string fileKey_;
};

// The process-wide protector: Secret Service first, then secret.key in the data
// directory (a documented singleton, so that the key is fetched once).
SecretProtector& secretProtector();

}  // namespace ardelle::app
