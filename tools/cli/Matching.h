// SPDX-License-Identifier: MIT
// Which credentials a command means: by name, narrowed by other fields; and
// the known word closest to a mistyped one.
#ifndef SSOCRED_MATCHING_H
#define SSOCRED_MATCHING_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QELListOfQELSSOCredential.h"

namespace ssocred {

// A credential's name and, when given, its owner, application identifier and
// application type; each compared byte for byte. With a position (from 1),
// only the credential there, and the name may be left out.
struct CredentialMatch {
  std::optional<std::string> name;
  std::optional<std::string> owner;
  std::optional<std::string> applicationID;
  std::optional<std::string> applicationType;
  int position = 0;  // 0: any
};

// What tells credentials apart for the commands: the name, application type,
// application identifier and owner of `credential`, as a match.
CredentialMatch IdentityOf(QELSSOCredential& credential);

// The positions (from 1) of the credentials of `list` that `match` selects,
// in file order; with a position, that one or none (also when the list is
// shorter).
std::vector<int> FindMatches(const QELListOfQELSSOCredential& list, const CredentialMatch& match);

// The match in words: "named \"vpn\"", with ", owner \"alice\"" and so on for
// each narrowing field; "at position 3" first when it has one.
std::string Describe(const CredentialMatch& match);

// The number of insertions, deletions, substitutions and swaps of adjacent
// characters (bytes) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The word of `known` closest to `word`, when it is close enough to be what
// was meant (at most two edits, and fewer than the word has characters);
// empty otherwise. The first of equally close words wins.
std::string ClosestWord(std::string_view word, const std::vector<std::string>& known);

}  // namespace ssocred

#endif  // SSOCRED_MATCHING_H
