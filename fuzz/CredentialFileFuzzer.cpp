// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes, as the content of a file, to the tool's
// ssocred::LoadCredentialFile, with kFuzzPassphrase given for a sealed file.
// A load fails with a message that names the file, or gives a list; that list
// must be written back by ssocred::MakeCredentialText (sealed again with the
// file's key when the file was sealed), and the tool must load that text back
// into a list of the same size whose credentials are what CredentialModel.h
// predicts, sealed with the same salt and limits. Bytes that the loader does
// not take for a sealed file, whole or damaged, are also sealed with
// kFuzzPassphrase, and must load exactly as they do plain: the same list, or
// the same message. The file is a memfd, opened by
// its /proc path.
//
// The key's derivation costs what the file's header asks for; a header asking
// for more than kMaxOpsLimit passes or kMaxMemLimit bytes is loaded without a
// passphrase, which still checks it, so that each run stays fast. The seeds
// in fuzz/corpus/sealed ask for ssocred::MinimumKdf.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CredentialFile.h"
#include "CredentialModel.h"
#include "FuzzPassphrase.h"
#include "QELResult.h"

using miravex_fuzz::AsReadBack;
using miravex_fuzz::Fail;

namespace {

constexpr std::uint64_t kMaxOpsLimit = 2;
constexpr std::uint64_t kMaxMemLimit = 64 * 1024;

// The offsets of the limits in a sealed file's header (Sealed.h).
constexpr std::size_t kOpsLimitOffset = 10;
constexpr std::size_t kMemLimitOffset = 18;

std::uint64_t LittleEndian64(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i > 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

// A memfd holding `content`, as a path.
std::string MemoryFile(const char* name, std::string_view content) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) Fail("no memfd");
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n =
        pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n <= 0) Fail("cannot write a memfd");
    done += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

// Where every load has its passphrase: a file holding kFuzzPassphrase, read
// once.
const ssocred::PassphraseSource& FuzzPassphraseSource() {
  static const ssocred::PassphraseSource source = [] {
    ssocred::PassphraseSource s;
    s.file = MemoryFile("passphrase", std::string(miravex_fuzz::kFuzzPassphrase) + "\n");
    return s;
  }();
  return source;
}

// A key from kFuzzPassphrase with the cheapest limits, derived once.
const ssocred::SealKey& FuzzKey() {
  static const ssocred::SealKey key = [] {
    ssocred::Passphrase passphrase;
    ssocred::SealKey k;
    std::string error;
    if (!passphrase.Assign(miravex_fuzz::kFuzzPassphrase) ||
        !k.Derive(passphrase, ssocred::MinimumKdf(), error)) {
      Fail("no key to seal with");
    }
    return k;
  }();
  return key;
}

// Loads `bytes` as the content of a file.
ssocred::CredentialFile Load(std::string_view bytes, std::string& error) {
  static const int fd = memfd_create("credentials.xml", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) Fail("no memfd for the file");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) Fail("cannot write the file");
    done += static_cast<std::size_t>(n);
  }
  const bool cheap = !ssocred::IsSealed(bytes) || bytes.size() < kMemLimitOffset + 8 ||
                     (LittleEndian64(bytes, kOpsLimitOffset) <= kMaxOpsLimit &&
                      LittleEndian64(bytes, kMemLimitOffset) <= kMaxMemLimit);
  ssocred::LoadOptions options;
  if (cheap) options.passphrase = &FuzzPassphraseSource();
  error.clear();
  ssocred::CredentialFile file;
  const bool loaded = ssocred::LoadCredentialFile(path, file, error, options);
  if (loaded != static_cast<bool>(file.list)) Fail("a load's result and its list disagree");
  if (!loaded && error.compare(0, path.size(), path) != 0) Fail("a failed load names no file");
  if (loaded && !error.empty()) Fail("a successful load left a message");
  if (!loaded && file.Sealed()) Fail("a failed load kept a key");
  return file;
}

bool SameCredentials(const QELListOfQELSSOCredential& a, const QELListOfQELSSOCredential& b) {
  if (a.Size() != b.Size()) return false;
  for (int p = 1; p <= a.Size(); ++p) {
    if (a[p] != b[p]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  ssocred::CredentialFile first = Load(bytes, error);

  // A text the loader takes for an encrypted file, whole or damaged, reads
  // otherwise than the same text sealed, whose decrypted bytes are read as
  // XML.
  if (!ssocred::LooksSealed(bytes)) {
    std::string sealed;
    std::string sealedError;
    if (!ssocred::Seal(bytes, FuzzKey(), sealed, sealedError)) Fail(sealedError.c_str());
    const ssocred::CredentialFile opened = Load(sealed, sealedError);
    if (static_cast<bool>(opened.list) != static_cast<bool>(first.list) ||
        (first.list ? !SameCredentials(*opened.list, *first.list) : sealedError != error)) {
      Fail(("a file loads otherwise once sealed: " + error + " | " + sealedError).c_str());
    }
    if (opened.list && !opened.Sealed()) Fail("a sealed file loaded without its key");
  }
  if (!first.list) return 0;

  QELUnicodeString written;
  if (!ssocred::MakeCredentialText(*first.list, first.Sealed() ? &first.key : nullptr, written,
                                   error)) {
    Fail("a loaded list is not written");
  }
  const ssocred::CredentialFile second =
      Load(std::string_view(written.ConvertToUTF8(), written.GetUTF8Length()), error);
  if (!second.list) Fail(("the tool refuses the text of a list it loaded: " + error).c_str());
  if (second.Sealed() != first.Sealed()) Fail("a list written back is sealed otherwise");
  if (first.Sealed() && (second.key.Salt() != first.key.Salt() ||
                         second.key.Kdf().opsLimit != first.key.Kdf().opsLimit ||
                         second.key.Kdf().memLimit != first.key.Kdf().memLimit)) {
    Fail("a sealed list is written back with another salt or other limits");
  }
  if (second.list->Size() != first.list->Size())
    Fail("a written list loads back with another size");
  for (int p = 1; p <= first.list->Size(); ++p) {
    if ((*second.list)[p] != AsReadBack((*first.list)[p])) {
      Fail("a credential changed through a write and a load");
    }
  }
  return 0;
}
