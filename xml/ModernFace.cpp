// SPDX-License-Identifier: MIT
// The modern face: its values to and from the records, written by the
// records' and the list's own writers and read by the shared pipeline and the
// same element and array readers as the records' and the list's.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DocumentPipeline.h"
#include "ElementText.h"
#include "MiravexCoreModern.h"
#include "QELISAX.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"
#include "RecordAccess.h"

namespace miravex {
namespace {

// Both throw std::bad_alloc when there is no memory.
std::string Std(const QELUnicodeString& text) {
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}
QELUnicodeString Platform(std::string_view text) {
  return QELUnicodeString(text.data(), text.size());
}

// The records' fields copied out; both throw std::bad_alloc when there is no
// memory.
Descriptor DescriptorOf(const QELSSOCredentialDescriptor& record) {
  return Descriptor{Std(RecordAccess::Name(record)), Std(RecordAccess::Type(record)),
                    Std(RecordAccess::Validator(record)), RecordAccess::HiddenState(record) != 0,
                    RecordAccess::PasswordState(record) != 0};
}
Credential CredentialOf(const QELSSOCredential& record) {
  return Credential{
      Std(RecordAccess::CredentialName(record)),      Std(RecordAccess::ApplicationType(record)),
      Std(RecordAccess::ApplicationID(record)),       Std(RecordAccess::Owner(record)),
      DescriptorOf(RecordAccess::Descriptor(record)), Std(RecordAccess::CredentialValue(record))};
}

// A descriptor's texts, copied first so that storing them cannot fail: a
// record is then changed whole or not at all.
struct DescriptorTexts {
  explicit DescriptorTexts(const Descriptor& descriptor)
      : name(Platform(descriptor.name)),
        type(Platform(descriptor.type)),
        validator(Platform(descriptor.validator)),
        hiddenState(descriptor.hiddenState ? 1 : 0),
        passwordState(descriptor.passwordState ? 1 : 0) {}

  void MoveInto(QELSSOCredentialDescriptor& record) noexcept {
    RecordAccess::Name(record) = std::move(name);
    RecordAccess::Type(record) = std::move(type);
    RecordAccess::Validator(record) = std::move(validator);
    record.SetHiddenState(hiddenState);
    record.SetPasswordState(passwordState);
  }

  QELUnicodeString name;
  QELUnicodeString type;
  QELUnicodeString validator;
  unsigned char hiddenState;
  unsigned char passwordState;
};

// Keeps the first fatal diagnostic's position. It lives on the stack of one
// read: the pipeline passes diagnostics on to it without taking a reference.
class FirstFatal final : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  using QELBaseUnknown::QueryInterface;

