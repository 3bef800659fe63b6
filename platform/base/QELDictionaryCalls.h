// SPDX-License-Identifier: MIT
// The record of the calls the interface dictionary received, for the tests of
// what a library registers. Internal: not installed with the platform headers.
#ifndef QEL_DICTIONARY_CALLS_H
#define QEL_DICTIONARY_CALLS_H

#include <string>
#include <vector>

#include "QELBaseExport.h"
#include "QELGUID.h"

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

#endif  // QEL_DICTIONARY_CALLS_H
