// SPDX-License-Identifier: MIT
// Credential files: reading with the platform parser's diagnostics and the
// lossless check, and the read-modify-write under the writers' lock.
#include "CredentialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "DocumentPipeline.h"
#include "QELIXMLDOMDocumentBuilder.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "Text.h"

namespace ssocred {
namespace {

volatile bool gAllocationFailed = false;

void NoteAllocationFailure() {
  gAllocationFailed = true;
  throw std::bad_alloc();
}

std::string SystemError(const std::string& name, int error) {
  return name + ": " + std::strerror(error);
}

std::string At(const std::string& name, int line, int column) {
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

constexpr char kTooLarge[] = "is larger than 1 GiB, the most ssocred reads";
static_assert(kMaxInputBytes == std::size_t{1} << 30, "kTooLarge names the limit");

// Once a document is parsed it is all in memory, and its nodes answer every
// question asked here; a node that fails to (ReadFromNode included, which
// says only E_FAIL) failed to allocate its answer.
constexpr char kDomFailed[] = "out of memory";

// Reads from `fd` until the end, failing beyond `limit` bytes.
bool ReadUntilEnd(int fd, std::size_t limit, QELUnicodeString& bytes, int& code, bool& tooLarge) {
  tooLarge = false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      return false;
    }
    if (bytes.GetUTF8Length() + static_cast<std::size_t>(n) > limit) {
      tooLarge = true;
      return false;
    }
    bytes.Append(buffer, static_cast<std::size_t>(n));
  }
}

// Why a file of this kind is not read, or empty when it is.
std::string Refusal(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISREG(info.st_mode)) {
    return static_cast<std::size_t>(info.st_size) > kMaxInputBytes ? kTooLarge : "";
  }
  if (S_ISFIFO(info.st_mode)) return "";
  const char* kind = S_ISCHR(info.st_mode)    ? "a character device"
                     : S_ISBLK(info.st_mode)  ? "a block device"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                                              : "of another kind";
  return std::string("is ") + kind + ", not a regular file or a pipe";
}

// Reads all from `fd` into `bytes`; the message in `error` on failure.
bool ReadAllFrom(int fd, const std::string& name, QELUnicodeString& bytes, std::string& error) {
  int code = 0;
  bool tooLarge = false;
  if (ReadUntilEnd(fd, kMaxInputBytes, bytes, code, tooLarge)) return true;
  error = tooLarge ? name + ": " + kTooLarge : SystemError(name, code);
  return false;
}

// Reads a regular file, a pipe, or ("-") standard input, whatever it is.
// Anything else is refused before it is opened, since opening a device may
// act on it.
bool ReadInput(const std::string& path, const std::string& name, QELUnicodeString& bytes,
               std::string& error, bool& missing) {
  missing = false;
  if (path == "-") return ReadAllFrom(STDIN_FILENO, name, bytes, error);
  const auto failed = [&](int code) {
    missing = code == ENOENT;
    error = missing ? name + ": no such file" : SystemError(name, code);
    return false;
  };
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return failed(errno);
  std::string why = Refusal(info);
  if (!why.empty()) {
    error = name + ": " + why;
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &info) != 0) return failed(errno);
  why = Refusal(info);  // what was opened, which may not be what was asked about
  if (!why.empty()) {
    error = name + ": " + why;
    return false;
  }
  if (S_ISREG(info.st_mode)) bytes.Reserve(static_cast<std::size_t>(info.st_size));
  return ReadAllFrom(fd, name, bytes, error);
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a text ends, as far as elements go: which is still open, and whether
// the end falls inside markup. Reliable only up to the first error, which is
// all it is asked about: whether a text the parser refused is whole but ends
// too soon.
struct TextEnd {
  bool sawRoot = false;
  std::string openElement;  // the innermost element still open
  std::string insideTag;    // the start tag the text ends in
  bool insideMarkup = false;
  // Where the last character that is not white space stands.
  int lastLine = 1;
  int lastColumn = 1;
};

