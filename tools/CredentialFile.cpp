// Credential files: reading with the platform parser's diagnostics, and safe
// writing through a temporary file.
#include "CredentialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "QELIXMLDOMDocumentBuilder.h"
#include "Text.h"

namespace ssocred {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";
constexpr std::size_t kDeclarationLength = sizeof(kDeclaration) - 1;

std::string SystemError(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error, bool& missing) {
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
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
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
    bytes.append(buffer, static_cast<std::size_t>(n));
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

bool BeginsWithDeclaration(std::string_view text) {
  return text.size() >= 6 && text.compare(0, 5, "<?xml") == 0 &&
         (text[5] == ' ' || text[5] == '\t' || text[5] == '\r' || text[5] == '\n');
}

// Parses the text as the library will (a declaration in front when it has
// none) and checks every credential element for its four attributes.
bool CheckDocument(const std::string& path, const std::string& bytes, std::string& error) {
  const bool added = !BeginsWithDeclaration(bytes);
  QELUnicodeString text;
  text.Reserve(bytes.size() + kDeclarationLength);
  if (added) text.Append(kDeclaration, kDeclarationLength);
  text.Append(bytes.data(), bytes.size());

  QELIXMLDOMDocumentBuilder_var builder;
  QELIXMLSAXFactory_var factory;
  QELIXMLInputSource_var source;
  if (CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM) < 0 ||
      CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX) < 0 ||
      factory->CreateInputSource(text, path.c_str(), source) < 0) {
    error = path + ": the XML parser is not available";
    return false;
  }
  text = QELUnicodeString();
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  names.Append("QELDoValidation");
  values.Append("false");
  auto* diagnostics = new FirstError;
  QELISAXErrorHandler_var handler;
  handler.Attach(diagnostics);
  QELISAXEntityResolver_var resolver;
  QELIDOMDocument_var document;
  if (builder->Parse(source, document, names, values, resolver, handler) < 0 || !document) {
    int column = diagnostics->column;
    if (added && diagnostics->line == 1 && column > static_cast<int>(kDeclarationLength)) {
      column -= static_cast<int>(kDeclarationLength);
    }
    error = path + ": not well-formed XML";
    if (diagnostics->line > 0) {
      error +=
          " at line " + std::to_string(diagnostics->line) + ", column " + std::to_string(column);
    }
    if (!diagnostics->text.empty()) error += ": " + diagnostics->text;
    return false;
  }

  QELIDOMNode_var root;
  QELIDOMNodeList_var children;
  unsigned int length = 0;
  if (document->getDocumentElement(root) < 0 || root->getChildNodes(children) < 0 ||
      children->getLength(length) < 0) {
    error = path + ": the document cannot be read";
    return false;
  }
  int credential = 0;
  for (unsigned int i = 0; i < length; ++i) {
    QELIDOMNode_var child;
    QELUnicodeString name;
    int type = 0;
    if (children->item(i, child) < 0 || child->getNodeType(type) < 0 ||
        child->getNodeName(name) < 0) {
      error = path + ": the document cannot be read";
      return false;
    }
    if (type != QELDOMElementNode || name != "SSOCredential") continue;
    ++credential;
    QELIDOMNamedNodeMap_var attributes;
    child->getAttributes(attributes);
    for (const char* required : {"name", "applicationType", "applicationID", "owner"}) {
      QELIDOMNode_var attribute;
      if (!attributes || attributes->getNamedItem(required, attribute) < 0 || !attribute) {
        error = path + ": credential " + std::to_string(credential) + " has no \"" + required +
                "\" attribute";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<QELListOfQELSSOCredential> LoadCredentialFile(const std::string& path,
                                                              std::string& error,
                                                              bool missingIsEmpty) {
  std::string bytes;
  bool missing = false;
  if (!ReadWholeFile(path, bytes, error, missing)) {
    if (!missing || !missingIsEmpty) return nullptr;
    error.clear();
    return std::make_unique<QELListOfQELSSOCredential>();
  }
  std::size_t badOffset = 0;
  if (!IsValidUtf8(bytes, badOffset)) {
    error = path + ": not valid UTF-8 (line " + std::to_string(LineOf(bytes, badOffset)) +
            ", byte " + std::to_string(badOffset + 1) + ")";
    return nullptr;
  }
  if (!CheckDocument(path, bytes, error)) return nullptr;

  QELUnicodeString text(bytes.data(), bytes.size());
  bytes = std::string();
  return std::make_unique<QELListOfQELSSOCredential>(text);
}

bool WriteFileSafely(const std::string& path, const std::string& content, std::string& error) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string temporary = folder + (slash == std::string::npos ? "/" : "") + ".ssocred-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = SystemError(path, errno) + " (cannot create a temporary file beside it)";
    return false;
  }
  const auto fail = [&](int code) {
    error = SystemError(path, code);
    close(fd);
    unlink(temporary.c_str());
    return false;
  };

  struct stat existing;
  if (stat(path.c_str(), &existing) == 0 && fchmod(fd, existing.st_mode & 07777) != 0) {
    return fail(errno);
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return fail(errno);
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
