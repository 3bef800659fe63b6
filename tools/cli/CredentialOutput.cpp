// SPDX-License-Identifier: MIT
#include "CredentialOutput.h"

#include <unistd.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string_view>

#include "AllocationWatch.h"
#include "SafeWrite.h"

namespace ssocred {
namespace {

// Writes a table to the standard output as it is made, a block at a time,
// so that the table of a large file is never held whole. A block is written
// only while no allocation has failed, since a row made after a failure may
// hold a field the library left empty: the output then ends with the rows
// made before it, and the command fails.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(_block, _block + sizeof _block); }
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  // Writes the rest; kOk, or `failure` once said why not.
  int Finish(int failure) {
    Flush();
    if (_outOfMemory) return Fail("out of memory", failure);
    return _error.empty() ? kOk : Fail(_error, failure);
  }

 protected:
  int_type overflow(int_type c) override {
    Flush();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  void Flush() {
    const std::string_view made(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(_block, _block + sizeof _block);
    if (_outOfMemory || !_error.empty() || made.empty()) return;
    if (AnAllocationFailed()) {
      _outOfMemory = true;
      return;
    }
    WriteStandardOutput(made, _error);
  }

  char _block[1 << 16];
  bool _outOfMemory = false;
  std::string _error;
};

// The narrowing options of a command, for messages.
std::string NarrowingOptions(bool forSet) {
  return forSet ? "--match-owner, --match-application-id or --match-application-type"
                : "--owner, --application-id or --application-type";
}

// Whether the credentials at `positions` all have the same name, application
// type, application identifier and owner: no narrowing option tells them
// apart.
bool IsOneIdentity(const QELListOfQELSSOCredential& list, const std::vector<int>& positions) {
  const CredentialMatch first = IdentityOf(list[positions.front()]);
  for (int p : positions) {
    const CredentialMatch other = IdentityOf(list[p]);
    if (other.name != first.name || other.owner != first.owner ||
        other.applicationID != first.applicationID ||
        other.applicationType != first.applicationType) {
      return false;
    }
  }
  return true;
}

}  // namespace

int PrintTable(const Options& options, const CredentialTable& table, int failure) {
  OutputFormat format = isatty(STDOUT_FILENO) ? OutputFormat::kTable : OutputFormat::kTsv;
  if (options.format == "table") format = OutputFormat::kTable;
  if (options.format == "tsv" || options.tsv) format = OutputFormat::kTsv;
  if (options.format == "json") format = OutputFormat::kJson;
  StandardOutputBuffer buffer;
  std::ostream out(&buffer);
  table.Print(out, format, !options.noHeader);
  return buffer.Finish(failure);
}

int PrintCredentials(const Options& options, const QELListOfQELSSOCredential& list,
                     const std::vector<int>& positions, int failure) {
  CredentialTable table(Disclosure(options), options.positions);
  for (int p : positions) table.Add(list[p], nullptr, p);
  return PrintTable(options, table, failure);
}

void SayWhyNotOne(const std::string& path, const CredentialMatch& match,
                  const QELListOfQELSSOCredential& list, const std::vector<int>& found, bool forSet,
                  std::string& why, std::string& listing) {
  // The credentials listed after the message, with their positions when
  // those are what tells them apart.
  bool withPositions = false;
  std::vector<int> listed = found;
  if (found.empty() && match.position > list.Size()) {
    why = path + ": no credential at position " + std::to_string(match.position) + "; it holds " +
          std::to_string(list.Size());
    return;
  }
  if (found.empty() && match.position > 0) {
    CredentialMatch beyondPosition = match;
    beyondPosition.position = 0;
    why = path + ": credential " + std::to_string(match.position) + " is not the one " +
          Describe(beyondPosition) + ":";
    listed = {match.position};
  } else if (found.empty()) {
    why = path + ": no credential " + Describe(match);
    return;
  } else if (IsOneIdentity(list, found)) {
    why = path + ": " + std::to_string(found.size()) + " credentials " + Describe(match) +
          " with the same application type, application identifier and owner; choose one with "
          "--position:";
    withPositions = true;
  } else {
    why = path + ": " + std::to_string(found.size()) + " credentials " + Describe(match) +
          "; narrow with " + NarrowingOptions(forSet) + ":";
  }
  CredentialTable table(ValueDisclosure::kMasked, withPositions);
  for (int p : listed) table.Add(list[p], nullptr, p);
  std::ostringstream out;
  table.Print(out, isatty(STDERR_FILENO) ? OutputFormat::kTable : OutputFormat::kTsv);
  listing = out.str();
}

}  // namespace ssocred
