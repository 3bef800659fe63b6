// SPDX-License-Identifier: MIT
// Credentials printed for people (an aligned table) or for programs
// (tab-separated values or JSON).
#ifndef SSOCRED_TABLE_H
#define SSOCRED_TABLE_H

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "QELSSOCredential.h"

namespace ssocred {

// Which credential values may be shown: none (masked), those not marked as a
// password or hidden, or all.
enum class ValueDisclosure { kMasked, kPlain, kAll };

enum class OutputFormat { kTable, kTsv, kJson };

class CredentialTable {
 public:
  // With `positions`, each row has the credential's position in its file: a
  // POSITION column (after FILE) and, in JSON, a "position" member.
  explicit CredentialTable(ValueDisclosure disclosure, bool positions = false);

  // Adds a row for `credential`, at `position` (from 1) of its file; `file`
  // names the file it came from: a table that is given one for any
  // credential gets a FILE column (first) and, in JSON, a "file" member. Both
  // are read when the table is printed, and must outlive it.
  void Add(const QELSSOCredential& credential, const std::string* file = nullptr, int position = 0);

  // kTable: a header row (unless !header) and one row per credential, the
  // columns aligned by display width, every field escaped for a terminal.
  // kTsv: the same rows separated by tabs, fields escaped by TsvEscaped().
  // kJson: a JSON array, one object per credential and per line; `header`
  // has no effect. A masked value is null there, with "valueMasked": true.
  // An empty value is shown as empty in every format.
  void Print(std::ostream& out, OutputFormat format, bool header = true) const;

 private:
  struct Entry {
    std::string file;
    int position = 0;
    std::string name;
    std::string applicationType;
    std::string applicationID;
    std::string owner;
    std::string descriptorName;
    std::string type;
    std::string validator;
    bool password = false;
    bool hidden = false;
    std::optional<std::string> value;  // none when masked
  };

  struct Added;
  // What is printed of a credential.
  Entry EntryOf(const Added& added) const;
  // The fields of the table and TSV rows, escaped by `escape`.
  std::vector<std::string> Row(const Entry& entry, std::string (*escape)(std::string_view)) const;
  std::vector<std::string> Header() const;
  void PrintAligned(std::ostream& out, bool header) const;
  void PrintSeparated(std::ostream& out, bool header) const;
  void PrintJson(std::ostream& out) const;

  struct Added {
    const QELSSOCredential* credential;
    const std::string* file;
    int position;
  };

  ValueDisclosure _disclosure;
  bool _withPosition;
  // The credentials, read only as they are printed, so that a table of a
  // large file does not hold a copy of it.
  std::vector<Added> _added;
  bool _withFile = false;
};

}  // namespace ssocred

#endif  // SSOCRED_TABLE_H