TextEnd ScanEnd(std::string_view text) {
  TextEnd end;
  std::size_t last = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if (!IsXmlSpace(text[i - 1])) {
      last = i - 1;
      break;
    }
  }
  const std::size_t lineStart = text.rfind('\n', last) == std::string_view::npos
                                    ? (text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0)
                                    : text.rfind('\n', last) + 1;
  end.lastLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + last, '\n'));
  end.lastColumn = static_cast<int>(DisplayWidth(text.substr(lineStart, last - lineStart))) + 1;
  std::vector<std::string_view> open;
  const auto startsWith = [&](std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
  };
  // Past the first `terminator` from `from`; npos when the text ends first.
  const auto past = [&](std::size_t from, std::string_view terminator) {
    const std::size_t found = text.find(terminator, from);
    return found == std::string_view::npos ? found : found + terminator.size();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      const std::size_t next = text.find('<', i);
      if (next == std::string_view::npos) break;
      i = next;
      continue;
    }
    std::size_t next;
    if (startsWith(i, "<!--")) {
      next = past(i + 4, "-->");
    } else if (startsWith(i, "<![CDATA[")) {
      next = past(i + 9, "]]>");
    } else if (startsWith(i, "<?")) {
      next = past(i + 2, "?>");
    } else if (startsWith(i, "<!")) {
      // A document type: its internal subset may hold '>' inside brackets
      // and quotes.
      int depth = 0;
      char quote = 0;
      next = std::string_view::npos;
      for (std::size_t k = i + 2; k < text.size(); ++k) {
        const char c = text[k];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          --depth;
        } else if (c == '>' && depth <= 0) {
          next = k + 1;
          break;
        }
      }
    } else {
      const bool closing = startsWith(i, "</");
      std::size_t k = i + (closing ? 2 : 1);
      const std::size_t nameStart = k;
      while (k < text.size() && !IsXmlSpace(text[k]) && text[k] != '>' && text[k] != '/') ++k;
      const std::string_view name = text.substr(nameStart, k - nameStart);
      char quote = 0;
      next = std::string_view::npos;
      for (; k < text.size(); ++k) {
        const char c = text[k];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          next = k + 1;
          break;
        }
      }
      if (next == std::string_view::npos) {
        if (!closing) end.insideTag = std::string(name);
      } else if (closing) {
        if (!open.empty()) open.pop_back();
      } else if (text[next - 2] != '/') {
        open.push_back(name);
        end.sawRoot = true;
      } else {
        end.sawRoot = true;
      }
    }
    if (next == std::string_view::npos) {
      end.insideMarkup = true;
      break;
    }
    i = next;
  }
  if (!open.empty()) end.openElement = std::string(open.back());
  return end;
}

// Keeps the parser's first fatal error (or, failing that, its first error).
class FirstError : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  using QELBaseUnknown::QueryInterface;
  long warning(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long error(const QELUnicodeString& message, int atLine, int atColumn,
             const QELUnicodeString&) override {
    if (!fatal && text.empty()) Keep(message, atLine, atColumn);
    return S_OK;
  }
  long fatalError(const QELUnicodeString& message, int atLine, int atColumn,
                  const QELUnicodeString&) override {
    if (!fatal) Keep(message, atLine, atColumn);
    fatal = true;
    return S_OK;
  }

  // Whether the parse stopped for want of memory: the parser reports it as a
  // diagnostic, not always as E_OUTOFMEMORY.
  bool RanOutOfMemory() const {
    return text == "out of memory" || text.find("Memory allocation failed") != std::string::npos;
  }

  std::string text;
  int line = 0;
  int column = 0;
  bool fatal = false;

 private:
  void Keep(const QELUnicodeString& message, int atLine, int atColumn) {
    try {
      text = ToStd(message);
    } catch (const std::bad_alloc&) {
      text = "out of memory";
    }
    line = atLine;
    column = atColumn;
  }
};

// Why the parse failed: the end of the file when the text is whole but ends
// too soon, else the parser's diagnostic.
std::string ParseFailure(const std::string& name, const TextEnd& end,
                         const FirstError& diagnostics) {
  // The parser reports every flaw of the text; a parse that failed without a
  // word failed in the pipeline's own steps, which fail only for memory.
  if (diagnostics.RanOutOfMemory() || diagnostics.text.empty()) return name + ": out of memory";
  const bool atEnd = diagnostics.line > end.lastLine ||
                     (diagnostics.line == end.lastLine && diagnostics.column >= end.lastColumn);
  if (atEnd && (!end.openElement.empty() || end.insideMarkup || !end.sawRoot)) {
    std::string why;
    if (!end.openElement.empty()) {
      why = "file ends inside element " + end.openElement;
    } else if (!end.insideTag.empty()) {
      why = "file ends inside the tag <" + end.insideTag;
    } else {
      why = "file ends before its root element";
    }
    return At(name, end.lastLine, end.lastColumn + 1) + why;
  }
  const std::string where =
      diagnostics.line > 0 ? At(name, diagnostics.line, diagnostics.column) : name + ": ";
  return where + "not well-formed XML: " + diagnostics.text;
}

