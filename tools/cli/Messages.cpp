// SPDX-License-Identifier: MIT
#include "Messages.h"

#include <cctype>
#include <iostream>

#include "AllocationWatch.h"
#include "SafeWrite.h"

namespace ssocred {
namespace {

// Whether `message` starts with "FILE:LINE:COLUMN: ".
bool StartsWithPlace(const std::string& message) {
  const std::size_t end = message.find(": ");
  if (end == std::string::npos) return false;
  std::size_t at = end;
  // Walks back from the first ": " over two numbers, each with a colon before it: in "a.xml:12:5:
  // bad" it passes 5, then 12, and stops after "a.xml". The cast is needed because isdigit is
  // undefined for negative char values.
  for (int number = 0; number < 2; ++number) {
    const std::size_t digits = at;
    while (at > 0 && std::isdigit(static_cast<unsigned char>(message[at - 1]))) --at;
    if (at == digits || at == 0 || message[at - 1] != ':') return false;
    --at;
  }
  // Something must be left in front of the numbers to be the file's name.
  return at > 0;
}

}  // namespace

int Fail(const std::string& message, int status) {
  std::cerr << (StartsWithPlace(message) ? "" : "ssocred: ") << message << '\n';
  return status;
}

int UsageError(const std::string& usage, const std::string& message) {
  std::cerr << "ssocred: " << message << '\n' << usage << '\n';
  return kUsage;
}

int Print(std::string_view text, int failure) {
  // Asked before anything is written, so text that may be incomplete is not printed in part.
  if (AnAllocationFailed()) return Fail("out of memory", failure);
  std::string error;
  return WriteStandardOutput(text, error) ? kOk : Fail(error, failure);
}

}  // namespace ssocred
