// Credential rows as an aligned table or as tab-separated values.
#include "Table.h"

#include <algorithm>

#include "QELSSOCredentialDescriptor.h"
#include "Text.h"

namespace ssocred {
namespace {

// Turns credentials into rows of text and prints those rows to a stream in one of two layouts. Add
// builds a finished row at once under the disclosure chosen at construction, so a withheld value
// is not kept in the rows and the printers decide nothing about secrets. Both printers share the
// stored rows and one header list, whose order and length each row has to match. Printing changes
// no state, so it can be repeated or followed by more rows.
constexpr char kMask[] = "********";

const std::vector<std::string>& Header() {
  static const std::vector<std::string> header = {"NAME",     "APPLICATION TYPE", "APPLICATION ID",
                                                  "OWNER",    "DESCRIPTOR",       "TYPE",
                                                  "PASSWORD", "HIDDEN",           "VALUE"};
  return header;
}

}  // namespace

CredentialTable::CredentialTable(ValueDisclosure disclosure) : _disclosure(disclosure) {}

void CredentialTable::Add(const QELSSOCredential& stored) {
  QELSSOCredential credential(stored);  // most getters are not const
  QELSSOCredentialDescriptor descriptor;
  credential.GetDescriptor(descriptor);
  unsigned char password = 0;
  unsigned char hidden = 0;
  descriptor.GetPasswordState(password);
  descriptor.GetHiddenState(hidden);

  QELUnicodeString text;
  std::vector<std::string> row;
  const auto add = [&](auto get) {
    (credential.*get)(text);
    row.push_back(Escaped(ToStd(text)));
  };
  // From here to the value, the order of the pushes is the column order of Header; a column added
  // to one must be added to the other.
  add(&QELSSOCredential::GetCredentialName);
  add(&QELSSOCredential::GetCredentialApplicationType);
  add(&QELSSOCredential::GetCredentialApplicationID);
  add(&QELSSOCredential::GetOwner);
  descriptor.GetName(text);
  row.push_back(Escaped(ToStd(text)));
  descriptor.GetType(text);
  row.push_back(Escaped(ToStd(text)));
  row.push_back(password ? "yes" : "no");
  row.push_back(hidden ? "yes" : "no");

  credential.GetCredentialValue(text);
  const bool secret = password || hidden;
  const bool show =
      _disclosure == ValueDisclosure::kAll || (_disclosure == ValueDisclosure::kPlain && !secret);
  // An empty value shows as empty even when others are masked. The mask has a fixed length, so it
  // does not give away the length of the value.
  row.push_back(text.IsEmpty() ? "" : show ? Escaped(ToStd(text)) : kMask);
  _rows.push_back(std::move(row));
}

void CredentialTable::PrintAligned(std::ostream& out) const {
  std::vector<std::size_t> widths;
  for (const std::string& title : Header()) widths.push_back(DisplayWidth(title));
  for (const auto& row : _rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  const auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Pads to the column's width plus two blanks: a 4-character cell in a column 10 wide gets 10
      // - 4 + 2 = 8.
      if (c + 1 < row.size()) line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  print(Header());
  for (const auto& row : _rows) print(row);
}

void CredentialTable::PrintSeparated(std::ostream& out) const {
  const auto print = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c) out << (c ? "\t" : "") << row[c];
    out << '\n';
  };
  print(Header());
  for (const auto& row : _rows) print(row);
}

}  // namespace ssocred