  long warning(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long error(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long fatalError(const QELUnicodeString&, int line, int column, const QELUnicodeString&) override {
    if (!_seen) {
      _seen = true;
      _line = line;
      _column = column;
    }
    return S_OK;
  }

  // The failure `code` of a parse, with the position when there was one.
  Error Failure(long code) const noexcept {
    Error error;
    error.code = code == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
    if (_seen) {
      error.line = _line;
      error.column = _column;
    }
    return error;
  }

 private:
  bool _seen = false;
  int _line = 0;
  int _column = 0;
};

// Parses `text`, with its diagnostics going to `diagnostics`, and gives its
// root element.
long ParseRoot(std::string_view text, QELIDOMNode_var& root, FirstFatal& diagnostics) {
  ParseOptions options;
  options.errorHandler = &diagnostics;
  return ParseDocumentElement(Platform(text), root, options);
}

Error OutOfMemory() noexcept { return Error{E_OUTOFMEMORY, 0, 0}; }

}  // namespace

long ToRecord(const Descriptor& descriptor, QELSSOCredentialDescriptor& record) noexcept {
  try {
    DescriptorTexts(descriptor).MoveInto(record);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

long ToRecord(const Credential& credential, QELSSOCredential& record) noexcept {
  try {
    QELUnicodeString name = Platform(credential.name);
    QELUnicodeString applicationType = Platform(credential.applicationType);
    QELUnicodeString applicationID = Platform(credential.applicationID);
    QELUnicodeString owner = Platform(credential.owner);
    QELUnicodeString value = Platform(credential.value);
    DescriptorTexts descriptor(credential.descriptor);
    RecordAccess::CredentialName(record) = std::move(name);
    RecordAccess::ApplicationType(record) = std::move(applicationType);
    RecordAccess::ApplicationID(record) = std::move(applicationID);
    RecordAccess::Owner(record) = std::move(owner);
    RecordAccess::CredentialValue(record) = std::move(value);
    descriptor.MoveInto(RecordAccess::Descriptor(record));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Append reports nothing: a position it could not add, or whose copy found no
// memory (which reads as a default credential), is told by reading it back.
long ToRecord(const std::vector<Credential>& credentials,
              QELListOfQELSSOCredential& list) noexcept {
  list.RemoveAll();
  QELSSOCredential record;
  for (const Credential& credential : credentials) {
    const int size = list.Size();
    if (ToRecord(credential, record) < 0) {
      list.RemoveAll();
      return E_OUTOFMEMORY;
    }
    list.Append(record);
    if (list.Size() != size + 1 || list[size + 1] != record) {
      list.RemoveAll();
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

Result<Descriptor> FromRecord(const QELSSOCredentialDescriptor& record) noexcept {
  try {
    return DescriptorOf(record);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Result<Credential> FromRecord(const QELSSOCredential& record) noexcept {
  try {
    return CredentialOf(record);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Result<std::vector<Credential>> FromRecord(const QELListOfQELSSOCredential& list) noexcept {
  try {
    std::vector<Credential> credentials;
    credentials.reserve(static_cast<std::size_t>(list.Size()));
    for (int position = 1; position <= list.Size(); ++position) {
      credentials.push_back(CredentialOf(list[position]));
    }
    return credentials;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Result<std::string> WriteCredential(const Credential& credential) noexcept {
  try {
    QELSSOCredential record;
    if (ToRecord(credential, record) < 0) return OutOfMemory();
    QELUnicodeString text;
    if (const long result = record.ConvertToString(text); result < 0) return Error{result, 0, 0};
    return Std(text);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Result<std::string> WriteCredentials(const std::vector<Credential>& credentials) noexcept {
  try {
    QELListOfQELSSOCredential list;
    if (ToRecord(credentials, list) < 0) return OutOfMemory();
    QELUnicodeString text;
    if (const long result = list.ConvertToString(text); result < 0) {
      // E_FAIL there means the handle found no memory for its inner list.
      return OutOfMemory();
    }
    return Std(text);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Result<Credential> ReadCredential(std::string_view text) noexcept {
  try {
    FirstFatal diagnostics;
    QELIDOMNode_var root;
    if (const long result = ParseRoot(text, root, diagnostics); result < 0) {
      return diagnostics.Failure(result);
    }
    QELSSOCredential record;
    if (const long result = QELSSOCredential::ReadFromNode(root, record); result < 0) {
      return Error{result, 0, 0};
    }
    root.reset();  // the document goes before the copy is made
    return CredentialOf(record);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Result<std::vector<Credential>> ReadCredentials(std::string_view text) noexcept {
  // Each credential read is copied into the vector at once, so that no list
  // of records is held beside it.
  class Collected final : public CredentialSink {
   public:
    QELSSOCredential* Next() noexcept override {
      _record.emplace();
      return &*_record;
    }
    long Keep() noexcept override {
      try {
        credentials.push_back(CredentialOf(*_record));
        return S_OK;
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    void Drop() noexcept override { credentials.clear(); }

    std::vector<Credential> credentials;

   private:
    std::optional<QELSSOCredential> _record;
  };

  try {
    FirstFatal diagnostics;
    QELIDOMNode_var root;
    if (const long result = ParseRoot(text, root, diagnostics); result < 0) {
      return diagnostics.Failure(result);
    }
    Collected collected;
    if (const long result = ReadCredentialArray(root, collected); result < 0) {
      return Error{result, 0, 0};
    }
    return std::move(collected.credentials);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

}  // namespace miravex
