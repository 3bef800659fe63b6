// Feeds arbitrary bytes, as the content of a file, to the tool's
// ssocred::LoadCredentialFile. A load fails with a message that names the
// file, or gives a list; that list must convert to text, and the tool must
// load that text back into a list of the same size whose credentials are what
// CredentialModel.h predicts. The file is a memfd, opened by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "CredentialFile.h"
#include "CredentialModel.h"
#include "QELResult.h"

using miravex_fuzz::AsReadBack;
using miravex_fuzz::Fail;

namespace {

// Loads `bytes` as the content of a file.
std::unique_ptr<QELListOfQELSSOCredential> Load(const char* bytes, std::size_t size,
                                                std::string& error) {
  static const int fd = memfd_create("credentials.xml", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) Fail("no memfd for the file");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n <= 0) Fail("cannot write the file");
    done += static_cast<std::size_t>(n);
  }
  error.clear();
  ssocred::CredentialFile file;
  const bool loaded = ssocred::LoadCredentialFile(path, file, error);
  if (loaded != static_cast<bool>(file.list)) Fail("a load's result and its list disagree");
  if (!loaded && error.compare(0, path.size(), path) != 0) Fail("a failed load names no file");
  if (loaded && !error.empty()) Fail("a successful load left a message");
  return std::move(file.list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto first = Load(reinterpret_cast<const char*>(data), size, error);
  if (!first) return 0;

  QELUnicodeString written;
  if (first->ConvertToString(written) != S_OK) Fail("a loaded list does not convert");
  const auto second = Load(written.ConvertToUTF8(), written.GetUTF8Length(), error);
  if (!second) Fail(("the tool refuses the text of a list it loaded: " + error).c_str());
  if (second->Size() != first->Size()) Fail("a written list loads back with another size");
  for (int p = 1; p <= first->Size(); ++p) {
    if ((*second)[p] != AsReadBack((*first)[p])) {
      Fail("a credential changed through a write and a load");
    }
  }
  return 0;
}
