// SPDX-License-Identifier: MIT
/// @file
/// PLMISecSSOCLogContentProvider: the component interface of a log content
/// provider, declared and registered by the library and called by others.
#ifndef MIRAVEX_PLMI_SEC_SSOC_LOG_CONTENT_PROVIDER_H
#define MIRAVEX_PLMI_SEC_SSOC_LOG_CONTENT_PROVIDER_H

#include "MiravexCoreExport.h"
#include "QELBaseUnknown.h"
#include "QELMetaClass.h"
#include "QELUnicodeString.h"

/// The interface identifier of PLMISecSSOCLogContentProvider,
/// {4010F1A1-413E-448C-81D5-F2D06BB65072}.
extern MIRAVEXCORE_API GUID IID_PLMISecSSOCLogContentProvider;

/// A component that gives content to log under a name. The library declares
/// and registers the interface and implements none of it.
class MIRAVEXCORE_API PLMISecSSOCLogContentProvider : public QELBaseUnknown {
 public:
  PLMISecSSOCLogContentProvider();
  /// @{
  /// As for QELBaseUnknown: no reference count is copied.
  PLMISecSSOCLogContentProvider(const PLMISecSSOCLogContentProvider& other);
  PLMISecSSOCLogContentProvider& operator=(const PLMISecSSOCLogContentProvider& other);
  /// @}
  ~PLMISecSSOCLogContentProvider() override;

  /// The interface's metaclass, made and entered in the dictionary on the
  /// first call (the library's load makes that call).
  static QELMetaClass* MetaObject();
  /// The interface identifier, IID_PLMISecSSOCLogContentProvider.
  static const GUID& ClassId();
  /// The interface's name, "PLMISecSSOCLogContentProvider".
  static const char* ClassName();

  /// The name under which the provider's content is logged.
  virtual long GetContentName(QELUnicodeString& name) = 0;
  /// The content to log. A provider must leave credential values out of it.
  virtual long GetContent(QELUnicodeString& content) = 0;

 private:
  static QELMetaClass* meta_object;
};

#endif  // MIRAVEX_PLMI_SEC_SSOC_LOG_CONTENT_PROVIDER_H
