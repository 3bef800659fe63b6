// SPDX-License-Identifier: MIT
// The element writers of descriptors and credentials.
//
// Each writer measures its element exactly first (the fixed markup, and each
// text with what escaping adds to it), reserves that once and then appends the
// pieces straight into the output: a text without special characters in one
// piece, a text with them as its runs and entity references.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "AppendLiteral.h"
#include "ElementText.h"
#include "FormNames.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"
#include "RecordAccess.h"

namespace {

using miravex::RecordAccess;

// What escaping adds to each byte: `&` is written as "&amp;", `<` and `>` as
// "&lt;" and "&gt;", `"` and `'` as "&quot;" and "&apos;"; every other byte is
// copied unchanged.
struct GrowthTable {
  unsigned char growth[256];
};

constexpr GrowthTable MakeGrowthTable() {
  GrowthTable table{};
  table.growth[static_cast<unsigned char>('&')] = 4;
  table.growth[static_cast<unsigned char>('<')] = 3;
  table.growth[static_cast<unsigned char>('>')] = 3;
  table.growth[static_cast<unsigned char>('"')] = 5;
  table.growth[static_cast<unsigned char>('\'')] = 5;
  return table;
}

constexpr GrowthTable kGrowth = MakeGrowthTable();

std::size_t Growth(char byte) noexcept { return kGrowth.growth[static_cast<unsigned char>(byte)]; }

// Sixteen bytes of text, compared with a character all at once (GCC and
// Clang vectors: SIMD instructions where the target has them).
typedef unsigned char Block __attribute__((vector_size(16)));
typedef std::uint64_t BlockHalves __attribute__((vector_size(16)));

Block LoadBlock(const char* bytes) noexcept {
  Block block;
  std::memcpy(&block, bytes, sizeof block);
  return block;
}

Block BlockOf(std::uint64_t low, std::uint64_t high) noexcept {
  const BlockHalves halves = {low, high};
  Block block;
  std::memcpy(&block, &halves, sizeof block);
  return block;
}

std::uint64_t Word(const char* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t HalfWord(const char* bytes) noexcept {
  std::uint32_t half;
  std::memcpy(&half, bytes, sizeof half);
  return half;
}

// Whether any byte of the block is a special character. `&` and `'` (0x26,
// 0x27) differ in the lowest bit only and `<` and `>` (0x3C, 0x3E) in the
// next, so setting that bit first compares each pair at once. A zero byte is
// never special.
bool HoldsSpecial(Block block) noexcept {
  const auto hits = (block == '"') | ((block | 0x01) == '\'') | ((block | 0x02) == '>');
  BlockHalves halves;
  std::memcpy(&halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Whether the text holds a special character, tested a block at a time: the
// last block overlaps the one before it, and a shorter text is tested as its
// first and last eight (or four) bytes in one block.
bool HoldsSpecial(const char* bytes, std::size_t length) noexcept {
  if (length >= 16) {
    for (std::size_t i = 0; i + 16 < length; i += 16) {
      if (HoldsSpecial(LoadBlock(bytes + i))) return true;
    }
    return HoldsSpecial(LoadBlock(bytes + length - 16));
  }
  if (length >= 8) return HoldsSpecial(BlockOf(Word(bytes), Word(bytes + length - 8)));
  if (length >= 4) return HoldsSpecial(BlockOf(HalfWord(bytes), HalfWord(bytes + length - 4)));
  for (std::size_t i = 0; i < length; ++i) {
    if (Growth(bytes[i]) != 0) return true;
  }
  return false;
}

// How many bytes escaping adds to the text.
std::size_t EscapeGrowth(const QELUnicodeString& text) noexcept {
  const char* const bytes = text.ConvertToUTF8();
  const std::size_t length = text.GetUTF8Length();
  if (!HoldsSpecial(bytes, length)) return 0;
  std::size_t growth = 0;
  for (std::size_t i = 0; i < length; ++i) growth += Growth(bytes[i]);
  return growth;
}

// The position of the first special character from `from` on, or `length`.
std::size_t FindSpecial(const char* bytes, std::size_t from, std::size_t length) noexcept {
  std::size_t i = from;
  while (i + 16 <= length && !HoldsSpecial(LoadBlock(bytes + i))) i += 16;
  while (i < length && Growth(bytes[i]) == 0) ++i;
  return i;
}

std::string_view Entity(char special) noexcept {
  switch (special) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return "&apos;";
  }
}

// Appends a text that holds special characters. The entities and the runs
// between them are gathered in a small buffer and appended together, so that
// a text dense with special characters does not cost an append for every
// piece; a run longer than the buffer is appended on its own.
void AppendEscaped(QELUnicodeString& out, const char* bytes, std::size_t length) {
  char buffer[256];
  std::size_t used = 0;
  const auto flush = [&] {
    if (used > 0) out.Append(buffer, used);
    used = 0;
  };
  std::size_t done = 0;  // the bytes before this one are written or gathered
  while (done < length) {
    const std::size_t special = FindSpecial(bytes, done, length);
    const std::size_t run = special - done;
    if (run > sizeof buffer - used) flush();
    if (run > sizeof buffer) {
      out.Append(bytes + done, run);
    } else {
      std::memcpy(buffer + used, bytes + done, run);
      used += run;
    }
    if (special == length) break;
    const std::string_view entity = Entity(bytes[special]);
    if (entity.size() > sizeof buffer - used) flush();
    std::memcpy(buffer + used, entity.data(), entity.size());
    used += entity.size();
    done = special + 1;
  }
  flush();
}

// Appends the text escaped; `escaped` says whether it holds a special
// character at all, so that a text without one is appended whole.
void AppendText(QELUnicodeString& out, const QELUnicodeString& text, bool escaped) {
  if (escaped) {
    AppendEscaped(out, text.ConvertToUTF8(), text.GetUTF8Length());
  } else if (!text.IsEmpty()) {
    out.Append(text.ConvertToUTF8(), text.GetUTF8Length());
  }
}

// The fixed pieces of the elements. A credential element opens with
// kLineFeedAndCredentialStart less its line feed, except in an array; a
// descriptor alone opens with kDescriptorStart less its first two bytes.
namespace form = miravex::form;
using miravex::Join;

// What ends the text before an attribute and opens the attribute's value.
template <std::size_t N>
constexpr auto AttributeStart(const char (&name)[N]) {
  return Join("\" ", name, "=\"");
}

constexpr auto kLineFeedAndCredentialStartText =
    Join("\n<", form::kCredential, " ", form::kName, "=\"");
constexpr auto kApplicationTypeText = AttributeStart(form::kApplicationType);
constexpr auto kApplicationIDText = AttributeStart(form::kApplicationID);
constexpr auto kOwnerText = AttributeStart(form::kOwner);
constexpr auto kDescriptorStartText = Join("\"><", form::kDescriptor, " ", form::kName, "=\"");
constexpr auto kTypeText = AttributeStart(form::kType);
constexpr auto kValidatorText = AttributeStart(form::kValidator);
constexpr auto kCredentialEndText = Join("</", form::kCredential, ">");

constexpr std::string_view kLineFeedAndCredentialStart = kLineFeedAndCredentialStartText.view();
constexpr std::string_view kApplicationType = kApplicationTypeText.view();
constexpr std::string_view kApplicationID = kApplicationIDText.view();
constexpr std::string_view kOwner = kOwnerText.view();
constexpr std::string_view kDescriptorStart = kDescriptorStartText.view();
constexpr std::string_view kType = kTypeText.view();
constexpr std::string_view kValidator = kValidatorText.view();
constexpr std::string_view kCredentialEnd = kCredentialEndText.view();

// The end of the descriptor element by its flags: hidden in bit 0, password in
// bit 1, any nonzero byte counting as true.
template <std::size_t H, std::size_t P>
constexpr auto FlagsAndDescriptorEndText(const char (&hidden)[H], const char (&password)[P]) {
  return Join("\" ", form::kHiddenState, "=\"", hidden, "\" ", form::kPasswordState, "=\"",
              password, "\"/>");
}
constexpr auto kNeitherFlag = FlagsAndDescriptorEndText(form::kFalse, form::kFalse);
constexpr auto kHiddenFlag = FlagsAndDescriptorEndText(form::kTrue, form::kFalse);
constexpr auto kPasswordFlag = FlagsAndDescriptorEndText(form::kFalse, form::kTrue);
constexpr auto kBothFlags = FlagsAndDescriptorEndText(form::kTrue, form::kTrue);
constexpr std::string_view kFlagsAndDescriptorEnd[4] = {
    kNeitherFlag.view(),
    kHiddenFlag.view(),
    kPasswordFlag.view(),
    kBothFlags.view(),
};

constexpr std::size_t kDescriptorMarkup =
    kDescriptorStart.size() - 2 + kType.size() + kValidator.size();  // without the flags
constexpr std::size_t kCredentialMarkup =
    kLineFeedAndCredentialStart.size() - 1 + kApplicationType.size() + kApplicationID.size() +
    kOwner.size() + kDescriptorStart.size() + kType.size() + kValidator.size() +
    kCredentialEnd.size();  // without the flags

void AppendPiece(QELUnicodeString& out, std::string_view piece) {
  out.Append(piece.data(), piece.size());
}

// The length of the texts escaped; bit i of `escaped` is set for each text i
// that holds a special character.
template <std::size_t N>
std::size_t MeasureTexts(const QELUnicodeString* const (&texts)[N], unsigned& escaped) noexcept {
  static_assert(N <= 8, "one bit for each text");
  std::size_t length = 0;
  escaped = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t growth = EscapeGrowth(*texts[i]);
    if (growth != 0) escaped |= 1u << i;
    length += texts[i]->GetUTF8Length() + growth;
  }
  return length;
}

template <std::size_t N>
void AppendTextAt(QELUnicodeString& out, const QELUnicodeString* const (&texts)[N],
                  unsigned escaped, std::size_t i) {
  AppendText(out, *texts[i], (escaped >> i & 1u) != 0);
}

std::string_view FlagsAndDescriptorEnd(const QELSSOCredentialDescriptor& d) noexcept {
  const unsigned index = (RecordAccess::HiddenState(d) != 0 ? 1u : 0u) |
                         (RecordAccess::PasswordState(d) != 0 ? 2u : 0u);
  return kFlagsAndDescriptorEnd[index];
}

// The variable parts of a credential element: its texts in the order they are
// written (name, application type and identifier, owner, the descriptor's
// name, type and validator, the value) and the end of its descriptor.
struct CredentialParts {
  explicit CredentialParts(const QELSSOCredential& c) noexcept
      : texts{
            &RecordAccess::CredentialName(c),
            &RecordAccess::ApplicationType(c),
            &RecordAccess::ApplicationID(c),
            &RecordAccess::Owner(c),
            &RecordAccess::Name(RecordAccess::Descriptor(c)),
            &RecordAccess::Type(RecordAccess::Descriptor(c)),
            &RecordAccess::Validator(RecordAccess::Descriptor(c)),
            &RecordAccess::CredentialValue(c),
        },
        flags(FlagsAndDescriptorEnd(RecordAccess::Descriptor(c))) {}

  std::size_t Measure(unsigned& escaped) const noexcept {
    return kCredentialMarkup + flags.size() + MeasureTexts(texts, escaped);
  }

  void Append(QELUnicodeString& out, bool lineFeed, unsigned escaped) const {
    AppendPiece(out,
                lineFeed ? kLineFeedAndCredentialStart : kLineFeedAndCredentialStart.substr(1));
    AppendTextAt(out, texts, escaped, 0);
    AppendPiece(out, kApplicationType);
    AppendTextAt(out, texts, escaped, 1);
    AppendPiece(out, kApplicationID);
    AppendTextAt(out, texts, escaped, 2);
    AppendPiece(out, kOwner);
    AppendTextAt(out, texts, escaped, 3);
    AppendPiece(out, kDescriptorStart);
    AppendTextAt(out, texts, escaped, 4);
    AppendPiece(out, kType);
    AppendTextAt(out, texts, escaped, 5);
    AppendPiece(out, kValidator);
    AppendTextAt(out, texts, escaped, 6);
    AppendPiece(out, flags);
    AppendTextAt(out, texts, escaped, 7);
    AppendPiece(out, kCredentialEnd);
  }

  const QELUnicodeString* texts[8];
  std::string_view flags;
};

}  // namespace

std::size_t miravex::MeasureCredentialElement(const QELSSOCredential& credential,
                                              unsigned char& escaped) noexcept {
  unsigned bits = 0;
  const std::size_t length = CredentialParts(credential).Measure(bits);
  escaped = static_cast<unsigned char>(bits);
  return length;
}

void miravex::AppendCredentialElementLine(QELUnicodeString& out, const QELSSOCredential& credential,
                                          unsigned char escaped) {
  CredentialParts(credential).Append(out, true, escaped);
}

long QELSSOCredentialDescriptor::ConvertToString(QELUnicodeString& text) {
  const QELUnicodeString* const texts[] = {&_name, &_type, &_validator};
  const std::string_view flags = FlagsAndDescriptorEnd(*this);
  unsigned escaped = 0;
  const std::size_t length = kDescriptorMarkup + flags.size() + MeasureTexts(texts, escaped);
  text.Clear();
  try {
    // The reservation is the only allocation: the pieces then fit.
    text.Reserve(length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // `text` is left empty
  }
  AppendPiece(text, kDescriptorStart.substr(2));
  AppendTextAt(text, texts, escaped, 0);
  AppendPiece(text, kType);
  AppendTextAt(text, texts, escaped, 1);
  AppendPiece(text, kValidator);
  AppendTextAt(text, texts, escaped, 2);
  AppendPiece(text, flags);
  return S_OK;
}

long QELSSOCredential::ConvertToString(QELUnicodeString& text) {
  const CredentialParts parts(*this);
  unsigned escaped = 0;
  const std::size_t length = parts.Measure(escaped);
  text.Clear();
  try {
    // The reservation is the only allocation: the pieces then fit.
    text.Reserve(length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // `text` is left empty
  }
  parts.Append(text, false, escaped);
  return S_OK;
}
