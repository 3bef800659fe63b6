// SPDX-License-Identifier: MIT
// The rules of the XML form that every reader shares: how a text is made
// ready for the parser, how it is parsed, which nodes are credentials and
// which attributes a credential must carry. The library's readers and the
// ssocred tool both link this code, so each rule is written once.
#ifndef MIRAVEX_XML_DOCUMENT_PIPELINE_H
#define MIRAVEX_XML_DOCUMENT_PIPELINE_H

#include <cstddef>
#include <string_view>

#include "FormNames.h"
#include "QELIDOMNode.h"
#include "QELISAX.h"
#include "QELUnicodeString.h"

namespace miravex {

inline constexpr const auto& kCredentialElement = form::kCredential;
inline constexpr const auto& kDescriptorElement = form::kDescriptor;
inline constexpr const auto& kArrayElement = form::kArray;

// The attributes a credential element must carry, in the order the element
// reader reads (and stores) them.
inline constexpr const char* kRequiredCredentialAttributes[] = {
    form::kApplicationID, form::kApplicationType, form::kName, form::kOwner};
inline constexpr std::size_t kRequiredCredentialAttributeCount =
    sizeof kRequiredCredentialAttributes / sizeof kRequiredCredentialAttributes[0];

namespace detail {
// Whether the list holds every required attribute of the form's table and
// nothing else.
constexpr bool ListsTheRequiredAttributes() {
  for (const form::Attribute& attribute : form::kCredentialAttributes) {
    if (!attribute.required) continue;
    bool listed = false;
    for (const char* name : kRequiredCredentialAttributes) {
      listed = listed || std::string_view(name) == attribute.name;
    }
    if (!listed) return false;
  }
  return kRequiredCredentialAttributeCount == form::RequiredCount(form::kCredentialAttributes);
}
}  // namespace detail
static_assert(detail::ListsTheRequiredAttributes());

// What ParseDocument has the parser read: the text without a leading UTF-8
// byte order mark, behind `<?xml version="1.0"?>` unless it then opens with
// an XML declaration of its own ("<?xml" and white space). The parser's own
// factory reads it so without a copy; for any other factory PrepareText
// makes the copy. Exposed for tests.
struct PreparedText {
  QELUnicodeString text;
  // Characters put in front of the caller's first line (0 or the
  // declaration's 21), so that columns on line 1 can be told as the caller
  // counts them.
  int firstLineShift = 0;
};
long PrepareText(const QELUnicodeString& text, PreparedText& prepared);

// How ParseDocument reports and what it records.
struct ParseOptions {
  // Receives the diagnostics, with lines and columns as in the caller's text.
  QELISAXErrorHandler* errorHandler = nullptr;
  // The input's name in diagnostics. Text parsed from memory has no name of
  // its own; the readers give it "toto", and an error handler receives that
  // as every diagnostic's systemId. It names nothing: the parser opens no
  // file and resolves nothing against it. ssocred passes the file's name.
  const char* systemId = "toto";
  // Whether nodes answer for their location (see LocateNode).
  bool recordLocations = false;
  // Whether the document may read attribute values from the caller's text
  // rather than keep copies: only for a text that stays unchanged while the
  // document lives. The rvalue ParseDocument never lends.
  bool lendText = false;
};

// A parsed document, and how far line 1 of the parsed text is shifted from
// the caller's (see PreparedText).
struct ParsedDocument {
  QELIDOMDocument_var document;
  int firstLineShift = 0;
};

// Parses `text` without validation. The caller's text is never changed.
// E_FAIL (E_OUTOFMEMORY when memory ran out), with an empty document, when
// any step fails.
long ParseDocument(const QELUnicodeString& text, ParsedDocument& parsed,
                   const ParseOptions& options = {});

// The same, freeing `text` as soon as it is parsed, or, where the parser
// cannot read it in place, once its prepared copy is made (a long text is
// then never held three times over); `text` is left empty.
long ParseDocument(QELUnicodeString&& text, ParsedDocument& parsed,
                   const ParseOptions& options = {});

// Where `node` of a document parsed with recordLocations begins, as 1-based
// line and column of the caller's text. E_FAIL when the parser recorded no
// location for it.
long LocateNode(const ParsedDocument& parsed, QELIDOMNode& node, int& line, int& column);

// ParseDocument (without diagnostics unless `options` asks for them), then
// the root element, which keeps the document alive. E_FAIL (or
// E_OUTOFMEMORY), with `root` empty, on failure.
long ParseDocumentElement(const QELUnicodeString& text, QELIDOMNode_var& root,
                          const ParseOptions& options = {});

// Whether `node` is a credential: an element named SSOCredential. Text,
// comments and processing instructions never are, whatever their name.
// E_FAIL when the node cannot be asked, E_OUTOFMEMORY when its name cannot be
// copied.
long IsCredentialElement(QELIDOMNode_var& node, bool& isCredential);

}  // namespace miravex

#endif  // MIRAVEX_XML_DOCUMENT_PIPELINE_H