// Reads one credential element, which must carry the four attributes.
bool ReadCredential(const std::string& name, NodeLocator& locator, QELIDOMNode_var& element,
                    int number, QELListOfQELSSOCredential& list, std::string& error) {
  QELIDOMNamedNodeMap_var attributes;
  element->getAttributes(attributes);
  for (const char* required : miravex::kRequiredCredentialAttributes) {
    QELIDOMNode_var attribute;
    if (!attributes || attributes->getNamedItem(required, attribute) < 0 || !attribute) {
      int line = 0;
      int column = 0;
      const std::string where =
          locator.Locate(*element, line, column) ? At(name, line, column) : name + ": ";
      error =
          where + "credential " + std::to_string(number) + " has no \"" + required + "\" attribute";
      return false;
    }
  }
  QELSSOCredential read;
  if (QELSSOCredential::ReadFromNode(element, read) < 0) {
    error = name + ": " + kDomFailed;
    return false;
  }
  const int before = list.Size();
  list.Append(read);
  if (list.Size() != before + 1) {
    error = name + ": out of memory";
    return false;
  }
  return true;
}

// Parses the text once, through the same pipeline as the library's readers
// and with node locations, checks what a rewrite would lose, and reads every
// credential. The text is freed as soon as the parser holds its copy, unless
// `keep`: then it is left to the caller (to zero it, or to use it again).
bool ReadDocument(const std::string& name, QELUnicodeString& text, bool keep, CredentialFile& file,
                  std::string& error) {
  const std::string_view view(text.ConvertToUTF8(), text.GetUTF8Length());
  if (view.empty()) {
    error = name + ": file is empty";
    return false;
  }
  std::size_t badOffset = 0;
  if (!IsValidUtf8(view, badOffset)) {
    int line = 0;
    int column = 0;
    LineAndColumn(view, badOffset, line, column);
    error = At(name, line, column) + "not valid UTF-8";
    return false;
  }
  const std::string_view content = view.substr(0, 3) == "\xEF\xBB\xBF" ? view.substr(3) : view;
  if (content.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    error = name + (content.empty() ? ": file is empty" : ": file holds only white space");
    return false;
  }
  const TextEnd end = ScanEnd(view);

  auto* diagnostics = new FirstError;
  QELISAXErrorHandler_var handler;
  handler.Attach(diagnostics);
  miravex::ParseOptions options;
  options.errorHandler = diagnostics;
  options.systemId = name.c_str();
  options.recordLocations = true;
  miravex::ParsedDocument parsed;
  const long result =
      keep ? miravex::ParseDocument(static_cast<const QELUnicodeString&>(text), parsed, options)
           : miravex::ParseDocument(std::move(text), parsed, options);
  if (result == E_OUTOFMEMORY) {
    error = name + ": out of memory";
    return false;
  }
  if (result < 0) {
    error = ParseFailure(name, end, *diagnostics);
    return false;
  }

  NodeLocator locator(parsed);
  const long found = FindLosses(locator, parsed, name, file.losses);
  if (found < 0) {
    error = name + ": " + kDomFailed;
    return false;
  }

  const std::string unreadable = name + ": " + kDomFailed;
  QELIDOMNode_var root;
  if (parsed.document->getDocumentElement(root) < 0 || !root) {
    error = unreadable;
    return false;
  }
  file.list = std::make_unique<QELListOfQELSSOCredential>();
  bool single = false;
  if (miravex::IsCredentialElement(root, single) < 0) {
    error = unreadable;
    return false;
  }
  if (single) return ReadCredential(name, locator, root, 1, *file.list, error);

  QELIDOMNodeList_var children;
  unsigned int length = 0;
  if (root->getChildNodes(children) < 0 || !children || children->getLength(length) < 0) {
    error = unreadable;
    return false;
  }
  int number = 0;
  for (unsigned int i = 0; i < length; ++i) {
    QELIDOMNode_var child;
    bool isCredential = false;
    if (children->item(i, child) < 0 || !child ||
        miravex::IsCredentialElement(child, isCredential) < 0) {
      error = unreadable;
      return false;
    }
    if (!isCredential) continue;
    if (!ReadCredential(name, locator, child, ++number, *file.list, error)) return false;
  }
  return true;
}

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
  const Passphrase* passphrase = options.passphrase->Get(PassphrasePrompt(name), false, error);
  if (!passphrase) return failed(error);
  SecureBuffer plaintext;
  if (!Open(sealed, *passphrase, plaintext, error, &file.key)) return failed(error);
  bytes = QELUnicodeString();
  // The parser takes a QELUnicodeString: this copy is ordinary memory, kept
  // through the parse (rather than freed early) so that it can be zeroed.
  QELUnicodeString text(reinterpret_cast<const char*>(plaintext.Data()), plaintext.Size());
  plaintext.Reset();
  WipeOnExit wipe(text);
  return ReadDocument(name, text, true, file, error);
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
    if (!ReadInput(path, name, bytes, error, missing)) {
      if (!missing || !options.missingIsEmpty) return false;
      error.clear();
      file.list = std::make_unique<QELListOfQELSSOCredential>();
      return true;
    }
    const bool read = LooksSealed(View(bytes)) ? ReadSealed(name, bytes, file, error, options)
                                               : ReadDocument(name, bytes, false, file, error);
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

