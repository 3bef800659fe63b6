// SPDX-License-Identifier: MIT
// Tests that watch the heap while the writers run: each writer allocates its
// text once, at its exact size, whatever the credentials and their order, and
// the array writer writes the same text when the memory it keeps between
// measuring and writing cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "QELResult.h"

#include "QELListOfQELSSOCredential.h"

namespace {

// The sizes of the allocations made while recording, kept in a fixed array so
// that recording never allocates itself.
constexpr int kMaxRecorded = 64;
std::size_t gRecorded[kMaxRecorded];
int gRecordedCount = 0;
bool gRecording = false;
std::size_t gFailSize = 0;  // the size of non-throwing allocation to fail; 0 for none
int gFailures = 0;

// Out of line, so that the compiler does not pair the frees below with the
// operator new of the containers that use them.
[[gnu::noinline]] void* Allocate(std::size_t size) noexcept {
  if (gRecording) {
    if (gRecordedCount < kMaxRecorded) gRecorded[gRecordedCount] = size;
    ++gRecordedCount;
  }
  return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void Release(void* pointer) noexcept { std::free(pointer); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* pointer = Allocate(size)) return pointer;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gFailSize != 0 && size == gFailSize) {
    ++gFailures;
    return nullptr;
  }
  return Allocate(size);
}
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

QELSSOCredential Long(int i) {
  const std::string n = std::to_string(i);
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(("a descriptor name long enough to need the heap " + n).c_str());
  descriptor.SetType("password");
  descriptor.SetValidator("^[A-Za-z0-9&<>]{8,64}$");
  descriptor.SetPasswordState(1);
  QELSSOCredential c;
  c.SetDescriptor(descriptor);
  c.SetCredentialName(("intranet & \"portal\" " + n).c_str());
  c.SetCredentialApplicationType("web");
  c.SetCredentialApplicationID("portal.example.org");
  c.SetOwner(("user" + n + "@example.org").c_str());
  c.SetCredentialValue(("s3cr<e>t'" + std::string(100, 'v') + n).c_str());
  return c;
}

QELListOfQELSSOCredential ListOf(int defaultsFirst, int longOnes, int defaultsLast) {
  QELListOfQELSSOCredential list;
  for (int i = 0; i < defaultsFirst; ++i) list.Append(QELSSOCredential());
  for (int i = 0; i < longOnes; ++i) list.Append(Long(i));
  for (int i = 0; i < defaultsLast; ++i) list.Append(QELSSOCredential());
  return list;
}

class WriterAllocationTest : public testing::Test {
 protected:
  void TearDown() override {
    gRecording = false;
    gFailSize = 0;
    gFailures = 0;
  }

  // The sizes of what `write` allocates, in order.
  template <class Write>
  static std::vector<std::size_t> Allocations(Write write) {
    gRecordedCount = 0;
    gRecording = true;
    write();
    gRecording = false;
    EXPECT_LE(gRecordedCount, kMaxRecorded);
    return std::vector<std::size_t>(gRecorded, gRecorded + std::min(gRecordedCount, kMaxRecorded));
  }
};

// Each writer allocates a fresh text once: room for the text and its
// terminating NUL, never a guess that the text outgrows, whichever
// credentials come first. The array writer takes a byte of scratch memory for
// each credential before that, and nothing else.
TEST_F(WriterAllocationTest, EachWriterAllocatesItsTextOnceAtItsExactSize) {
  QELSSOCredentialDescriptor descriptor;
  QELSSOCredential plain;
  QELSSOCredential escaped = Long(7);
  QELListOfQELSSOCredential defaultFirst = ListOf(1, 30, 0);
  QELListOfQELSSOCredential defaultLast = ListOf(0, 30, 1);
  QELListOfQELSSOCredential defaults = ListOf(5, 0, 0);
  QELListOfQELSSOCredential empty;
  const struct {
    const char* name;
    std::function<long(QELUnicodeString&)> write;
    std::size_t scratch;  // 0 for none
  } cases[] = {
      {"descriptor", [&](QELUnicodeString& text) { return descriptor.ConvertToString(text); }, 0},
      {"default credential", [&](QELUnicodeString& text) { return plain.ConvertToString(text); },
       0},
      {"escaped credential", [&](QELUnicodeString& text) { return escaped.ConvertToString(text); },
       0},
      {"array, a default credential first",
       [&](QELUnicodeString& text) { return defaultFirst.ConvertToString(text); }, 31},
      {"array, a default credential last",
       [&](QELUnicodeString& text) { return defaultLast.ConvertToString(text); }, 31},
      {"array of default credentials",
       [&](QELUnicodeString& text) { return defaults.ConvertToString(text); }, 5},
      {"empty array", [&](QELUnicodeString& text) { return empty.ConvertToString(text); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QELUnicodeString text;
    const std::vector<std::size_t> sizes = Allocations([&] { EXPECT_EQ(c.write(text), S_OK); });
    std::vector<std::size_t> expected;
    if (c.scratch != 0) expected.push_back(c.scratch);
    expected.push_back(text.GetUTF8Length() + 1);
    EXPECT_EQ(sizes, expected);
  }
}

// The array writer keeps, for each element, which of its texts need escaping;
// without memory for that it finds out again as it writes.
TEST_F(WriterAllocationTest, AnArrayWrittenWithoutItsScratchMemoryIsTheSame) {
  QELListOfQELSSOCredential list = ListOf(2, 33, 2);
  QELUnicodeString expected;
  ASSERT_EQ(list.ConvertToString(expected), S_OK);

  gFailSize = static_cast<std::size_t>(list.Size());
  QELUnicodeString text;
  EXPECT_EQ(list.ConvertToString(text), S_OK);
  EXPECT_EQ(gFailures, 1) << "the scratch memory was not asked for";
  EXPECT_TRUE(text == expected);
}

}  // namespace
