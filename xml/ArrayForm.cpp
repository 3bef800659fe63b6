// The array form of a credential list: its writer and its parsing
// constructor.
#include <cstddef>
#include <new>

#include "AppendLiteral.h"
#include "DocumentPipeline.h"
#include "ElementText.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"

namespace {

using miravex::AppendLiteral;

constexpr char kOpenTag[] = "<ArrayOfSSOCredential>";
constexpr char kCloseTag[] = "</ArrayOfSSOCredential>";

// One byte for each element of a list, from the non-throwing allocation;
// converts to false when there was no memory for it (or no element).
class EscapedBits {
 public:
  explicit EscapedBits(int count) noexcept
      : _bits(count > 0 ? static_cast<unsigned char*>(
                              ::operator new(static_cast<std::size_t>(count), std::nothrow))
                        : nullptr) {}
  ~EscapedBits() { ::operator delete(_bits); }
  EscapedBits(const EscapedBits&) = delete;
  EscapedBits& operator=(const EscapedBits&) = delete;

  explicit operator bool() const noexcept { return _bits != nullptr; }
  unsigned char& operator[](int index) const noexcept { return _bits[index]; }

 private:
  unsigned char* const _bits;
};

}  // namespace

long QELListOfQELSSOCredential::ConvertToString(QELUnicodeString& text) {
  if (!_list) {
    AppendLiteral(text, kOpenTag);
    return E_FAIL;
  }
  // The whole text is measured first and reserved once, so that the output
  // never grows while the elements are written. Which texts of each element
  // need escaping is kept from the measuring; when there is no room for that,
  // each element is measured again as it is written.
  const int size = _list->Size();
  const EscapedBits escaped(size);
  std::size_t length = text.GetUTF8Length() + sizeof kOpenTag - 1 + sizeof kCloseTag - 1;
  for (int p = 1; p <= size; ++p) {
    unsigned char bits = 0;
    length += 1 + miravex::MeasureCredentialElement((*_list)[p], bits);
    if (escaped) escaped[p - 1] = bits;
  }
  text.Reserve(length);
  AppendLiteral(text, kOpenTag);
  for (int p = 1; p <= size; ++p) {
    const QELSSOCredential& credential = (*_list)[p];
    unsigned char bits = 0;
    if (escaped) {
      bits = escaped[p - 1];
    } else {
      miravex::MeasureCredentialElement(credential, bits);
    }
    miravex::AppendCredentialElementLine(text, credential, bits);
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
