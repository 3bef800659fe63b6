// SPDX-License-Identifier: MIT
// Credentials printed by the commands: a table on the standard output, and
// the candidates when a command needs one credential and finds several.
#ifndef SSOCRED_CREDENTIAL_OUTPUT_H
#define SSOCRED_CREDENTIAL_OUTPUT_H

#include <string>
#include <vector>

#include "Matching.h"
#include "Messages.h"
#include "Options.h"
#include "QELListOfQELSSOCredential.h"
#include "Table.h"

namespace ssocred {

// Prints `table` in the format asked for (a table on a terminal, tsv
// otherwise), a block at a time; `failure` is the status when it cannot.
int PrintTable(const Options& options, const CredentialTable& table, int failure);

// Prints the credentials of `list` at `positions`, with a POSITION column
// when --positions asks.
int PrintCredentials(const Options& options, const QELListOfQELSSOCredential& list,
                     const std::vector<int>& positions, int failure = kFailed);

// Says that no credential, or several, match; the several are listed,
// masked, in `listing`, for standard error, so that standard output stays
// clean. `forSet` names set's narrowing options; several that no narrowing
// option tells apart are listed with their positions, for --position. A
// position that holds another credential lists that one.
void SayWhyNotOne(const std::string& path, const CredentialMatch& match,
                  const QELListOfQELSSOCredential& list, const std::vector<int>& found, bool forSet,
                  std::string& why, std::string& listing);

}  // namespace ssocred

#endif  // SSOCRED_CREDENTIAL_OUTPUT_H
