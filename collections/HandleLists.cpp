// SPDX-License-Identifier: MIT
// QELListValSSOCredential and QELListValSSOCredentialDescriptor: the value
// list algorithms over handle elements.
#include "QELListValSSOCredential.h"
#include "QELListValSSOCredentialDescriptor.h"
#include "ValueList.h"

// The two classes have the same members over their own handle type.
#define MIRAVEX_DEFINE_HANDLE_LIST(ListClass, Handle)                                             \
  namespace {                                                                                     \
  using ListClass##Algorithms = miravex::ValueList<Handle, miravex::ComponentAllocation<Handle>>; \
  }                                                                                               \
  ListClass::ListClass() : _items(0) {}                                                           \
  ListClass::ListClass(int capacity) : _items(capacity) {}                                        \
  ListClass::ListClass(int capacity, int) : _items(capacity) {}                                   \
  ListClass::ListClass(const ListClass& other) : QELCollecRoot(), _items(other.Size()) {          \
    ListClass##Algorithms::AppendCopies(_items, other._items);                                    \
  }                                                                                               \
  ListClass::~ListClass() { ListClass##Algorithms::DestroyAll(_items); }                          \
  ListClass& ListClass::operator=(const ListClass& other) {                                       \
    ListClass##Algorithms::Assign(_items, other._items);                                          \
    return *this;                                                                                 \
  }                                                                                               \
  void ListClass::Append(const Handle& element) {                                                 \
    ListClass##Algorithms::AppendCopy(_items, element);                                           \
  }                                                                                               \
  int ListClass::Size() const { return _items.Size(); }                                           \
  const Handle& ListClass::operator[](int position) const {                                       \
    return ListClass##Algorithms::At(_items, position);                                           \
  }                                                                                               \
  Handle& ListClass::operator[](int position) {                                                   \
    return ListClass##Algorithms::At(_items, position);                                           \
  }                                                                                               \
  int ListClass::Locate(const Handle& element, int start) const {                                 \
    return ListClass##Algorithms::Locate(_items, element, start);                                 \
  }                                                                                               \
  int ListClass::RemoveValue(const Handle& element) {                                             \
    return ListClass##Algorithms::RemoveValue(_items, element);                                   \
  }                                                                                               \
  void ListClass::RemovePosition(int position) {                                                  \
    ListClass##Algorithms::RemovePosition(_items, position);                                      \
  }                                                                                               \
  void ListClass::RemoveAll(QELCollec::MemoryHandling handling) {                                 \
    ListClass##Algorithms::RemoveAll(_items, handling);                                           \
  }                                                                                               \
  int ListClass::operator==(const ListClass& other) const {                                       \
    return ListClass##Algorithms::Differ(_items, other._items) ? 0 : 1;                           \
  }                                                                                               \
  int ListClass::operator!=(const ListClass& other) const {                                       \
    return ListClass##Algorithms::Differ(_items, other._items);                                   \
  }                                                                                               \
  void ListClass::Array(Handle* array) const { ListClass##Algorithms::ToArray(_items, array); }

// Each expansion defines every member of one list class as a thin forward to the
// miravex::ValueList algorithms, which work on the class's own _items, so a change to the macro
// changes both classes. ListClass## pastes the class name into the alias, giving
// QELListValSSOCredentialAlgorithms here; with one fixed name the second expansion would redeclare
// the alias as a different type in the same unnamed namespace. Copying sizes _items from the other
// list before appending copies, and the destructor releases elements through DestroyAll. Both
// equality operators rest on Differ, so they cannot disagree: a nonzero result makes == return 0.
// The expansion ends in a function body and needs no semicolon.
MIRAVEX_DEFINE_HANDLE_LIST(QELListValSSOCredential, SSOCredential)
MIRAVEX_DEFINE_HANDLE_LIST(QELListValSSOCredentialDescriptor, SSOCredentialDescriptor)

#undef MIRAVEX_DEFINE_HANDLE_LIST
