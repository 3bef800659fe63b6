// SPDX-License-Identifier: MIT
// Random values for add --generate and set --generate.
#ifndef SSOCRED_GENERATE_H
#define SSOCRED_GENERATE_H

#include <cstddef>
#include <string>
#include <vector>

namespace ssocred {

// The character classes a generated value may draw from, by the names the
// command line takes: lower, upper, digits, symbols (ASCII punctuation).
const std::vector<std::string>& CharacterClassNames();

// The characters of the class named `name`; empty for an unknown name.
std::string CharactersOf(const std::string& name);

// Fills `value` with `length` characters drawn uniformly from the union of
// `classes`, each character with libsodium's randombytes_uniform. Every class
// named appears at least once: a draw that misses one is thrown away and the
// whole value drawn again. False, with `error` said, when no class or an
// unknown one is named, when `length` is shorter than the number of classes,
// or when libsodium cannot start.
bool GenerateValue(std::size_t length, const std::vector<std::string>& classes, std::string& value,
                   std::string& error);

}  // namespace ssocred

#endif  // SSOCRED_GENERATE_H
