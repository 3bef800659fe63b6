// SPDX-License-Identifier: MIT
// QELUnicodeString: UTF-8 storage, character positions and search.
#include "QELUnicodeString.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "QELResult.h"

namespace {

// Stores text as UTF-8 bytes but takes and returns positions in characters, counting a character
// at each byte that is not a continuation byte (10xxxxxx). Insert and SearchSubString first turn
// the character position into a byte offset and then work on bytes; the search turns its hit back
// into a character count. The encoding is not validated, so malformed text is counted by the same
// rule.
bool IsContinuationByte(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

int CountChars(const char* begin, const char* end) noexcept {
  return static_cast<int>(
      std::count_if(begin, end, [](char byte) { return !IsContinuationByte(byte); }));
}

// The byte offset of character `position`, or npos when the text has fewer
// characters than that. The end of the text is a valid position.
std::size_t ByteOffsetOfChar(const std::string& text, int position) noexcept {
  if (position < 0) return std::string::npos;
  int chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    // For "aéb", the bytes 61 C3 A9 62, position 2 gives offset 3, position 3 gives the end at 4,
    // and position 4 gives npos.
    if (chars == position) return i;
    ++chars;
  }
  return chars == position ? text.size() : std::string::npos;
}

// Folds ASCII letters only. Bytes of multi-byte characters fall outside 'A' to 'Z' and pass
// unchanged, so "É" and "é" stay different.
char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::size_t FindNoCase(const std::string& text, const std::string& pattern,
                       std::size_t from) noexcept {
  auto it =
      std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), pattern.begin(),
                  pattern.end(), [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
  // An empty pattern matches at `from`, which may itself be the end of the text; without the
  // second test that hit would be taken for a miss.
  return it == text.end() && !pattern.empty() ? std::string::npos
                                              : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

QELUnicodeString::QELUnicodeString() noexcept = default;
QELUnicodeString::QELUnicodeString(const char* utf8) : _text(utf8 ? utf8 : "") {}
// The length counts bytes, not characters, and zero bytes within it are kept.
QELUnicodeString::QELUnicodeString(const char* utf8, std::size_t length)
    : _text(utf8 ? std::string(utf8, length) : std::string()) {}
QELUnicodeString::QELUnicodeString(const QELUnicodeString& other) = default;
QELUnicodeString::QELUnicodeString(QELUnicodeString&& other) noexcept = default;
QELUnicodeString::~QELUnicodeString() = default;

QELUnicodeString& QELUnicodeString::operator=(const QELUnicodeString& other) = default;
QELUnicodeString& QELUnicodeString::operator=(QELUnicodeString&& other) noexcept = default;

QELUnicodeString& QELUnicodeString::operator=(const char* utf8) {
  _text.assign(utf8 ? utf8 : "");
  return *this;
}

int QELUnicodeString::operator==(const QELUnicodeString& other) const noexcept {
  return _text == other._text;
}
int QELUnicodeString::operator!=(const QELUnicodeString& other) const noexcept {
  return _text != other._text;
}
int QELUnicodeString::operator==(const char* utf8) const noexcept {
  // A null pointer compares as the empty text, in line with the constructor and the assignment.
  return _text.compare(utf8 ? utf8 : "") == 0;
}
int QELUnicodeString::operator!=(const char* utf8) const noexcept { return !(*this == utf8); }

QELUnicodeString QELUnicodeString::operator+(const QELUnicodeString& right) const {
  QELUnicodeString result;
  result._text.reserve(_text.size() + right._text.size());
  result._text.append(_text).append(right._text);
  return result;
}

QELUnicodeString QELUnicodeString::operator+(const char* right) const {
  return *this + QELUnicodeString(right);
}

QELUnicodeString operator+(const char* left, const QELUnicodeString& right) {
  return QELUnicodeString(left) + right;
}

QELUnicodeString& QELUnicodeString::Append(const QELUnicodeString& text) {
  _text.append(text._text);
  return *this;
}

QELUnicodeString& QELUnicodeString::Append(const char* utf8, std::size_t length) {
  if (utf8) _text.append(utf8, length);
  return *this;
}

// Position 0 puts the text in front and a position equal to the length appends it; a negative or
// larger one gives E_FAIL and changes nothing.
long QELUnicodeString::Insert(int position, const QELUnicodeString& text) {
  const std::size_t offset = ByteOffsetOfChar(_text, position);
  if (offset == std::string::npos) return E_FAIL;
  try {
    _text.insert(offset, text._text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

int QELUnicodeString::SearchSubString(const QELUnicodeString& pattern, int start,
                                      QELSearchMode mode) const {
  const std::size_t from = ByteOffsetOfChar(_text, start);
  if (from == std::string::npos) return -1;
  std::size_t found;
  switch (mode) {
    case QELSearchForward:
      found = _text.find(pattern._text, from);
      break;
    case QELSearchForwardNoCase:
      found = FindNoCase(_text, pattern._text, from);
      break;
    default:
      return -1;
  }
  if (found == std::string::npos) return -1;
  // The result counts from the beginning of the text, not from `start`: searching "aéb" for "b"
  // from 1 finds byte 3, which is character 2.
  return CountChars(_text.data(), _text.data() + found);
}

// Walks the whole text on each call, so keep the result rather than calling this in a loop
// condition.
int QELUnicodeString::GetLengthInChar() const noexcept {
  return CountChars(_text.data(), _text.data() + _text.size());
}
