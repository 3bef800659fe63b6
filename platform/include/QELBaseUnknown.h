// SPDX-License-Identifier: MIT
/// @file
/// QELBaseUnknown: the reference-counted base of every component, and its
/// smart pointer QELBaseUnknown_var.
#ifndef QEL_BASE_UNKNOWN_H
#define QEL_BASE_UNKNOWN_H

#include <atomic>
#include <cstddef>

#include "QELBaseExport.h"
#include "QELGUID.h"
#include "QELResult.h"
#include "QELVar.h"

class QELMetaClass;

/// The interface identifier that every component answers in QueryInterface.
extern QELBASE_API const IID IID_QELBaseUnknown;

/// Base of components and handles. A new object carries one reference, owned by
/// whoever made it; Release deletes the object when the last one goes. Copying
/// or assigning an object never copies its count. The count changes
/// atomically: AddRef and Release may be called on one object from several
/// threads at once.
///
/// The virtual operations keep this exact slot order; derived interfaces add
/// theirs after ChangeComponentState. The base implements the dispatch and
/// delegation operations (GetTypeInfoCount to Invoke, SetImpl,
/// ChangeComponentState) as "not supported": they return E_FAIL and set no
/// out-argument beyond clearing it. GetImpl and IsNull answer null and 0,
/// IsEqual compares identity, GetMetaObject gives QELBaseUnknown's metaclass,
/// and IsA, IsAKindOf and QueryInterface(const IID&) know only QELBaseUnknown
/// itself; derived classes override them.
class QELBASE_API QELBaseUnknown {
 public:
  /// A new object, carrying one reference for whoever made it.
  QELBaseUnknown() noexcept;
  /// @{
  /// Copying or assigning an object never copies its count: a copy carries
  /// one reference of its own, and an assigned object keeps its count.
  QELBaseUnknown(const QELBaseUnknown& other) noexcept;
  QELBaseUnknown& operator=(const QELBaseUnknown& other) noexcept;
  /// @}

  /// Writes a counted pointer and S_OK on a hit, null and E_NOINTERFACE on a
  /// miss; E_POINTER when `object` is null.
  virtual long QueryInterface(const IID& iid, void** object);
  /// @{
  /// Both return the count after the change; Release deletes the object when
  /// the last reference goes.
  virtual unsigned long AddRef();
  virtual unsigned long Release();
  /// @}
  /// @{
  /// The dispatch operations, "not supported" by the base: they return E_FAIL
  /// and set no out-argument beyond clearing it.
  virtual long GetTypeInfoCount(unsigned int* count);
  virtual long GetTypeInfo(unsigned int index, unsigned long locale, void** typeInfo);
  virtual long GetIDsOfNames(const IID& iid, char** names, unsigned int count, unsigned long locale,
                             long* ids);
  virtual long Invoke(long id, const IID& iid, unsigned long locale, unsigned short flags,
                      void* parameters, void* result, void* exception, unsigned int* argumentError);
  /// @}
  /// The interface named, looked up in the interface dictionary and asked for
  /// with QueryInterface(const IID&): a counted pointer, or null when the name
  /// is unknown or the object does not implement it. "QELBaseUnknown" always
  /// answers.
  virtual QELBaseUnknown* QueryInterface(const char* interfaceName) const;
  virtual ~QELBaseUnknown();
  /// The object's metaclass; the base gives QELBaseUnknown's.
  virtual QELMetaClass* GetMetaObject() const;
  /// The object's class name.
  virtual const char* IsA() const;
  /// Nonzero when the object is of the class named or derives from it.
  virtual int IsAKindOf(const char* className) const;
  /// The base answers null; derived classes override it.
  virtual QELBaseUnknown* GetImpl() const;
  /// Delegation, "not supported" by the base: E_FAIL.
  virtual long SetImpl(QELBaseUnknown* implementation);
  /// The base answers 0; derived classes override it.
  virtual int IsNull() const;
  /// Nonzero when `other` counts as equal to this object; the base compares
  /// identity.
  virtual int IsEqual(const QELBaseUnknown* other) const;
  /// "Not supported" by the base: E_FAIL.
  virtual long ChangeComponentState(int state);

  /// @{
  /// Class-level storage for components and handles. operator new returns null
  /// when no memory is available (after the new-handler has had its chance), so
  /// a new-expression then yields null instead of throwing.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* storage) noexcept;
  /// @}

  /// The metaclass of QELBaseUnknown, made on the first call; the base of every
  /// interface's metaclass.
  static QELMetaClass* MetaObject();

 private:
  std::atomic<unsigned long> _refCount;
};

/// QueryInterface for a component that implements `Interface`, known by
/// `interfaceId`: a counted pointer on a hit, else what QELBaseUnknown
/// answers. Components write their override as one call of it.
template <class Interface>
long QELQueryFor(Interface* self, const IID& interfaceId, const IID& iid, void** object) {
  if (object && iid == interfaceId) {
    self->AddRef();
    *object = self;
    return S_OK;
  }
  return self->QELBaseUnknown::QueryInterface(iid, object);
}

/// The base of components under its component-model name.
using IUnknown = QELBaseUnknown;
/// A smart pointer owning one reference to any component.
using QELBaseUnknown_var = QELVar<QELBaseUnknown>;

#endif  // QEL_BASE_UNKNOWN_H
