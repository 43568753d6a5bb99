/*
 * Wraps libsodium for the auth service: argon2id password hashing and checking, a decoy
 * verification for unknown accounts, random URL-safe tokens, SHA-256 hex digests and constant-time
 * string comparison. init must run once before anything else, since every other function calls
 * into libsodium. The decoy hash is built on the first verify_dummy call and reused after that.
 */
#include "passwords.h"

#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace tarnwick::backend::passwords {
namespace {

// OWASP's argon2id baseline: 19 MiB, two passes. Strong, yet quick enough that sign-ups in a
// test run do not crawl.
constexpr unsigned long long kOpsLimit = 2;
// 19 × 1024 × 1024 = 19,922,944 bytes. Both limits are written into each encoded hash, so verify
// uses the cost stored in the hash and not these constants.
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

} // namespace

void init() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium failed to initialise");
    }
}

std::string hash(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return std::string(out);
}

bool verify(const std::string& encoded_hash, const std::string& password) {
    // An encoded hash of STRBYTES characters or more cannot have come from hash(), whose output
    // and terminator fit in that size, so it is refused without running argon2id.
    if (encoded_hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    return crypto_pwhash_str_verify(encoded_hash.c_str(), password.data(), password.size()) == 0;
}

void verify_dummy(const std::string& password) {
    // A function-local static is built once, on the first call, so init() must already have run by
    // then.
    static const std::string dummy = hash("tarnwick-dummy-password");
    (void)verify(dummy, password);
}

std::string random_token(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                    '\0');
    sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // ENCODED_LEN counts the terminating NUL, so the string is trimmed to the written text: 32
    // random bytes give 43 characters.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string sha256_hex(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

bool constant_time_equal(const std::string& a, const std::string& b) {
    // A length mismatch returns early, so only the length, never the content, affects the timing.
    if (a.size() != b.size()) {
        return false;
    }
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace tarnwick::backend::passwords
