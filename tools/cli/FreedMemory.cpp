// SPDX-License-Identifier: MIT
// ssocred's process-wide zeroing of freed memory: free, realloc and every
// form of operator delete overwrite a block before it goes back to the C
// library, so that no value of a file outlives the block that held it. Only
// the executable defines these; the libraries, the fuzz targets and the tests
// keep the ordinary allocator. libstdc++'s operator delete and libxml2's
// xmlFree and xmlRealloc (initialised to free and realloc) call the C
// library's functions through the dynamic linker, which finds these first.
#if defined(SSOCRED_ZERO_FREED_MEMORY)

#include <malloc.h>
#include <string.h>

#include <cstddef>
#include <new>

extern "C" {
void __libc_free(void* pointer);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

// Whether glibc gave the block a mapping of its own (bit 1 of the size word
// in the chunk header just before it): freeing unmaps it and the kernel
// takes the pages back whole, so nothing of it stays in the process, and
// realloc moves it with mremap, which leaves no copy behind. Zeroing it would
// only fault in the pages of a buffer never written to its end.
bool IsMapped(const void* pointer) {
  return (static_cast<const std::size_t*>(pointer)[-1] & 2) != 0;
}

void Erase(void* pointer) {
  // explicit_bzero: the compiler may not drop it as a store to dead memory.
  if (pointer && !IsMapped(pointer)) explicit_bzero(pointer, malloc_usable_size(pointer));
}

}  // namespace

#define SSOCRED_EXPORTED extern "C" __attribute__((visibility("default")))

SSOCRED_EXPORTED void free(void* pointer) {
  Erase(pointer);
  __libc_free(pointer);
}

// Never lets the C library move a block of the heap: a block it moved would
// be freed without being zeroed. Such a block grows by a new block, the old
// one zeroed and freed, and shrinks in place unless it would keep more than
// half of it unused. malloc is called as any caller calls it, so that an
// allocator preloaded in front of the C library's sees these allocations too.
SSOCRED_EXPORTED void* realloc(void* pointer, std::size_t size) {
  if (!pointer) return malloc(size);
  if (size == 0) {
    free(pointer);
    return nullptr;
  }
  if (IsMapped(pointer)) return __libc_realloc(pointer, size);
  const std::size_t usable = malloc_usable_size(pointer);
  if (size <= usable && size >= usable / 2) return pointer;
  void* moved = malloc(size);
  if (!moved) return nullptr;
  memcpy(moved, pointer, size < usable ? size : usable);
  free(pointer);
  return moved;
}

// operator new stays libstdc++'s (it calls malloc, or aligned_alloc, and the
// new handler); every block it returns goes back through free.
void operator delete(void* pointer) noexcept { free(pointer); }
void operator delete[](void* pointer) noexcept { free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { free(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  free(pointer);
}

#endif  // SSOCRED_ZERO_FREED_MEMORY
