// SPDX-License-Identifier: MIT
// Tests that watch the heap while the readers run: how many blocks of the
// C++ heap ever hold a copy of the text being read. Each block allocated
// while watching is noted; a block is a copy when it holds the text's first
// credential (looked for when it is freed, or at the end of the read).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "DocumentPipeline.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"

namespace {

// Blocks allocated while watching, in a fixed table so that watching never
// allocates itself; only blocks of at least gMinimumSize are noted.
constexpr int kMaxNoted = 4096;
struct Noted {
  void* pointer;
  std::size_t size;
};
Noted gNoted[kMaxNoted];
int gNotedCount = 0;
bool gOverflowed = false;
bool gWatching = false;
std::size_t gMinimumSize = 0;
const char* gMarker = nullptr;  // what a copy of the text holds near its start
int gCopies = 0;

// Whether the block's first bytes hold the marker.
bool HoldsTheText(const void* pointer, std::size_t size) noexcept {
  const std::size_t marker = std::strlen(gMarker);
  const std::size_t look = size < 256 ? size : 256;
  return look >= marker && memmem(pointer, look, gMarker, marker) != nullptr;
}

void Forget(void* pointer) noexcept {
  for (int i = 0; i < gNotedCount; ++i) {
    if (gNoted[i].pointer != pointer) continue;
    if (HoldsTheText(pointer, gNoted[i].size)) ++gCopies;
    gNoted[i] = gNoted[--gNotedCount];
    return;
  }
}

[[gnu::noinline]] void* Allocate(std::size_t size) noexcept {
  void* pointer = std::malloc(size ? size : 1);
  if (gWatching && pointer && size >= gMinimumSize) {
    if (gNotedCount < kMaxNoted) {
      gNoted[gNotedCount++] = {pointer, size};
    } else {
      gOverflowed = true;
    }
  }
  return pointer;
}

[[gnu::noinline]] void Release(void* pointer) noexcept {
  if (pointer && gNotedCount > 0) Forget(pointer);
  std::free(pointer);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* pointer = Allocate(size)) return pointer;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

namespace {

// The number of heap blocks that held a copy of `text` while `read` ran,
// counting those it keeps.
int CopiesMadeBy(const QELUnicodeString& text, const std::function<void()>& read) {
  gMinimumSize = text.GetUTF8Length() / 2;
  gMarker = "<SSOCredential name=\"copy-marker\"";
  gNotedCount = 0;
  gCopies = 0;
  gOverflowed = false;
  gWatching = true;
  read();
  gWatching = false;
  for (int i = 0; i < gNotedCount; ++i) {
    if (HoldsTheText(gNoted[i].pointer, gNoted[i].size)) ++gCopies;
  }
  gNotedCount = 0;
  EXPECT_FALSE(gOverflowed);
  return gCopies;
}

// An array of credentials, the first named so that a copy of the text can be
// told from everything else the read allocates (the document keeps values,
// never markup).
QELUnicodeString ArrayText(const char* before) {
  QELListOfQELSSOCredential list;
  for (int i = 0; i < 200; ++i) {
    QELSSOCredential c;
    c.SetCredentialName(i == 0 ? "copy-marker" : ("intranet-" + std::to_string(i)).c_str());
    c.SetCredentialValue(("s3cret-value-" + std::to_string(i)).c_str());
    list.Append(c);
  }
  QELUnicodeString array;
  EXPECT_EQ(list.ConvertToString(array), S_OK);
  QELUnicodeString text(before);
  text.Append(array);
  return text;
}

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The parser reads the caller's text where it lies, behind a declaration
// that it serves itself: a read copies no caller's text, whether it needs a
// declaration in front, has its own or a byte order mark, or is handed over.
TEST(ReaderCopyTest, ThePipelineCopiesNoText) {
  const struct {
    const char* name;
    std::string before;
    bool handedOver;
  } cases[] = {
      {"without a declaration", "", false},
      {"with a declaration", kDeclaration, false},
      {"with a byte order mark", std::string(kBom) + kDeclaration, false},
      {"with a byte order mark, without a declaration", kBom, false},
      {"handed over, without a declaration", "", true},
      {"handed over, with a declaration", kDeclaration, true},
      {"handed over, with a byte order mark and a declaration", std::string(kBom) + kDeclaration,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QELUnicodeString text = ArrayText(c.before.c_str());
    miravex::ParsedDocument parsed;
    long result = E_FAIL;
    const int copies = CopiesMadeBy(text, [&] {
      result = c.handedOver ? miravex::ParseDocument(std::move(text), parsed)
                            : miravex::ParseDocument(text, parsed);
    });
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(copies, 0);
    if (c.handedOver) {
      EXPECT_TRUE(text.IsEmpty());
    }
  }
}

TEST(ReaderCopyTest, TheArrayReaderCopiesNoText) {
  QELUnicodeString text = ArrayText("");
  int size = 0;
  EXPECT_EQ(CopiesMadeBy(text, [&] { size = QELListOfQELSSOCredential(text).Size(); }), 0);
  EXPECT_EQ(size, 200);
}

}  // namespace
