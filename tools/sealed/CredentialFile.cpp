// SPDX-License-Identifier: MIT
// Credential files, plain or encrypted: the sealed form's reading and
// writing around the plain reader, and the read-modify-write under the
// writers' lock.
#include "CredentialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "AllocationWatch.h"
#include "KeyCache.h"
#include "SecureBuffer.h"

namespace ssocred {
namespace {

std::string_view View(const QELUnicodeString& text) {
  return std::string_view(text.ConvertToUTF8(), text.GetUTF8Length());
}

// Zeroes a text in ordinary memory when it goes out of scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(QELUnicodeString& text) : _text(text) {}
  ~WipeOnExit() { WipeBytes(const_cast<char*>(_text.ConvertToUTF8()), _text.GetUTF8Length()); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  QELUnicodeString& _text;
};

std::string PassphrasePrompt(const std::string& name) { return "Passphrase for " + name + ": "; }

constexpr char kTooLargeToEncrypt[] =
    "is too large to encrypt: its encrypted form would be larger than 1 GiB, the most ssocred "
    "reads";

// Whether `bytes` are an encrypted file whose header is sound; the message
// names the file.
bool CheckEncrypted(const std::string& path, std::string_view bytes, std::string& why) {
  if (!LooksSealed(bytes)) {
    why = path + ": is not encrypted";
    return false;
  }
  if (!CheckSealedHeader(bytes, why)) {
    why = path + ": " + why;
    return false;
  }
  return true;
}

// Opens an encrypted file's bytes and reads the text inside as a plain
// file's, keeping the key in file.key.
bool ReadSealed(const std::string& name, QELUnicodeString& bytes, CredentialFile& file,
                std::string& error, const LoadOptions& options) {
  const std::string_view sealed = View(bytes);
  const auto failed = [&](const std::string& why) {
    error = name + ": " + why;
    return false;
  };
  if (!CheckSealedHeader(sealed, error)) return failed(error);
  if (!options.passphrase) return failed("is encrypted, and no passphrase was given");
  SecureBuffer plaintext;
  // A key kept in the kernel's keyring opens the file without a passphrase.
  const KeyCache* keys = options.passphrase->keys;
  if (!keys || !keys->Open(sealed, plaintext, file.key)) {
    const Passphrase* passphrase = options.passphrase->Get(PassphrasePrompt(name), false, error);
    if (!passphrase) return failed(error);
    if (!Open(sealed, *passphrase, plaintext, error, &file.key)) return failed(error);
    if (keys) keys->Remember(file.key, name);
  }
  bytes = QELUnicodeString();
  // The parser takes a QELUnicodeString: this copy is ordinary memory, kept
  // through the parse (rather than freed early) so that it can be zeroed.
  QELUnicodeString text(reinterpret_cast<const char*>(plaintext.Data()), plaintext.Size());
  plaintext.Reset();
  WipeOnExit wipe(text);
  return ReadCredentialDocument(name, text, true, file, error);
}

// The bytes of the file a conversion replaces, read under the lock.
bool ReadTarget(const std::string& path, const WriteTarget& target, QELUnicodeString& bytes,
                std::string& error) {
  if (!target.exists) {
    error = path + ": no such file";
    return false;
  }
  bool missing = false;
  return ReadInputFile(target.path, path, bytes, error, missing);
}

// The steps by which encrypt and decrypt differ.
struct Conversion {
  const char* done;  // "encrypted" or "decrypted", for standard input's refusal
  // Whether the file's bytes can be converted: once before the passphrase is
  // asked for, and again under the lock (then with `keep`: the bytes are
  // converted next). The message names the file.
  std::function<bool(QELUnicodeString& bytes, bool keep, std::string& error)> check;
  // Has the passphrase and whatever the conversion needs of it.
  std::function<bool(const PassphraseSource& passphrase, std::string& error)> prepare;
  // The new content made of the checked bytes.
  std::function<bool(std::string_view bytes, QELUnicodeString& content, std::string& error)>
      convert;
};

// Replaces the file at `path` with its conversion, through WriteFileSafely.
bool Convert(const std::string& path, const WriteOptions& options,
             const PassphraseSource* passphrase, const Conversion& conversion, std::string& error) {
  if (path == "-") {
    error = std::string("standard input cannot be ") + conversion.done + " in place; name a file";
    return false;
  }
  if (!passphrase) {
    error = path + ": no passphrase was given";
    return false;
  }
  {
    QELUnicodeString bytes;
    bool missing = false;
    if (!ReadInputFile(path, path, bytes, error, missing) ||
        !conversion.check(bytes, false, error)) {
      return false;
    }
  }
  if (!conversion.prepare(*passphrase, error)) {
    error = path + ": " + error;
    return false;
  }
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    QELUnicodeString bytes;
    if (!ReadTarget(path, target, bytes, why) || !conversion.check(bytes, true, why)) return false;
    if (!conversion.convert(View(bytes), content, why)) {
      why = path + ": " + why;
      return false;
    }
    return true;
  };
  try {
    return WriteFileSafely(path, options, make, error);
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory";
    return false;
  }
}

}  // namespace

