// SPDX-License-Identifier: MIT
// Character references and the expansion of entity references in attribute
// values, which libxml2 leaves to us when it does not substitute entities.
#include "AttributeValues.h"

#include <libxml/entities.h>
#include <libxml/hash.h>

#include <cstddef>

#include "SaxBuilder.h"

namespace qelxml::detail {

namespace {

bool IsXmlChar(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool AppendCharacterReference(std::string_view digits, std::string& out) {
  const bool hex = !digits.empty() && digits.front() == 'x';
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  unsigned long c = 0;
  for (const char d : digits) {
    unsigned long digit;
    if (d >= '0' && d <= '9') {
      digit = static_cast<unsigned long>(d - '0');
    } else if (hex && d >= 'a' && d <= 'f') {
      digit = static_cast<unsigned long>(d - 'a' + 10);
    } else if (hex && d >= 'A' && d <= 'F') {
      digit = static_cast<unsigned long>(d - 'A' + 10);
    } else {
      return false;
    }
    c = c * (hex ? 16 : 10) + digit;
    if (c > 0x10FFFF) return false;
  }
  if (!IsXmlChar(c)) return false;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return true;
}

// The index of each qualified name by its (prefix, local name) pair of

bool IsTokenized(xmlParserCtxtPtr parser, const xmlChar* elementPrefix, const xmlChar* element,
                 const xmlChar* prefix, const xmlChar* name) {
  if (!parser->attsSpecial) return false;
  const auto type = static_cast<int>(reinterpret_cast<std::ptrdiff_t>(
      xmlHashQLookup2(parser->attsSpecial, elementPrefix, element, prefix, name)));
  return type != 0 && type != XML_ATTRIBUTE_CDATA;
}

void CollapseSpaces(std::string& value) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == ' ' && (kept == 0 || value[kept - 1] == ' ')) continue;
    value[kept++] = value[i];
  }
  if (kept > 0 && value[kept - 1] == ' ') --kept;
  value.resize(kept);
}

// Appends `value` to `out` with the entity references that libxml2 leaves
// in attribute values when it does not substitute expanded: it writes
// "&name;" for a reference to a declared entity and "&#38;" for each
// ampersand. A replacement text (`inEntity`) is read as XML's
// attribute-value normalisation reads it: its references are expanded in
// turn and its white space becomes spaces.
const char* SaxBuilder::Expand(xmlDocPtr document, std::string_view value, bool inEntity, int depth,
                               std::string& out) {
  while (!value.empty()) {
    const std::size_t ampersand = value.find('&');
    const std::string_view plain = value.substr(0, ampersand);
    if (inEntity) {
      for (const char c : plain) {
        if (c == '<') return kBadAttributeValue;
        out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
      }
    } else {
      out.append(plain);
    }
    if (out.size() > _budget) return kTooLarge;
    if (ampersand == std::string_view::npos) break;
    const std::size_t semicolon = value.find(';', ampersand);
    if (semicolon == std::string_view::npos) return kBadAttributeValue;
    const std::string_view reference = value.substr(ampersand + 1, semicolon - ampersand - 1);
    value.remove_prefix(semicolon + 1);
    if (!reference.empty() && reference.front() == '#') {
      if (!AppendCharacterReference(reference.substr(1), out)) return kBadAttributeValue;
      continue;
    }
    if (depth >= kMaxEntityDepth || !Charge(kReferenceCharge)) return kTooLarge;
    const std::string name(reference);
    const xmlEntityPtr entity =
        xmlGetDocEntity(document, reinterpret_cast<const xmlChar*>(name.c_str()));
    if (!entity) return kBadAttributeValue;
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
      out.append(View(entity->content));
    } else if (entity->etype == XML_INTERNAL_GENERAL_ENTITY) {
      if (const char* failure = Expand(document, DeclaredText(entity), true, depth + 1, out)) {
        return failure;
      }
    } else {
      return kBadAttributeValue;
    }
  }
  return kOk;
}

}  // namespace qelxml::detail
