// SPDX-License-Identifier: MIT
// Selecting credentials by their fields, and suggesting a known word.
#include "Matching.h"

#include <algorithm>

#include "QELSSOCredential.h"
#include "Text.h"

namespace ssocred {
namespace {

// A field that was not given matches any text, while one given as "" matches only an empty field.
bool Matches(const std::optional<std::string>& wanted, const QELUnicodeString& text) {
  return !wanted || ToStd(text) == *wanted;
}

// Whether `credential` has the fields `match` gives, its name aside.
bool MatchesBeyondName(const CredentialMatch& match, QELSSOCredential& credential) {
  QELUnicodeString owner, applicationID, applicationType;
  credential.GetOwner(owner);
  credential.GetCredentialApplicationID(applicationID);
  credential.GetCredentialApplicationType(applicationType);
  return Matches(match.owner, owner) && Matches(match.applicationID, applicationID) &&
         Matches(match.applicationType, applicationType);
}

}  // namespace

// Sets all four fields even when they are empty, so a search with the result does not take a
// credential without an owner for one that has an owner. `position` stays 0, which leaves the
// search open to the whole list.
CredentialMatch IdentityOf(QELSSOCredential& credential) {
  CredentialMatch identity;
  QELUnicodeString text;
  credential.GetCredentialName(text);
  identity.name = ToStd(text);
  credential.GetOwner(text);
  identity.owner = ToStd(text);
  credential.GetCredentialApplicationID(text);
  identity.applicationID = ToStd(text);
  credential.GetCredentialApplicationType(text);
  identity.applicationType = ToStd(text);
  return identity;
}

std::vector<int> FindMatches(const QELListOfQELSSOCredential& list, const CredentialMatch& match) {
  std::vector<int> found;
  if (match.position > 0) {
    // Checked before the list is indexed; positions count from 1, so list.Size() itself is still
    // valid.
    if (match.position > list.Size()) return found;
    QELSSOCredential& credential = list[match.position];
    QELUnicodeString name;
    credential.GetCredentialName(name);
    // The name is compared here because this path does not go through Locate; with no name given,
    // the position and the other fields decide.
    if (Matches(match.name, name) && MatchesBeyondName(match, credential)) {
      found.push_back(match.position);
    }
    return found;
  }
  // Without a position the search always goes by name, and a missing name is looked up as the
  // empty one, not as "any".
  const std::string wanted = match.name.value_or("");
  const QELUnicodeString name(wanted.data(), wanted.size());
  // Locate gives 0 when there are no more. Starting again at p + 1 steps past the last hit, which
  // keeps the loop moving and the positions ascending.
  for (int p = list.Locate(name, 1); p != 0; p = list.Locate(name, p + 1)) {
    if (MatchesBeyondName(match, list[p])) found.push_back(p);
  }
  return found;
}

std::string Describe(const CredentialMatch& match) {
  std::string words;
  if (match.position > 0) words = "at position " + std::to_string(match.position);
  // Adds a field only when it is given, with a comma only after earlier words: position 3 and name
  // vpn give: at position 3, named "vpn". Values are escaped before they go between the quotes.
  const auto add = [&](const char* field, const std::optional<std::string>& value) {
    if (!value) return;
    if (!words.empty()) words += ", ";
    words += std::string(field) + " \"" + Escaped(*value) + "\"";
  };
  add("named", match.name);
  add("owner", match.owner);
  add("application identifier", match.applicationID);
  add("application type", match.applicationType);
  return words;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: Levenshtein with swaps of adjacent characters.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. Against
  // an empty prefix that is i deletions or j insertions, which fills the first column and row.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two adjacent characters in reverse order cost one edit on top of what precedes them: "ab"
      // to "ba" is d[0][0] + 1 = 1, where substitutions alone give 2. Both indexes must be past 1,
      // or i - 2 and j - 2 would wrap around.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string ClosestWord(std::string_view word, const std::vector<std::string>& known) {
  std::string best;
  std::size_t bestDistance = 3;  // more than two edits is not a typing slip
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(word, candidate);
    // The second test stops a short word from being replaced entirely: "ab" and "cd" are two edits
    // apart, but "ab" has only two characters. Strict comparison keeps the first of equally close
    // words.
    if (distance < bestDistance && distance < word.size()) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace ssocred
