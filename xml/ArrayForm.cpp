// SPDX-License-Identifier: MIT
// The array form of a credential list: its writer and its parsing
// constructor.
#include <cstddef>
#include <new>

#include "AppendLiteral.h"
#include "DocumentPipeline.h"
#include "ElementText.h"
#include "FormNames.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"

namespace {

using miravex::AppendLiteral;
using miravex::Join;

constexpr auto kOpenTag = Join("<", miravex::form::kArray, ">");
constexpr auto kCloseTag = Join("</", miravex::form::kArray, ">");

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

// The whole text is measured first and reserved once, so that the output never
// grows while the elements are written. That reservation is the only
// allocation that can fail: without memory for it `text` keeps what it held.
// Which texts of each element need escaping is kept from the measuring; when
// there is no room for that, each element is measured again as it is written.
long QELListOfQELSSOCredential::ConvertToString(QELUnicodeString& text) {
  try {
    if (!_list) {
      AppendLiteral(text, kOpenTag);
      return E_FAIL;
    }
    const int size = _list->Size();
    const EscapedBits escaped(size);
    std::size_t length = text.GetUTF8Length() + kOpenTag.size() + kCloseTag.size();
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
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace miravex {

// A read that runs out of memory anywhere keeps no credential at all, rather
// than some of them or a part of one; a credential element that merely lacks
// an attribute is kept with what was read of it. Every call here reports
// running out of memory by its result; none throws.
long ReadCredentialArray(QELIDOMNode_var& root, CredentialSink& sink) noexcept {
  const auto fail = [&sink](long result) {
    if (result == E_OUTOFMEMORY) {
      sink.Drop();
      return E_OUTOFMEMORY;
    }
    return E_FAIL;
  };
  QELIDOMNodeList_var children;
  if (const long result = root->getChildNodes(children); result < 0 || !children) {
    return fail(result);
  }
  unsigned int length = 0;
  if (const long result = children->getLength(length); result < 0) return fail(result);

  // Element children named SSOCredential are credentials, and what
  // ReadCredentialElement read is kept whatever it returned.
  QELUnicodeString scratch;
  for (unsigned int index = 0; index < length; ++index) {
    QELIDOMNode_var child;
    if (const long result = children->item(index, child); result < 0 || !child) {
      return fail(result);
    }
    bool isCredential = false;
    if (const long result = IsCredentialElement(child, isCredential); result < 0) {
      return fail(result);
    }
    if (!isCredential) continue;
    QELSSOCredential* const fresh = sink.Next();
    if (!fresh) return fail(E_OUTOFMEMORY);
    if (ReadCredentialElement(child, *fresh, scratch) == E_OUTOFMEMORY || sink.Keep() < 0) {
      return fail(E_OUTOFMEMORY);
    }
  }
  return S_OK;
}

}  // namespace miravex

QELListOfQELSSOCredential::QELListOfQELSSOCredential(QELUnicodeString& text)
    : QELListOfQELSSOCredential() {
  // Each credential is read in place at a new last position, made as a fresh
  // default credential: the same as reading a local one and appending a copy,
  // without the copy. Without an inner list the credentials are read all the
  // same and not kept.
  class Positions final : public miravex::CredentialSink {
   public:
    explicit Positions(QELListValQELSSOCredential* list) noexcept : _list(list) {}
    QELSSOCredential* Next() noexcept override {
      if (!_list) {
        _discarded = QELSSOCredential();  // copies no text
        return &_discarded;
      }
      const int position = _list->Size() + 1;
      _list->Size(position, nullptr);
      if (_list->Size() != position) return nullptr;
      return static_cast<QELSSOCredential*>(_list->_items[position]);
    }
    long Keep() noexcept override { return S_OK; }
    void Drop() noexcept override {
      if (_list) _list->RemoveAll(QELCollec::FreeMemory);
    }

   private:
    QELListValQELSSOCredential* const _list;
    QELSSOCredential _discarded;
  };

  // The document goes before the text does.
  miravex::ParseOptions options;
  options.lendText = true;
  QELIDOMNode_var root;
  if (miravex::ParseDocumentElement(text, root, options) < 0) return;
  Positions positions(_list);
  miravex::ReadCredentialArray(root, positions);
}
