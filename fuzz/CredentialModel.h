// SPDX-License-Identifier: MIT
// What a credential becomes after one write and read of its XML form, and a
// failure report for the fuzz targets.
//
// The writers copy texts unchanged apart from the five escaped characters, so
// the only changes a write and read can make are the parser's: in attribute
// values each tab, line feed and carriage return (a CR LF pair counting as
// one) reads back as a space; in text a carriage return, alone or before a
// line feed, reads back as a line feed.
#ifndef MIRAVEX_FUZZ_CREDENTIAL_MODEL_H
#define MIRAVEX_FUZZ_CREDENTIAL_MODEL_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"

namespace miravex_fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// `text` as it reads back from an attribute value (`isAttribute`) or from
// element content.
inline QELUnicodeString AsReadBack(const QELUnicodeString& text, bool isAttribute) {
  const char* bytes = text.ConvertToUTF8();
  const std::size_t length = text.GetUTF8Length();
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char c = bytes[i];
    if (c == '\r') {
      if (i + 1 < length && bytes[i + 1] == '\n') ++i;
      c = '\n';
    }
    if (isAttribute && (c == '\n' || c == '\t')) c = ' ';
    out.push_back(c);
  }
  return QELUnicodeString(out.data(), out.size());
}

// `credential` as one write and read give it back.
inline QELSSOCredential AsReadBack(const QELSSOCredential& credential) {
  QELSSOCredential out(credential);
  const auto readBack = [](auto& record, auto get, auto set, bool isAttribute) {
    QELUnicodeString text;
    (record.*get)(text);
    (record.*set)(AsReadBack(text, isAttribute));
  };
  using C = QELSSOCredential;
  readBack(out, &C::GetCredentialApplicationID, &C::SetCredentialApplicationID, true);
  readBack(out, &C::GetCredentialApplicationType, &C::SetCredentialApplicationType, true);
  readBack(out, &C::GetCredentialName, &C::SetCredentialName, true);
  readBack(out, &C::GetOwner, &C::SetOwner, true);
  readBack(out, &C::GetCredentialValue, &C::SetCredentialValue, false);

  using D = QELSSOCredentialDescriptor;
  D descriptor;
  out.GetDescriptor(descriptor);
  readBack(descriptor, &D::GetName, &D::SetName, true);
  readBack(descriptor, &D::GetType, &D::SetType, true);
  readBack(descriptor, &D::GetValidator, &D::SetValidator, true);
  out.SetDescriptor(descriptor);
  return out;
}

}  // namespace miravex_fuzz

#endif  // MIRAVEX_FUZZ_CREDENTIAL_MODEL_H
