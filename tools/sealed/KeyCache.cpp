// SPDX-License-Identifier: MIT
// The key cache on libkeyutils: add_key, keyctl_search and keyctl_read on
// the session keyring, a timeout on every key kept.
#include "KeyCache.h"

#include <keyutils.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ssocred {

// The key's bytes and fields, which SealKey keeps to itself.
struct KeyCacheAccess {
  static const SecureBuffer& Bytes(const SealKey& key) { return key._key; }
  static void Adopt(SealKey& key, SecureBuffer bytes, const KdfParameters& kdf,
                    const unsigned char* salt) {
    key._key = std::move(bytes);
    key._kdf = kdf;
    std::memcpy(key._salt.data(), salt, kSealedSaltSize);
  }
};

namespace {

// The header's operations limit, memory limit and salt (Sealed.h's table):
// all that the derivation depends on besides the passphrase, the version
// and algorithm being the only ones there are.
constexpr std::size_t kDerivationOffset = 10;
constexpr std::size_t kSaltOffset = kDerivationOffset + 16;
constexpr std::size_t kDerivationSize = 16 + kSealedSaltSize;
static_assert(kSaltOffset + kSealedSaltSize <= kSealedHeaderSize);

constexpr char kKeyType[] = "user";
constexpr char kPrefix[] = "ssocred:";
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// Everything to the process that possesses the key (through its session
// keyring); to other processes of the user, only that the key exists.
constexpr key_perm_t kPermissions = KEY_POS_VIEW | KEY_POS_READ | KEY_POS_WRITE | KEY_POS_SEARCH |
                                    KEY_POS_LINK | KEY_POS_SETATTR | KEY_USR_VIEW;

std::uint64_t GetU64(const unsigned char* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

void PutU64(unsigned char* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string DescriptionOf(const unsigned char* derivation) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string description = kPrefix;
  for (std::size_t i = 0; i < kDerivationSize; ++i) {
    description += kDigits[derivation[i] >> 4];
    description += kDigits[derivation[i] & 0xf];
  }
  return description;
}

const unsigned char* Derivation(std::string_view sealed) {
  return reinterpret_cast<const unsigned char*>(sealed.data()) + kDerivationOffset;
}

std::string Unreachable(int error) {
  return std::string("cannot reach the kernel's keyring: ") + std::strerror(error);
}

// Whether a search's failure means only that there is no such key.
bool NoSuchKey(int error) {
  return error == ENOKEY || error == EKEYEXPIRED || error == EKEYREVOKED;
}

// The session keyring; for a process that has none, the user's session
// keyring, installed as its session keyring (a new anonymous keyring, which
// add_key would make, would end with the process).
key_serial_t Keyring() { return keyctl_get_keyring_ID(KEY_SPEC_SESSION_KEYRING, 0); }

long Search(const std::string& description) {
  const key_serial_t keyring = Keyring();
  return keyring < 0 ? -1 : keyctl_search(keyring, kKeyType, description.c_str(), 0);
}

// Destroys the key for every keyring that holds it; failing that, takes it
// out of the session keyring.
void Drop(key_serial_t id) {
  if (keyctl_invalidate(id) != 0) keyctl_unlink(id, Keyring());
}

}  // namespace

std::string KeyCache::Description(std::string_view sealed) {
  return DescriptionOf(Derivation(sealed));
}

bool KeyCache::Open(std::string_view sealed, SecureBuffer& plaintext, SealKey& key) const {
  const long id = Search(Description(sealed));
  if (id < 0) return false;
  const key_serial_t serial = static_cast<key_serial_t>(id);
  SecureBuffer bytes;
  if (!bytes.Allocate(kKeySize)) return false;
  const long read = keyctl_read(serial, reinterpret_cast<char*>(bytes.Data()), kKeySize);
  SealKey found;
  std::string error;
  if (read == static_cast<long>(kKeySize)) {
    const unsigned char* derivation = Derivation(sealed);
    KeyCacheAccess::Adopt(found, std::move(bytes), {GetU64(derivation), GetU64(derivation + 8)},
                          derivation + 16);
  }
  if (found.Empty() || !ssocred::Open(sealed, found, plaintext, error)) {
    Drop(serial);  // never tried again: the passphrase is asked for instead
    return false;
  }
  if (rememberSeconds > 0) keyctl_set_timeout(serial, rememberSeconds);
  key = std::move(found);
  return true;
}

void KeyCache::Remember(const SealKey& key, const std::string& name) const {
  if (rememberSeconds == 0 || key.Empty()) return;
  unsigned char derivation[kDerivationSize];
  PutU64(derivation, key.Kdf().opsLimit);
  PutU64(derivation + 8, key.Kdf().memLimit);
  std::memcpy(derivation + 16, key.Salt().data(), kSealedSaltSize);
  const SecureBuffer& bytes = KeyCacheAccess::Bytes(key);
  // The key is made in the process keyring, which ends with the process, and
  // linked into the session keyring only once it has its timeout: a process
  // killed on the way leaves no key that never expires.
  const key_serial_t keyring = Keyring();
  const key_serial_t id = keyring < 0
                              ? -1
                              : add_key(kKeyType, DescriptionOf(derivation).c_str(), bytes.Data(),
                                        bytes.Size(), KEY_SPEC_PROCESS_KEYRING);
  const bool kept = id >= 0 && keyctl_setperm(id, kPermissions) == 0 &&
                    keyctl_set_timeout(id, rememberSeconds) == 0 && keyctl_link(id, keyring) == 0;
  const int error = errno;
  if (id >= 0) keyctl_unlink(id, KEY_SPEC_PROCESS_KEYRING);
  if (kept) return;
  if (id >= 0) Drop(id);  // no key is kept without its timeout
  if (!_warned && warn) {
    warn(name + ": cannot remember the key (" + Unreachable(error) +
         "); the passphrase will be asked for again");
  }
  _warned = true;
}

bool KeyCache::Forget(std::string_view sealed, bool& dropped, std::string& error) {
  dropped = false;
  const long id = Search(Description(sealed));
  if (id < 0) {
    if (NoSuchKey(errno)) return true;
    error = Unreachable(errno);
    return false;
  }
  Drop(static_cast<key_serial_t>(id));
  dropped = true;
  return true;
}

bool KeyCache::ForgetAll(int& dropped, std::string& error) {
  dropped = 0;
  void* listing = nullptr;
  const key_serial_t keyring = Keyring();
  const long size = keyring < 0 ? -1 : keyctl_read_alloc(keyring, &listing);
  if (size < 0) {
    error = Unreachable(errno);
    return false;
  }
  const key_serial_t* ids = static_cast<const key_serial_t*>(listing);
  const std::size_t count = static_cast<std::size_t>(size) / sizeof(key_serial_t);
  for (std::size_t i = 0; i < count; ++i) {
    char* text = nullptr;
    if (keyctl_describe_alloc(ids[i], &text) < 0) continue;
    // "type;uid;gid;permissions;description"
    const std::string_view description(text);
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
      at = description.find(';', at);
      if (at != std::string_view::npos) ++at;
    }
    const bool ours = description.rfind(std::string(kKeyType) + ";", 0) == 0 &&
                      at != std::string_view::npos &&
                      description.compare(at, sizeof kPrefix - 1, kPrefix) == 0;
    std::free(text);
    if (ours) {
      Drop(ids[i]);
      ++dropped;
    }
  }
  std::free(listing);
  return true;
}

bool ParseDuration(std::string_view text, unsigned& seconds, std::string& error) {
  std::size_t digits = 0;
  std::uint64_t number = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    number = std::min<std::uint64_t>(number * 10 + static_cast<unsigned>(text[digits] - '0'),
                                     kMaxRememberSeconds + 1);
  }
  const std::string_view unit = text.substr(digits);
  const std::uint64_t scale = unit.empty() || unit == "s" ? 1
                              : unit == "m"               ? 60
                              : unit == "h"               ? 3600
                                                          : 0;
  if (digits == 0 || scale == 0) {
    error = "'" + std::string(text) + "' is not a duration (such as 90, 30s, 5m or 1h)";
    return false;
  }
  if (number == 0 || number * scale > kMaxRememberSeconds) {
    error = "a duration of 1 second to 168 hours, not '" + std::string(text) + "'";
    return false;
  }
  seconds = static_cast<unsigned>(number * scale);
  return true;
}

}  // namespace ssocred
