// Reading a credential from a DOM element, and from XML text.
#include <new>
#include <utility>

#include "DocumentPipeline.h"
#include "QELIDOMNode.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace {

// The reader's result for a DOM call that failed with `result`: a DOM that
// ran out of memory is told apart from one that could not answer, so that the
// array reader can drop what it read instead of keeping a part of it.
long Failure(long result) { return result == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL; }

// Reads the value of the attribute `name` into `value`. S_OK when it was
// read, kAbsent when the element has no such attribute (or the lookup could
// not answer), else the failure.
constexpr long kAbsent = 1;
long ReadAttribute(QELIDOMNamedNodeMap_var& attributes, const char* name, QELUnicodeString& value) {
  QELIDOMNode_var attribute;
  const long found = attributes->getNamedItem(name, attribute);
  if (found == E_OUTOFMEMORY) return E_OUTOFMEMORY;
  if (found < 0 || !attribute) return kAbsent;
  const long read = attribute->getNodeValue(value);
  return read < 0 ? Failure(read) : S_OK;
}

// Reads a descriptor element into `descriptor`. An absent or unreadable
// attribute leaves its member empty (a flag 0); a missing attribute map fails
// with E_FAIL, and no memory for a value with E_OUTOFMEMORY.
long ReadDescriptor(QELIDOMNode_var& element, QELSSOCredentialDescriptor& descriptor) {
  QELIDOMNamedNodeMap_var attributes;
  if (const long result = element->getAttributes(attributes); result < 0 || !attributes) {
    return result < 0 ? Failure(result) : E_FAIL;
  }

  long outOfMemory = S_OK;
  const auto text = [&](const char* name) {
    QELUnicodeString value;
    if (ReadAttribute(attributes, name, value) == E_OUTOFMEMORY) outOfMemory = E_OUTOFMEMORY;
    return value;
  };
  const auto flag = [&](const char* name) -> unsigned char { return text(name) == "true" ? 1 : 0; };
  const auto store = [&](long result) {
    if (result == E_OUTOFMEMORY) outOfMemory = E_OUTOFMEMORY;
  };
  store(descriptor.SetValidator(text("validator")));
  store(descriptor.SetName(text("name")));
  store(descriptor.SetType(text("type")));
  descriptor.SetPasswordState(flag("passwordState"));
  descriptor.SetHiddenState(flag("hiddenState"));
  return outOfMemory;
}

}  // namespace

long QELSSOCredential::ReadFromNode(QELIDOMNode_var& node, QELSSOCredential& credential) {
  try {
    int type = 0;
    if (!node) return E_FAIL;
    if (const long result = node->getNodeType(type); result < 0) return Failure(result);
    if (type != QELDOMElementNode) return S_OK;

    QELIDOMNamedNodeMap_var attributes;
    if (const long result = node->getAttributes(attributes); result < 0 || !attributes) {
      return result < 0 ? Failure(result) : E_FAIL;
    }

    // Each attribute is stored as soon as it is read, so a failure keeps
    // those before it.
    const struct {
      const char* name;
      QELUnicodeString QELSSOCredential::*member;
    } kAttributes[] = {
        {miravex::kRequiredCredentialAttributes[0], &QELSSOCredential::_credentialApplicationID},
        {miravex::kRequiredCredentialAttributes[1], &QELSSOCredential::_credentialApplicationType},
        {miravex::kRequiredCredentialAttributes[2], &QELSSOCredential::_credentialName},
        {miravex::kRequiredCredentialAttributes[3], &QELSSOCredential::_owner},
    };
    static_assert(sizeof kAttributes / sizeof kAttributes[0] ==
                  miravex::kRequiredCredentialAttributeCount);
    for (const auto& attribute : kAttributes) {
      QELUnicodeString value;
      const long read = ReadAttribute(attributes, attribute.name, value);
      if (read != S_OK) return read < 0 ? read : E_FAIL;
      credential.*attribute.member = std::move(value);
    }

    QELIDOMNodeList_var children;
    if (const long result = node->getChildNodes(children); result < 0 || !children) {
      return result < 0 ? Failure(result) : E_FAIL;
    }
    unsigned int length = 0;
    if (const long result = children->getLength(length); result < 0) return Failure(result);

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
        credential._credentialValue = std::move(value);
      } else if (childType == QELDOMElementNode) {
        QELUnicodeString name;
        if (const long result = child->getNodeName(name); result < 0) return Failure(result);
        if (name == miravex::kDescriptorElement) {
          QELSSOCredentialDescriptor descriptor;
          if (const long result = ReadDescriptor(child, descriptor); result < 0) return result;
          // The assignment keeps the old descriptor when it finds no memory.
          credential._descriptor = descriptor;
          if (credential._descriptor != descriptor) return E_OUTOFMEMORY;
        }
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

long QELSSOCredential::ReadFromString(const QELUnicodeString& text, QELSSOCredential& credential) {
  try {
    QELIDOMNode_var root;
    if (const long result = miravex::ParseDocumentElement(text, root); result < 0) {
      return result == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
    }
    return ReadFromNode(root, credential);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
