// SPDX-License-Identifier: MIT
/// @file
/// QELJWSUtilities: the component factory, and the registry of component
/// makers behind it.
#ifndef QEL_JWS_UTILITIES_H
#define QEL_JWS_UTILITIES_H

#include <functional>

#include "QELBaseUnknown.h"
#include "QELFactoryExport.h"
#include "QELUnicodeString.h"

/// The component factory: makers registered by component and library name,
/// and the calls that make components through them. Registering, removing and
/// looking up makers may happen on several threads at once; a maker is called
/// outside the registry's lock, so it may use the factory itself.
class QELFACTORY_API QELJWSUtilities {
 public:
  /// Makes a component that implements `interfaceId`: on success sets
  /// `component` to a pointer usable as that interface, carrying one reference
  /// for the caller. A maker may make the component and hand it to
  /// HandOutInterface.
  typedef std::function<long(const GUID& interfaceId, QELBaseUnknown*& component)> Maker;

  /// Registers `maker` for the component `componentName` of the library
  /// `libraryName`, replacing any maker registered there before. The library
  /// name only selects the registry entry: nothing is ever loaded by name.
  static void RegisterComponent(const QELUnicodeString& libraryName,
                                const QELUnicodeString& componentName, Maker maker);
  /// Removes the maker registered for `componentName` of `libraryName`, if
  /// any.
  static void UnregisterComponent(const QELUnicodeString& libraryName,
                                  const QELUnicodeString& componentName);

  /// Asks the maker registered for (libraryName, componentName) for a
  /// component implementing `interfaceId`, and returns the maker's result
  /// unchanged with what it set in `component`. E_FAIL when no maker is
  /// registered there, E_OUTOFMEMORY when there is no memory to look it up;
  /// `component` is null whenever the result is negative.
  static long CreateComponent(const QELUnicodeString& componentName,
                              const QELUnicodeString& libraryName, const GUID& interfaceId,
                              QELBaseUnknown*& component);

  /// Takes over `made` (one reference), asks it for `interfaceId` and gives
  /// `component` that interface's pointer with a reference of its own.
  /// E_NOINTERFACE and a null `component` when `made` does not implement it;
  /// E_OUTOFMEMORY when `made` is null.
  static long HandOutInterface(QELBaseUnknown* made, const GUID& interfaceId,
                               QELBaseUnknown*& component);
};

#endif  // QEL_JWS_UTILITIES_H
