// SPDX-License-Identifier: MIT
// The failing allocators behind FailingAllocation.h: the replaced global
// operator new and delete, and libxml2's allocator set with xmlMemSetup.
//
// Every block comes from malloc (or aligned_alloc) and goes back with free,
// whichever form made it, so AddressSanitizer still sees every block.
#include "FailingAllocation.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ParseHelpers.h"

namespace miravex_test {
namespace {

struct HeapState {
  std::atomic<long> live{0};
  // Set while a trial is armed on this heap.
  std::atomic<bool> armed{false};
  std::atomic<long> counted{0};
  std::atomic<bool> injected{false};
  long failAt = 0;
  FailMode mode = FailMode::kOnce;
};

HeapState gHeaps[2];

HeapState& StateOf(Heap heap) { return gHeaps[heap == Heap::kCpp ? 0 : 1]; }

// Whether the allocation being asked for now fails.
bool ShouldFail(HeapState& state) noexcept {
  if (!state.armed.load(std::memory_order_relaxed)) return false;
  const long number = state.counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (state.failAt <= 0) return false;
  const bool fail = state.mode == FailMode::kOnce ? number == state.failAt : number >= state.failAt;
  if (fail) state.injected.store(true, std::memory_order_relaxed);
  return fail;
}

// A block from malloc, or null when this allocation is made to fail (then
// `injected` is set) or malloc has none.
void* Allocate(HeapState& state, std::size_t size, std::size_t alignment, bool& injected) noexcept {
  injected = ShouldFail(state);
  if (injected) return nullptr;
  if (size == 0) size = 1;
  void* block;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    block = std::aligned_alloc(alignment, rounded);
  }
  if (block) state.live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Free(HeapState& state, void* block) noexcept {
  if (!block) return;
  state.live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

// The throwing forms. A failure that was not injected gives the new-handler
// its chance first, as the standard allocation functions do; an injected one
// throws at once.
void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  for (;;) {
    bool injected = false;
    if (void* block = Allocate(StateOf(Heap::kCpp), size, alignment, injected)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (injected || !handler) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return AllocateOrThrow(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void FreeCpp(void* block) noexcept { Free(StateOf(Heap::kCpp), block); }

// libxml2's allocator. realloc keeps the block on failure, as realloc does.
void* XmlMalloc(std::size_t size) {
  bool injected = false;
  return Allocate(StateOf(Heap::kLibxml2), size, 1, injected);
}

void* XmlRealloc(void* block, std::size_t size) {
  HeapState& state = StateOf(Heap::kLibxml2);
  if (!block) return XmlMalloc(size);
  if (ShouldFail(state)) return nullptr;
  return std::realloc(block, size ? size : 1);
}

void XmlFree(void* block) { Free(StateOf(Heap::kLibxml2), block); }

char* XmlStrdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  void* copy = XmlMalloc(size);
  if (copy) std::memcpy(copy, text, size);
  return static_cast<char*>(copy);
}

// Before main, so that libxml2 has allocated nothing through its defaults.
const bool kLibxml2Hooked = xmlMemSetup(XmlFree, XmlMalloc, XmlRealloc, XmlStrdup) == 0;

}  // namespace

const char* Name(Heap heap) { return heap == Heap::kCpp ? "operator new" : "libxml2"; }

const char* Name(FailMode mode) {
  return mode == FailMode::kOnce ? "that one only" : "and every later one";
}

long LiveBlocks(Heap heap) noexcept { return StateOf(heap).live.load(std::memory_order_relaxed); }

void DropRetainedState() noexcept {
  // A source naming a list of its own makes the parse free the dictionary
  // kept for another list, and its name, which is not on the list, makes the
  // parse free the dictionary it took instead of keeping it.
  static constexpr const char* kNoNames[] = {nullptr};
  try {
    QELIDOMDocument_var document;
    ParseText("<dropped/>", document, QELISAXErrorHandler_var(nullptr), nullptr, kNoNames);
  } catch (const std::bad_alloc&) {
  }
  xmlResetLastError();
}

bool Libxml2UsesTheWrappers() noexcept {
  xmlFreeFunc freeFunction = nullptr;
  xmlMallocFunc mallocFunction = nullptr;
  xmlReallocFunc reallocFunction = nullptr;
  xmlStrdupFunc strdupFunction = nullptr;
  if (xmlMemGet(&freeFunction, &mallocFunction, &reallocFunction, &strdupFunction) != 0) {
    return false;
  }
  return kLibxml2Hooked && freeFunction == XmlFree && mallocFunction == XmlMalloc &&
         reallocFunction == XmlRealloc && strdupFunction == XmlStrdup &&
         xmlMallocAtomic == XmlMalloc;
}

void Trial::Arm() noexcept {
  HeapState& state = StateOf(_heap);
  state.failAt = _failAt;
  state.mode = _mode;
  state.counted.store(0, std::memory_order_relaxed);
  state.injected.store(false, std::memory_order_relaxed);
  state.armed.store(true, std::memory_order_release);
}

void Trial::Disarm() noexcept {
  HeapState& state = StateOf(_heap);
  state.armed.store(false, std::memory_order_release);
  _counted = state.counted.load(std::memory_order_relaxed);
  _injected = state.injected.load(std::memory_order_relaxed);
}

void ReportSweep(const std::string& operation, Heap heap, const SweepFigures& figures) {
  std::printf("[  sweep   ] %s, %s: K = %ld allocations, %ld failing runs\n", operation.c_str(),
              Name(heap), figures.allocations, figures.cases);
}

}  // namespace miravex_test

using miravex_test::AllocateOrNull;
using miravex_test::AllocateOrThrow;
using miravex_test::FreeCpp;

void* operator new(std::size_t size) { return AllocateOrThrow(size, 1); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 1); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { FreeCpp(block); }
void operator delete[](void* block) noexcept { FreeCpp(block); }
void operator delete(void* block, std::size_t) noexcept { FreeCpp(block); }
void operator delete[](void* block, std::size_t) noexcept { FreeCpp(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { FreeCpp(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { FreeCpp(block); }
void operator delete(void* block, std::align_val_t) noexcept { FreeCpp(block); }
void operator delete[](void* block, std::align_val_t) noexcept { FreeCpp(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { FreeCpp(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { FreeCpp(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  FreeCpp(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  FreeCpp(block);
}
