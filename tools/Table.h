// Rows of credentials for people (an aligned table) or for programs
// (tab-separated values).
#ifndef SSOCRED_TABLE_H
#define SSOCRED_TABLE_H

#include <ostream>
#include <string>
#include <vector>

#include "QELSSOCredential.h"

namespace ssocred {

// Which credential values may be shown: none (masked), those not marked as a
// password or hidden, or all.
enum class ValueDisclosure { kMasked, kPlain, kAll };

class CredentialTable {
 public:
  explicit CredentialTable(ValueDisclosure disclosure);

  void Add(const QELSSOCredential& credential);
  // A header row and one row per credential. Every field is escaped so that
  // it stays on one line and in one column.
  void PrintAligned(std::ostream& out) const;
  void PrintSeparated(std::ostream& out) const;

 private:
  ValueDisclosure _disclosure;
  std::vector<std::vector<std::string>> _rows;
};

}  // namespace ssocred

#endif  // SSOCRED_TABLE_H
