#pragma once
// The PIN vault: a recorded ENT automation (form steps with the values typed
// into them, and Pronote's security code) sealed with the teacher's 4-digit
// code. Record: {salt, iv, ciphertext}, each Base64 — 16 random bytes of salt,
// a 12-byte nonce, and the AES-256-GCM encryption of the payload's JSON text
// followed by its 16-byte tag, under a key drawn from the code by
// PBKDF2-HMAC-SHA-256 (100 000 iterations). Records sealed by any other
// implementation of this format open here, and the other way round.
#include <string>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"
#include "core/crypto/random.hpp"

namespace ardelle::app {

inline constexpr int kVaultIterations = 100000;
inline constexpr std::size_t kVaultSaltSize = 16;
inline constexpr std::size_t kVaultIvSize = 12;

// A wrong code or a damaged record: both read "Code incorrect", on purpose, so
// the two cannot be told apart.
class WrongCodeError : public KindedError {
 public:
  WrongCodeError() : KindedError(errors::kVaultCodeError) {}
};

// A record that is not even well-formed (missing member, bad Base64).
class VaultRecordError : public KindedError {
 public:
  explicit VaultRecordError(const std::string& message)
      : KindedError(errors::kVaultRecordError, message) {}
};

// Seals the payload's JSON text (members in their order) with `code`. A new
// salt and nonce are drawn for every sealing.
Json sealAutomation(const Json& payload, const std::string& code,
                    const crypto::RandomSource& random = crypto::secureRandom);

// The payload sealed in `record`. WrongCodeError when the code is wrong or the
// sealed data was altered; VaultRecordError when a member is missing or its
// Base64 does not decode.
Json openAutomation(const Json& record, const std::string& code);

}  // namespace ardelle::app