bool LoadCredentialFile(const std::string& path, CredentialFile& file, std::string& error,
                        const LoadOptions& options) {
  const std::string& name = options.name.empty() ? path : options.name;
  file.list.reset();
  file.losses = Losses();
  file.losses.limit = std::max<std::size_t>(options.keptLosses, 1);  // the first, for a refusal
  file.losses.countAll = options.countLosses;
  file.key = SealKey();
  try {
    QELUnicodeString bytes;
    bool missing = false;
    if (!ReadInputFile(path, name, bytes, error, missing)) {
      if (!missing || !options.missingIsEmpty) return false;
      error.clear();
      file.list = std::make_unique<QELListOfQELSSOCredential>();
      return true;
    }
    const bool read = LooksSealed(View(bytes))
                          ? ReadSealed(name, bytes, file, error, options)
                          : ReadCredentialDocument(name, bytes, false, file, error);
    if (AnAllocationFailed()) {
      error = name + ": out of memory";
    } else if (read) {
      return true;
    }
  } catch (const std::bad_alloc&) {
    error = name + ": out of memory";
  }
  file.list.reset();
  file.losses = Losses();
  file.key = SealKey();
  return false;
}

bool AskPassphraseIfSealed(const std::string& path, const LoadOptions& options,
                           std::string& error) {
  if (path == "-" || !options.passphrase) return true;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  unsigned char first = 0;
  const bool sealed = read(fd, &first, 1) == 1 && first == kSealedFirstByte;
  close(fd);
  if (!sealed) return true;
  const std::string& name = options.name.empty() ? path : options.name;
  try {
    QELUnicodeString bytes;
    std::string why;
    bool missing = false;
    if (!ReadInputFile(path, name, bytes, why, missing)) return true;  // the load will say why
    if (!LooksSealed(View(bytes))) return true;
    if (!CheckSealedHeader(View(bytes), why)) {
      error = name + ": " + why;
      return false;
    }
    // A key kept in the kernel's keyring that opens the file: no passphrase.
    SecureBuffer opened;
    SealKey kept;
    const KeyCache* keys = options.passphrase->keys;
    if (keys && keys->Open(View(bytes), opened, kept)) return true;
    if (!options.passphrase->Get(PassphrasePrompt(name), false, why)) {
      error = name + ": " + why;
      return false;
    }
  } catch (const std::bad_alloc&) {
    error = name + ": out of memory";
    return false;
  }
  return true;
}

std::string NewPassphrasePrompt(const std::string& name) {
  return "New passphrase for " + name + ": ";
}

