// SPDX-License-Identifier: MIT
// The encrypted form of a credential file: a header naming the key
// derivation (Argon2id) and its parameters, then the file's whole text
// sealed with XChaCha20-Poly1305, the header authenticated with it.
//
//   offset  size  field
//        0     8  magic 89 53 53 4F 43 52 45 44 (0x89 "SSOCRED")
//        8     1  format version, 1
//        9     1  key derivation algorithm, 1 = Argon2id v1.3
//       10     8  Argon2id operations limit (passes), u64 little-endian
//       18     8  Argon2id memory limit in bytes, u64 little-endian
//       26    16  salt
//       42     8  length of the text in bytes, u64 little-endian
//       50    24  nonce
//       74     n  ciphertext (n = the text's length)
//     74+n    16  Poly1305 tag
//
// The 256-bit key is crypto_pwhash(passphrase, salt, limits, Argon2id v1.3);
// the 74 header bytes are the associated data of
// crypto_aead_xchacha20poly1305_ietf, so changing any of them fails the tag.
#ifndef SSOCRED_SEALED_H
#define SSOCRED_SEALED_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "InputFile.h"
#include "Passphrase.h"
#include "SecureBuffer.h"

namespace ssocred {

constexpr std::size_t kSealedMagicSize = 8;
constexpr std::size_t kSealedHeaderSize = 74;
constexpr std::size_t kSealedTagSize = 16;
constexpr std::size_t kSealedSaltSize = 16;
constexpr std::uint8_t kSealedVersion = 1;

// Argon2id's cost: passes over the memory, and the memory in bytes.
struct KdfParameters {
  std::uint64_t opsLimit = 0;
  std::uint64_t memLimit = 0;
};

// libsodium's interactive limits (2 passes, 64 MiB).
KdfParameters InteractiveKdf();
// libsodium's moderate limits (3 passes, 256 MiB): the default for a new key.
KdfParameters ModerateKdf();
// libsodium's sensitive limits (4 passes, 1 GiB).
KdfParameters SensitiveKdf();
// The cheapest limits allowed (1 pass, 8 KiB): for tests, never for files.
KdfParameters MinimumKdf();
KdfParameters DefaultKdf();

// The limits named "interactive", "moderate" or "sensitive"; false for any
// other name.
bool NamedKdf(std::string_view name, KdfParameters& kdf);

// The memory a key derivation tuned to a time uses: the moderate limit's.
constexpr std::uint64_t kTunedMemLimit = std::uint64_t{256} << 20;

// Limits that make one key derivation take about `seconds` on this machine:
// kTunedMemLimit, and the passes that fit in the time, from 1 to
// kMaxOpsLimit. Measures one derivation of 1 pass and one of 2 (about 0.75 s
// here), since the first pass also pays for the memory. `estimate` receives
// the time the chosen limits should take. False, with a message, when the
// memory cannot be had.
bool TunedKdf(double seconds, KdfParameters& kdf, double& estimate, std::string& error);

// What a file may ask for: 1 to 16 passes (four times the sensitive limit)
// and 8 KiB to 1 GiB (the sensitive limit). A file asking for more is refused
// before any memory is taken, so a forged header cannot exhaust the machine.
constexpr std::uint64_t kMinOpsLimit = 1;
constexpr std::uint64_t kMaxOpsLimit = 16;
constexpr std::uint64_t kMinMemLimit = 8192;
constexpr std::uint64_t kMaxMemLimit = std::uint64_t{1} << 30;
bool InBounds(const KdfParameters& kdf);

// Whether `bytes` start with the magic, that is, are meant to be an encrypted
// credential file rather than an XML one.
bool IsSealed(std::string_view bytes);

// Whether `bytes` are an encrypted file, whole or damaged: they start with
// the magic's first byte (which no UTF-8 text starts with), or the rest of
// the magic is there, or the header's version, algorithm and length agree
// with the size. Such bytes are never read as XML.
bool LooksSealed(std::string_view bytes);

// The longest encrypted file, which is the longest file ssocred reads, and
// so the longest text that can be sealed: an encrypted file that could not
// be read again is never written.
constexpr std::size_t kMaxSealedBytes = kMaxInputBytes;
constexpr std::size_t kMaxSealedText = kMaxSealedBytes - kSealedHeaderSize - kSealedTagSize;

// The magic's first byte, which no UTF-8 text starts with: a file that does
// is an encrypted one, or a damaged one.
constexpr unsigned char kSealedFirstByte = 0x89;

// Checks the header of `sealed` against its size and the bounds, as
// DeriveKeyFor does before it derives anything; false with the same messages.
bool CheckSealedHeader(std::string_view sealed, std::string& error);

// A key derived from a passphrase, with the salt and limits it came from, so
// that a file can be written again without deriving the key again.
class SealKey {
 public:
  // Derives the key from `passphrase` with a fresh random salt. False, with
  // a message in `error`, for limits out of bounds or lack of memory.
  bool Derive(const Passphrase& passphrase, const KdfParameters& kdf, std::string& error);

