// SPDX-License-Identifier: MIT
// Reading a credential from a DOM element, and from XML text.
#include <cstddef>
#include <new>
#include <utility>

#include "DocumentPipeline.h"
#include "ElementText.h"
#include "FormNames.h"
#include "QELIDOMNode.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "RecordAccess.h"

namespace {

// The reader's result for a DOM call that failed with `result`: a DOM that
// ran out of memory is told apart from one that could not answer, so that the
// array reader can drop what it read instead of keeping a part of it.
long Failure(long result) { return result == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL; }

// Reads an element's attributes by name: through the element's own
// interface where the DOM offers it, which makes no node for each value,
// else through its attribute map.
class AttributeReader {
 public:
  // S_OK, or the failure of asking `element` for its attributes (E_FAIL when
  // it gives none).
  long Open(QELIDOMNode_var& element) {
    _element.__CastTo(element.get(), IID_QELIDOMElement);
    if (_element) return S_OK;
    const long result = element->getAttributes(_attributes);
    if (result < 0) return Failure(result);
    return _attributes ? S_OK : E_FAIL;
  }

  // Reads the value of the attribute `name` into `value`, which keeps what
  // it held unless S_OK. S_OK when it was read, kAbsent when the element has
  // no such attribute (or its map's lookup could not answer), else the
  // failure.
  long Read(const QELUnicodeString& name, QELUnicodeString& value) {
    if (_element) {
      const long read = _element->getAttribute(name, value);
      if (read == S_OK || read == E_OUTOFMEMORY) return read;
      return read < 0 ? E_FAIL : kAbsent;
    }
    QELIDOMNode_var attribute;
    const long found = _attributes->getNamedItem(name, attribute);
    if (found == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    if (found < 0 || !attribute) return kAbsent;
    const long read = attribute->getNodeValue(value);
    return read < 0 ? Failure(read) : S_OK;
  }

  static constexpr long kAbsent = 1;

 private:
  QELVar<QELIDOMElement> _element;
  QELIDOMNamedNodeMap_var _attributes;
};

// The names the reader looks up, made once. Each fits in a string's own
// storage, so making them needs no memory.
struct Names {
  QELUnicodeString credential[miravex::kRequiredCredentialAttributeCount] = {
      miravex::kRequiredCredentialAttributes[0], miravex::kRequiredCredentialAttributes[1],
      miravex::kRequiredCredentialAttributes[2], miravex::kRequiredCredentialAttributes[3]};
  QELUnicodeString validator{miravex::form::kValidator};
  QELUnicodeString name{miravex::form::kName};
  QELUnicodeString type{miravex::form::kType};
  QELUnicodeString passwordState{miravex::form::kPasswordState};
  QELUnicodeString hiddenState{miravex::form::kHiddenState};
};
static_assert(miravex::kRequiredCredentialAttributeCount == 4);

const Names& NamesRead() {
  static const Names names;
  return names;
}

// Reads a descriptor element into `descriptor`, its texts straight into
// their members. An absent or unreadable attribute leaves its member empty
// (a flag 0); a missing attribute map fails with E_FAIL, and no memory for a
// value with E_OUTOFMEMORY. `scratch` holds the flags on their way.
long ReadDescriptor(QELIDOMNode_var& element, QELSSOCredentialDescriptor& descriptor,
                    QELUnicodeString& scratch) {
  AttributeReader attributes;
  if (const long result = attributes.Open(element); result < 0) return result;

  long outOfMemory = S_OK;
  const auto read = [&](const QELUnicodeString& name, QELUnicodeString& into) {
    const long result = attributes.Read(name, into);
    if (result == E_OUTOFMEMORY) outOfMemory = E_OUTOFMEMORY;
    if (result != S_OK) into.Clear();
  };
  const auto flag = [&](const QELUnicodeString& name) -> unsigned char {
    read(name, scratch);
    return scratch == miravex::form::kTrue ? 1 : 0;
  };
  const Names& names = NamesRead();
  read(names.validator, miravex::RecordAccess::Validator(descriptor));
  read(names.name, miravex::RecordAccess::Name(descriptor));
  read(names.type, miravex::RecordAccess::Type(descriptor));
  descriptor.SetPasswordState(flag(names.passwordState));
  descriptor.SetHiddenState(flag(names.hiddenState));
  return outOfMemory;
}

}  // namespace

namespace miravex {

long ReadCredentialElement(QELIDOMNode_var& node, QELSSOCredential& credential,
                           QELUnicodeString& scratch) {
  try {
    int type = 0;
    if (!node) return E_FAIL;
    if (const long result = node->getNodeType(type); result < 0) return Failure(result);
    if (type != QELDOMElementNode) return S_OK;

    AttributeReader attributes;
    if (const long result = attributes.Open(node); result < 0) return result;

    // Each attribute is read into its member, which keeps its value unless
    // the read succeeds, so a failure keeps those before it.
    QELUnicodeString* const members[] = {
        &RecordAccess::ApplicationID(credential),
        &RecordAccess::ApplicationType(credential),
        &RecordAccess::CredentialName(credential),
        &RecordAccess::Owner(credential),
    };
    static_assert(sizeof members / sizeof members[0] == kRequiredCredentialAttributeCount);
    const Names& names = NamesRead();
    for (std::size_t i = 0; i < kRequiredCredentialAttributeCount; ++i) {
      const long read = attributes.Read(names.credential[i], *members[i]);
      if (read != S_OK) return read < 0 ? read : E_FAIL;
    }

    QELIDOMNodeList_var children;
    if (const long result = node->getChildNodes(children); result < 0 || !children) {
      return result < 0 ? Failure(result) : E_FAIL;
    }
    unsigned int length = 0;
    if (const long result = children->getLength(length); result < 0) return Failure(result);

    QELSSOCredentialDescriptor& inPlace = RecordAccess::Descriptor(credential);
    for (unsigned int index = 0; index < length; ++index) {
      QELIDOMNode_var child;
      if (const long result = children->item(index, child); result < 0 || !child) {
        return result < 0 ? Failure(result) : E_FAIL;
      }
      int childType = 0;
      if (const long result = child->getNodeType(childType); result < 0) return Failure(result);

      if (childType == QELDOMTextNode) {
        QELUnicodeString value;
        if (const long result = child->getNodeValue(value); result < 0) return Failure(result);
        RecordAccess::CredentialValue(credential) = std::move(value);
      } else if (childType == QELDOMElementNode) {
        if (const long result = child->getNodeName(scratch); result < 0) return Failure(result);
        if (scratch != kDescriptorElement) continue;
        if (inPlace == QELSSOCredentialDescriptor()) {
          // A default descriptor (a fresh credential's) is read in place,
          // and made default again when memory runs out: whole or not at all.
          const long result = ReadDescriptor(child, inPlace, scratch);
          if (result < 0) {
            inPlace = QELSSOCredentialDescriptor();  // copies no text
            return result;
          }
        } else {
          QELSSOCredentialDescriptor descriptor;
          if (const long result = ReadDescriptor(child, descriptor, scratch); result < 0) {
            return result;
          }
          // The assignment keeps the old descriptor when it finds no memory.
          inPlace = descriptor;
          if (inPlace != descriptor) return E_OUTOFMEMORY;
        }
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace miravex

long QELSSOCredential::ReadFromNode(QELIDOMNode_var& node, QELSSOCredential& credential) {
  QELUnicodeString scratch;
  return miravex::ReadCredentialElement(node, credential, scratch);
}

long QELSSOCredential::ReadFromString(const QELUnicodeString& text, QELSSOCredential& credential) {
  try {
    // The document goes before the text does, and the walk writes only into
    // `credential`, which the text cannot be a part of: its members are
    // handed out only as copies.
    miravex::ParseOptions options;
    options.lendText = true;
    QELIDOMNode_var root;
    if (const long result = miravex::ParseDocumentElement(text, root, options); result < 0) {
      return result == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
    }
    return ReadFromNode(root, credential);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
