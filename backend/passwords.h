#pragma once

// Password hashing (argon2id) and the random and hashed tokens the auth service hands out.

#include <string>

namespace tarnwick::backend::passwords {

// Call once before any other function here (libsodium's initialisation).
void init();

// An argon2id hash in the standard encoded form ($argon2id$v=19$...).
std::string hash(const std::string& password);
bool verify(const std::string& encoded_hash, const std::string& password);
// Spends the same effort as a real verification; keeps unknown e-mails as slow as known ones.
void verify_dummy(const std::string& password);

// `bytes` random bytes as URL-safe base64 without padding.
std::string random_token(std::size_t bytes);
// SHA-256 as lower-case hex: how refresh tokens are stored.
std::string sha256_hex(const std::string& text);
// Equality that takes the same time wherever the first difference lies.
bool constant_time_equal(const std::string& a, const std::string& b);

} // namespace tarnwick::backend::passwords
