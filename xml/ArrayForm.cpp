// The array form of a credential list: its writer and its parsing
// constructor.
#include <cstddef>
#include <new>

#include "AppendLiteral.h"
#include "DocumentPipeline.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"

namespace {

using miravex::AppendLiteral;

constexpr char kOpenTag[] = "<ArrayOfSSOCredential>";
constexpr char kCloseTag[] = "</ArrayOfSSOCredential>";

// Writes the array of `list` into the empty `text`; throws std::bad_alloc
// when memory runs out.
void WriteArray(QELListValQELSSOCredential& list, QELUnicodeString& text) {
  AppendLiteral(text, kOpenTag);
  QELUnicodeString element;
  const int size = list.Size();
  for (int p = 1; p <= size; ++p) {
    if (list[p].ConvertToString(element) < 0) throw std::bad_alloc();
    if (p == 1) {
      // Room for the rest, guessed from the first element, so that a long
      // array is not copied again and again as it grows.
      const std::size_t perElement = element.GetUTF8Length() + 1;
      text.Reserve(text.GetUTF8Length() + perElement * static_cast<std::size_t>(size) +
                   perElement / 4 * static_cast<std::size_t>(size) + sizeof(kCloseTag));
    }
    AppendLiteral(text, "\n");
    text.Append(element);
  }
  AppendLiteral(text, kCloseTag);
}

}  // namespace

// Without memory for the whole array the text keeps what it held: an empty
// text takes the array in place and is emptied again, any other gets it
// appended once it is complete.
long QELListOfQELSSOCredential::ConvertToString(QELUnicodeString& text) {
  try {
    if (!_list) {
      AppendLiteral(text, kOpenTag);
      return E_FAIL;
    }
    if (text.IsEmpty()) {
      try {
        WriteArray(*_list, text);
      } catch (const std::bad_alloc&) {
        text.Clear();
        throw;
      }
    } else {
      QELUnicodeString array;
      WriteArray(*_list, array);
      text.Append(array);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// A read that runs out of memory anywhere keeps no credential at all, rather
// than some of them or a part of one; a credential element that merely lacks
// an attribute is kept with what was read of it. Every call here reports
// running out of memory by its result; none throws.
QELListOfQELSSOCredential::QELListOfQELSSOCredential(QELUnicodeString& text)
    : QELListOfQELSSOCredential() {
  QELIDOMNode_var root;
  if (miravex::ParseDocumentElement(text, root) < 0) return;
  QELIDOMNodeList_var children;
  if (root->getChildNodes(children) < 0 || !children) return;
  unsigned int length = 0;
  if (children->getLength(length) < 0) return;

  // Element children named SSOCredential are credentials, and what
  // ReadFromNode read is kept whatever it returned.
  for (unsigned int index = 0; index < length; ++index) {
    QELIDOMNode_var child;
    if (const long result = children->item(index, child); result < 0 || !child) {
      if (result == E_OUTOFMEMORY) RemoveAll();
      return;
    }
    bool isCredential = false;
    if (const long result = miravex::IsCredentialElement(child, isCredential); result < 0) {
      if (result == E_OUTOFMEMORY) RemoveAll();
      return;
    }
    if (!isCredential) continue;
    // A fresh default credential at a new last position, read in place: the
    // same as reading a local one and appending a copy, without the copy.
    const int position = Size() + 1;
    QELSSOCredential* fresh = nullptr;
    if (_list) {
      _list->Size(position, nullptr);
      if (_list->Size() == position)
        fresh = static_cast<QELSSOCredential*>(_list->_items[position]);
    }
    QELSSOCredential discarded;  // no inner list: read all the same, not kept
    const long read = QELSSOCredential::ReadFromNode(child, fresh ? *fresh : discarded);
    if (read == E_OUTOFMEMORY || (_list && !fresh)) {
      RemoveAll();
      return;
    }
  }
}
