// SPDX-License-Identifier: MIT
// QELListOfQELSSOCredential: the handle around one owned value list.
#include "QELListOfQELSSOCredential.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>

#include "RecordAccess.h"
#include "ValueList.h"

namespace {

using List = miravex::ValueList<QELSSOCredential, miravex::PlainAllocation<QELSSOCredential>>;

// The inner list, made with a plain allocation that yields null instead of
// throwing.
template <class... Args>
QELListValQELSSOCredential* NewList(const Args&... args) noexcept {
  try {
    return new (std::nothrow) QELListValQELSSOCredential(args...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

QELListOfQELSSOCredential::QELListOfQELSSOCredential() : _list(NewList()) {}

QELListOfQELSSOCredential::QELListOfQELSSOCredential(const QELListOfQELSSOCredential& other)
    : _list(other._list ? NewList(*other._list) : NewList()) {}

QELListOfQELSSOCredential::~QELListOfQELSSOCredential() {
  delete _list;
  _list = nullptr;
}

// Assigning from a handle without inner list empties this one; assigning to
// one makes it try again for an inner list of its own.
QELListOfQELSSOCredential& QELListOfQELSSOCredential::operator=(
    const QELListOfQELSSOCredential& other) {
  if (this == &other) return *this;
  if (!_list) {
    _list = other._list ? NewList(*other._list) : NewList();
  } else if (other._list) {
    *_list = *other._list;
  } else {
    _list->RemoveAll(QELCollec::KeepMemory);
  }
  return *this;
}

void QELListOfQELSSOCredential::Append(const QELSSOCredential& credential) {
  if (_list) _list->Append(credential);
}

int QELListOfQELSSOCredential::Size() const { return _list ? _list->Size() : 0; }

QELSSOCredential& QELListOfQELSSOCredential::operator[](int position) const {
  assert(_list && "a handle without inner list has no positions");
  return (*_list)[position];
}

// The names are compared where they are stored: a copy of each, as
// GetCredentialName would make, could find no memory and so no answer.
int QELListOfQELSSOCredential::Locate(const QELUnicodeString& name, int start) const {
  if (!_list) return 0;
  const char* const bytes = name.ConvertToUTF8();
  const std::size_t length = name.GetUTF8Length();
  return List::LocateIf(
      _list->_items, start,
      [bytes, length](const QELSSOCredential& c) {
        const QELUnicodeString& candidate = miravex::RecordAccess::CredentialName(c);
        return candidate.GetUTF8Length() == length &&
               std::memcmp(candidate.ConvertToUTF8(), bytes, length) == 0;
      },
      [](const QELSSOCredential& c) { return &miravex::RecordAccess::CredentialName(c); });
}

int QELListOfQELSSOCredential::RemoveValue(const QELSSOCredential& credential) {
  return _list ? _list->RemoveValue(credential) : 0;
}

void QELListOfQELSSOCredential::RemoveAll() {
  if (_list) _list->RemoveAll(QELCollec::FreeMemory);
}