bool MakeCredentialText(QELListOfQELSSOCredential& list, const SealKey* key,
                        QELUnicodeString& content, std::string& error) {
  try {
    QELUnicodeString text;
    WipeOnExit wipe(text);
    if (list.ConvertToString(text) < 0 || AnAllocationFailed()) {
      error = "out of memory";
      return false;
    }
    if (!key) {
      content = std::move(text);  // plain text is not wiped, and need not be held twice
      return true;
    }
    std::string sealed;
    if (!Seal(View(text), *key, sealed, error)) return false;
    content = QELUnicodeString(sealed.data(), sealed.size());
    return true;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

bool RewriteCredentialFile(const std::string& path, const WriteOptions& options,
                           const PassphraseSource* passphrase, const CredentialEdit& edit,
                           std::string& error, const RewritePolicy& policy) {
  if (path == "-") {
    error = "standard input cannot be rewritten; name a file";
    return false;
  }
  LoadOptions load;
  load.name = path;
  load.passphrase = passphrase;
  if (!AskPassphraseIfSealed(path, load, error)) return false;
  bool created = false;
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    CredentialFile file;
    const SealKey* key = nullptr;
    created = !target.exists;
    if (!target.exists) {
      if (policy.sealedOnly && !policy.newFileKey) {
        why = NotCreatedRefusal(path);
        return false;
      }
      file.list = std::make_unique<QELListOfQELSSOCredential>();
      key = policy.newFileKey;
    } else if (target.info.st_size == 0) {
      why = EmptyFileRefusal(path);
      return false;
    } else if (!LoadCredentialFile(target.path, file, why, load)) {
      return false;
    } else {
      key = file.Sealed() ? &file.key : nullptr;
      if (!key && policy.sealedOnly) {
        why = NotEncryptedRefusal(path);
        return false;
      }
    }
    if (!file.losses.Empty()) {
      why = RefusalToRewrite(path, file, path);
      return false;
    }
    if (!edit(*file.list, why)) return false;
    return MakeCredentialText(*file.list, key, content, why);
  };
  const bool written = WriteFileSafely(path, options, make, error);
  if (policy.created) *policy.created = written && created;
  return written;
}

bool CheckRewritable(const std::string& path, const RewritePolicy& policy, std::string& error) {
  if (path == "-") return true;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT || !policy.sealedOnly || policy.newFileKey) return true;
    error = NotCreatedRefusal(path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) return true;
  if (info.st_size == 0) {
    error = EmptyFileRefusal(path);
    return false;
  }
  if (!policy.sealedOnly) return true;
  try {
    QELUnicodeString bytes;
    std::string why;
    bool missing = false;
    // Unreadable: the rewrite says why.
    if (!ReadInputFile(path, path, bytes, why, missing) || LooksSealed(View(bytes))) return true;
  } catch (const std::bad_alloc&) {
    return true;
  }
  error = NotEncryptedRefusal(path);
  return false;
}

std::string NotCreatedRefusal(const std::string& name) {
  return name +
         ": no such file; as a passphrase was given, it is not created in plain text (add "
         "--encrypt starts an encrypted file)";
}

std::string EmptyFileRefusal(const std::string& name) {
  return name +
         ": is empty, which no credential file is (an encrypted file cut short looks the "
         "same), so it is not taken for a new one; remove it to start a new file, or write an "
         "empty list (<ArrayOfSSOCredential/>) into it";
}

std::string NotEncryptedRefusal(const std::string& name) {
  return name +
         ": is not encrypted, and a passphrase was given: nothing is written in plain text "
         "(encrypt it first with ssocred encrypt, or add --plain to write plain text)";
}

bool EncryptCredentialFile(const std::string& path, const WriteOptions& options,
                           const PassphraseSource* passphrase, const KdfParameters& kdf,
                           std::string& error) {
  SealKey key;
  Conversion conversion;
  conversion.done = "encrypted";
  conversion.check = [&](QELUnicodeString& bytes, bool keep, std::string& why) {
    if (LooksSealed(View(bytes))) {
      why = path + ": is already encrypted";
      return false;
    }
    if (bytes.GetUTF8Length() > kMaxSealedText) {
      why = path + ": " + kTooLargeToEncrypt;
      return false;
    }
    CredentialDocument file;
    if (!ReadCredentialDocument(path, bytes, keep, file, why)) return false;
    // Sealed, the file is rewritten by every command that changes it: it
    // must be one they can rewrite.
    if (!file.losses.Empty()) {
      why = RefusalToRewrite(path, file, path);
      return false;
    }
    return true;
  };
  conversion.prepare = [&](const PassphraseSource& source, std::string& why) {
    const Passphrase* given = source.Get(NewPassphrasePrompt(path), true, why);
    return given && key.Derive(*given, kdf, why);
  };
  conversion.convert = [&](std::string_view bytes, QELUnicodeString& content, std::string& why) {
    std::string sealed;
    if (!Seal(bytes, key, sealed, why)) return false;
    content = QELUnicodeString(sealed.data(), sealed.size());
    return true;
  };
  // Refused on its size before a byte is read: the file may be huge.
  struct stat info;
  if (path != "-" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) > kMaxSealedText) {
    error = path + ": " + kTooLargeToEncrypt;
    return false;
  }
  if (!Convert(path, options, passphrase, conversion, error)) return false;
  if (passphrase->keys) passphrase->keys->Remember(key, path);  // the key cache, when asked
  return true;
}

