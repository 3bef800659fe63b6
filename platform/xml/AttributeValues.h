// SPDX-License-Identifier: MIT
// Attribute values as XML reads them: character references, and the values
// that XML trims and collapses. The expansion of entity references in a
// value is SaxBuilder::Expand (AttributeValues.cpp).
#ifndef QEL_XML_ATTRIBUTE_VALUES_H
#define QEL_XML_ATTRIBUTE_VALUES_H

#include <libxml/parser.h>

#include <string>
#include <string_view>

namespace qelxml::detail {

// Appends the character of a character reference, given what stands between
// "&#" and ";"; false when that names no XML character.
bool AppendCharacterReference(std::string_view digits, std::string& out);

// Whether the DTD declares the attribute with a type other than CDATA, whose
// value XML's attribute-value normalisation trims and collapses to single
// spaces.
bool IsTokenized(xmlParserCtxtPtr parser, const xmlChar* elementPrefix, const xmlChar* element,
                 const xmlChar* prefix, const xmlChar* name);

// Drops the spaces at both ends of `value` and makes every run of spaces
// one.
void CollapseSpaces(std::string& value);

}  // namespace qelxml::detail

#endif  // QEL_XML_ATTRIBUTE_VALUES_H
