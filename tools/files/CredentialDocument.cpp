// SPDX-License-Identifier: MIT
#include "CredentialDocument.h"

#include <algorithm>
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

std::string At(const std::string& name, int line, int column) {
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// Once a document is parsed it is all in memory, and its nodes answer every
// question asked here; a node that fails to (ReadFromNode included, which
// says only E_FAIL) failed to allocate its answer.
constexpr char kDomFailed[] = "out of memory";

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
  // The last character begins at its first byte. Counted as the parser
  // counts, in characters, so that its position and this one can be compared.
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  LineAndColumn(text, last, end.lastLine, end.lastColumn);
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

}  // namespace

bool ReadCredentialDocument(const std::string& name, QELUnicodeString& text, bool keep,
                            CredentialDocument& file, std::string& error) {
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

std::string RefusalToRewrite(const std::string& name, const CredentialDocument& file,
                             const std::string& output) {
  if (file.losses.kept.empty()) return {};
  return FormatFinding(name, file.losses.kept.front()) + "; " + output + " is left as it was";
}

}  // namespace ssocred
