// SPDX-License-Identifier: MIT
// Generated values: uniform draws from libsodium, redrawn until every
// character class asked for is in the value.
#include "Generate.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

namespace ssocred {
namespace {

struct CharacterClass {
  const char* name;
  const char* characters;
};

// The table's order is the order CharacterClassNames reports. No character is in two classes, so
// joining different classes gives a pool without repeats: all four make 26 + 26 + 10 + 32 = 94
// characters.
constexpr CharacterClass kClasses[] = {
    {"lower", "abcdefghijklmnopqrstuvwxyz"},
    {"upper", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"digits", "0123456789"},
    {"symbols", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
};

}  // namespace

const std::vector<std::string>& CharacterClassNames() {
  // Built on the first call and kept until the process ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const CharacterClass& c : kClasses) all.emplace_back(c.name);
    return all;
  }();
  return names;
}

std::string CharactersOf(const std::string& name) {
  for (const CharacterClass& c : kClasses) {
    if (name == c.name) return c.characters;
  }
  // Empty can stand for "unknown" because no class in the table is empty.
  return "";
}

bool GenerateValue(std::size_t length, const std::vector<std::string>& classes, std::string& value,
                   std::string& error) {
  value.clear();
  std::vector<std::string> sets;
  std::string pool;
  for (const std::string& name : classes) {
    const std::string characters = CharactersOf(name);
    if (characters.empty()) {
      error = "no character class '" + name + "'";
      return false;
    }
    // A class named twice counts once. Otherwise "lower digits digits" would make a pool of 46
    // with each digit in it twice, and the draw would no longer be uniform.
    if (std::find(sets.begin(), sets.end(), characters) != sets.end()) continue;
    sets.push_back(characters);
    pool += characters;
  }
  if (sets.empty()) {
    error = "no character class to generate a value from";
    return false;
  }
  // Without this check the loop below would never end: one character cannot hold both a letter and
  // a digit.
  if (length < sets.size()) {
    error = "a generated value of " + std::to_string(length) + " characters cannot hold one of " +
            "each of the " + std::to_string(sets.size()) + " character classes";
    return false;
  }
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    error = "cannot start libsodium";
    return false;
  }
  const auto holdsEvery = [&] {
    return std::all_of(sets.begin(), sets.end(), [&](const std::string& set) {
      return value.find_first_of(set) != std::string::npos;
    });
  };
  value.reserve(length);  // no reallocation leaves a copy behind
  do {
    // Wiped before clear(), which only resets the length and would leave the rejected characters
    // in the buffer. On the first pass there is nothing to wipe.
    sodium_memzero(value.data(), value.size());
    value.clear();
    for (std::size_t i = 0; i < length; ++i) {
      // The bound is exclusive, so the index stays inside the pool. Redrawing everything, rather
      // than patching in a missing class, keeps all acceptable values equally likely; four
      // characters from all four classes succeed about once in 15 draws.
      value += pool[randombytes_uniform(static_cast<std::uint32_t>(pool.size()))];
    }
  } while (!holdsEvery());
  return true;
}

}  // namespace ssocred
