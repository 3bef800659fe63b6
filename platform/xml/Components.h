// SPDX-License-Identifier: MIT
// Helpers shared by the XML parser's component classes.
#ifndef QEL_XML_COMPONENTS_H
#define QEL_XML_COMPONENTS_H

#include <new>

#include "QELBaseUnknown.h"

namespace qelxml {

// Makes a component with the class-level allocation and hands its first
// reference to `out`. E_OUTOFMEMORY, with `out` empty, when there is no
// memory for it or for what its constructor copies.
template <class Component, class Var, class... Args>
long MakeComponent(Var& out, Args&&... args) noexcept {
  try {
    Component* component = new Component(static_cast<Args&&>(args)...);
    out.Attach(component);
    return component ? S_OK : E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    out.reset();
    return E_OUTOFMEMORY;
  }
}

}  // namespace qelxml

#endif  // QEL_XML_COMPONENTS_H
