// SPDX-License-Identifier: MIT
// What reading a file as a credential array and writing it back would lose:
// the check that every rewrite of an existing file passes first.
#ifndef SSOCRED_LOSSLESS_H
#define SSOCRED_LOSSLESS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentPipeline.h"

namespace ssocred {

// One thing a rewrite would lose or change, where its markup begins (line
// and column from 1, in characters; 0 when the parser recorded none).
struct Finding {
  int line = 0;
  int column = 0;
  std::string message;
};

// What a lossless check keeps of its findings: the first `limit` of them,
// and how many there are, so that its memory does not grow with their
// number.
struct Losses {
  // How many findings are kept; without `countAll` the check ends at the
  // last of them.
  std::size_t limit = 1;
  // Whether the check goes on to count every finding past the kept ones.
  bool countAll = false;
  // The first findings, in the order FindLosses gives them.
  std::vector<Finding> kept;
  // How many were found: every one with `countAll`, else those kept.
  std::size_t count = 0;

  bool Empty() const noexcept { return count == 0; }
};

// "NAME:LINE:COLUMN: message", or "NAME: message" without a location.
std::string FormatFinding(const std::string& name, const Finding& finding);

// Where the nodes of a document parsed with recordLocations begin (line and
// column from 1, in characters). The parser gives a node that follows text
// the place where that text begins; since markup cannot hide in text, such a
// node begins at the first '<' from there, which is what Locate gives.
class NodeLocator {
 public:
  explicit NodeLocator(const miravex::ParsedDocument& parsed) : _parsed(parsed) {}

  // Where `node` begins in the file; false when the parser recorded no
  // location for it.
  bool Locate(QELIDOMNode& node, int& line, int& column) const;

 private:
  const miravex::ParsedDocument& _parsed;
};

// Finds, in document order (except that text cut off from a credential's
// value comes after the rest of that credential), everything in `parsed`
// (parsed with recordLocations) that the array form would not carry back
// unchanged, and adds it to `losses` as far as its limit says:
// a document type, comments, CDATA sections and processing instructions
// anywhere; a root other than <ArrayOfSSOCredential> and its attributes;
// text other than white space and elements other than credentials in the
// root; attributes a credential or descriptor does not have, flags other than
// "true" and "false", every descriptor but the last and any other element,
// and text before the value that is not white space, inside a credential;
// field texts the writer cannot carry back (see WhyNotStorable). White space
// between elements is not counted: losing it loses nothing that is read.
// A root <SSOCredential> (a file holding one credential) is a finding of its
// own, whose message tells how to convert the file named `name`; its inside
// is checked as a credential's. E_FAIL when the document cannot be walked,
// E_OUTOFMEMORY when memory runs out.
long FindLosses(NodeLocator& locator, const miravex::ParsedDocument& parsed,
                const std::string& name, Losses& losses);

}  // namespace ssocred

#endif  // SSOCRED_LOSSLESS_H
