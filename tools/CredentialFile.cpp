// Credential files: reading with the platform parser's diagnostics, and safe
// writing through a temporary file.
#include "CredentialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "DocumentPipeline.h"
#include "QELIXMLDOMDocumentBuilder.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "Text.h"

namespace ssocred {
namespace {

std::string SystemError(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// Sets error whenever it returns false, and missing only when open failed with ENOENT, so a caller
// can tell an absent file from one that exists but cannot be read. The descriptor is closed on
// each path after a successful open.
bool ReadWholeFile(const std::string& path, QELUnicodeString& bytes, std::string& error,
                   bool& missing) {
  missing = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    error = missing ? path + ": no such file" : SystemError(path, errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = path + ": is a directory";
    return false;
  }
  // The reported size only sets the first reservation. The loop below reads until read returns 0,
  // so a file that grows meanwhile, or reports size 0, is still read to its end.
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    bytes.Reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = SystemError(path, errno);
      close(fd);
      return false;
    }
    bytes.Append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

std::size_t LineOf(std::string_view bytes, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) line += bytes[i] == '\n';
  return line;
}

// Keeps the parser's first fatal error (or, failing that, its first error).
class FirstError : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  using QELBaseUnknown::QueryInterface;
  long warning(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  // Kept only while nothing is stored and no fatal error has come, so later errors do not replace
  // the first.
  long error(const QELUnicodeString& message, int line, int column,
             const QELUnicodeString&) override {
    if (!fatal && text.empty()) Keep(message, line, column);
    return S_OK;
  }
  long fatalError(const QELUnicodeString& message, int line, int column,
                  const QELUnicodeString&) override {
    if (!fatal) Keep(message, line, column);
    fatal = true;
    return S_OK;
  }

  std::string text;
  // Stays 0 until an error is kept; ReadDocument prints a position only when this is above 0.
  int line = 0;
  int column = 0;
  bool fatal = false;

 private:
  void Keep(const QELUnicodeString& message, int atLine, int atColumn) {
    text = ToStd(message);
    line = atLine;
    column = atColumn;
  }
};

// Parses the text once, through the same pipeline as the library's readers,
// and reads every credential element, each of which must carry the four
// attributes.
std::unique_ptr<QELListOfQELSSOCredential> ReadDocument(const std::string& path,
                                                        QELUnicodeString text, std::string& error) {
  // The raw pointer is for reading the stored error after the parse. The handler is declared
  // before the options and the parsed document, so it is destroyed after both.
  auto* diagnostics = new FirstError;
  QELISAXErrorHandler_var handler;
  handler.Attach(diagnostics);
  miravex::ParseOptions options;
  options.errorHandler = diagnostics;
  options.systemId = path.c_str();
  miravex::ParsedDocument parsed;
  const long result = miravex::ParseDocument(std::move(text), parsed, options);
  QELIDOMDocument_var& document = parsed.document;
  // Tested before the general failure below, which would otherwise report exhausted memory as
  // malformed XML.
  if (result == E_OUTOFMEMORY) {
    error = path + ": out of memory";
    return nullptr;
  }
  if (result < 0) {
    error = path + ": not well-formed XML";
    if (diagnostics->line > 0) {
      error += " at line " + std::to_string(diagnostics->line) + ", column " +
               std::to_string(diagnostics->column);
    }
    if (!diagnostics->text.empty()) error += ": " + diagnostics->text;
    return nullptr;
  }

  const std::string unreadable = path + ": the document cannot be read";
  QELIDOMNode_var root;
  QELIDOMNodeList_var children;
  unsigned int length = 0;
  // The order matters: each call uses the pointer that the one before it filled in, and the first
  // failure or null ends the chain.
  if (document->getDocumentElement(root) < 0 || !root || root->getChildNodes(children) < 0 ||
      !children || children->getLength(length) < 0) {
    error = unreadable;
    return nullptr;
  }
  auto list = std::make_unique<QELListOfQELSSOCredential>();
  // Counts credential elements only, from 1, so the number in a message is not the child index:
  // white space and other skipped nodes do not raise it.
  int credential = 0;
  for (unsigned int i = 0; i < length; ++i) {
    QELIDOMNode_var child;
    bool isCredential = false;
    if (children->item(i, child) < 0 || !child ||
        miravex::IsCredentialElement(child, isCredential) < 0) {
      error = unreadable;
      return nullptr;
    }
    if (!isCredential) continue;
    ++credential;
    QELIDOMNamedNodeMap_var attributes;
    child->getAttributes(attributes);
    // Only presence is tested, not the value. A null attribute map counts as lacking the first
    // required name, which is why the result of getAttributes is not checked separately.
    for (const char* required : miravex::kRequiredCredentialAttributes) {
      QELIDOMNode_var attribute;
      if (!attributes || attributes->getNamedItem(required, attribute) < 0 || !attribute) {
        error = path + ": credential " + std::to_string(credential) + " has no \"" + required +
                "\" attribute";
        return nullptr;
      }
    }
    QELSSOCredential read;
    if (QELSSOCredential::ReadFromNode(child, read) < 0) {
      error = unreadable;
      return nullptr;
    }
    // Success of Append is judged by the size alone: unless the list grew by exactly one, the
    // whole read fails rather than return a list with a credential missing.
    const int before = list->Size();
    list->Append(read);
    if (list->Size() != before + 1) {
      error = path + ": out of memory";
      return nullptr;
    }
  }
  return list;
}

}  // namespace

std::unique_ptr<QELListOfQELSSOCredential> LoadCredentialFile(const std::string& path,
                                                              std::string& error,
                                                              bool missingIsEmpty) {
  QELUnicodeString bytes;
  bool missing = false;
  if (!ReadWholeFile(path, bytes, error, missing)) {
    // Only a file that does not exist can stand for an empty list; a directory or a read error
    // still fails. The message already set by ReadWholeFile has to be cleared on this path.
    if (!missing || !missingIsEmpty) return nullptr;
    error.clear();
    return std::make_unique<QELListOfQELSSOCredential>();
  }
  std::size_t badOffset = 0;
  // Checked before parsing so that the message can give a position. The view refers to the text in
  // bytes, so it must not be used after the move below. badOffset counts from 0 at the start of
  // the file, hence the added 1.
  const std::string_view view(bytes.ConvertToUTF8(), bytes.GetUTF8Length());
  if (!IsValidUtf8(view, badOffset)) {
    error = path + ": not valid UTF-8 (line " + std::to_string(LineOf(view, badOffset)) +
            ", byte " + std::to_string(badOffset + 1) + ")";
    return nullptr;
  }
  return ReadDocument(path, std::move(bytes), error);
}

bool WriteFileSafely(const std::string& path, std::string_view content, std::string& error) {
  const std::size_t slash = path.find_last_of('/');
  // The temporary file goes into the target's own folder, because rename cannot move a file across
  // file systems. "a/b.xml" gives "a/.ssocred-XXXXXX", and plain "b.xml" gives
  // "./.ssocred-XXXXXX".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string temporary = folder + (slash == std::string::npos ? "/" : "") + ".ssocred-XXXXXX";
  // mkstemp replaces the X's in place, so from here on temporary holds the real name that unlink
  // and rename need.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = SystemError(path, errno) + " (cannot create a temporary file beside it)";
    return false;
  }
  // Takes the error code as an argument, since close and unlink may change errno. It closes fd, so
  // it must not be used once fd has been closed.
  const auto fail = [&](int code) {
    error = SystemError(path, code);
    close(fd);
    unlink(temporary.c_str());
    return false;
  };

  struct stat existing;
  // mkstemp creates the file for its owner alone; an existing target's permission bits are copied
  // so that the replacement keeps them. The mask drops the file type: 0100644 becomes 0644.
  // Without an existing target the narrow mode stays.
  if (stat(path.c_str(), &existing) == 0 && fchmod(fd, existing.st_mode & 07777) != 0) {
    return fail(errno);
  }
  std::size_t written = 0;
  while (written < content.size()) {
    // write may take fewer bytes than asked: if 60 of 100 are taken, the next call starts at byte
    // 60 and asks for 40.
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (fsync(fd) != 0) return fail(errno);
  // close can still report a failed write. The descriptor is given up by then, so the cleanup is
  // written out here instead of calling fail.
  if (close(fd) != 0) {
    error = SystemError(path, errno);
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = SystemError(path, errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ssocred
