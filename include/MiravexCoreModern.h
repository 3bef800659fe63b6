// SPDX-License-Identifier: MIT
/// @file
/// The modern face of MiravexCore: plain values of `std::string` and `bool`,
/// and free functions that write and read them with the library's own writers
/// and readers, returning a Result instead of filling an out parameter.
#ifndef MIRAVEX_MIRAVEX_CORE_MODERN_H
#define MIRAVEX_MIRAVEX_CORE_MODERN_H

#include <cassert>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "MiravexCoreExport.h"
#include "QELResult.h"

class QELListOfQELSSOCredential;
class QELSSOCredential;
class QELSSOCredentialDescriptor;

/// The modern face's values and functions.
///
/// No function here throws: each catches `std::bad_alloc` and reports
/// `E_OUTOFMEMORY`. Only what the caller does with the values afterwards, such
/// as copying a Result or a `std::string` it holds, may throw as the standard
/// containers do.
namespace miravex {

/// A credential's descriptor: the fields of QELSSOCredentialDescriptor.
struct Descriptor {
  std::string name;            ///< QELSSOCredentialDescriptor::GetName
  std::string type;            ///< QELSSOCredentialDescriptor::GetType
  std::string validator;       ///< QELSSOCredentialDescriptor::GetValidator
  bool hiddenState = false;    ///< QELSSOCredentialDescriptor::GetHiddenState, nonzero
  bool passwordState = false;  ///< QELSSOCredentialDescriptor::GetPasswordState, nonzero

  /// Every field equal.
  friend bool operator==(const Descriptor& a, const Descriptor& b) {
    return a.name == b.name && a.type == b.type && a.validator == b.validator &&
           a.hiddenState == b.hiddenState && a.passwordState == b.passwordState;
  }
  /// Some field different.
  friend bool operator!=(const Descriptor& a, const Descriptor& b) { return !(a == b); }
};

/// One credential: the fields of QELSSOCredential, in the order its element
/// writes them.
struct Credential {
  std::string name;             ///< QELSSOCredential::GetCredentialName
  std::string applicationType;  ///< QELSSOCredential::GetCredentialApplicationType
  std::string applicationID;    ///< QELSSOCredential::GetCredentialApplicationID
  std::string owner;            ///< QELSSOCredential::GetOwner
  Descriptor descriptor;        ///< QELSSOCredential::GetDescriptor
  std::string value;            ///< QELSSOCredential::GetCredentialValue

  /// Every field equal.
  friend bool operator==(const Credential& a, const Credential& b) {
    return a.name == b.name && a.applicationType == b.applicationType &&
           a.applicationID == b.applicationID && a.owner == b.owner &&
           a.descriptor == b.descriptor && a.value == b.value;
  }
  /// Some field different.
  friend bool operator!=(const Credential& a, const Credential& b) { return !(a == b); }
};

/// Why an operation failed.
struct Error {
  /// The result code, negative (see QELResult.h): `E_FAIL` for a text the
  /// readers refuse, `E_OUTOFMEMORY` when memory ran out.
  long code = E_FAIL;
  /// The line of the parser's first fatal diagnostic, counted from 1; 0 when
  /// the parser gave none (the text parsed, or memory ran out first).
  int line = 0;
  /// The column of that diagnostic on its line, counted from 1 as the parser
  /// counts, a byte order mark at the start of the text not counted; 0 with
  /// `line`.
  int column = 0;
};

/// Either a value or the Error that took its place.
/// @tparam T the value's type
template <class T>
class [[nodiscard]] Result {
 public:
  /// A success. Implicit, as is the next, so that a function returns its
  /// value or an Error as it is.
  /// @param value the value held
  Result(T value) noexcept(std::is_nothrow_move_constructible_v<T>)
      : _state(std::in_place_index<0>, std::move(value)) {}
  /// A failure.
  /// @param error why, its code negative
  Result(Error error) noexcept : _state(std::in_place_index<1>, error) { assert(error.code < 0); }

  /// @return whether the Result holds a value
  bool ok() const noexcept { return _state.index() == 0; }
  /// @return ok()
  explicit operator bool() const noexcept { return ok(); }
  /// @return `S_OK` for a value, else the Error's code
  long code() const noexcept { return ok() ? S_OK : std::get_if<1>(&_state)->code; }

