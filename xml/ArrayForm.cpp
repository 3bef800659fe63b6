// The array form of a credential list: its writer and its parsing
// constructor.
#include "AppendLiteral.h"
#include "DocumentPipeline.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"

namespace {

using miravex::AppendLiteral;

constexpr char kOpenTag[] = "<ArrayOfSSOCredential>";
constexpr char kCloseTag[] = "</ArrayOfSSOCredential>";

}  // namespace

long QELListOfQELSSOCredential::ConvertToString(QELUnicodeString& text) {
  AppendLiteral(text, kOpenTag);
  if (!_list) return E_FAIL;
  QELUnicodeString element;
  const int size = _list->Size();
  for (int p = 1; p <= size; ++p) {
    (*_list)[p].ConvertToString(element);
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
  return S_OK;
}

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
    if (children->item(index, child) < 0 || !child) return;
    bool isCredential = false;
    if (miravex::IsCredentialElement(child, isCredential) < 0) return;
    if (!isCredential) continue;
    // A fresh default credential at a new last position, read in place: the
    // same as reading a local one and appending a copy, without the copy.
    const int position = Size() + 1;
    if (_list) _list->Size(position, nullptr);
    if (Size() == position) {
      QELSSOCredential::ReadFromNode(child, (*_list)[position]);
    } else {
      QELSSOCredential discarded;  // no inner list, or no room in it
      QELSSOCredential::ReadFromNode(child, discarded);
    }
  }
}
