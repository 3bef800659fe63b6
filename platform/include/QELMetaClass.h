// SPDX-License-Identifier: MIT
/// @file
/// QELMetaClass: the description of a component class or interface that the
/// interface dictionary keeps.
#ifndef QEL_META_CLASS_H
#define QEL_META_CLASS_H

#include <cstddef>
#include <string>

#include "QELBaseExport.h"
#include "QELGUID.h"

/// What kind of class a metaclass describes.
enum ENUMTypeOfClass : int {
  QELTypeOfClassImplementation = 1,
  QELTypeOfClassExtension = 2,
  QELTypeOfClassInterface = 8,
};

/// The class identifier of QELMetaClass itself, under which metaclasses are
/// entered in the dictionary.
extern QELBASE_API const GUID CLSID_QELMetaClass;

/// Describes one class: its identifier, its name, the metaclass of its base
/// and the framework it belongs to. Metaclasses are made once and live as long
/// as the process.
class QELBASE_API QELMetaClass {
 public:
  /// @{
  /// Class-level storage; null when no memory is available.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* storage) noexcept;
  /// @}

  /// `classId` must outlive the metaclass (it is normally the class's own
  /// identifier variable, read again by every GetClassId).
  QELMetaClass(const GUID* classId, const char* className, QELMetaClass* baseMetaClass,
               QELMetaClass* secondMetaClass, ENUMTypeOfClass typeOfClass);
  QELMetaClass(const QELMetaClass&) = delete;
  QELMetaClass& operator=(const QELMetaClass&) = delete;
  ~QELMetaClass();

  /// Names the framework the class belongs to (null: none).
  void SetFWname(const char* frameworkName);
  /// Empty until SetFWname.
  const char* GetFWname() const;
  /// The identifier `classId` points to; all zeros when it was null.
  const GUID& GetClassId() const;
  /// The class name.
  const char* IsA() const;
  /// Nonzero when this class or one of its bases is named `className`.
  int IsAKindOf(const char* className) const;
  /// @{
  /// What the constructor was given.
  QELMetaClass* GetBaseMetaClass() const;
  QELMetaClass* GetSecondMetaClass() const;
  ENUMTypeOfClass GetTypeOfClass() const;
  /// @}

 private:
  const GUID* _classId;
  std::string _className;
  QELMetaClass* _baseMetaClass;
  QELMetaClass* _secondMetaClass;
  ENUMTypeOfClass _typeOfClass;
  std::string _frameworkName;
};

#endif  // QEL_META_CLASS_H
