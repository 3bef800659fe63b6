// SPDX-License-Identifier: MIT
// The SAX-side interfaces of the XML parser: input sources, the factory that
// makes them, and the optional error handler and entity resolver.
#ifndef QEL_ISAX_H
#define QEL_ISAX_H

#include "QELBaseUnknown.h"
#include "QELUnicodeString.h"
#include "QELXMLExport.h"

class QELIXMLInputSource;
class QELIXMLSAXFactory;
class QELISAXErrorHandler;
class QELISAXEntityResolver;

using QELIXMLInputSource_var = QELVar<QELIXMLInputSource>;
using QELIXMLSAXFactory_var = QELVar<QELIXMLSAXFactory>;

extern QELXML_API const IID IID_QELIXMLInputSource;
extern QELXML_API const IID IID_QELIXMLSAXFactory;
extern QELXML_API const IID IID_QELISAXErrorHandler;
extern QELXML_API const IID IID_QELISAXEntityResolver;

// A text to parse. Its bytes are UTF-8, whatever an encoding declaration in
// the text says.
class QELXML_API QELIXMLInputSource : public QELBaseUnknown {
 public:
  virtual long getText(QELUnicodeString& text) = 0;
  virtual long getSystemId(QELUnicodeString& systemId) = 0;
};

class QELXML_API QELIXMLSAXFactory : public QELBaseUnknown {
 public:
  // An input source over a copy of `text`, named `systemId` in messages.
  virtual long CreateInputSource(const QELUnicodeString& text, const QELUnicodeString& systemId,
                                 QELIXMLInputSource_var& source) = 0;
};

// Receives the parser's diagnostics. Each call gets the message, the 1-based
// line and column where the parser stood, and the input's system identifier.
// The result is not looked at.
class QELXML_API QELISAXErrorHandler : public QELBaseUnknown {
 public:
  virtual long warning(const QELUnicodeString& message, int line, int column,
                       const QELUnicodeString& systemId) = 0;
  virtual long error(const QELUnicodeString& message, int line, int column,
                     const QELUnicodeString& systemId) = 0;
  virtual long fatalError(const QELUnicodeString& message, int line, int column,
                          const QELUnicodeString& systemId) = 0;
};

// Would supply the text of external entities. The parser never loads external
// entities or DTDs, so it asks no resolver; the interface exists so that
// callers can pass one (or an empty pointer) where the builder expects it.
class QELXML_API QELISAXEntityResolver : public QELBaseUnknown {
 public:
  virtual long resolveEntity(const QELUnicodeString& publicId, const QELUnicodeString& systemId,
                             QELIXMLInputSource_var& source) = 0;
};

// Smart pointers that take their interface from any component with __CastTo,
// so they can be built from a plain component pointer (null gives empty).
class QELISAXErrorHandler_var : public QELVar<QELISAXErrorHandler> {
 public:
  QELISAXErrorHandler_var() noexcept = default;
  explicit QELISAXErrorHandler_var(IUnknown* object) noexcept {
    __CastTo(object, IID_QELISAXErrorHandler);
  }
};

class QELISAXEntityResolver_var : public QELVar<QELISAXEntityResolver> {
 public:
  QELISAXEntityResolver_var() noexcept = default;
  explicit QELISAXEntityResolver_var(IUnknown* object) noexcept {
    __CastTo(object, IID_QELISAXEntityResolver);
  }
};

#endif  // QEL_ISAX_H
