// SPDX-License-Identifier: MIT
// Reading the text of a credential file with clear diagnostics, and what a
// rewrite of it would lose.
#ifndef SSOCRED_CREDENTIAL_DOCUMENT_H
#define SSOCRED_CREDENTIAL_DOCUMENT_H

#include <memory>
#include <string>

#include "Lossless.h"
#include "QELListOfQELSSOCredential.h"
#include "QELUnicodeString.h"

namespace ssocred {

// A text read as a credential array.
struct CredentialDocument {
  std::unique_ptr<QELListOfQELSSOCredential> list;
  // What writing the list back would lose (FindLosses), as far as the
  // reader asked: losses.limit and losses.countAll say how far.
  Losses losses;
};

// Parses `text`, named `name` in messages, once, through the same pipeline
// as the library's readers and with node locations, checks what a rewrite
// would lose, and reads every credential into file.list. A text whose root
// is one <SSOCredential> reads as that credential. False, with
// "NAME: message" or "NAME:LINE:COLUMN: message" in `error` (lines and
// columns from 1, in characters), when the text is empty, not UTF-8, ends
// early ("file ends inside element X"), is not well-formed XML, or holds a
// credential without one of its four attributes; "NAME: out of memory" when
// memory runs out. The text is freed as soon as the parser holds its copy,
// unless `keep`: then it is left to the caller (to zero it, or to use it
// again).
bool ReadCredentialDocument(const std::string& name, QELUnicodeString& text, bool keep,
                            CredentialDocument& file, std::string& error);

// Why the file named `name` cannot be written to `output`: its first loss,
// as "NAME:LINE:COLUMN: message", and that `output` is left as it was; empty
// when it loses nothing.
std::string RefusalToRewrite(const std::string& name, const CredentialDocument& file,
                             const std::string& output);

}  // namespace ssocred

#endif  // SSOCRED_CREDENTIAL_DOCUMENT_H
