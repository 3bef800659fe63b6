// SPDX-License-Identifier: MIT
/// @file
/// QELUnicodeString: the platform's Unicode text value.
#ifndef QEL_UNICODE_STRING_H
#define QEL_UNICODE_STRING_H

#include <cstddef>
#include <string>

#include "QELBaseExport.h"

/// How SearchSubString matches.
enum QELSearchMode : int {
  /// The first exact match at or after the start position.
  QELSearchForward = 1,
  /// The first match at or after the start position, ASCII letters compared
  /// without regard to case.
  QELSearchForwardNoCase = 2,
};

/// A Unicode text held as UTF-8. Copies are independent values.
///
/// Text comes in and goes out as UTF-8 bytes, which are stored unchanged: the
/// class does not validate them. Positions given to Insert and returned by
/// SearchSubString count characters (code points) from 0; lengths in bytes are
/// size_t. Append and the `+` operators are amortised constant time per byte
/// added.
///
/// The operations that need memory and have no result to report it in (the
/// constructors that copy, assignment, Append, Reserve and the `+` operators)
/// throw std::bad_alloc when there is none, and an operation that throws leaves
/// the text as it was. Insert reports E_OUTOFMEMORY instead.
class QELBASE_API QELUnicodeString {
 public:
  QELUnicodeString() noexcept;
  /// Takes the bytes of a NUL-terminated UTF-8 text; null gives the empty text.
  QELUnicodeString(const char* utf8);
  /// Takes `length` bytes of UTF-8 from `utf8` (which may hold NUL bytes); a
  /// null pointer gives the empty text.
  QELUnicodeString(const char* utf8, std::size_t length);
  /// @{
  /// An independent copy of `other`'s bytes; a move takes them over, leaving
  /// `other` a valid text with unspecified content.
  QELUnicodeString(const QELUnicodeString& other);
  QELUnicodeString(QELUnicodeString&& other) noexcept;
  /// @}
  ~QELUnicodeString();

  /// @{
  /// Replaces the text with a copy of `other`'s bytes; a move takes them
  /// over, leaving `other` a valid text with unspecified content.
  QELUnicodeString& operator=(const QELUnicodeString& other);
  QELUnicodeString& operator=(QELUnicodeString&& other) noexcept;
  /// @}
  /// Null assigns the empty text.
  QELUnicodeString& operator=(const char* utf8);

  /// @{
  /// Byte-exact comparisons; nonzero when equal (different, for `!=`). A null
  /// `const char*` compares as the empty text.
  int operator==(const QELUnicodeString& other) const noexcept;
  int operator!=(const QELUnicodeString& other) const noexcept;
  int operator==(const char* utf8) const noexcept;
  int operator!=(const char* utf8) const noexcept;
  /// @}

  /// @{
  /// A new text: the left-hand one followed by the right-hand one.
  QELUnicodeString operator+(const QELUnicodeString& right) const;
  QELUnicodeString operator+(const char* right) const;
  friend QELBASE_API QELUnicodeString operator+(const char* left, const QELUnicodeString& right);
  /// @}

  /// @{
  /// Adds text at the end, in place (`length` bytes of `utf8`, which may hold
  /// NUL bytes; a null `utf8` adds nothing); returns this text.
  QELUnicodeString& Append(const QELUnicodeString& text);
  QELUnicodeString& Append(const char* utf8, std::size_t length);
  /// @}

  /// Inserts `text` before the character at `position` (0 inserts at the
  /// start, GetLengthInChar() at the end). Returns S_OK, or E_FAIL and changes
  /// nothing when the position lies outside 0..GetLengthInChar(), or
  /// E_OUTOFMEMORY and changes nothing when there is no memory.
  long Insert(int position, const QELUnicodeString& text);

  /// The character position of the first match of `pattern` at or after the
  /// character position `start`, or -1 when there is none or `start` lies
  /// outside 0..GetLengthInChar(). An empty pattern matches at `start`.
  int SearchSubString(const QELUnicodeString& pattern, int start, QELSearchMode mode) const;

  /// The text as NUL-terminated UTF-8; valid until the text next changes.
  const char* ConvertToUTF8() const noexcept { return _text.c_str(); }
  /// The number of UTF-8 bytes, without the terminating NUL.
  std::size_t GetUTF8Length() const noexcept { return _text.size(); }
  /// The number of characters (code points; each byte that does not continue a
  /// UTF-8 sequence starts one).
  int GetLengthInChar() const noexcept;
  /// Nonzero when the text has no bytes.
  int IsEmpty() const noexcept { return _text.empty(); }

  /// Empties the text, keeping its storage for reuse.
  void Clear() noexcept { _text.clear(); }
  /// Makes room for `bytes` bytes without changing the text.
  void Reserve(std::size_t bytes) { _text.reserve(bytes); }
  /// Replaces the text with `length` bytes of UTF-8 from `utf8` (which may
  /// hold NUL bytes); a null pointer gives the empty text. An empty text is
  /// given storage of exactly that size; one that holds a text keeps its
  /// storage when it is large enough, so that reading value after value into
  /// one text allocates once.
  void Assign(const char* utf8, std::size_t length) {
    if (!utf8) {
      _text.clear();
    } else if (_text.empty()) {
      _text = std::string(utf8, length);
    } else {
      _text.reserve(length);
      _text.assign(utf8, length);  // within the reserved storage: cannot throw
    }
  }

 private:
  std::string _text;
};

#endif  // QEL_UNICODE_STRING_H
