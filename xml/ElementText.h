// SPDX-License-Identifier: MIT
// A credential's element text, measured exactly before it is written, for the
// writers that put many elements into one text; the reader of one element,
// for the readers of one or many; and the reader of an array's elements.
#ifndef MIRAVEX_XML_ELEMENT_TEXT_H
#define MIRAVEX_XML_ELEMENT_TEXT_H

#include <cstddef>

#include "QELIDOMNode.h"
#include "QELSSOCredential.h"
#include "QELUnicodeString.h"

namespace miravex {

// The number of bytes of the credential's element text, escapes included.
// `escaped` gets a bit for each of its texts that holds a special character:
// what AppendCredentialElementLine needs to know.
std::size_t MeasureCredentialElement(const QELSSOCredential& credential,
                                     unsigned char& escaped) noexcept;

// Appends a line feed and then the credential's element text to `out`.
// `escaped` is what MeasureCredentialElement gave for the credential as it is
// now: a text whose bit is clear is written unescaped.
void AppendCredentialElementLine(QELUnicodeString& out, const QELSSOCredential& credential,
                                 unsigned char escaped);

// QELSSOCredential::ReadFromNode, with `scratch` for the names and values
// that pass through on their way: a reader of many elements passes the same
// one to each, whose storage is then reused from element to element.
long ReadCredentialElement(QELIDOMNode_var& node, QELSSOCredential& credential,
                           QELUnicodeString& scratch);

// Where the array reader puts the credentials it reads.
class CredentialSink {
 public:
  // A default credential to read the next element into, or null when there is
  // no memory for one.
  virtual QELSSOCredential* Next() noexcept = 0;
  // Takes the credential Next() gave once the element is read into it, also
  // when a required attribute was missing; E_OUTOFMEMORY ends the read.
  virtual long Keep() noexcept = 0;
  // Forgets every credential kept: the read ran out of memory.
  virtual void Drop() noexcept = 0;

  virtual ~CredentialSink() = default;
};

// Reads each element child of `root` named SSOCredential, in order, with
// ReadCredentialElement into the credential `sink` gives, and keeps it
// whatever that read returned. S_OK when every child was looked at; E_FAIL
// when the DOM fails, with what was kept before; E_OUTOFMEMORY, after
// Drop(), when memory runs out anywhere.
long ReadCredentialArray(QELIDOMNode_var& root, CredentialSink& sink) noexcept;

}  // namespace miravex

#endif  // MIRAVEX_XML_ELEMENT_TEXT_H
