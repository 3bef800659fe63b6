// SPDX-License-Identifier: MIT
// Guarded memory for secrets, over libsodium's allocator.
#include "SecureBuffer.h"

#include <sodium.h>

#include <utility>

namespace ssocred {

bool StartSodium() {
  // sodium_init is safe to call again; 1 means it had already started.
  static const bool started = sodium_init() >= 0;
  return started;
}

SecureBuffer::~SecureBuffer() { Reset(); }

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : _data(std::exchange(other._data, nullptr)), _size(std::exchange(other._size, 0)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
  if (this != &other) {
    Reset();
    _data = std::exchange(other._data, nullptr);
    _size = std::exchange(other._size, 0);
  }
  return *this;
}

bool SecureBuffer::Allocate(std::size_t size) {
  Reset();
  if (size == 0) return true;
  if (!StartSodium()) return false;
  _data = static_cast<unsigned char*>(sodium_malloc(size));
  if (!_data) return false;
  _size = size;
  return true;
}

void SecureBuffer::Shrink(std::size_t size) noexcept {
  if (size >= _size) return;
  sodium_memzero(_data + size, _size - size);
  _size = size;
}

void SecureBuffer::Reset() noexcept {
  // sodium_free zeroes the whole allocation before it unmaps it.
  if (_data) sodium_free(_data);
  _data = nullptr;
  _size = 0;
}

void WipeBytes(void* data, std::size_t size) noexcept {
  if (data && size > 0) sodium_memzero(data, size);
}

}  // namespace ssocred
