// SPDX-License-Identifier: MIT
// QELBaseUnknown: reference counting, identity and class-level storage.
#include "QELBaseUnknown.h"

#include <cstring>
#include <new>

#include "QELDictionary.h"
#include "QELMetaClass.h"

// {B6301D2B-3735-4927-BB9C-3013A20B1D12}
const IID IID_QELBaseUnknown = {
    0xB6301D2B, 0x3735, 0x4927, {0xBB, 0x9C, 0x30, 0x13, 0xA2, 0x0B, 0x1D, 0x12}};

namespace {
constexpr char kClassName[] = "QELBaseUnknown";
}  // namespace

// The count starts at 1, which is the creator's own reference: one Release with no AddRef before
// it destroys the object.
QELBaseUnknown::QELBaseUnknown() noexcept : _refCount(1) {}
// A copy is a separate object with holders of its own, so it starts at 1 whatever the source's
// count is.
QELBaseUnknown::QELBaseUnknown(const QELBaseUnknown&) noexcept : _refCount(1) {}
// References belong to the object, not to its value; taking over the other count would free this
// object too early or never.
QELBaseUnknown& QELBaseUnknown::operator=(const QELBaseUnknown&) noexcept { return *this; }
QELBaseUnknown::~QELBaseUnknown() = default;

long QELBaseUnknown::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_QELBaseUnknown) {
    // This reference belongs to the caller, who must release it.
    AddRef();
    *object = this;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Acquire, not relaxed: a caller that finds itself the only holder besides
// one it knows of (the XML DOM reuses such components) then sees everything
// the last holder did before its release. On x86 the instruction is the same.
unsigned long QELBaseUnknown::AddRef() {
  return _refCount.fetch_add(1, std::memory_order_acquire) + 1;
}

unsigned long QELBaseUnknown::Release() {
  // Release order publishes this holder's writes to whichever thread drops the last reference.
  // With a count of 2 and two threads releasing, one gets 1 and the other gets 0 and deletes.
  const unsigned long remaining = _refCount.fetch_sub(1, std::memory_order_release) - 1;
  if (remaining == 0) {
    std::atomic_thread_fence(std::memory_order_acquire);
    delete this;
  }
  // The result comes from the local, since the object may already be gone.
  return remaining;
}

long QELBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (count) *count = 0;
  return E_FAIL;
}

long QELBaseUnknown::GetTypeInfo(unsigned int, unsigned long, void** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_FAIL;
}

long QELBaseUnknown::GetIDsOfNames(const IID&, char**, unsigned int, unsigned long, long*) {
  return E_FAIL;
}

long QELBaseUnknown::Invoke(long, const IID&, unsigned long, unsigned short, void*, void*, void*,
                            unsigned int*) {
  return E_FAIL;
}

QELBaseUnknown* QELBaseUnknown::QueryInterface(const char* interfaceName) const {
  if (!interfaceName) return nullptr;
  const info_dic* entry = QELFindDictionaryEntryByName(interfaceName);
  // The base name resolves even without a dictionary entry; any other unknown name gives null.
  if (!entry && std::strcmp(interfaceName, kClassName) != 0) return nullptr;
  void* object = nullptr;
  auto* self = const_cast<QELBaseUnknown*>(this);
  if (self->QueryInterface(entry ? entry->interfaceId : IID_QELBaseUnknown, &object) < 0) {
    return nullptr;
  }
  // The cast from void* is valid only if QueryInterface stored a QELBaseUnknown address. The
  // reference it added passes to the caller.
  return static_cast<QELBaseUnknown*>(object);
}

QELMetaClass* QELBaseUnknown::MetaObject() {
  // Initialised once, even when threads race here; a null result is kept too, and later calls do
  // not retry.
  static QELMetaClass* const metaClass = [] {
    auto* made = new QELMetaClass(&IID_QELBaseUnknown, kClassName, nullptr, nullptr,
                                  QELTypeOfClassInterface);
    if (made) made->SetFWname("QEL");
    return made;
  }();
  return metaClass;
}

QELMetaClass* QELBaseUnknown::GetMetaObject() const { return MetaObject(); }

const char* QELBaseUnknown::IsA() const { return kClassName; }

int QELBaseUnknown::IsAKindOf(const char* className) const {
  if (!className) return 0;
  // Only two names match: the one IsA returns and this base's.
  return std::strcmp(className, IsA()) == 0 || std::strcmp(className, kClassName) == 0;
}

QELBaseUnknown* QELBaseUnknown::GetImpl() const { return nullptr; }
long QELBaseUnknown::SetImpl(QELBaseUnknown*) { return E_FAIL; }
int QELBaseUnknown::IsNull() const { return 0; }
int QELBaseUnknown::IsEqual(const QELBaseUnknown* other) const { return other == this; }
long QELBaseUnknown::ChangeComponentState(int) { return E_FAIL; }

void* QELBaseUnknown::operator new(std::size_t size) noexcept {
  // Because this operator is noexcept, a null result makes the new expression skip the constructor
  // and yield null, so callers test the pointer.
  return ::operator new(size, std::nothrow);
}

void QELBaseUnknown::operator delete(void* storage) noexcept { ::operator delete(storage); }
