// SPDX-License-Identifier: MIT
// Credentials as an aligned table, tab-separated values or JSON.
#include "Table.h"

#include <algorithm>
#include <utility>

#include "QELSSOCredentialDescriptor.h"
#include "Text.h"

namespace ssocred {
namespace {

// Queues credentials by pointer and turns each into text only while printing. Add notes whether a
// row names a file; Print picks the printer for the format, which takes each queued credential
// through EntryOf, where its fields are copied out and masking is decided. The aligned and
// tab-separated printers then pass the entry through Row, which escapes it. Header and Row must
// build the same columns in the same order, since titles, widths and fields are matched by
// position alone.
constexpr char kMask[] = "********";

const std::vector<std::string>& Columns() {
  // Same order as the fields in Row. The validator has no column here; only the JSON output has
  // it.
  static const std::vector<std::string> header = {"NAME",     "APPLICATION TYPE", "APPLICATION ID",
                                                  "OWNER",    "DESCRIPTOR",       "TYPE",
                                                  "PASSWORD", "HIDDEN",           "VALUE"};
  return header;
}

}  // namespace

CredentialTable::CredentialTable(ValueDisclosure disclosure, bool positions)
    : _disclosure(disclosure), _withPosition(positions) {}

std::vector<std::string> CredentialTable::Header() const {
  std::vector<std::string> header;
  if (_withFile) header.push_back("FILE");
  if (_withPosition) header.push_back("POSITION");
  header.insert(header.end(), Columns().begin(), Columns().end());
  return header;
}

void CredentialTable::Add(const QELSSOCredential& credential, const std::string* file,
                          int position) {
  _added.push_back({&credential, file, position});
  // One named file gives the whole table its FILE column, so a row added without a name has an
  // empty field there and the columns still line up.
  if (file) _withFile = true;
}

CredentialTable::Entry CredentialTable::EntryOf(const Added& added) const {
  QELSSOCredential credential(*added.credential);  // most getters are not const
  QELSSOCredentialDescriptor descriptor;
  credential.GetDescriptor(descriptor);
  unsigned char password = 0;
  unsigned char hidden = 0;
  descriptor.GetPasswordState(password);
  descriptor.GetHiddenState(hidden);

  Entry entry;
  if (added.file) entry.file = *added.file;
  entry.position = added.position;
  // One string serves every getter in turn, so each field is copied out before the next call.
  QELUnicodeString text;
  credential.GetCredentialName(text);
  entry.name = ToStd(text);
  credential.GetCredentialApplicationType(text);
  entry.applicationType = ToStd(text);
  credential.GetCredentialApplicationID(text);
  entry.applicationID = ToStd(text);
  credential.GetOwner(text);
  entry.owner = ToStd(text);
  descriptor.GetName(text);
  entry.descriptorName = ToStd(text);
  descriptor.GetType(text);
  entry.type = ToStd(text);
  descriptor.GetValidator(text);
  entry.validator = ToStd(text);
  entry.password = password != 0;
  entry.hidden = hidden != 0;

  credential.GetCredentialValue(text);
  // Either mark is enough: under kPlain a value marked hidden but not password is withheld, and
  // only kAll shows it.
  const bool secret = password || hidden;
  const bool show =
      _disclosure == ValueDisclosure::kAll || (_disclosure == ValueDisclosure::kPlain && !secret);
  // An empty value is set even under kMasked, so that it prints as empty. Any other withheld value
  // leaves the optional unset, which Row prints as the mask and PrintJson as null.
  if (show || text.IsEmpty()) entry.value = ToStd(text);
  return entry;
}

void CredentialTable::Print(std::ostream& out, OutputFormat format, bool header) const {
  switch (format) {
    case OutputFormat::kTable:
      PrintAligned(out, header);
      break;
    case OutputFormat::kTsv:
      PrintSeparated(out, header);
      break;
    case OutputFormat::kJson:
      PrintJson(out);
      break;
  }
}

std::vector<std::string> CredentialTable::Row(const Entry& entry,
                                              std::string (*escape)(std::string_view)) const {
  std::vector<std::string> row;
  if (_withFile) row.push_back(escape(entry.file));
  if (_withPosition) row.push_back(std::to_string(entry.position));
  // The temporary vector lives until the loop ends, so its strings can be moved from. Only text
  // that comes from the credential needs escaping, not the mask or yes and no.
  for (std::string& field : std::vector<std::string>{
           escape(entry.name), escape(entry.applicationType), escape(entry.applicationID),
           escape(entry.owner), escape(entry.descriptorName), escape(entry.type),
           entry.password ? "yes" : "no", entry.hidden ? "yes" : "no",
           entry.value ? escape(*entry.value) : kMask}) {
    row.push_back(std::move(field));
  }
  return row;
}

// Two passes over the rows, one to find the widths of the columns and one to
// print, each making one row at a time.
void CredentialTable::PrintAligned(std::ostream& out, bool header) const {
  // Sized by the header even when it is not printed, since rows have as many columns.
  std::vector<std::size_t> widths(Header().size(), 0);
  const auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  };
  const auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Pads to the column width plus a gap of two: in a column 8 wide, a field 3 wide gets 8 - 3
      // + 2 = 7 spaces. The last column needs no padding.
      if (c + 1 < row.size()) line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  // Titles count towards the widths only when they are printed.
  if (header) measure(Header());
  for (const Added& added : _added) measure(Row(EntryOf(added), Escaped));
  if (header) print(Header());
  // Must escape as the measuring pass did: a field wider than measured would make the unsigned
  // padding wrap round to a huge count.
  for (const Added& added : _added) print(Row(EntryOf(added), Escaped));
}

void CredentialTable::PrintSeparated(std::ostream& out, bool header) const {
  const auto print = [&](const std::vector<std::string>& row) {
    // The tab goes before each field but the first, so an empty field still keeps its place.
    for (std::size_t c = 0; c < row.size(); ++c) out << (c ? "\t" : "") << row[c];
    out << '\n';
  };
  if (header) print(Header());
  for (const Added& added : _added) print(Row(EntryOf(added), TsvEscaped));
}

void CredentialTable::PrintJson(std::ostream& out) const {
  out << '[';
  // Becomes a comma and line feed after the first object, so no comma trails the last one; an
  // empty table prints just the two brackets on separate lines.
  const char* separator = "\n";
  for (const Added& added : _added) {
    const Entry entry = EntryOf(added);
    out << separator << '{';
    if (_withFile) out << "\"file\": " << JsonQuoted(entry.file) << ", ";
    if (_withPosition) out << "\"position\": " << entry.position << ", ";
    out << "\"name\": " << JsonQuoted(entry.name)
        << ", \"applicationType\": " << JsonQuoted(entry.applicationType)
        << ", \"applicationID\": " << JsonQuoted(entry.applicationID)
        << ", \"owner\": " << JsonQuoted(entry.owner)
        << ", \"descriptor\": {\"name\": " << JsonQuoted(entry.descriptorName)
        << ", \"type\": " << JsonQuoted(entry.type)
        << ", \"validator\": " << JsonQuoted(entry.validator)
        << ", \"password\": " << (entry.password ? "true" : "false")
        << ", \"hidden\": " << (entry.hidden ? "true" : "false")
        << "}, \"value\": " << (entry.value ? JsonQuoted(*entry.value) : "null")
        << ", \"valueMasked\": " << (entry.value ? "false" : "true") << '}';
    separator = ",\n";
  }
  out << "\n]\n";
}

}  // namespace ssocred
