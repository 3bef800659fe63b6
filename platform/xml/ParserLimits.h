// SPDX-License-Identifier: MIT
// The parser's limits: one table of what is bounded, by how much, and how a
// parse beyond the bound is refused. Each message is made from its number,
// so the number is written once.
#ifndef QEL_XML_PARSER_LIMITS_H
#define QEL_XML_PARSER_LIMITS_H

#include <cstddef>

namespace qelxml::detail {

enum class Limit {
  kDepth,               // element nesting, as deep as libxml2's own default
  kAttributes,          // attributes one start tag writes, namespace declarations included
  kNamespacesInScope,   // namespace declarations in scope at once, over all open elements
  kDeclaredAttributes,  // attributes that all ATTLIST declarations together declare
  // Distinct names (of elements, attributes, entities, prefixes, processing
  // instruction targets) and namespace names in one document.
  kNames,
  // Bytes of the DTD: the internal subset, and the replacement text of each
  // parameter entity reference, counted each time.
  kDtdBytes,
  // Entity references nested inside one another, as deep as libxml2 allows;
  // beyond it the document expands beyond its size budget.
  kEntityDepth,
};

struct LimitEntry {
  Limit limit;
  std::size_t value;
  const char* before;  // the message before the number; null when it has none
  const char* after;   // the message after it
};

inline constexpr LimitEntry kLimits[] = {
    {Limit::kDepth, 256, "elements nested deeper than ", " levels"},
    {Limit::kAttributes, 256, "element has more than ", " attributes"},
    {Limit::kNamespacesInScope, 256, "more than ", " namespace declarations in scope"},
    {Limit::kDeclaredAttributes, 256, "DTD declares more than ", " attributes"},
    {Limit::kNames, 10000, "document uses more than ", " distinct names"},
    {Limit::kDtdBytes, 64 * 1024, "DTD longer than ", " bytes"},
    {Limit::kEntityDepth, 40, nullptr, nullptr},
};
inline constexpr std::size_t kLimitCount = sizeof kLimits / sizeof kLimits[0];

constexpr const LimitEntry& EntryOf(Limit limit) {
  return kLimits[static_cast<std::size_t>(limit)];
}

// The bound itself.
constexpr std::size_t ValueOf(Limit limit) { return EntryOf(limit).value; }

// A refusal's message, made at compile time.
struct LimitMessage {
  char text[64] = {};
};

constexpr LimitMessage MakeMessage(const LimitEntry& entry) {
  LimitMessage message;
  if (!entry.before) return message;
  std::size_t n = 0;
  for (const char* p = entry.before; *p; ++p) message.text[n++] = *p;
  char digits[20] = {};
  std::size_t count = 0;
  for (std::size_t v = entry.value; v > 0 || count == 0; v /= 10) {
    digits[count++] = static_cast<char>('0' + v % 10);
  }
  while (count > 0) message.text[n++] = digits[--count];
  for (const char* p = entry.after; *p; ++p) message.text[n++] = *p;
  return message;
}

struct LimitMessages {
  LimitMessage messages[kLimitCount];
};

constexpr LimitMessages MakeMessages() {
  LimitMessages all;
  for (std::size_t i = 0; i < kLimitCount; ++i) all.messages[i] = MakeMessage(kLimits[i]);
  return all;
}

inline constexpr LimitMessages kLimitMessages = MakeMessages();

// The message of a parse refused at `limit`; empty for a limit without one.
constexpr const char* MessageOf(Limit limit) {
  return kLimitMessages.messages[static_cast<std::size_t>(limit)].text;
}

// The table is in the order of the enumeration, which MessageOf relies on.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kLimitCount; ++i) {
    if (static_cast<std::size_t>(kLimits[i].limit) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "kLimits lists the limits in the order of Limit");

// What the document may store, in bytes: generous for any document whose
// entities expand modestly, small enough that an expansion bomb stops within
// bounded memory.
constexpr std::size_t BudgetFor(std::size_t inputBytes) {
  constexpr std::size_t kFloor = std::size_t{16} << 20;
  constexpr std::size_t kCeiling = std::size_t{3} << 30;  // offsets are 32-bit
  const std::size_t budget = kFloor + 8 * inputBytes;
  return budget < kCeiling ? budget : kCeiling;
}

// Budget charged for each entity reference expanded in an attribute value or
// replayed, so that references that expand to nothing are bounded too.
inline constexpr std::size_t kReferenceCharge = 8;

}  // namespace qelxml::detail

#endif  // QEL_XML_PARSER_LIMITS_H
