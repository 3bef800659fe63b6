// SPDX-License-Identifier: MIT
// Small inputs for the allocation sweeps, and the checks of what an operation
// that ran out of memory may leave behind.
#ifndef MIRAVEX_TESTS_OOM_SWEEP_INPUTS_H
#define MIRAVEX_TESTS_OOM_SWEEP_INPUTS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CredentialSnapshot.h"
#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"
#include "QELSSOCredential.h"

namespace miravex_test {

// A credential whose texts are long enough to live on the heap and hold
// escapes and non-ASCII; `i` makes it differ from the others.
inline QELSSOCredential SweepCredential(int i) {
  const std::string n = std::to_string(i);
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(("descriptor name & number " + n).c_str());
  descriptor.SetType("type <with> \"quotes\" and 'apostrophes'");
  descriptor.SetValidator(("validator \xE6\x97\xA5\xE6\x9C\xAC " + n).c_str());
  descriptor.SetHiddenState(static_cast<unsigned char>(i % 2));
  descriptor.SetPasswordState(1);
  QELSSOCredential credential;
  credential.SetDescriptor(descriptor);
  credential.SetCredentialName(("credential name number " + n).c_str());
  credential.SetCredentialApplicationType("application type \xE2\x80\x94 web");
  credential.SetCredentialApplicationID(("portal.example.org/" + n + "/\xC3\xA9").c_str());
  credential.SetOwner(("R&D owner \xC3\xAB number " + n).c_str());
  credential.SetCredentialValue(("value <" + n + "> that is long enough & more").c_str());
  return credential;
}

inline std::vector<QELSSOCredential> SweepCredentials(int count, int first = 1) {
  std::vector<QELSSOCredential> out;
  for (int i = first; i < first + count; ++i) out.push_back(SweepCredential(i));
  return out;
}

inline QELListValQELSSOCredential ListOf(const std::vector<QELSSOCredential>& credentials) {
  QELListValQELSSOCredential list;
  for (const QELSSOCredential& c : credentials) list.Append(c);
  return list;
}

// Whether `list` holds exactly `expected`, in order.
inline testing::AssertionResult Holds(const QELListValQELSSOCredential& list,
                                      const std::vector<QELSSOCredential>& expected) {
  if (list.Size() != static_cast<int>(expected.size())) {
    return testing::AssertionFailure() << "size " << list.Size() << ", not " << expected.size();
  }
  std::vector<QELSSOCredential*> stored(expected.size());
  list.Array(stored.data());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!stored[i] || *stored[i] != expected[i]) {
      return testing::AssertionFailure() << "position " << i + 1 << " differs";
    }
  }
  return testing::AssertionSuccess();
}

// Whether `list` is what a value list may hold after running out of memory
// on its way to `expected`: the first positions of `expected`, at least
// `atLeast` of them, each holding its credential or none at all (a copy that
// found no memory, read as a default credential).
inline testing::AssertionResult HoldsPartOf(const QELListValQELSSOCredential& list,
                                            const std::vector<QELSSOCredential>& expected,
                                            int atLeast = 0) {
  const int size = list.Size();
  if (size < atLeast || size > static_cast<int>(expected.size())) {
    return testing::AssertionFailure()
           << "size " << size << " outside " << atLeast << ".." << expected.size();
  }
  std::vector<QELSSOCredential*> stored(static_cast<std::size_t>(size));
  list.Array(stored.data());
  for (int p = 1; p <= size; ++p) {
    const QELSSOCredential* got = stored[static_cast<std::size_t>(p - 1)];
    if (got && *got != expected[static_cast<std::size_t>(p - 1)]) {
      return testing::AssertionFailure() << "position " << p << " holds another credential";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_OOM_SWEEP_INPUTS_H