std::string RefusalToRewrite(const std::string& name, const CredentialFile& file,
                             const std::string& output) {
  if (file.losses.kept.empty()) return {};
  return FormatFinding(name, file.losses.kept.front()) + "; " + output + " is left as it was";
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
    if (!ReadInput(path, name, bytes, why, missing)) return true;  // the load will say why
    if (!LooksSealed(View(bytes))) return true;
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
                           const CredentialEdit& edit, std::string& error) {
  if (path == "-") {
    error = "standard input cannot be rewritten; name a file";
    return false;
  }
  LoadOptions load;
  load.name = path;
  load.passphrase = options.passphrase;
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

namespace {

// The bytes of the file a conversion replaces, read under the lock.
bool ReadTarget(const std::string& path, const WriteTarget& target, QELUnicodeString& bytes,
                std::string& error) {
  if (!target.exists) {
    error = path + ": no such file";
    return false;
  }
  bool missing = false;
  return ReadInput(target.path, path, bytes, error, missing);
}

}  // namespace

bool EncryptCredentialFile(const std::string& path, const WriteOptions& options,
                           const KdfParameters& kdf, std::string& error) {
  if (path == "-") {
    error = "standard input cannot be encrypted in place; name a file";
    return false;
  }
  if (!options.passphrase) {
    error = path + ": no passphrase was given";
    return false;
  }
  const auto alreadySealed = [&] {
    error = path + ": is already encrypted";
    return false;
  };
  // Before the passphrase is asked for: whether there is anything to encrypt.
  {
    QELUnicodeString bytes;
    bool missing = false;
    if (!ReadInput(path, path, bytes, error, missing)) return false;
    if (LooksSealed(View(bytes))) return alreadySealed();
    CredentialFile file;
    if (!ReadDocument(path, bytes, false, file, error)) return false;
  }
  const Passphrase* passphrase =
      options.passphrase->Get("New passphrase for " + path + ": ", true, error);
  if (!passphrase) {
    error = path + ": " + error;
    return false;
  }
  SealKey key;
  if (!key.Derive(*passphrase, kdf, error)) {
    error = path + ": " + error;
    return false;
  }
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    QELUnicodeString bytes;
    if (!ReadTarget(path, target, bytes, why)) return false;
    if (LooksSealed(View(bytes))) {
      why = path + ": is already encrypted";
      return false;
    }
    CredentialFile file;
    if (!ReadDocument(path, bytes, true, file, why)) return false;
    std::string sealed;
    if (!Seal(View(bytes), key, sealed, why)) {
      why = path + ": " + why;
      return false;
    }
    content = QELUnicodeString(sealed.data(), sealed.size());
    return true;
  };
  try {
    return WriteFileSafely(path, options, make, error);
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory";
    return false;
  }
}

bool DecryptCredentialFile(const std::string& path, const WriteOptions& options,
                           std::string& error) {
  if (path == "-") {
    error = "standard input cannot be decrypted in place; name a file";
    return false;
  }
  if (!options.passphrase) {
    error = path + ": no passphrase was given";
    return false;
  }
  const auto check = [&](const QELUnicodeString& bytes, std::string& why) {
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
  // The header is checked before the passphrase is asked for.
  {
    QELUnicodeString bytes;
    bool missing = false;
    if (!ReadInput(path, path, bytes, error, missing) || !check(bytes, error)) return false;
  }
  const Passphrase* passphrase = options.passphrase->Get(PassphrasePrompt(path), false, error);
  if (!passphrase) {
    error = path + ": " + error;
    return false;
  }
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    QELUnicodeString bytes;
    if (!ReadTarget(path, target, bytes, why) || !check(bytes, why)) return false;
    SecureBuffer plaintext;
    if (!Open(View(bytes), *passphrase, plaintext, why)) {
      why = path + ": " + why;
      return false;
    }
    // Bound for the file in plain anyway: this copy need not be guarded.
    content = QELUnicodeString(reinterpret_cast<const char*>(plaintext.Data()), plaintext.Size());
    return true;
  };
  try {
    return WriteFileSafely(path, options, make, error);
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory";
    return false;
  }
}

bool ReadStandardInput(std::string& bytes, std::size_t limit, std::string& error) {
  QELUnicodeString read;
  int code = 0;
  bool tooLarge = false;
  if (!ReadUntilEnd(STDIN_FILENO, limit, read, code, tooLarge)) {
    error = tooLarge ? "standard input holds more than " + std::to_string(limit) + " bytes"
                     : std::string("cannot read standard input: ") + std::strerror(code);
    return false;
  }
  bytes.assign(read.ConvertToUTF8(), read.GetUTF8Length());
  return true;
}

void WatchAllocations() { std::set_new_handler(NoteAllocationFailure); }

bool AnAllocationFailed() { return gAllocationFailed; }

}  // namespace ssocred
