// The interface dictionary: which metaclass stands for which interface, the
// two ways of entering one, and a record of the calls it received.
#ifndef QEL_DICTIONARY_H
#define QEL_DICTIONARY_H

#include <string>
#include <vector>

#include "QELBaseExport.h"
#include "QELGUID.h"

class QELMetaClass;

// One entry of the dictionary. The strings belong to the dictionary and live
// as long as the process. Arguments 5 and 7 to 12 of AddDictionary are kept
// as given; the stand-in gives them no meaning.
struct info_dic {
  GUID interfaceId;
  GUID classId;
  const char* className;
  const char* accessorName;
  const char* argument5;
  void* metaObject;
  const char* argument7;
  const char* argument8;
  int argument9;
  int argument10;
  int argument11;
  const char* argument12;
};

// Enters (or replaces) the entry of `interfaceId`. Null pointers are accepted
// for every text; a null identifier pointer enters nothing and gives null.
QELBASE_API const info_dic* AddDictionary(const GUID* interfaceId, const GUID* classId,
                                          const char* className, const char* accessorName,
                                          const char* argument5, void* metaObject,
                                          const char* argument7, const char* argument8,
                                          int argument9, int argument10, int argument11,
                                          const char* argument12);

// Constructing one registers `metaObject` (a QELMetaClass*) for
// `interfaceId`, creating the entry when AddDictionary made none. Objects of
// static storage duration register while their library loads.
class QELBASE_API QELFillDictionary {
 public:
  QELFillDictionary(const GUID& interfaceId, const GUID& classId, void* metaObject, void* extra);
};

// The entry of an interface identifier, or of a class name; null when none.
QELBASE_API const info_dic* QELFindDictionaryEntry(const GUID& interfaceId);
QELBASE_API const info_dic* QELFindDictionaryEntryByName(const char* className);
// The metaclass registered for an interface identifier, or null.
QELBASE_API QELMetaClass* QELFindMetaClass(const GUID& interfaceId);

// One call the dictionary received, with its arguments as they came.
struct QELDictionaryCall {
  enum Kind { kAddDictionary, kFillDictionary };
  Kind kind;
  GUID interfaceId;
  GUID classId;
  // AddDictionary: its third and fourth arguments. QELFillDictionary: the
  // metaclass's class name, and no accessor.
  std::string className;
  std::string accessorName;
  const void* metaObject;
  // AddDictionary: whether arguments 5, 7, 8 and 12 were null, and 9 to 11.
  bool nullTexts;
  int argument9;
  int argument10;
  int argument11;
  // QELFillDictionary: its fourth argument.
  const void* extra;
  // The metaclass's framework name at the moment of the call.
  std::string frameworkNameAtCall;
};

// Every call so far, in the order received.
QELBASE_API std::vector<QELDictionaryCall> QELGetDictionaryCalls();

#endif  // QEL_DICTIONARY_H
