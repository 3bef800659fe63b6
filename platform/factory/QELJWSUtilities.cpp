// SPDX-License-Identifier: MIT
// The component factory: a registry of makers keyed by library and component
// name.
#include "QELJWSUtilities.h"

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace {

using Key = std::pair<std::string, std::string>;  // library name, component name

// The mutex guards the map: each access to `makers` happens with it held.
struct Registry {
  std::mutex mutex;
  std::map<Key, QELJWSUtilities::Maker> makers;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;  // lives as long as the process
  return *registry;
}

// Lengths are passed explicitly, so a name containing a zero byte is not cut short. The library
// comes first here, while CreateComponent takes the component first.
Key MakeKey(const QELUnicodeString& libraryName, const QELUnicodeString& componentName) {
  return {std::string(libraryName.ConvertToUTF8(), libraryName.GetUTF8Length()),
          std::string(componentName.ConvertToUTF8(), componentName.GetUTF8Length())};
}

}  // namespace

void QELJWSUtilities::RegisterComponent(const QELUnicodeString& libraryName,
                                        const QELUnicodeString& componentName, Maker maker) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Registering the same pair of names again replaces the earlier maker.
  registry.makers[MakeKey(libraryName, componentName)] = std::move(maker);
}

void QELJWSUtilities::UnregisterComponent(const QELUnicodeString& libraryName,
                                          const QELUnicodeString& componentName) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.makers.erase(MakeKey(libraryName, componentName));
}

long QELJWSUtilities::CreateComponent(const QELUnicodeString& componentName,
                                      const QELUnicodeString& libraryName, const GUID& interfaceId,
                                      QELBaseUnknown*& component) {
  component = nullptr;
  Maker maker;
  try {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.makers.find(MakeKey(libraryName, componentName));
    if (found == registry.makers.end()) return E_FAIL;
    // The copy also keeps the maker usable if another thread unregisters or replaces it before the
    // call below.
    maker = found->second;  // called outside the lock: a maker may use the factory
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // no room for the key or the maker's copy
  }
  if (!maker) return E_FAIL;
  QELBaseUnknown* made = nullptr;
  const long result = maker(interfaceId, made);
  if (result < 0) {
    // A maker may fail after setting its out-argument; that reference is dropped here and
    // `component` stays null.
    if (made) made->Release();
    return result;
  }
  component = made;
  return result;
}

// Consumes the caller's reference to `made` on success and failure alike. A new object starts at
// one reference, a successful QueryInterface makes it two, and Release leaves the one handed out;
// on a miss, Release drops the only reference and deletes the object. A null `made` is reported as
// E_OUTOFMEMORY, since the components' operator new returns null when memory runs out.
long QELJWSUtilities::HandOutInterface(QELBaseUnknown* made, const GUID& interfaceId,
                                       QELBaseUnknown*& component) {
  component = nullptr;
  if (!made) return E_OUTOFMEMORY;
  void* interface = nullptr;
  const long result = made->QueryInterface(interfaceId, &interface);
  made->Release();
  if (result < 0 || !interface) return result < 0 ? result : E_NOINTERFACE;
  component = static_cast<QELBaseUnknown*>(interface);
  return S_OK;
}
