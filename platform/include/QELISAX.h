// SPDX-License-Identifier: MIT
/// @file
/// The SAX-side interfaces of the XML parser: input sources, the factory that
/// makes them, and the optional error handler and entity resolver.
#ifndef QEL_ISAX_H
#define QEL_ISAX_H

#include <cstddef>

#include "QELBaseUnknown.h"
#include "QELUnicodeString.h"
#include "QELXMLExport.h"

class QELIXMLInputSource;
class QELIXMLSAXFactory;
class QELIXMLSAXFactoryTaking;
class QELIXMLSAXFactoryInPlace;
class QELISAXErrorHandler;
class QELISAXEntityResolver;

/// A smart pointer owning one reference to an input source.
using QELIXMLInputSource_var = QELVar<QELIXMLInputSource>;
/// A smart pointer owning one reference to a SAX factory.
using QELIXMLSAXFactory_var = QELVar<QELIXMLSAXFactory>;

/// The interface identifier of QELIXMLInputSource.
extern QELXML_API const IID IID_QELIXMLInputSource;
/// The interface identifier of QELIXMLSAXFactory.
extern QELXML_API const IID IID_QELIXMLSAXFactory;
/// The interface identifier of QELIXMLSAXFactoryTaking.
extern QELXML_API const IID IID_QELIXMLSAXFactoryTaking;
/// The interface identifier of QELIXMLSAXFactoryInPlace.
extern QELXML_API const IID IID_QELIXMLSAXFactoryInPlace;
/// The interface identifier of QELISAXErrorHandler.
extern QELXML_API const IID IID_QELISAXErrorHandler;
/// The interface identifier of QELISAXEntityResolver.
extern QELXML_API const IID IID_QELISAXEntityResolver;

/// A text to parse. Its bytes are UTF-8, whatever an encoding declaration in
/// the text says.
class QELXML_API QELIXMLInputSource : public QELBaseUnknown {
 public:
  /// Overwrites `text` with a copy of the text to parse.
  virtual long getText(QELUnicodeString& text) = 0;
  /// Overwrites `systemId` with a copy of the name the text goes by in
  /// messages.
  virtual long getSystemId(QELUnicodeString& systemId) = 0;
};

/// Makes input sources; CreateQELIXMLSAXFactory makes the factory.
class QELXML_API QELIXMLSAXFactory : public QELBaseUnknown {
 public:
  /// An input source over a copy of `text`, named `systemId` in messages.
  virtual long CreateInputSource(const QELUnicodeString& text, const QELUnicodeString& systemId,
                                 QELIXMLInputSource_var& source) = 0;
};

/// A SAX factory that can take a text over instead of copying it. The
/// parser's own factory answers QueryInterface for it; a caller falls back to
/// CreateInputSource where a factory does not.
class QELXML_API QELIXMLSAXFactoryTaking : public QELIXMLSAXFactory {
 public:
  /// An input source over `text`, whose bytes it takes over, leaving `text`
  /// empty; named `systemId` in messages. E_OUTOFMEMORY, with `text` as it
  /// was and `source` empty, when there is no memory for the source.
  virtual long CreateInputSourceTaking(QELUnicodeString&& text, const QELUnicodeString& systemId,
                                       QELIXMLInputSource_var& source) = 0;
};

/// A SAX factory that can read a caller's bytes where they lie, behind an XML
/// declaration that is not copied in front of them either. The parser's own
/// factory answers QueryInterface for it.
class QELXML_API QELIXMLSAXFactoryInPlace : public QELIXMLSAXFactoryTaking {
 public:
  /// An input source over the `length` bytes at `bytes`, which it reads in
  /// place: they must stay unchanged for as long as the source lives. With
  /// `declared`, the source's text is those bytes behind
  /// `<?xml version="1.0"?>`, and the lines and columns of diagnostics and
  /// node locations count the declaration, as they would in a copy with the
  /// declaration in front. With `lent`, the bytes also stay unchanged for as
  /// long as every document parsed from the source lives, and a document may
  /// read attribute values from them instead of keeping copies; without it,
  /// a document holds nothing of them. `commonNames`, when not null, lists
  /// the element and attribute names that documents of this kind commonly
  /// use, ending with a null; it must outlive the source. Each thread keeps
  /// a dictionary of these names between parses of sources that name the same
  /// list (the same address), so that a document using no other name makes
  /// no dictionary of its own; a document that uses another name frees the
  /// dictionary as its parse ends, and no name of it outlives the parse. The
  /// listed names, and those of the five predefined entities, do not count
  /// toward the limit on distinct names.
  /// E_OUTOFMEMORY, with `source` empty, when there is no memory for the
  /// source.
  virtual long CreateInputSourceInPlace(const char* bytes, std::size_t length, bool declared,
                                        bool lent, const char* const* commonNames,
                                        const QELUnicodeString& systemId,
                                        QELIXMLInputSource_var& source) = 0;
};

/// Receives the parser's diagnostics. Each call gets the message, the 1-based
/// line and column where the parser stood, and the input's system identifier.
/// The result is not looked at.
class QELXML_API QELISAXErrorHandler : public QELBaseUnknown {
 public:
  /// @{
  /// One diagnostic, by its severity: `message` given at `line` and `column`
  /// of the input named `systemId`.
  virtual long warning(const QELUnicodeString& message, int line, int column,
                       const QELUnicodeString& systemId) = 0;
  virtual long error(const QELUnicodeString& message, int line, int column,
                     const QELUnicodeString& systemId) = 0;
  virtual long fatalError(const QELUnicodeString& message, int line, int column,
                          const QELUnicodeString& systemId) = 0;
  /// @}
};

/// Would supply the text of external entities. The parser never loads external
/// entities or DTDs, so it asks no resolver; the interface exists so that
/// callers can pass one (or an empty pointer) where the builder expects it.
class QELXML_API QELISAXEntityResolver : public QELBaseUnknown {
 public:
  /// Would set `source` to the text of the external entity known by
  /// `publicId` and `systemId`; never called by the parser.
  virtual long resolveEntity(const QELUnicodeString& publicId, const QELUnicodeString& systemId,
                             QELIXMLInputSource_var& source) = 0;
};

/// Smart pointers that take their interface from any component with __CastTo,
/// so they can be built from a plain component pointer (null gives empty).
class QELISAXErrorHandler_var : public QELVar<QELISAXErrorHandler> {
 public:
  QELISAXErrorHandler_var() noexcept = default;
  /// Holds `object`'s QELISAXErrorHandler interface, with a reference of its
  /// own; empty when `object` is null or does not implement it.
  explicit QELISAXErrorHandler_var(IUnknown* object) noexcept {
    __CastTo(object, IID_QELISAXErrorHandler);
  }
};

/// A smart pointer that takes its interface from any component with
/// __CastTo, as QELISAXErrorHandler_var does.
class QELISAXEntityResolver_var : public QELVar<QELISAXEntityResolver> {
 public:
  QELISAXEntityResolver_var() noexcept = default;
  /// Holds `object`'s QELISAXEntityResolver interface, with a reference of
  /// its own; empty when `object` is null or does not implement it.
  explicit QELISAXEntityResolver_var(IUnknown* object) noexcept {
    __CastTo(object, IID_QELISAXEntityResolver);
  }
};

#endif  // QEL_ISAX_H
