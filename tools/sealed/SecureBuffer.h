// SPDX-License-Identifier: MIT
// Memory for secrets: keys, passphrases and decrypted credential files.
#ifndef SSOCRED_SECURE_BUFFER_H
#define SSOCRED_SECURE_BUFFER_H

#include <cstddef>
#include <string_view>

namespace ssocred {

// Bytes in libsodium's guarded memory (sodium_malloc): kept out of swap where
// the system allows it, placed against a guard page, and zeroed when freed.
// Movable, not copyable; a moved-from buffer is empty.
class SecureBuffer {
 public:
  SecureBuffer() noexcept = default;
  ~SecureBuffer();
  SecureBuffer(SecureBuffer&& other) noexcept;
  SecureBuffer& operator=(SecureBuffer&& other) noexcept;
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;

  // Frees what the buffer held and takes `size` new bytes of unspecified
  // content. False, leaving the buffer empty, when the memory cannot be had
  // or libsodium cannot start. A size of 0 allocates nothing and succeeds.
  bool Allocate(std::size_t size);

  // Zeroes the bytes from `size` on and keeps only the first `size`; the
  // allocation stays as it is. `size` larger than Size() changes nothing.
  void Shrink(std::size_t size) noexcept;

  // Zeroes and frees the bytes.
  void Reset() noexcept;

  unsigned char* Data() noexcept { return _data; }
  const unsigned char* Data() const noexcept { return _data; }
  std::size_t Size() const noexcept { return _size; }
  bool Empty() const noexcept { return _size == 0; }
  std::string_view View() const noexcept {
    return _data ? std::string_view(reinterpret_cast<const char*>(_data), _size)
                 : std::string_view();
  }

 private:
  unsigned char* _data = nullptr;
  std::size_t _size = 0;
};

// Zeroes `size` bytes at `data` in a way the compiler cannot leave out: for
// secrets in ordinary memory, before it is freed.
void WipeBytes(void* data, std::size_t size) noexcept;

// Starts libsodium once for the process; false if it cannot start. Every
// function of the tool's encryption code calls it, so callers need not.
bool StartSodium();

}  // namespace ssocred

#endif  // SSOCRED_SECURE_BUFFER_H
