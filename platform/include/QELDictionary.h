// SPDX-License-Identifier: MIT
/// @file
/// The interface dictionary: which metaclass stands for which interface, and
/// the two ways of entering one.
#ifndef QEL_DICTIONARY_H
#define QEL_DICTIONARY_H

#include "QELBaseExport.h"
#include "QELGUID.h"

class QELMetaClass;

/// One entry of the dictionary. An entry handed out, and the strings it points
/// to, belong to the dictionary, never change and live as long as the process:
/// replacing an interface's entry makes a new one, which later lookups give.
/// Arguments 5 and 7 to 12 of AddDictionary are kept as given; the stand-in
/// gives them no meaning.
struct info_dic {
  GUID interfaceId;          ///< The interface the entry stands for.
  GUID classId;              ///< AddDictionary's `classId`.
  const char* className;     ///< The interface's class name, or null.
  const char* accessorName;  ///< AddDictionary's `accessorName`.
  const char* argument5;     ///< Kept as given.
  void* metaObject;          ///< Null or the interface's QELMetaClass*.
  const char* argument7;     ///< Kept as given.
  const char* argument8;     ///< Kept as given.
  int argument9;             ///< Kept as given.
  int argument10;            ///< Kept as given.
  int argument11;            ///< Kept as given.
  const char* argument12;    ///< Kept as given.
};

/// Enters (or replaces) the entry of `interfaceId`, copying the texts, and
/// gives the new entry. `metaObject` is null or a QELMetaClass*. Null pointers
/// are accepted for every text; a null identifier pointer enters nothing and
/// gives null. Safe to call from several threads, as are the lookups below.
QELBASE_API const info_dic* AddDictionary(const GUID* interfaceId, const GUID* classId,
                                          const char* className, const char* accessorName,
                                          const char* argument5, void* metaObject,
                                          const char* argument7, const char* argument8,
                                          int argument9, int argument10, int argument11,
                                          const char* argument12);

/// Constructing one registers `metaObject` (a QELMetaClass*) for
/// `interfaceId`, creating the entry when AddDictionary made none; an entry
/// without a class name takes the metaclass's. Objects of
/// static storage duration register while their library loads.
class QELBASE_API QELFillDictionary {
 public:
  /// Registers `metaObject` for `interfaceId` as said above; `classId` and
  /// `extra` change no entry.
  QELFillDictionary(const GUID& interfaceId, const GUID& classId, void* metaObject, void* extra);
};

/// @{
/// The entry of an interface identifier, or of a class name; null when none.
QELBASE_API const info_dic* QELFindDictionaryEntry(const GUID& interfaceId);
QELBASE_API const info_dic* QELFindDictionaryEntryByName(const char* className);
/// @}
/// The metaclass registered for an interface identifier, or null.
QELBASE_API QELMetaClass* QELFindMetaClass(const GUID& interfaceId);

#endif  // QEL_DICTIONARY_H
