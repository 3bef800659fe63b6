// Reading a credential from a DOM element, and from XML text.
#include <utility>

#include "DocumentPipeline.h"
#include "QELIDOMNode.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace {

// The value of the attribute `name`; false when it is absent or unreadable.
bool ReadAttribute(QELIDOMNamedNodeMap_var& attributes, const char* name, QELUnicodeString& value) {
  QELIDOMNode_var attribute;
  if (attributes->getNamedItem(name, attribute) < 0 || !attribute) return false;
  return attribute->getNodeValue(value) >= 0;
}

// Reads a descriptor element into `descriptor`. An absent or unreadable
// attribute leaves its member empty (a flag 0); only a missing attribute map
// fails.
bool ReadDescriptor(QELIDOMNode_var& element, QELSSOCredentialDescriptor& descriptor) {
  QELIDOMNamedNodeMap_var attributes;
  if (element->getAttributes(attributes) < 0 || !attributes) return false;

  const auto text = [&](const char* name) {
    QELUnicodeString value;
    ReadAttribute(attributes, name, value);
    return value;
  };
  const auto flag = [&](const char* name) -> unsigned char { return text(name) == "true" ? 1 : 0; };
  descriptor.SetValidator(text("validator"));
  descriptor.SetName(text("name"));
  descriptor.SetType(text("type"));
  descriptor.SetPasswordState(flag("passwordState"));
  descriptor.SetHiddenState(flag("hiddenState"));
  return true;
}

}  // namespace

long QELSSOCredential::ReadFromNode(QELIDOMNode_var& node, QELSSOCredential& credential) {
  int type = 0;
  if (!node || node->getNodeType(type) < 0) return E_FAIL;
  if (type != QELDOMElementNode) return S_OK;

  QELIDOMNamedNodeMap_var attributes;
  if (node->getAttributes(attributes) < 0 || !attributes) return E_FAIL;

  // Each attribute is stored as soon as it is read, so a failure keeps those
  // before it.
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
    if (!ReadAttribute(attributes, attribute.name, value)) return E_FAIL;
    credential.*attribute.member = std::move(value);
  }

  QELIDOMNodeList_var children;
  if (node->getChildNodes(children) < 0 || !children) return E_FAIL;
  unsigned int length = 0;
  if (children->getLength(length) < 0) return E_FAIL;

  for (unsigned int index = 0; index < length; ++index) {
    QELIDOMNode_var child;
    if (children->item(index, child) < 0 || !child) return E_FAIL;
    int childType = 0;
    if (child->getNodeType(childType) < 0) return E_FAIL;

    if (childType == QELDOMTextNode) {
      QELUnicodeString value;
      if (child->getNodeValue(value) < 0) return E_FAIL;
      credential._credentialValue = std::move(value);
    } else if (childType == QELDOMElementNode) {
      QELUnicodeString name;
      if (child->getNodeName(name) < 0) return E_FAIL;
      if (name == miravex::kDescriptorElement) {
        QELSSOCredentialDescriptor descriptor;
        if (!ReadDescriptor(child, descriptor)) return E_FAIL;
        credential._descriptor = descriptor;
      }
    }
  }
  return S_OK;
}

long QELSSOCredential::ReadFromString(const QELUnicodeString& text, QELSSOCredential& credential) {
  QELIDOMNode_var root;
  if (miravex::ParseDocumentElement(text, root) < 0) return E_FAIL;
  return ReadFromNode(root, credential);
}
