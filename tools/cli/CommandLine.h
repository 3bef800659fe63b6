// SPDX-License-Identifier: MIT
// The command line of ssocred.
#ifndef SSOCRED_COMMAND_LINE_H
#define SSOCRED_COMMAND_LINE_H

namespace ssocred {

// Parses the words of the command line and runs the command they name; the
// exit status. A usage error is said with the command's usage (status 2).
int RunCommandLine(int argc, char** argv);

}  // namespace ssocred

#endif  // SSOCRED_COMMAND_LINE_H
