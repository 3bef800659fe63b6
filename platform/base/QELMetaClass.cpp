// SPDX-License-Identifier: MIT
// QELMetaClass and the interface dictionary.
#include "QELMetaClass.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "QELBaseUnknown.h"
#include "QELDictionary.h"
#include "QELDictionaryCalls.h"

// {3C1E4F60-2B7D-4C51-9E0A-6D2F81B4A7C3}
const GUID CLSID_QELMetaClass = {
    0x3C1E4F60, 0x2B7D, 0x4C51, {0x9E, 0x0A, 0x6D, 0x2F, 0x81, 0xB4, 0xA7, 0xC3}};

// Because this is noexcept and may return null, a new-expression skips the constructor and yields
// null when memory runs out, so whoever creates a metaclass must test the pointer.
void* QELMetaClass::operator new(std::size_t size) noexcept {
  return ::operator new(size, std::nothrow);
}
void QELMetaClass::operator delete(void* storage) noexcept { ::operator delete(storage); }

// The name is copied, but the identifier and both metaclasses are held as bare pointers that the
// destructor does not free: they must outlive this object. A null name becomes an empty one.
QELMetaClass::QELMetaClass(const GUID* classId, const char* className, QELMetaClass* baseMetaClass,
                           QELMetaClass* secondMetaClass, ENUMTypeOfClass typeOfClass)
    : _classId(classId),
      _className(className ? className : ""),
      _baseMetaClass(baseMetaClass),
      _secondMetaClass(secondMetaClass),
      _typeOfClass(typeOfClass) {}

QELMetaClass::~QELMetaClass() = default;

// Assigning the string may move or overwrite its characters, so a pointer obtained earlier from
// GetFWname must not be used after this call.
void QELMetaClass::SetFWname(const char* frameworkName) {
  _frameworkName = frameworkName ? frameworkName : "";
}
const char* QELMetaClass::GetFWname() const { return _frameworkName.c_str(); }

// A metaclass built with a null identifier answers a shared all-zero one, so the returned
// reference is valid either way.
const GUID& QELMetaClass::GetClassId() const {
  static const GUID kNone = {};
  return _classId ? *_classId : kNone;
}

const char* QELMetaClass::IsA() const { return _className.c_str(); }

// Climbs the chain of base metaclasses, starting with this one, so a class is a kind of itself.
// Names are compared as text, and the second metaclass is not followed. For C deriving from B
// deriving from A, asking C for "A" matches on the third step.
int QELMetaClass::IsAKindOf(const char* className) const {
  if (!className) return 0;
  for (const QELMetaClass* m = this; m; m = m->_baseMetaClass) {
    if (m->_className == className) return 1;
  }
  return 0;
}

QELMetaClass* QELMetaClass::GetBaseMetaClass() const { return _baseMetaClass; }
QELMetaClass* QELMetaClass::GetSecondMetaClass() const { return _secondMetaClass; }
ENUMTypeOfClass QELMetaClass::GetTypeOfClass() const { return _typeOfClass; }

namespace {

// The dictionary keeps every entry it ever published, unchanged, and each
// distinct text once, for the life of the process: replacing an interface's
// entry publishes a new one, so whatever a caller holds stays valid and is
// never written while it reads it. The mutex guards the containers; an entry
// is complete before it is published and never written afterwards.
class Dictionary {
 public:
  static Dictionary& Get() {
    // Built on the first call, so a registration that runs during static initialisation finds it
    // ready, whatever the order of the translation units. It is not destroyed, so code running at
    // process exit can still look entries up.
    static Dictionary* dictionary = new Dictionary;  // lives as long as the process
    return *dictionary;
  }

  // Builds a whole new entry from the arguments alone, taking nothing from the interface's
  // previous entry. An Add after a Fill therefore replaces the registered metaclass too, even with
  // null. Publishing and recording share one lock, so the record's order is the order in which
  // entries took effect.
  const info_dic* Add(const GUID& interfaceId, const GUID* classId, const char* className,
                      const char* accessorName, const char* argument5, void* metaObject,
                      const char* argument7, const char* argument8, int argument9, int argument10,
                      int argument11, const char* argument12) {
    std::lock_guard<std::mutex> lock(_mutex);
    info_dic entry{};
    entry.interfaceId = interfaceId;
    entry.classId = classId ? *classId : GUID{};
    entry.className = Intern(className);
    entry.accessorName = Intern(accessorName);
    entry.argument5 = Intern(argument5);
    entry.metaObject = metaObject;
    entry.argument7 = Intern(argument7);
    entry.argument8 = Intern(argument8);
    entry.argument9 = argument9;
    entry.argument10 = argument10;
    entry.argument11 = argument11;
    entry.argument12 = Intern(argument12);
    const info_dic* published = Publish(entry);

    QELDictionaryCall call{};
    call.kind = QELDictionaryCall::kAddDictionary;
    call.interfaceId = interfaceId;
    call.classId = entry.classId;
    call.className = className ? className : "";
    call.accessorName = accessorName ? accessorName : "";
    call.metaObject = metaObject;
    call.nullTexts = !argument5 && !argument7 && !argument8 && !argument12;
    call.argument9 = argument9;
    call.argument10 = argument10;
    call.argument11 = argument11;
    // The name is copied into the record, so a later SetFWname on the metaclass does not change
    // what was recorded.
    call.frameworkNameAtCall = FrameworkName(metaObject);
    _calls.push_back(std::move(call));
    return published;
  }

