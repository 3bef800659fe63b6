// SPDX-License-Identifier: MIT
// The steps that the two handle classes share, over their interface type.
#ifndef MIRAVEX_COMPONENTS_HANDLE_SUPPORT_H
#define MIRAVEX_COMPONENTS_HANDLE_SUPPORT_H

#include <new>
#include <utility>

#include "QELJWSUtilities.h"
#include "QELResult.h"
#include "QELUnicodeString.h"

namespace miravex {

// Asks the factory for a component while `component` is null. Returns the
// factory's result unchanged, or E_OUTOFMEMORY when the names for the request
// cannot be made; `component` stays null on failure.
template <class Interface>
long Instantiate(Interface*& component, const char* componentName, const GUID& interfaceId) {
  if (component) return S_OK;
  QELBaseUnknown* made = nullptr;
  long result;
  try {
    const QELUnicodeString name(componentName);
    const QELUnicodeString library("MiravexCore");
    result = QELJWSUtilities::CreateComponent(name, library, interfaceId, made);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (result < 0) {
    if (made) made->Release();  // a factory that broke its word on failure
    return result;
  }
  component = static_cast<Interface*>(made);
  return result;
}

// Calls `operation` on the component that `instantiated` (the result of
// Instantiate) stands for; E_FAIL when there is none. `component` is read
// only after Instantiate has run.
template <class Interface, class Operation, class... Args>
long Forward(long instantiated, Interface* const& component, Operation operation, Args&&... args) {
  if (instantiated < 0 || !component) return E_FAIL;
  return (component->*operation)(std::forward<Args>(args)...);
}

// A clone of the source's component, giving the source its component first
// if it has none (the result of that is not looked at); null when there is
// still none to clone.
template <class Interface, class InstantiateSource>
Interface* CloneOf(Interface* const& sourceComponent, InstantiateSource&& instantiateSource) {
  if (!sourceComponent) instantiateSource();
  return sourceComponent ? sourceComponent->CloneValue() : nullptr;
}

// Assignment: the clone is made before the former component is released, so
// a handle assigned to itself ends up holding a clone.
template <class Interface, class InstantiateSource>
void Assign(Interface*& component, Interface* const& sourceComponent,
            InstantiateSource&& instantiateSource) {
  Interface* clone = CloneOf(sourceComponent, instantiateSource);
  if (component) component->Release();
  component = clone;
}

// Whether the handle has a component after Instantiate (whose result is
// `instantiated`); if so, `answer` is that component's IsEqualValue answer for
// `other`, which is read only now.
template <class Interface>
bool AskEqual(long instantiated, Interface* const& component, Interface* const& other,
              int& answer) {
  if (instantiated < 0 || !component) return false;
  answer = component->IsEqualValue(other);
  return true;
}

template <class Interface>
unsigned char IsNullValue(Interface* component) {
  return component && component->IsNullValue() ? 1 : 0;
}

template <class Interface>
void Drop(Interface*& component) {
  if (component) component->Release();
  component = nullptr;
}

}  // namespace miravex

#endif  // MIRAVEX_COMPONENTS_HANDLE_SUPPORT_H
