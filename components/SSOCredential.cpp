// SPDX-License-Identifier: MIT
// SSOCredential: a handle that makes its credential component on first use and passes
// every operation on to it.
#include "SSOCredential.h"

#include "HandleSupport.h"

namespace {
// Passed to the factory together with the library name "MiravexCore", so a component has to be
// registered under this exact pair.
constexpr char kComponentName[] = "SSOCredential";
}  // namespace

// Leaves the factory alone: an unused handle costs no component, and building one works before
// anything is registered.
SSOCredential::SSOCredential() : QELBaseUnknown(), _component(nullptr) {}

// The new handle gets its own clone, so later changes to either handle do not reach the other. If
// the source can get no component, this handle starts out empty and tries the factory itself on
// first use.
SSOCredential::SSOCredential(const SSOCredential& source)
    : QELBaseUnknown(), _component(miravex::CloneOf(source._component, [&] {
        // Copying can change a const source, by giving it the component that it would have made on
        // first use. CloneOf sees the result because it holds the source's pointer by reference.
        const_cast<SSOCredential&>(source)._Instantiate();
      })) {}

SSOCredential::~SSOCredential() { miravex::Drop(_component); }

SSOCredential& SSOCredential::operator=(const SSOCredential& source) {
  // A failed clone still replaces the former component, and the handle is then empty.
  miravex::Assign(_component, source._component,
                  [&] { const_cast<SSOCredential&>(source)._Instantiate(); });
  return *this;
}

// Once a component exists this returns S_OK without asking the factory. A failure leaves the
// pointer null, so the next operation asks again.
long SSOCredential::_Instantiate() {
  return miravex::Instantiate(_component, kComponentName, IID_SSOCredentialItf);
}

// Gives this handle a component but not `other`, whose pointer may reach IsEqualValue as null. The
// component's answer is returned as it is, so callers should test for nonzero rather than for 1.
int SSOCredential::operator==(const SSOCredential& other) const {
  int answer = 0;
  const long instantiated = const_cast<SSOCredential*>(this)->_Instantiate();
  return miravex::AskEqual(instantiated, _component, other._component, answer) ? answer : 0;
}

int SSOCredential::operator!=(const SSOCredential& other) const {
  int answer = 0;
  const long instantiated = const_cast<SSOCredential*>(this)->_Instantiate();
  // Without a component on this side the handles count as different, even when a handle is
  // compared with itself. Otherwise the answer is inverted: 0 gives 1, and 5 gives 0.
  if (!miravex::AskEqual(instantiated, _component, other._component, answer)) return 1;
  return answer == 0 ? 1 : 0;
}

// Does not ask the factory: a handle without a component answers 0, not 1.
unsigned char SSOCredential::IsNullValue() { return miravex::IsNullValue(_component); }

long SSOCredential::SetNullValue() {
  // Forward takes `_component` by reference, so it sees the pointer that _Instantiate stored,
  // whichever argument is evaluated first. A factory error such as E_OUTOFMEMORY reaches the
  // caller as E_FAIL.
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::SetNullValue);
}

// When there is no component, the call ends in Forward and `applicationID` keeps what it held.
long SSOCredential::GetCredentialApplicationID(QELUnicodeString& applicationID) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::GetCredentialApplicationID,
                          applicationID);
}

long SSOCredential::SetCredentialApplicationID(const QELUnicodeString& applicationID) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::SetCredentialApplicationID,
                          applicationID);
}

long SSOCredential::GetCredentialApplicationType(QELUnicodeString& applicationType) {
  return miravex::Forward(_Instantiate(), _component,
                          &SSOCredentialItf::GetCredentialApplicationType, applicationType);
}

long SSOCredential::SetCredentialApplicationType(const QELUnicodeString& applicationType) {
  return miravex::Forward(_Instantiate(), _component,
                          &SSOCredentialItf::SetCredentialApplicationType, applicationType);
}

long SSOCredential::GetCredentialName(QELUnicodeString& name) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::GetCredentialName, name);
}

long SSOCredential::SetCredentialName(const QELUnicodeString& name) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::SetCredentialName, name);
}

long SSOCredential::GetCredentialValue(QELUnicodeString& value) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::GetCredentialValue, value);
}

long SSOCredential::SetCredentialValue(const QELUnicodeString& value) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::SetCredentialValue, value);
}

long SSOCredential::GetDescriptor(SSOCredentialDescriptor& descriptor) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::GetDescriptor, descriptor);
}

// Takes a non-const handle because the component may have to instantiate it in order to copy it.
long SSOCredential::SetDescriptor(SSOCredentialDescriptor& descriptor) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::SetDescriptor, descriptor);
}

long SSOCredential::GetOwner(QELUnicodeString& owner) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::GetOwner, owner);
}

long SSOCredential::SetOwner(const QELUnicodeString& owner) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialItf::SetOwner, owner);
}