  /// Only when ok(): checked by an assert in debug builds.
  /// @return the value
  T& value() & noexcept {
    assert(ok());
    return *std::get_if<0>(&_state);
  }
  /// Only when ok(): checked by an assert in debug builds.
  /// @return the value
  const T& value() const& noexcept {
    assert(ok());
    return *std::get_if<0>(&_state);
  }
  /// Only when ok(): checked by an assert in debug builds.
  /// @return the value, to be moved out
  T&& value() && noexcept {
    assert(ok());
    return std::move(*std::get_if<0>(&_state));
  }

  /// @return the Error; for a value, one whose code is `S_OK` and whose line
  ///         and column are 0
  Error error() const noexcept {
    if (ok()) return Error{S_OK, 0, 0};
    return *std::get_if<1>(&_state);
  }

 private:
  std::variant<T, Error> _state;
};

/// The credential's element text: the bytes QELSSOCredential::ConvertToString
/// writes for the same fields, which it writes.
/// @param credential the fields to write
/// @return the text, or `E_OUTOFMEMORY`
MIRAVEXCORE_API Result<std::string> WriteCredential(const Credential& credential) noexcept;

/// The array text of `credentials`, in order: the bytes
/// QELListOfQELSSOCredential::ConvertToString writes for a list of the same
/// credentials, which it writes.
/// @param credentials the credentials to write, none for the two tags alone
/// @return the text, or `E_OUTOFMEMORY`
MIRAVEXCORE_API Result<std::string> WriteCredentials(
    const std::vector<Credential>& credentials) noexcept;

/// Reads one credential element, as QELSSOCredential::ReadFromString reads it
/// into a default credential: the same text rules, and a field the element
/// does not supply is left empty (a flag false).
/// @param text UTF-8 bytes; a leading byte order mark is dropped
/// @return the credential; or `E_FAIL`, with the line and column of the
///         parser's first fatal diagnostic when the text is not well-formed,
///         and without them when the root element lacks one of the four
///         required attributes; or `E_OUTOFMEMORY`
MIRAVEXCORE_API Result<Credential> ReadCredential(std::string_view text) noexcept;

/// Reads an array text, as the parsing constructor of
/// QELListOfQELSSOCredential reads it: every element child of the root named
/// SSOCredential, in order, one lacking a required attribute kept with what
/// was read of it.
/// @param text UTF-8 bytes; a leading byte order mark is dropped
/// @return the credentials; or `E_FAIL`, with the line and column of the
///         parser's first fatal diagnostic when the text is not well-formed;
///         or `E_OUTOFMEMORY`
MIRAVEXCORE_API Result<std::vector<Credential>> ReadCredentials(std::string_view text) noexcept;

/// Makes `record` hold the fields of `descriptor`, a flag as 1 or 0.
/// @param descriptor the fields
/// @param record the record whose every field is replaced
/// @return `S_OK`, or `E_OUTOFMEMORY` with `record` as it was
MIRAVEXCORE_API long ToRecord(const Descriptor& descriptor,
                              QELSSOCredentialDescriptor& record) noexcept;

/// Makes `record` hold the fields of `credential`, its descriptor's flags as 1
/// or 0.
/// @param credential the fields
/// @param record the record whose every field is replaced
/// @return `S_OK`, or `E_OUTOFMEMORY` with `record` as it was
MIRAVEXCORE_API long ToRecord(const Credential& credential, QELSSOCredential& record) noexcept;

/// Makes `list` hold a record of each of `credentials`, in order.
/// @param credentials the credentials
/// @param list the list whose credentials are replaced
/// @return `S_OK`, or `E_OUTOFMEMORY` with `list` left empty
MIRAVEXCORE_API long ToRecord(const std::vector<Credential>& credentials,
                              QELListOfQELSSOCredential& list) noexcept;

/// The fields of `record`, a flag true for any nonzero byte.
/// @param record the record to copy out
/// @return the descriptor, or `E_OUTOFMEMORY`
MIRAVEXCORE_API Result<Descriptor> FromRecord(const QELSSOCredentialDescriptor& record) noexcept;

/// The fields of `record`, a flag true for any nonzero byte.
/// @param record the record to copy out
/// @return the credential, or `E_OUTOFMEMORY`
MIRAVEXCORE_API Result<Credential> FromRecord(const QELSSOCredential& record) noexcept;

/// The credentials of `list`, positions 1 to Size() in order.
/// @param list the list to copy out
/// @return the credentials, or `E_OUTOFMEMORY`
MIRAVEXCORE_API Result<std::vector<Credential>> FromRecord(
    const QELListOfQELSSOCredential& list) noexcept;

}  // namespace miravex

#endif  // MIRAVEX_MIRAVEX_CORE_MODERN_H
