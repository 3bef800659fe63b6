// SPDX-License-Identifier: MIT
// Credential files, plain or encrypted: the sealed form's reading and
// writing around the plain reader, and the read-modify-write under the
// writers' lock.
#include "CredentialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Whether bytes are meant to be an encrypted file: no UTF-8 text starts with
// the magic's first byte, so a file that does is one, whole or damaged.
bool LooksSealed(std::string_view bytes) {
  return !bytes.empty() && static_cast<unsigned char>(bytes[0]) == kSealedFirstByte;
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
    // A key kept in the kernel's keyring that opens the file: no passphrase.
    SecureBuffer opened;
    SealKey kept;
    if (options.passphrase->keys && CheckSealedHeader(View(bytes), why) &&
        options.passphrase->keys->Open(View(bytes), opened, kept)) {
      return true;
    }
    if (!CheckSealedHeader(View(bytes), why) ||
        !options.passphrase->Get(PassphrasePrompt(name), false, why)) {
      error = name + ": " + why;
      return false;
    }
  } catch (const std::bad_alloc&) {
    error = name + ": out of memory";
    return false;
  }
  return true;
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
                           std::string& error) {
  if (path == "-") {
    error = "standard input cannot be rewritten; name a file";
    return false;
  }
  LoadOptions load;
  load.name = path;
  load.passphrase = passphrase;
  if (!AskPassphraseIfSealed(path, load, error)) return false;
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    CredentialFile file;
    // A missing or empty file holds nothing to lose.
    if (!target.exists || target.info.st_size == 0) {
      file.list = std::make_unique<QELListOfQELSSOCredential>();
    } else if (!LoadCredentialFile(target.path, file, why, load)) {
      return false;
    }
    if (!file.losses.Empty()) {
      why = RefusalToRewrite(path, file, path);
      return false;
    }
    if (!edit(*file.list, why)) return false;
    return MakeCredentialText(*file.list, file.Sealed() ? &file.key : nullptr, content, why);
  };
  return WriteFileSafely(path, options, make, error);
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
    CredentialDocument file;
    return ReadCredentialDocument(path, bytes, keep, file, why);
  };
  conversion.prepare = [&](const PassphraseSource& source, std::string& why) {
    const Passphrase* given = source.Get("New passphrase for " + path + ": ", true, why);
    return given && key.Derive(*given, kdf, why);
  };
  conversion.convert = [&](std::string_view bytes, QELUnicodeString& content, std::string& why) {
    std::string sealed;
    if (!Seal(bytes, key, sealed, why)) return false;
    content = QELUnicodeString(sealed.data(), sealed.size());
    return true;
  };
  if (!Convert(path, options, passphrase, conversion, error)) return false;
  if (passphrase->keys) passphrase->keys->Remember(key, path);  // the key cache, when asked
  return true;
}

bool DecryptCredentialFile(const std::string& path, const WriteOptions& options,
                           const PassphraseSource* passphrase, std::string& error) {
  const Passphrase* given = nullptr;
  Conversion conversion;
  conversion.done = "decrypted";
  // The header is checked before the passphrase is asked for.
  conversion.check = [&](QELUnicodeString& bytes, bool, std::string& why) {
    if (!LooksSealed(View(bytes))) {
      why = path + ": is not encrypted";
      return false;
    }
    if (!CheckSealedHeader(View(bytes), why)) {
      why = path + ": " + why;
      return false;
    }
    return true;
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
