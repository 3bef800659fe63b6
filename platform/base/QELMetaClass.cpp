// QELMetaClass and the interface dictionary.
#include "QELMetaClass.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "QELBaseUnknown.h"
#include "QELDictionary.h"
#include "QELDictionaryCalls.h"

// {3C1E4F60-2B7D-4C51-9E0A-6D2F81B4A7C3}
const GUID CLSID_QELMetaClass = {
    0x3C1E4F60, 0x2B7D, 0x4C51, {0x9E, 0x0A, 0x6D, 0x2F, 0x81, 0xB4, 0xA7, 0xC3}};

void* QELMetaClass::operator new(std::size_t size) noexcept {
  return ::operator new(size, std::nothrow);
}
void QELMetaClass::operator delete(void* storage) noexcept { ::operator delete(storage); }

QELMetaClass::QELMetaClass(const GUID* classId, const char* className, QELMetaClass* baseMetaClass,
                           QELMetaClass* secondMetaClass, ENUMTypeOfClass typeOfClass)
    : _classId(classId),
      _className(className ? className : ""),
      _baseMetaClass(baseMetaClass),
      _secondMetaClass(secondMetaClass),
      _typeOfClass(typeOfClass) {}

QELMetaClass::~QELMetaClass() = default;

void QELMetaClass::SetFWname(const char* frameworkName) {
  _frameworkName = frameworkName ? frameworkName : "";
}
const char* QELMetaClass::GetFWname() const { return _frameworkName.c_str(); }

const GUID& QELMetaClass::GetClassId() const {
  static const GUID kNone = {};
  return _classId ? *_classId : kNone;
}

const char* QELMetaClass::IsA() const { return _className.c_str(); }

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

// An entry and the strings its pointers refer to.
struct Entry {
  info_dic entry{};
  std::string className;
  std::string accessorName;
  std::string argument5;
  std::string argument7;
  std::string argument8;
  std::string argument12;
};

class Dictionary {
 public:
  static Dictionary& Get() {
    static Dictionary* dictionary = new Dictionary;  // lives as long as the process
    return *dictionary;
  }

  const info_dic* Add(const GUID& interfaceId, const GUID* classId, const char* className,
                      const char* accessorName, const char* argument5, void* metaObject,
                      const char* argument7, const char* argument8, int argument9, int argument10,
                      int argument11, const char* argument12) {
    std::lock_guard<std::mutex> lock(_mutex);
    Entry& e = EntryFor(interfaceId);
    e.entry.classId = classId ? *classId : GUID{};
    Keep(e.className, e.entry.className, className);
    Keep(e.accessorName, e.entry.accessorName, accessorName);
    Keep(e.argument5, e.entry.argument5, argument5);
    e.entry.metaObject = metaObject;
    Keep(e.argument7, e.entry.argument7, argument7);
    Keep(e.argument8, e.entry.argument8, argument8);
    e.entry.argument9 = argument9;
    e.entry.argument10 = argument10;
    e.entry.argument11 = argument11;
    Keep(e.argument12, e.entry.argument12, argument12);

    QELDictionaryCall call{};
    call.kind = QELDictionaryCall::kAddDictionary;
    call.interfaceId = interfaceId;
    call.classId = e.entry.classId;
    call.className = className ? className : "";
    call.accessorName = accessorName ? accessorName : "";
    call.metaObject = metaObject;
    call.nullTexts = !argument5 && !argument7 && !argument8 && !argument12;
    call.argument9 = argument9;
    call.argument10 = argument10;
    call.argument11 = argument11;
    call.frameworkNameAtCall = FrameworkName(metaObject);
    _calls.push_back(std::move(call));
    return &e.entry;
  }

  void Fill(const GUID& interfaceId, const GUID& classId, void* metaObject, void* extra) {
    std::lock_guard<std::mutex> lock(_mutex);
    Entry& e = EntryFor(interfaceId);
    e.entry.metaObject = metaObject;
    const auto* meta = static_cast<const QELMetaClass*>(metaObject);
    if (!e.entry.className && meta) Keep(e.className, e.entry.className, meta->IsA());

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
    for (const Entry& e : _entries) {
      if (e.entry.interfaceId == interfaceId) return &e.entry;
    }
    return nullptr;
  }

  const info_dic* FindByName(const char* className) {
    if (!className) return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    for (const Entry& e : _entries) {
      if (e.entry.className && e.className == className) return &e.entry;
    }
    return nullptr;
  }

  std::vector<QELDictionaryCall> Calls() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
  }

 private:
  Entry& EntryFor(const GUID& interfaceId) {
    for (Entry& e : _entries) {
      if (e.entry.interfaceId == interfaceId) return e;
    }
    _entries.emplace_back();
    _entries.back().entry.interfaceId = interfaceId;
    return _entries.back();
  }

  static void Keep(std::string& storage, const char*& pointer, const char* text) {
    if (text) {
      storage = text;
      pointer = storage.c_str();
    } else {
      storage.clear();
      pointer = nullptr;
    }
  }

  static std::string FrameworkName(const void* metaObject) {
    return metaObject ? static_cast<const QELMetaClass*>(metaObject)->GetFWname() : "";
  }

  std::mutex _mutex;
  std::deque<Entry> _entries;  // a deque: entries never move once made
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
  return entry ? static_cast<QELMetaClass*>(entry->metaObject) : nullptr;
}

std::vector<QELDictionaryCall> QELGetDictionaryCalls() { return Dictionary::Get().Calls(); }
