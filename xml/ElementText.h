// SPDX-License-Identifier: MIT
// A credential's element text, measured exactly before it is written, for the
// writers that put many elements into one text; and the reader of one
// element, for the readers of one or many.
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

}  // namespace miravex

#endif  // MIRAVEX_XML_ELEMENT_TEXT_H