  // Starts from a copy of the current entry, so the texts and numbers given to Add survive and
  // only the metaclass changes. The copy is published as a new entry because readers may hold the
  // old one without a lock.
  void Fill(const GUID& interfaceId, const GUID& classId, void* metaObject, void* extra) {
    std::lock_guard<std::mutex> lock(_mutex);
    const info_dic* current = Current(interfaceId);
    info_dic entry{};
    if (current) {
      entry = *current;
    } else {
      entry.interfaceId = interfaceId;
    }
    entry.metaObject = metaObject;
    const auto* meta = static_cast<const QELMetaClass*>(metaObject);
    // Only a null name is filled in: an empty string passed to Add was interned as a non-null
    // pointer and stays.
    if (!entry.className && meta) entry.className = Intern(meta->IsA());
    Publish(entry);

    QELDictionaryCall call{};
    call.kind = QELDictionaryCall::kFillDictionary;
    call.interfaceId = interfaceId;
    call.classId = classId;
    call.className = meta ? meta->IsA() : "";
    call.metaObject = metaObject;
    call.extra = extra;
    call.frameworkNameAtCall = FrameworkName(metaObject);
    _calls.push_back(std::move(call));
  }

  const info_dic* Find(const GUID& interfaceId) {
    std::lock_guard<std::mutex> lock(_mutex);
    return Current(interfaceId);
  }

  // Scans the current entries in the order their interfaces were first entered, so when two
  // interfaces share a class name the earlier one is found. Replaced entries are not searched.
  const info_dic* FindByName(const char* className) {
    if (!className) return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    for (const info_dic* entry : _current) {
      if (entry->className && std::strcmp(entry->className, className) == 0) return entry;
    }
    return nullptr;
  }

  std::vector<QELDictionaryCall> Calls() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
  }

 private:
  // This and the other private helpers that touch the containers take no lock: the caller must
  // already hold the mutex, which is not recursive, so locking it here again would hang.
  const info_dic* Current(const GUID& interfaceId) const {
    for (const info_dic* entry : _current) {
      if (entry->interfaceId == interfaceId) return entry;
    }
    return nullptr;
  }

  // Keeps `entry` for good and makes it the current entry of its interface.
  const info_dic* Publish(const info_dic& entry) {
    const info_dic* kept = &_entries.emplace_back(entry);
    // The loop variable is a reference to the slot, so the assignment swaps the entry in place and
    // the interface keeps its rank. With current entries A1 and B1, publishing A2 leaves A2, B1,
    // while A1 stays in _entries for those still holding it.
    for (const info_dic*& current : _current) {
      if (current->interfaceId == entry.interfaceId) {
        current = kept;
        return kept;
      }
    }
    _current.push_back(kept);
    return kept;
  }

  // The dictionary's own copy of `text`, one per distinct text; null for null.
  const char* Intern(const char* text) {
    if (!text) return nullptr;
    // For a text already in the set, emplace inserts nothing and returns the existing element, so
    // equal texts share one pointer.
    return _texts.emplace(text).first->c_str();
  }

  // The cast requires that the void pointer was made from a QELMetaClass*, and the object must be
  // alive during the call.
  static std::string FrameworkName(const void* metaObject) {
    return metaObject ? static_cast<const QELMetaClass*>(metaObject)->GetFWname() : "";
  }

  std::mutex _mutex;
  std::deque<info_dic> _entries;           // every entry published; a deque never moves them
  std::vector<const info_dic*> _current;   // each interface's entry, in order of first entry
  std::unordered_set<std::string> _texts;  // nodes stay put, and so do their characters
  std::vector<QELDictionaryCall> _calls;
};

}  // namespace

const info_dic* AddDictionary(const GUID* interfaceId, const GUID* classId, const char* className,
                              const char* accessorName, const char* argument5, void* metaObject,
                              const char* argument7, const char* argument8, int argument9,
                              int argument10, int argument11, const char* argument12) {
  if (!interfaceId) return nullptr;
  return Dictionary::Get().Add(*interfaceId, classId, className, accessorName, argument5,
                               metaObject, argument7, argument8, argument9, argument10, argument11,
                               argument12);
}

QELFillDictionary::QELFillDictionary(const GUID& interfaceId, const GUID& classId, void* metaObject,
                                     void* extra) {
  Dictionary::Get().Fill(interfaceId, classId, metaObject, extra);
}

const info_dic* QELFindDictionaryEntry(const GUID& interfaceId) {
  return Dictionary::Get().Find(interfaceId);
}

const info_dic* QELFindDictionaryEntryByName(const char* className) {
  return Dictionary::Get().FindByName(className);
}

QELMetaClass* QELFindMetaClass(const GUID& interfaceId) {
  const info_dic* entry = QELFindDictionaryEntry(interfaceId);
  // Null means either that the interface has no entry or that its entry carries no metaclass.
  return entry ? static_cast<QELMetaClass*>(entry->metaObject) : nullptr;
}

std::vector<QELDictionaryCall> QELGetDictionaryCalls() { return Dictionary::Get().Calls(); }
