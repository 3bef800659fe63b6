// SPDX-License-Identifier: MIT
// Which characters the XML forms carry: every character from U+0000 to
// U+007F and a selection beyond, put in every field, written by each writer
// and read back by the readers. The table names the characters that do not
// come back unchanged, and what becomes of them; every other character must.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CredentialSnapshot.h"
#include "EncodeUtf8.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace {

using miravex_test::EncodeUtf8;

using miravex_test::Prefilled;
using miravex_test::Snapshot;

// What becomes of a text put in one field, written and read back.
struct Fate {
  enum Kind { kSame, kChanged, kRefused } kind;
  std::string readBack;  // for kChanged: what is read instead
};
const Fate kSame{Fate::kSame, ""};
const Fate kRefused{Fate::kRefused, ""};  // the reader refuses the whole document
Fate ChangedTo(const std::string& text) { return {Fate::kChanged, text}; }

struct Character {
  std::string text;     // UTF-8
  std::string written;  // what the writers put in its place
  Fate inAttribute;
  Fate inValue;
};

std::string Name(unsigned codePoint) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", codePoint);
  return name;
}

// Exactly the characters that are not written as is or not read back
// unchanged: the lossy set, and the five the writers escape (which read back
// unchanged). The readers
// - refuse a document holding a character that XML 1.0 does not allow (the
//   controls below U+0020 other than TAB, LF and CR; U+FFFE and U+FFFF), or
//   bytes that are not UTF-8;
// - read TAB, LF and CR in an attribute as a space (attribute value
//   normalisation), and CR in character data as LF (line-end handling), so a
//   CR LF pair reads back as one LF or one space.
std::map<std::string, Character> Exceptions() {
  std::map<std::string, Character> table;
  const auto add = [&](const std::string& name, const std::string& text, const std::string& written,
                       Fate inAttribute, Fate inValue) {
    table[name] = {text, written, inAttribute, inValue};
  };
  for (unsigned c = 0x00; c <= 0x1F; ++c) {
    if (c != 0x09 && c != 0x0A && c != 0x0D)
      add(Name(c), EncodeUtf8(c), EncodeUtf8(c), kRefused, kRefused);
  }
  add(Name(0x09), "\t", "\t", ChangedTo(" "), kSame);
  add(Name(0x0A), "\n", "\n", ChangedTo(" "), kSame);
  add(Name(0x0D), "\r", "\r", ChangedTo(" "), ChangedTo("\n"));
  add("CR LF", "\r\n", "\r\n", ChangedTo(" "), ChangedTo("\n"));
  add(Name(0x22), "\"", "&quot;", kSame, kSame);
  add(Name(0x26), "&", "&amp;", kSame, kSame);
  add(Name(0x27), "'", "&apos;", kSame, kSame);
  add(Name(0x3C), "<", "&lt;", kSame, kSame);
  add(Name(0x3E), ">", "&gt;", kSame, kSame);
  add(Name(0xFFFE), EncodeUtf8(0xFFFE), EncodeUtf8(0xFFFE), kRefused, kRefused);
  add(Name(0xFFFF), EncodeUtf8(0xFFFF), EncodeUtf8(0xFFFF), kRefused, kRefused);
  // Bytes that are not UTF-8 are written unchanged too, and refused.
  for (const char* bytes : {"\xFF", "\xC0\x80", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"}) {
    std::string name = "bytes";
    for (const char* b = bytes; *b; ++b)
      name += " " + Name(static_cast<unsigned char>(*b)).substr(4);
    add(name, bytes, bytes, kRefused, kRefused);
  }
  return table;
}

// Every character from U+0000 to U+007F, a selection beyond (C1 controls,
// the line and paragraph separators, the edges of the surrogate gap, the
// replacement character, the two noncharacters at the end of the basic plane,
// astral characters), CR LF and a few byte sequences that are not UTF-8
// (a stray byte, an overlong form, a surrogate, a truncated sequence, a code
// point beyond U+10FFFF). Those not among the exceptions come back unchanged
// from every field.
std::vector<std::pair<std::string, Character>> Table() {
  std::vector<unsigned> codePoints;
  for (unsigned c = 0x00; c <= 0x7F; ++c) codePoints.push_back(c);
  for (unsigned c : {0x80u, 0x85u, 0x9Fu, 0xA0u, 0x2028u, 0x2029u, 0xD7FFu, 0xE000u, 0xFFFDu,
                     0xFFFEu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
    codePoints.push_back(c);
  }
  std::map<std::string, Character> exceptions = Exceptions();
  std::vector<std::pair<std::string, Character>> table;
  for (unsigned c : codePoints) {
    const std::string name = Name(c);
    const auto exception = exceptions.find(name);
    if (exception == exceptions.end()) {
      table.push_back({name, {EncodeUtf8(c), EncodeUtf8(c), kSame, kSame}});
    } else {
      table.push_back(*exception);
      exceptions.erase(exception);
    }
  }
  for (auto& rest : exceptions) table.push_back(rest);  // the sequences
  return table;
}

// A field holds the character alone, or between two letters.
const char* const kFramings[] = {"%", "x%y"};

std::string Frame(const char* framing, const std::string& text) {
  std::string out;
  for (const char* p = framing; *p; ++p) {
    if (*p == '%') {
      out += text;
    } else {
      out += *p;
    }
  }
  return out;
}

QELUnicodeString Text(const std::string& bytes) { return {bytes.data(), bytes.size()}; }

std::string Bytes(const QELUnicodeString& text) {
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

QELSSOCredentialDescriptor DescriptorHolding(const QELUnicodeString& text) {
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(text);
  descriptor.SetType(text);
  descriptor.SetValidator(text);
  return descriptor;
}

// A credential holding `text` in all eight text fields.
QELSSOCredential CredentialHolding(const QELUnicodeString& text) {
  QELSSOCredential credential;
  credential.SetDescriptor(DescriptorHolding(text));
  credential.SetCredentialName(text);
  credential.SetCredentialApplicationType(text);
  credential.SetCredentialApplicationID(text);
  credential.SetOwner(text);
  credential.SetCredentialValue(text);
  return credential;
}

// One character of the table in one framing: the field's text, what the
// writers put in its place and what a reader gives back from an attribute and
// from the value.
struct Probe {
  std::string field;
  std::string written;
  std::string attribute;
  std::string value;
};

// The snapshot of a credential read back from one holding the probe's field
// everywhere.
std::string ExpectedCredential(const Probe& p) {
  const std::string& a = p.attribute;
  return a + "|" + a + "|" + a + "|" + a + "|" + p.value + "|" + a + "|" + a + "|" + a + "|0|0";
}

// Runs `check(refused, probe)` for every character of the table in every
// framing.
template <class Check>
void ForEveryCharacter(Check check) {
  for (const auto& entry : Table()) {
    const std::string& name = entry.first;
    const Character& c = entry.second;
    const bool refused = c.inValue.kind == Fate::kRefused;
    ASSERT_EQ(c.inAttribute.kind == Fate::kRefused, refused)
        << name << ": a document is refused whatever field holds the character";
    const auto readBack = [&](const Fate& fate) {
      return fate.kind == Fate::kChanged ? fate.readBack : c.text;
    };
    for (const char* framing : kFramings) {
      SCOPED_TRACE(name + " as " + framing);
      check(refused,
            Probe{Frame(framing, c.text), Frame(framing, c.written),
                  Frame(framing, readBack(c.inAttribute)), Frame(framing, readBack(c.inValue))});
    }
  }
}

// How often the writers' output holds the probe's written form, counted only
// between letters that no markup holds.
std::size_t WrittenCount(const std::string& output, const Probe& p) {
  return p.written.front() == 'x' ? Occurrences(output, p.written) : 0;
}

std::size_t ExpectedCount(const Probe& p, std::size_t fields) {
  return p.written.front() == 'x' ? fields : 0;
}

TEST(CharacterTableTest, CredentialWriterAndReadFromString) {
  ForEveryCharacter([](bool refused, const Probe& p) {
    QELSSOCredential credential = CredentialHolding(Text(p.field));
    QELUnicodeString text;
    ASSERT_EQ(credential.ConvertToString(text), S_OK);
    EXPECT_EQ(WrittenCount(Bytes(text), p), ExpectedCount(p, 8)) << "written as is, or escaped";

    QELSSOCredential read = Prefilled();
    if (refused) {
      EXPECT_EQ(QELSSOCredential::ReadFromString(text, read), E_FAIL);
      EXPECT_EQ(Snapshot(read), miravex_test::kPrefilled);
    } else {
      EXPECT_EQ(QELSSOCredential::ReadFromString(text, read), S_OK);
      EXPECT_EQ(Snapshot(read), ExpectedCredential(p));
    }
  });
}

TEST(CharacterTableTest, DescriptorWriterInsideACredentialElement) {
  ForEveryCharacter([](bool refused, const Probe& p) {
    QELSSOCredentialDescriptor descriptor = DescriptorHolding(Text(p.field));
    QELUnicodeString text;
    ASSERT_EQ(descriptor.ConvertToString(text), S_OK);
    EXPECT_EQ(WrittenCount(Bytes(text), p), ExpectedCount(p, 3)) << "written as is, or escaped";

    const std::string element =
        "<SSOCredential name=\"\" applicationType=\"\" applicationID=\"\" owner=\"\">" +
        Bytes(text) + "</SSOCredential>";
    QELSSOCredential read = Prefilled();
    if (refused) {
      EXPECT_EQ(QELSSOCredential::ReadFromString(Text(element), read), E_FAIL);
      EXPECT_EQ(Snapshot(read), miravex_test::kPrefilled);
    } else {
      EXPECT_EQ(QELSSOCredential::ReadFromString(Text(element), read), S_OK);
      const std::string& a = p.attribute;
      EXPECT_EQ(Snapshot(read), "||||oldValue|" + a + "|" + a + "|" + a + "|0|0");
    }
  });
}

TEST(CharacterTableTest, ArrayWriterAndTheParsingConstructor) {
  ForEveryCharacter([](bool refused, const Probe& p) {
    QELListOfQELSSOCredential list;
    list.Append(CredentialHolding(Text(p.field)));
    list.Append(QELSSOCredential());
    QELUnicodeString text;
    ASSERT_EQ(list.ConvertToString(text), S_OK);
    EXPECT_EQ(WrittenCount(Bytes(text), p), ExpectedCount(p, 8)) << "written as is, or escaped";

    QELListOfQELSSOCredential read(text);
    if (refused) {
      EXPECT_EQ(read.Size(), 0) << "text that does not parse gives an empty list";
    } else {
      ASSERT_EQ(read.Size(), 2);
      EXPECT_EQ(Snapshot(read[1]), ExpectedCredential(p));
      EXPECT_EQ(Snapshot(read[2]), Snapshot(QELSSOCredential()));
    }
  });
}

}  // namespace
