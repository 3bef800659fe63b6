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

// Appends to `findings`, in document order (except that text cut off from a
// credential's value comes after the rest of that credential), everything in `parsed` (parsed
// with recordLocations) that the array form would not carry back unchanged:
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
                const std::string& name, std::vector<Finding>& findings);

}  // namespace ssocred

#endif  // SSOCRED_LOSSLESS_H
