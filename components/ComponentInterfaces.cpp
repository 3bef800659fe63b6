// SPDX-License-Identifier: MIT
// The three component interfaces: identifiers, metaclasses, and their
// registration with the interface dictionary while the library loads. The
// registrations live in this one file so that their order is the order of
// definition below, whatever the link order.
#include "MiravexCore.h"
#include "PLMISecSSOCLogContentProvider.h"
#include "QELDictionary.h"
#include "QELMetaClass.h"
#include "SSOCredentialDescriptorItf.h"
#include "SSOCredentialItf.h"

GUID IID_SSOCredentialItf = {
    0xDF9BCDD5, 0x8163, 0x44B3, {0x8B, 0x9B, 0x33, 0x18, 0x36, 0x4A, 0x03, 0xF1}};
GUID IID_SSOCredentialDescriptorItf = {
    0x9C5FBC93, 0xAADD, 0x4D48, {0x90, 0xBF, 0xA4, 0x67, 0x38, 0x94, 0x54, 0x93}};
GUID IID_PLMISecSSOCLogContentProvider = {
    0x4010F1A1, 0x413E, 0x448C, {0x81, 0xD5, 0xF2, 0xD0, 0x6B, 0xB6, 0x50, 0x72}};

QELMetaClass* SSOCredentialItf::meta_object = nullptr;
QELMetaClass* SSOCredentialDescriptorItf::meta_object = nullptr;
QELMetaClass* PLMISecSSOCLogContentProvider::meta_object = nullptr;

namespace {

// An interface's metaclass, made on the first call: storage first, then the
// base class's metaclass, then the entry in the dictionary (which already
// sees it in `slot`), then the framework name. Null when there is no memory
// for it; a later call tries again.
QELMetaClass* MakeMetaObject(QELMetaClass*& slot, GUID* interfaceId, const char* className) {
  if (slot) return slot;
  slot = new QELMetaClass(interfaceId, className, QELBaseUnknown::MetaObject(), nullptr,
                          QELTypeOfClassInterface);
  if (!slot) return nullptr;
  AddDictionary(interfaceId, &CLSID_QELMetaClass, className, "MetaObject", nullptr, slot, nullptr,
                nullptr, 1, 0, 2, nullptr);
  slot->SetFWname("Miravex");
  return slot;
}

const GUID& ClassIdOf(QELMetaClass* metaClass, const GUID& interfaceId) {
  return metaClass ? metaClass->GetClassId() : interfaceId;
}

const char* ClassNameOf(QELMetaClass* metaClass, const char* className) {
  return metaClass ? metaClass->IsA() : className;
}

}  // namespace

#define MIRAVEX_DEFINE_INTERFACE(Interface)                                      \
  Interface::Interface() : QELBaseUnknown() {}                                   \
  Interface::Interface(const Interface& other) : QELBaseUnknown(other) {}        \
  Interface& Interface::operator=(const Interface& other) {                      \
    QELBaseUnknown::operator=(other);                                            \
    return *this;                                                                \
  }                                                                              \
  Interface::~Interface() = default;                                             \
  QELMetaClass* Interface::MetaObject() {                                        \
    return MakeMetaObject(meta_object, &IID_##Interface, #Interface);            \
  }                                                                              \
  const GUID& Interface::ClassId() {                                             \
    return ClassIdOf(meta_object ? meta_object : MetaObject(), IID_##Interface); \
  }                                                                              \
  const char* Interface::ClassName() {                                           \
    return ClassNameOf(meta_object ? meta_object : MetaObject(), #Interface);    \
  }

MIRAVEX_DEFINE_INTERFACE(PLMISecSSOCLogContentProvider)
MIRAVEX_DEFINE_INTERFACE(SSOCredentialItf)
MIRAVEX_DEFINE_INTERFACE(SSOCredentialDescriptorItf)

#undef MIRAVEX_DEFINE_INTERFACE

namespace {

// Constructed in this order while the library loads; nothing is done with
// them afterwards.
QELFillDictionary gRegisterLogContentProvider(IID_PLMISecSSOCLogContentProvider, CLSID_QELMetaClass,
                                              PLMISecSSOCLogContentProvider::MetaObject(), nullptr);
QELFillDictionary gRegisterCredential(IID_SSOCredentialItf, CLSID_QELMetaClass,
                                      SSOCredentialItf::MetaObject(), nullptr);
QELFillDictionary gRegisterDescriptor(IID_SSOCredentialDescriptorItf, CLSID_QELMetaClass,
                                      SSOCredentialDescriptorItf::MetaObject(), nullptr);

}  // namespace

extern "C" int ORVANTE_TPX2_INTERNAL_MiravexCore() { return 1; }
