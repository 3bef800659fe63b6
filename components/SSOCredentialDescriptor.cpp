// SPDX-License-Identifier: MIT
// SSOCredentialDescriptor: a handle that makes its descriptor component on first use and passes
// every operation on to it.
#include "SSOCredentialDescriptor.h"

#include "HandleSupport.h"

namespace {
// Has to match the name used at registration; the component that the factory returns is then
// treated as an SSOCredentialDescriptorItf.
constexpr char kComponentName[] = "SSOCredentialDescriptor";
}  // namespace

// A null pointer means "not made yet", a state that every operation here accepts.
SSOCredentialDescriptor::SSOCredentialDescriptor() : QELBaseUnknown(), _component(nullptr) {}

// CloneOf asks the source's component to clone itself, so the copy has the same implementation
// class as far as CloneValue keeps it. The base is default-constructed rather than copied from the
// source.
SSOCredentialDescriptor::SSOCredentialDescriptor(const SSOCredentialDescriptor& source)
    : QELBaseUnknown(), _component(miravex::CloneOf(source._component, [&] {
        // Runs when the source is still empty. Its result is dropped, as CloneOf looks at the
        // pointer instead.
        const_cast<SSOCredentialDescriptor&>(source)._Instantiate();
      })) {}

// Gives up this handle's one reference; a handle that is still empty has nothing to release.
SSOCredentialDescriptor::~SSOCredentialDescriptor() { miravex::Drop(_component); }

SSOCredentialDescriptor& SSOCredentialDescriptor::operator=(const SSOCredentialDescriptor& source) {
  // Because the clone comes first, assigning a handle to itself does not read a released
  // component.
  miravex::Assign(_component, source._component,
                  [&] { const_cast<SSOCredentialDescriptor&>(source)._Instantiate(); });
  return *this;
}

// The operations below call this first, apart from IsNullValue. Repeated calls are cheap, since an
// existing component is kept.
long SSOCredentialDescriptor::_Instantiate() {
  return miravex::Instantiate(_component, kComponentName, IID_SSOCredentialDescriptorItf);
}

int SSOCredentialDescriptor::operator==(const SSOCredentialDescriptor& other) const {
  int answer = 0;
  // Has to run before AskEqual reads `_component`. The cast is needed because comparing, though
  // const to callers, may store a new component.
  const long instantiated = const_cast<SSOCredentialDescriptor*>(this)->_Instantiate();
  // No component on this side means 0, the same answer as for unequal values.
  return miravex::AskEqual(instantiated, _component, other._component, answer) ? answer : 0;
}

int SSOCredentialDescriptor::operator!=(const SSOCredentialDescriptor& other) const {
  int answer = 0;
  const long instantiated = const_cast<SSOCredentialDescriptor*>(this)->_Instantiate();
  // Kept apart from the inversion below so that a failed instantiation gives 1 here while
  // operator== gives 0; the two operators stay opposites in that case too.
  if (!miravex::AskEqual(instantiated, _component, other._component, answer)) return 1;
  return answer == 0 ? 1 : 0;
}

// An empty handle reports 0, and asking does not fill it. Once another operation has made the
// component, the answer is the component's own and may differ.
unsigned char SSOCredentialDescriptor::IsNullValue() { return miravex::IsNullValue(_component); }

// On an empty handle this first makes a component and then sets it to null, so IsNullValue has
// something to ask afterwards.
long SSOCredentialDescriptor::SetNullValue() {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::SetNullValue);
}

// `hiddenState` is left untouched when no component can be made, so callers should initialise it
// and check the result.
long SSOCredentialDescriptor::GetHiddenState(unsigned char& hiddenState) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::GetHiddenState,
                          hiddenState);
}

long SSOCredentialDescriptor::SetHiddenState(unsigned char hiddenState) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::SetHiddenState,
                          hiddenState);
}

long SSOCredentialDescriptor::GetName(QELUnicodeString& name) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::GetName, name);
}

long SSOCredentialDescriptor::SetName(const QELUnicodeString& name) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::SetName, name);
}

long SSOCredentialDescriptor::GetPasswordState(unsigned char& passwordState) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::GetPasswordState,
                          passwordState);
}

// The state is passed on as the byte given; this layer neither checks it nor reduces it to 0 or 1.
long SSOCredentialDescriptor::SetPasswordState(unsigned char passwordState) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::SetPasswordState,
                          passwordState);
}

long SSOCredentialDescriptor::GetType(QELUnicodeString& type) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::GetType, type);
}

long SSOCredentialDescriptor::SetType(const QELUnicodeString& type) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::SetType, type);
}

long SSOCredentialDescriptor::GetValidator(QELUnicodeString& validator) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::GetValidator,
                          validator);
}

// A negative result may be Forward's E_FAIL or the component's own error; the handle does not tell
// them apart.
long SSOCredentialDescriptor::SetValidator(const QELUnicodeString& validator) {
  return miravex::Forward(_Instantiate(), _component, &SSOCredentialDescriptorItf::SetValidator,
                          validator);
}
