// SPDX-License-Identifier: MIT
// PLMISecSSOCLogContentProvider: the component interface of a log content
// provider, declared and registered by the library and called by others.
#ifndef MIRAVEX_PLMI_SEC_SSOC_LOG_CONTENT_PROVIDER_H
#define MIRAVEX_PLMI_SEC_SSOC_LOG_CONTENT_PROVIDER_H

#include "MiravexCoreExport.h"
#include "QELBaseUnknown.h"
#include "QELMetaClass.h"
#include "QELUnicodeString.h"

// {4010F1A1-413E-448C-81D5-F2D06BB65072}
extern MIRAVEXCORE_API GUID IID_PLMISecSSOCLogContentProvider;

class MIRAVEXCORE_API PLMISecSSOCLogContentProvider : public QELBaseUnknown {
 public:
  PLMISecSSOCLogContentProvider();
  PLMISecSSOCLogContentProvider(const PLMISecSSOCLogContentProvider& other);
  PLMISecSSOCLogContentProvider& operator=(const PLMISecSSOCLogContentProvider& other);
  ~PLMISecSSOCLogContentProvider() override;

  static QELMetaClass* MetaObject();
  static const GUID& ClassId();
  static const char* ClassName();

  // The name under which the provider's content is logged.
  virtual long GetContentName(QELUnicodeString& name) = 0;
  // The content to log. A provider must leave credential values out of it.
  virtual long GetContent(QELUnicodeString& content) = 0;

 private:
  static QELMetaClass* meta_object;
};

#endif  // MIRAVEX_PLMI_SEC_SSOC_LOG_CONTENT_PROVIDER_H