  const KdfParameters& Kdf() const noexcept { return _kdf; }
  const std::array<unsigned char, kSealedSaltSize>& Salt() const noexcept { return _salt; }
  bool Empty() const noexcept { return _key.Empty(); }

 private:
  friend bool DeriveKeyFor(std::string_view, const Passphrase&, SealKey&, std::string&);
  bool DeriveWithSalt(const Passphrase& passphrase, const KdfParameters& kdf,
                      const unsigned char* salt, std::string& error);
  friend bool Seal(std::string_view, const SealKey&, std::string&, std::string&);
  friend bool Open(std::string_view, const SealKey&, SecureBuffer&, std::string&);
  friend struct KeyCacheAccess;  // KeyCache.cpp: keys kept in the kernel's keyring

  SecureBuffer _key;
  KdfParameters _kdf;
  std::array<unsigned char, kSealedSaltSize> _salt{};
};

// Writes the encrypted form of `plaintext` to `sealed` (replacing what it
// held) with `key`'s salt and limits and a fresh random nonce. False, with a
// message in `error`, when `key` is empty, the text is longer than
// kMaxSealedText or `sealed` cannot grow to the size ("out of memory").
bool Seal(std::string_view plaintext, const SealKey& key, std::string& sealed, std::string& error);

// The same with a key derived from `passphrase` and `kdf` with a fresh salt.
bool Seal(std::string_view plaintext, const Passphrase& passphrase, const KdfParameters& kdf,
          std::string& sealed, std::string& error);

// Checks the header of `sealed` and derives its key from `passphrase`. False,
// with one of these in `error`, and `key` empty:
//   "not an encrypted credential file"       the magic is missing
//   "looks like a damaged encrypted file: its magic is damaged"
//                                            the rest of the magic, or the
//                                            header's shape, is there
//   "file is truncated"                      shorter than its header says
//   "unknown encrypted file version N"
//   "unknown key derivation algorithm N"
//   "key derivation parameters out of bounds"
//   "damaged file: longer than its header says"
//   "out of memory"
bool DeriveKeyFor(std::string_view sealed, const Passphrase& passphrase, SealKey& key,
                  std::string& error);

// Decrypts `sealed` with `key` into `plaintext`, guarded memory, which is
// replaced only on success. False with "wrong passphrase or damaged file"
// when the tag does not match (a wrong key, or any byte changed), or with one
// of DeriveKeyFor's header messages.
bool Open(std::string_view sealed, const SealKey& key, SecureBuffer& plaintext, std::string& error);

// DeriveKeyFor and then Open. With `key` given, it receives the key on
// success, for writing the file again.
bool Open(std::string_view sealed, const Passphrase& passphrase, SecureBuffer& plaintext,
          std::string& error, SealKey* key = nullptr);

}  // namespace ssocred

#endif  // SSOCRED_SEALED_H
