// SPDX-License-Identifier: MIT
// Sealing and opening encrypted credential files (the format is in
// Sealed.h): Argon2id for the key, XChaCha20-Poly1305 for the text.
#include "Sealed.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace ssocred {
namespace {

// Turns a text into a sealed file and back again. Sealing lays out the 74-byte header in the
// output buffer and encrypts the text behind it; opening runs ParseHeader over the bytes, derives
// the key from the salt and limits found there, and then decrypts. A SealKey carries the key
// together with its salt and limits, so that sealing again can write a matching header without a
// new derivation. ParseHeader has to succeed before any header field is used for an allocation, a
// derivation or a decryption. A key that is not empty implies that libsodium has started, because
// SecureBuffer starts it before allocating.
constexpr unsigned char kMagic[kSealedMagicSize] = {0x89, 'S', 'S', 'O', 'C', 'R', 'E', 'D'};
constexpr std::uint8_t kArgon2id13 = 1;

// Each offset is the one before plus that field's size, for example 26 + 16 = 42 for the length.
// They are the file format itself: moving one makes files already written unreadable.
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kKdfOffset = 9;
constexpr std::size_t kOpsLimitOffset = 10;
constexpr std::size_t kMemLimitOffset = 18;
constexpr std::size_t kSaltOffset = 26;
constexpr std::size_t kLengthOffset = 42;
constexpr std::size_t kNonceOffset = 50;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

static_assert(kSealedSaltSize == crypto_pwhash_SALTBYTES);
static_assert(kMagic[0] == kSealedFirstByte);
static_assert(kMaxSealedBytes == std::size_t{1} << 30, "Seal's message names the limit");
static_assert(kSealedTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kNonceOffset + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kSealedHeaderSize);
// Because these hold, limits that pass InBounds are also inside the range crypto_pwhash accepts.
static_assert(kMinOpsLimit >= crypto_pwhash_OPSLIMIT_MIN &&
              kMaxOpsLimit <= crypto_pwhash_OPSLIMIT_MAX);
static_assert(kMinMemLimit >= crypto_pwhash_MEMLIMIT_MIN &&
              kMaxMemLimit <= crypto_pwhash_MEMLIMIT_MAX);

constexpr char kOutOfMemory[] = "out of memory";
constexpr char kTruncated[] = "file is truncated";
constexpr char kWrongPassphrase[] = "wrong passphrase or damaged file";

// Shifts put the lowest byte first whatever the machine's byte order: 258 (0x0102) is written as
// 02 01 and six zero bytes.
void PutU64(unsigned char* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Undoes PutU64 by starting at the highest byte: 02 01 and six zero bytes give 258. Reads 8 bytes,
// so callers check the size first.
std::uint64_t GetU64(const unsigned char* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Whether `bytes` have an encrypted file's shape whatever their first byte:
// the rest of the magic after any first byte but '<', or a version,
// algorithm and length that agree with the size.
bool HasSealedShape(std::string_view bytes) {
  const unsigned char* in = Bytes(bytes);
  // "<SSOCRED" may open an XML text whose first name begins so.
  if (bytes.size() >= kSealedMagicSize && in[0] != '<' &&
      std::memcmp(in + 1, kMagic + 1, kSealedMagicSize - 1) == 0) {
    return true;
  }
  // The size test comes first: it keeps the reads inside the bytes and the subtraction from
  // wrapping. A file of 100 bytes fits when its length field says 100 - 74 - 16 = 10.
  return bytes.size() >= kSealedHeaderSize + kSealedTagSize &&
         in[kVersionOffset] == kSealedVersion && in[kKdfOffset] == kArgon2id13 &&
         GetU64(in + kLengthOffset) == bytes.size() - kSealedHeaderSize - kSealedTagSize;
}

// What the header of `sealed` says, once it has been checked against the
// file's size and the bounds.
struct Header {
  KdfParameters kdf;
  // Points into the sealed bytes rather than holding a copy, so it is valid only as long as they
  // are.
  const unsigned char* salt = nullptr;
  std::uint64_t length = 0;
};

// Fills `header` as the checks go on, so its fields count only when this returns true. By then the
// length equals the file's size less 90, which bounds what Open allocates.
bool ParseHeader(std::string_view sealed, Header& header, std::string& error) {
  const std::size_t size = sealed.size();
  const unsigned char* bytes = Bytes(sealed);
  // Only the bytes present are compared: 89 53 53 is reported as truncated, while three bytes of
  // other text are not an encrypted file.
  if (size < kSealedMagicSize) {
    // Nothing but a beginning of the magic: a file cut short.
    error = size == 0 || std::memcmp(bytes, kMagic, size) == 0 ? kTruncated
                                                               : "not an encrypted credential file";
    return false;
  }
  if (std::memcmp(bytes, kMagic, kSealedMagicSize) != 0) {
    error = HasSealedShape(sealed) ? "looks like a damaged encrypted file: its magic is damaged"
                                   : "not an encrypted credential file";
    return false;
  }
  if (size <= kVersionOffset) {
    error = kTruncated;
    return false;
  }
  // Checked before the full header size, since the layout after this byte is known only for this
  // version. A short file of another version is thus reported by its version, not as truncated.
  if (bytes[kVersionOffset] != kSealedVersion) {
    error = "unknown encrypted file version " + std::to_string(bytes[kVersionOffset]);
    return false;
  }
  if (size < kSealedHeaderSize) {
    error = kTruncated;
    return false;
  }
  if (bytes[kKdfOffset] != kArgon2id13) {
    error = "unknown key derivation algorithm " + std::to_string(bytes[kKdfOffset]);
    return false;
  }
  header.kdf.opsLimit = GetU64(bytes + kOpsLimitOffset);
  header.kdf.memLimit = GetU64(bytes + kMemLimitOffset);
  if (!InBounds(header.kdf)) {
    error = "key derivation parameters out of bounds";
    return false;
  }
  header.salt = bytes + kSaltOffset;
  header.length = GetU64(bytes + kLengthOffset);
  const std::size_t body = size - kSealedHeaderSize;
  // Testing the body against the tag size first keeps the subtraction from wrapping, and
  // subtracting instead of adding to the length keeps a huge stored length from overflowing. With
  // 100 bytes the body is 26 and the text must be 10: a stored 11 means truncated, a stored 9
  // means too long.
  if (body < kSealedTagSize || header.length > body - kSealedTagSize) {
    error = kTruncated;
    return false;
  }
  if (header.length < body - kSealedTagSize) {
    error = "damaged file: longer than its header says";
    return false;
  }
  return true;
}

}  // namespace

KdfParameters InteractiveKdf() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
KdfParameters ModerateKdf() {
  return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}
KdfParameters SensitiveKdf() {
  return {crypto_pwhash_OPSLIMIT_SENSITIVE, crypto_pwhash_MEMLIMIT_SENSITIVE};
}
KdfParameters MinimumKdf() { return {kMinOpsLimit, kMinMemLimit}; }
KdfParameters DefaultKdf() { return ModerateKdf(); }

bool NamedKdf(std::string_view name, KdfParameters& kdf) {
  if (name == "interactive") {
    kdf = InteractiveKdf();
  } else if (name == "moderate") {
    kdf = ModerateKdf();
  } else if (name == "sensitive") {
    kdf = SensitiveKdf();
  } else {
    return false;
  }
  return true;
}

// Fits a straight line through two timings and solves it for the passes. If 1 pass takes 0.25 s
// and 2 take 0.40 s, a pass costs 0.15 s and the fixed part 0.10 s; a target of 1 s then gives
// 0.90 / 0.15 = 6 passes.
bool TunedKdf(double seconds, KdfParameters& kdf, double& estimate, std::string& error) {
  if (!StartSodium()) {
    error = "cannot start libsodium";
    return false;
  }
  // A throwaway passphrase and salt: only the time counts.
  unsigned char key[kKeySize];
  unsigned char salt[kSealedSaltSize] = {};
  const auto timed = [&](std::uint64_t passes, double& taken) {
    const auto start = std::chrono::steady_clock::now();
    const int status =
        crypto_pwhash(key, sizeof key, "tune", 4, salt, passes,
                      static_cast<std::size_t>(kTunedMemLimit), crypto_pwhash_ALG_ARGON2ID13);
    taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0;
  };
  double one = 0, two = 0;
  if (!timed(1, one) || !timed(2, two)) {
    error = kOutOfMemory;
    return false;
  }
  sodium_memzero(key, sizeof key);
  // t(passes) = fixed + passes * perPass: the fixed part is taking and
  // touching the memory.
  const double perPass = std::max(two - one, 1e-6);
  const double fixed = std::max(one - perPass, 0.0);
  const double fit = std::floor((seconds - fixed) / perPass + 0.5);
  // Clamped while still a double, so a very large fit is cut to 16 before the conversion to an
  // integer. A target shorter than the fixed part gives a negative fit, which becomes 1.
  const double passes =
      std::clamp(fit, static_cast<double>(kMinOpsLimit), static_cast<double>(kMaxOpsLimit));
  kdf = {static_cast<std::uint64_t>(passes), kTunedMemLimit};
  // Uses the clamped passes, so it can be far from `seconds`: with the timings above, a target of
  // 60 s gives 16 passes and an estimate of 2.5 s.
  estimate = fixed + passes * perPass;
  return true;
}

bool InBounds(const KdfParameters& kdf) {
  return kdf.opsLimit >= kMinOpsLimit && kdf.opsLimit <= kMaxOpsLimit &&
         kdf.memLimit >= kMinMemLimit && kdf.memLimit <= kMaxMemLimit;
}

// Needs all 8 bytes of the magic; a shorter beginning of it is not sealed here, though LooksSealed
// accepts it from the first byte on.
bool IsSealed(std::string_view bytes) {
  return bytes.size() >= kSealedMagicSize &&
         std::memcmp(bytes.data(), kMagic, kSealedMagicSize) == 0;
}

bool LooksSealed(std::string_view bytes) {
  return (!bytes.empty() && Bytes(bytes)[0] == kSealedFirstByte) || HasSealedShape(bytes);
}

bool CheckSealedHeader(std::string_view sealed, std::string& error) {
  Header header;
  return ParseHeader(sealed, header, error);
}

// Drops the old key first, so a failure leaves the SealKey empty, never holding a key from an
// earlier call. `salt` must point to kSealedSaltSize bytes.
bool SealKey::DeriveWithSalt(const Passphrase& passphrase, const KdfParameters& kdf,
                             const unsigned char* salt, std::string& error) {
  _key.Reset();
  if (!InBounds(kdf)) {
    error = "key derivation parameters out of bounds";
    return false;
  }
  if (passphrase.Empty()) {
    error = "empty passphrase";
    return false;
  }
  SecureBuffer key;
  if (!key.Allocate(kKeySize)) {
    error = kOutOfMemory;
    return false;
  }
  const std::string_view text = passphrase.View();
  // With the limits in bounds, Argon2id fails only for want of its memory.
  if (crypto_pwhash(key.Data(), kKeySize, text.data(), text.size(), salt, kdf.opsLimit,
                    static_cast<std::size_t>(kdf.memLimit), crypto_pwhash_ALG_ARGON2ID13) != 0) {
    error = kOutOfMemory;
    return false;
  }
  // The key, limits and salt change together, and only after success. Seal copies the limits and
  // salt into the header, and a header that did not match the key would lead DeriveKeyFor to a
  // different one.
  _key = std::move(key);
  _kdf = kdf;
  std::memcpy(_salt.data(), salt, kSealedSaltSize);
  return true;
}

bool SealKey::Derive(const Passphrase& passphrase, const KdfParameters& kdf, std::string& error) {
  if (!StartSodium()) {
    // DeriveWithSalt, which otherwise drops the old key, is not reached on this path.
    _key.Reset();
    error = "cannot start libsodium";
    return false;
  }
  unsigned char salt[kSealedSaltSize];
  randombytes_buf(salt, sizeof salt);
  return DeriveWithSalt(passphrase, kdf, salt, error);
}

bool Seal(std::string_view plaintext, const SealKey& key, std::string& sealed, std::string& error) {
  if (key.Empty()) {
    error = "no key to encrypt with";
    return false;
  }
  // Checked before the sizes are added, so the sum below cannot overflow. The limit is 2^30 - 90 =
  // 1073741734 bytes.
  if (plaintext.size() > kMaxSealedText) {
    error = "too large to encrypt: the encrypted form of " + std::to_string(plaintext.size()) +
            " bytes would be larger than 1 GiB, the most ssocred reads";
    return false;
  }
  try {
    // Sized once for the header, text and tag: 5 bytes of text need 74 + 5 + 16 = 95. This
    // overwrites `sealed` before the text is read, so `plaintext` must not point into it.
    sealed.assign(kSealedHeaderSize + plaintext.size() + kSealedTagSize, '\0');
  } catch (const std::bad_alloc&) {
    error = kOutOfMemory;
    return false;
  }
  unsigned char* out = reinterpret_cast<unsigned char*>(sealed.data());
  std::memcpy(out, kMagic, kSealedMagicSize);
  out[kVersionOffset] = kSealedVersion;
  out[kKdfOffset] = kArgon2id13;
  PutU64(out + kOpsLimitOffset, key._kdf.opsLimit);
  PutU64(out + kMemLimitOffset, key._kdf.memLimit);
  std::memcpy(out + kSaltOffset, key._salt.data(), kSealedSaltSize);
  PutU64(out + kLengthOffset, plaintext.size());
  // A random 192-bit nonce for every write: one key may seal many times.
  randombytes_buf(out + kNonceOffset, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  // An empty view may have a null pointer; this gives the call a real address, from which it reads
  // nothing.
  const unsigned char empty = 0;
  // The header goes in as associated data, so every field, the nonce included, must be written
  // before this call. The tag lands right after the ciphertext and fills the buffer to its end.
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out + kSealedHeaderSize, nullptr, plaintext.empty() ? &empty : Bytes(plaintext),
      plaintext.size(), out, kSealedHeaderSize, nullptr, out + kNonceOffset, key._key.Data());
  return true;
}

bool Seal(std::string_view plaintext, const Passphrase& passphrase, const KdfParameters& kdf,
          std::string& sealed, std::string& error) {
  SealKey key;
  return key.Derive(passphrase, kdf, error) && Seal(plaintext, key, sealed, error);
}

bool DeriveKeyFor(std::string_view sealed, const Passphrase& passphrase, SealKey& key,
                  std::string& error) {
  // Emptied here because a bad header returns before DeriveWithSalt could do it.
  key._key.Reset();
  Header header;
  if (!ParseHeader(sealed, header, error)) return false;
  if (!StartSodium()) {
    error = "cannot start libsodium";
    return false;
  }
  // A wrong passphrase still succeeds here and yields a different key; only the tag check in Open
  // reveals it.
  return key.DeriveWithSalt(passphrase, header.kdf, header.salt, error);
}

// Parses the header even if DeriveKeyFor has done so, since a caller may come with a key it
// already holds. The key's salt and limits are not compared with the header's: a key that does not
// belong fails the tag.
bool Open(std::string_view sealed, const SealKey& key, SecureBuffer& plaintext,
          std::string& error) {
  Header header;
  if (!ParseHeader(sealed, header, error)) return false;
  if (key.Empty()) {
    error = "no key to decrypt with";
    return false;
  }
  SecureBuffer text;
  // A length of 0 succeeds without allocating and leaves a null pointer, hence the stand-by byte
  // `empty` below.
  if (!text.Allocate(static_cast<std::size_t>(header.length))) {
    error = kOutOfMemory;
    return false;
  }
  const unsigned char* in = Bytes(sealed);
  unsigned char empty = 0;
  // Checks the tag before it writes any byte of the text.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          text.Empty() ? &empty : text.Data(), nullptr, nullptr, in + kSealedHeaderSize,
          sealed.size() - kSealedHeaderSize, in, kSealedHeaderSize, in + kNonceOffset,
          key._key.Data()) != 0) {
    error = kWrongPassphrase;
    return false;
  }
  plaintext = std::move(text);
  return true;
}

bool Open(std::string_view sealed, const Passphrase& passphrase, SecureBuffer& plaintext,
          std::string& error, SealKey* key) {
  SealKey derived;
  if (!DeriveKeyFor(sealed, passphrase, derived, error) || !Open(sealed, derived, plaintext, error))
    return false;
  // Handed over only once the tag has matched, so on failure the caller's key stays as it was.
  if (key) *key = std::move(derived);
  return true;
}

}  // namespace ssocred
