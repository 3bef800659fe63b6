// SPDX-License-Identifier: MIT
// The modern face: a credential made, written, read back, and a text refused
// with the line and column of the parser's diagnostic. README.md's "Getting
// started" shows this program from its first include line on; a test checks
// that it still does.
#include <cstdio>
#include <string>

#include "MiravexCoreModern.h"

int main() {
  miravex::Credential credential;
  credential.name = "intranet";
  credential.applicationType = "web";
  credential.applicationID = "portal.example.org";
  credential.owner = "R&D";
  credential.descriptor.name = "login";
  credential.descriptor.type = "password";
  credential.descriptor.passwordState = true;
  credential.value = "s3cret";

  // The same bytes QELSSOCredential::ConvertToString writes.
  const miravex::Result<std::string> text = miravex::WriteCredential(credential);
  if (!text) return 1;  // E_OUTOFMEMORY is the only failure
  std::printf("%s\n", text.value().c_str());

  const miravex::Result<miravex::Credential> read = miravex::ReadCredential(text.value());
  if (!read || read.value() != credential) return 1;

  // An & that is not escaped, on the second line.
  const miravex::Result<miravex::Credential> refused =
      miravex::ReadCredential("<SSOCredential name=\"intranet\"\n  owner=\"R&D\"/>");
  if (refused) return 1;
  const miravex::Error error = refused.error();
  std::printf("refused (result %#lx) at line %d, column %d\n",
              static_cast<unsigned long>(error.code) & 0xFFFFFFFFu, error.line, error.column);
  return error.code == E_FAIL && error.line == 2 ? 0 : 1;
}
