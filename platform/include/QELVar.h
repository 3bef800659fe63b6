// SPDX-License-Identifier: MIT
/// @file
/// QELVar: the smart pointer family that owns one reference to a component.
#ifndef QEL_VAR_H
#define QEL_VAR_H

#include <cassert>
#include <type_traits>
#include <utility>

#include "QELGUID.h"

/// Marks a pointer whose reference the smart pointer takes over instead of
/// adding one of its own.
struct QELAdoptRefTag {
  explicit QELAdoptRefTag() = default;
};
/// The tag to pass: `QELVar<T>(object, QELAdoptRef)`.
inline constexpr QELAdoptRefTag QELAdoptRef{};

/// Owns one reference to a component of interface T (AddRef and Release come
/// from QELBaseUnknown). Copies add a reference; destruction and reset give
/// theirs up. Factories hand out new objects through Attach, which adopts the
/// reference they already carry.
template <class T>
class QELVar {
 public:
  QELVar() noexcept = default;
  /// Adds a reference to `object` (may be null).
  explicit QELVar(T* object) noexcept : _object(object) {
    if (_object) _object->AddRef();
  }
  /// Takes over the reference that `object` already carries.
  QELVar(T* object, QELAdoptRefTag) noexcept : _object(object) {}

  /// Adds a reference to the object `other` holds.
  QELVar(const QELVar& other) noexcept : QELVar(other._object) {}
  /// Takes over `other`'s reference and leaves it empty.
  QELVar(QELVar&& other) noexcept : _object(other.Detach()) {}
  /// Adds a reference to the object `other` holds, whose interface U converts
  /// to T.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  QELVar(const QELVar<U>& other) noexcept : QELVar(other.get()) {}
  /// Takes over `other`'s reference, whose interface U converts to T, and
  /// leaves it empty.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  QELVar(QELVar<U>&& other) noexcept : _object(other.Detach()) {}

  ~QELVar() {
    if (_object) _object->Release();
  }

  /// Holds what `other` holds (copied or moved in), giving up the former
  /// reference.
  QELVar& operator=(QELVar other) noexcept {
    swap(other);
    return *this;
  }

  /// The object held; it must not be empty (checked by an assert in debug
  /// builds).
  T* operator->() const noexcept {
    assert(_object && "dereferencing an empty smart pointer");
    return _object;
  }
  /// The object held; it must not be empty (checked by an assert in debug
  /// builds).
  T& operator*() const noexcept {
    assert(_object && "dereferencing an empty smart pointer");
    return *_object;
  }
  /// The object held, or null; no reference is added.
  T* get() const noexcept { return _object; }
  /// True when an object is held.
  explicit operator bool() const noexcept { return _object != nullptr; }

  /// Nonzero when this holds a different object (with null: when it holds one).
  int operator!=(T* object) const noexcept { return _object != object; }
  /// Nonzero when this holds `object` (with null: when it is empty).
  int operator==(T* object) const noexcept { return _object == object; }

  /// Holds `object` with a reference of its own, giving up the former one.
  void reset(T* object = nullptr) noexcept { QELVar(object).swap(*this); }
  /// Holds `object`, adopting the reference it carries; gives up the former one.
  void Attach(T* object) noexcept { QELVar(object, QELAdoptRef).swap(*this); }
  /// Gives the held reference to the caller and becomes empty.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(_object, nullptr); }
  /// Exchanges the objects held, references and all.
  void swap(QELVar& other) noexcept { std::swap(_object, other._object); }

  /// Holds `object` as interface T, asked for with QueryInterface(iid), giving
  /// up the former object. Stays empty when `object` is null or does not
  /// implement T.
  template <class U>
  void __CastTo(U* object, const IID& iid) noexcept {
    void* interface = nullptr;
    if (object && object->QueryInterface(iid, &interface) >= 0 && interface) {
      Attach(static_cast<T*>(interface));
    } else {
      reset();
    }
  }

 private:
  T* _object = nullptr;
};

/// Exchanges the objects `a` and `b` hold, references and all.
template <class T>
void swap(QELVar<T>& a, QELVar<T>& b) noexcept {
  a.swap(b);
}

#endif  // QEL_VAR_H