bool RekeyCredentialFile(const std::string& path, const WriteOptions& options,
                         const PassphraseSource* passphrase, const PassphraseSource* newPassphrase,
                         const KdfParameters& kdf, std::string& error) {
  std::string before;  // the file's encrypted bytes, read before the lock
  const Passphrase* old = nullptr;
  SealKey oldKey, newKey;
  Conversion conversion;
  conversion.done = "rekeyed";
  conversion.check = [&](QELUnicodeString& bytes, bool keep, std::string& why) {
    if (!CheckEncrypted(path, View(bytes), why)) return false;
    if (!keep) before.assign(View(bytes));
    return true;
  };
  conversion.prepare = [&](const PassphraseSource& source, std::string& why) {
    if (!newPassphrase) {
      why = "no new passphrase was given";
      return false;
    }
    // The old passphrase is tried before the new one is asked for.
    old = source.Get(PassphrasePrompt(path), false, why);
    if (!old) return false;
    {
      SecureBuffer plaintext;
      if (!Open(before, *old, plaintext, why, &oldKey)) return false;
    }
    const Passphrase* given = newPassphrase->Get(NewPassphrasePrompt(path), true, why);
    return given && newKey.Derive(*given, kdf, why);
  };
  conversion.convert = [&](std::string_view bytes, QELUnicodeString& content, std::string& why) {
    SecureBuffer plaintext;
    // The key of the file as it was before the lock, unless it has been
    // given another since.
    if (!Open(bytes, oldKey, plaintext, why) && !Open(bytes, *old, plaintext, why)) return false;
    std::string sealed;
    if (!Seal(plaintext.View(), newKey, sealed, why)) return false;
    content = QELUnicodeString(sealed.data(), sealed.size());
    return true;
  };
  if (!Convert(path, options, passphrase, conversion, error)) return false;
  // The old key opens nothing now; the new one is kept when asked.
  if (passphrase->keys) {
    bool dropped = false;
    std::string ignored;
    KeyCache::Forget(before, dropped, ignored);
    passphrase->keys->Remember(newKey, path);
  }
  return true;
}

bool DecryptCredentialFile(const std::string& path, const WriteOptions& options,
                           const PassphraseSource* passphrase, std::string& error) {
  const Passphrase* given = nullptr;
  Conversion conversion;
  conversion.done = "decrypted";
  // The header is checked before the passphrase is asked for.
  conversion.check = [&](QELUnicodeString& bytes, bool, std::string& why) {
    return CheckEncrypted(path, View(bytes), why);
  };
  conversion.prepare = [&](const PassphraseSource& source, std::string& why) {
    given = source.Get(PassphrasePrompt(path), false, why);
    return given != nullptr;
  };
  conversion.convert = [&](std::string_view bytes, QELUnicodeString& content, std::string& why) {
    SecureBuffer plaintext;
    if (!Open(bytes, *given, plaintext, why)) return false;
    // Bound for the file in plain anyway: this copy need not be guarded.
    content = QELUnicodeString(reinterpret_cast<const char*>(plaintext.Data()), plaintext.Size());
    return true;
  };
  return Convert(path, options, passphrase, conversion, error);
}

}  // namespace ssocred
