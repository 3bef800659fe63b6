// SPDX-License-Identifier: MIT
// Speed and memory of the array form and the list operations, each beside a
// reference run in the same process on the same generated text, so that every
// ratio of the summary comes from one run:
//
// - reading an array: a bare libxml2 SAX2 push parse with the stand-in's
//   options and no-op callbacks (the parser's own floor); libxml2's streaming
//   reader (xmlTextReader) reading every attribute in place and building
//   std::string records (what a careful hand-written reader does); expat
//   building the same records from its callbacks; pugixml's DOM parse of a
//   copy of the text and a walk building them;
// - reading one credential: ReadFromString against the streaming reader on
//   the same one-credential document;
// - writing: a hand-written escaping writer into a std::string reserved to
//   the final size, for the array and for one credential;
// - Locate by name: a plain loop of std::string == over the names;
// - QuickSort by name: std::stable_sort of the record pointers with the same
//   comparison;
// - memory: the peak of one read in a fresh process, ours and each
//   reference's, at 100,000 and 1,000,000 credentials.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <pugixml.hpp>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"
#include "SummaryReporter.h"

namespace {

// Names and values of realistic length; one credential in seven holds the
// five escaped characters and one in five non-ASCII text.
QELSSOCredential Credential(int i) {
  // The index alone fixes the record, so Credential(3) gives the same fields wherever it is built.
  // Index 3 has the escaped characters (3 % 7 == 3), plain ASCII (3 % 5 != 1) and the hidden flag
  // (3 % 3 == 0); index 31 is both escaped and non-ASCII.
  const std::string n = std::to_string(i);
  const bool escaped = i % 7 == 3;
  const bool international = i % 5 == 1;
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(("login-" + n).c_str());
  descriptor.SetType("password");
  descriptor.SetValidator("^[A-Za-z0-9]{8,64}$");
  descriptor.SetPasswordState(1);
  descriptor.SetHiddenState(i % 3 == 0 ? 1 : 0);
  QELSSOCredential c;
  c.SetDescriptor(descriptor);
  c.SetCredentialName(((international ? "intran\xC3\xA9t-" : "intranet-") + n).c_str());
  c.SetCredentialApplicationType(escaped ? "web & \"portal\"" : "web portal");
  // The application ID repeats after 97 records and the owner number after 1013, while the names
  // stay distinct because they end in the index itself.
  c.SetCredentialApplicationID(("app-" + std::to_string(i % 97) + ".example.org").c_str());
  c.SetOwner(((international ? "\xE5\xB1\xB1\xE7\x94\xB0" : "user") + std::to_string(i % 1013) +
              "@example.org")
                 .c_str());
  c.SetCredentialValue(
      ((escaped ? "s3cr<e>t'&" : "s3cret-value-") + n + "-Zq8xK2mP9vL4wR7t").c_str());
  return c;
}

// Builds the list for n on the first call and returns the cached one afterwards. The reference
// stays valid while other sizes are added, because a std::map does not move its nodes.
const QELListOfQELSSOCredential& List(int n) {
  static std::map<int, QELListOfQELSSOCredential> lists;
  auto [it, inserted] = lists.try_emplace(n);
  if (inserted) {
    for (int i = 0; i < n; ++i) it->second.Append(Credential(i));
  }
  return it->second;
}

// Converts the list of the same n once and keeps the text, so that the library and the references
// read the same bytes. The conversion runs on a temporary built from the cached list.
const QELUnicodeString& Text(int n) {
  static std::map<int, QELUnicodeString> texts;
  auto [it, inserted] = texts.try_emplace(n);
  if (inserted) QELListOfQELSSOCredential(List(n)).ConvertToString(it->second);
  return it->second;
}

// Called after the timed loop, so a text that Text(n) still has to build costs the measurement
// nothing. Items are credentials and bytes are UTF-8 bytes, both multiplied by the number of
// iterations.
void SetCounters(benchmark::State& state, int n) {
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text(n).GetUTF8Length()));
}

// The fields of a credential as plain strings.
struct Record {
  // The credential and its descriptor each have a name attribute, hence the two separate name
  // fields. value holds the element's text rather than an attribute.
  std::string name, applicationType, applicationID, owner, value;
  std::string descriptorName, type, validator;
  bool hidden = false, password = false;
};

std::string Utf8(const QELUnicodeString& s) {
  return std::string(s.ConvertToUTF8(), s.GetUTF8Length());
}

// The expected result for the references, taken from the list through its getters and not from a
// parse. Element i equals Credential(i), which the single-credential runs rely on.
const std::vector<Record>& Records(int n) {
  static std::map<int, std::vector<Record>> records;
  auto [it, inserted] = records.try_emplace(n);
  if (inserted) {
    const QELListOfQELSSOCredential& list = List(n);
    // List positions start at 1 and vector indexes at 0, so position p becomes record p - 1.
    for (int p = 1; p <= n; ++p) {
      QELSSOCredential& c = list[p];
      QELSSOCredentialDescriptor d;
      c.GetDescriptor(d);
      // One generic lambda serves both the credential and the descriptor: it takes the getter as a
      // member pointer, lets it fill a string and copies the UTF-8 bytes out.
      const auto text = [](auto& record, auto get) {
        QELUnicodeString s;
        (record.*get)(s);
        return Utf8(s);
      };
      Record r;
      r.name = text(c, &QELSSOCredential::GetCredentialName);
      r.applicationType = text(c, &QELSSOCredential::GetCredentialApplicationType);
      r.applicationID = text(c, &QELSSOCredential::GetCredentialApplicationID);
      r.owner = text(c, &QELSSOCredential::GetOwner);
      r.value = text(c, &QELSSOCredential::GetCredentialValue);
      r.descriptorName = text(d, &QELSSOCredentialDescriptor::GetName);
      r.type = text(d, &QELSSOCredentialDescriptor::GetType);
      r.validator = text(d, &QELSSOCredentialDescriptor::GetValidator);
      unsigned char flag = 0;
      d.GetHiddenState(flag);
      r.hidden = flag != 0;
      d.GetPasswordState(flag);
      r.password = flag != 0;
      it->second.push_back(std::move(r));
    }
  }
  return it->second;
}

// ---- reading ----

void BM_ReadArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The input string is made outside the loop, so an iteration covers the parse, the building of
  // the list and its destruction.
  QELUnicodeString text(Text(n));
  for (auto _ : state) {
    QELListOfQELSSOCredential list(text);
    if (list.Size() != n) state.SkipWithError("wrong number of credentials read");
  }
  SetCounters(state, n);
}

// libxml2's SAX2 push parser with the stand-in's options, fed in 256 KiB
// slices, and callbacks that do nothing: what parsing alone costs.
void BM_Libxml2SaxBare(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELUnicodeString& text = Text(n);
  xmlSAXHandler sax;
  // Zeroing leaves the callbacks not set below null, so no tree is built. The magic number is what
  // makes libxml2 treat the handler as SAX2 and call the namespace-aware element callbacks.
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int,
                          const xmlChar**, int, int, const xmlChar**) {};
  sax.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
  sax.characters = [](void*, const xmlChar*, int) {};
  for (auto _ : state) {
    // Each iteration needs a fresh context, because a push parser holds the state of one document.
    // Its creation and release are therefore part of the measured time.
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
    xmlCtxtResetPush(context, nullptr, 0, nullptr, "UTF-8");
    constexpr std::size_t kSlice = 256 * 1024;
    const char* bytes = text.ConvertToUTF8();
    std::size_t left = text.GetUTF8Length();
    // The body runs at least once, so even an empty text would reach the parser with the terminate
    // flag. The flag is set on the slice that brings left to 0: 600 KiB goes in as 256, 256 and 88
    // KiB, the third one final.
    do {
      const std::size_t slice = std::min(left, kSlice);
      left -= slice;
      xmlParseChunk(context, bytes, static_cast<int>(slice), left == 0);
      bytes += slice;
    } while (left > 0);
    if (!context->wellFormed) state.SkipWithError("parse failed");
    xmlFreeParserCtxt(context);
  }
  SetCounters(state, n);
}

// Compares all the fields, so a reference that drops or misplaces one fails SameRecords. The
// comparison of two vectors finds this operator through the namespace of Record; a field added to
// Record must be added here too.
bool operator==(const Record& a, const Record& b) {
  return a.name == b.name && a.applicationType == b.applicationType &&
         a.applicationID == b.applicationID && a.owner == b.owner && a.value == b.value &&
         a.descriptorName == b.descriptorName && a.type == b.type && a.validator == b.validator &&
         a.hidden == b.hidden && a.password == b.password;
}

// Where each reference puts an attribute of the two elements; null for a
// name the form does not have.
std::string* CredentialField(Record& r, std::string_view name) {
  if (name == "name") return &r.name;
  if (name == "applicationType") return &r.applicationType;
  if (name == "applicationID") return &r.applicationID;
  if (name == "owner") return &r.owner;
  return nullptr;
}

// Separate from CredentialField because "name" means another field here and two of the attributes
// are flags. A flag is set by the exact word "true"; other values, "1" included, give false.
// Unknown attribute names are ignored.
void SetDescriptorField(Record& r, std::string_view name, std::string_view value) {
  if (name == "name") {
    r.descriptorName = value;
  } else if (name == "type") {
    r.type = value;
  } else if (name == "validator") {
    r.validator = value;
  } else if (name == "hiddenState") {
    r.hidden = value == "true";
  } else if (name == "passwordState") {
    r.password = value == "true";
  }
}

// Measures the length up to the terminating zero, so s must not be null. The view owns nothing:
// what the reader returns has to be copied into a record before the reader moves on.
std::string_view View(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// libxml2's streaming reader building a record per credential, each
// attribute read in place (xmlTextReaderMoveToNextAttribute and
// xmlTextReaderConstValue, no copy to free), the text appended in place. A
// credential may be the document's root (one credential) or a child of the
// array's root.
std::vector<Record> ReadWithTextReader(const QELUnicodeString& text) {
  std::vector<Record> records;
  xmlTextReaderPtr reader = xmlReaderForMemory(
      text.ConvertToUTF8(), static_cast<int>(text.GetUTF8Length()), nullptr, "UTF-8", 0);
  // Points at the last element of records. Adding a record may move the vector's storage, so the
  // pointer is set again at the same moment and no older one is kept.
  Record* current = nullptr;
  int credentialDepth = -1;
  // The reader returns 1 per node, 0 at the end and -1 on an error. Both of the latter end the
  // loop, so a broken text yields the records read so far, and it is the comparison by the caller
  // that shows the difference.
  while (xmlTextReaderRead(reader) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_ELEMENT) {
      const std::string_view name = View(xmlTextReaderConstLocalName(reader));
      // Taken before the walk over the attributes, since the reader reports a greater depth while
      // it stands on an attribute.
      const int depth = xmlTextReaderDepth(reader);
      if (name == "SSOCredential" && depth <= 1) {
        // The root has depth 0, so a credential is at depth 0 when it stands alone and at depth 1
        // inside the array.
        current = &records.emplace_back();
        credentialDepth = depth;
        for (int more = xmlTextReaderMoveToFirstAttribute(reader); more == 1;
             more = xmlTextReaderMoveToNextAttribute(reader)) {
          if (std::string* field =
                  CredentialField(*current, View(xmlTextReaderConstLocalName(reader))))
            *field = View(xmlTextReaderConstValue(reader));
        }
        xmlTextReaderMoveToElement(reader);
      } else if (current && name == "SSOCredentialDescriptor") {
        for (int more = xmlTextReaderMoveToFirstAttribute(reader); more == 1;
             more = xmlTextReaderMoveToNextAttribute(reader)) {
          SetDescriptorField(*current, View(xmlTextReaderConstLocalName(reader)),
                             View(xmlTextReaderConstValue(reader)));
        }
        xmlTextReaderMoveToElement(reader);
      }
    } else if (type == XML_READER_TYPE_TEXT && current &&
               xmlTextReaderDepth(reader) == credentialDepth + 1) {
      // Appending joins the value if it comes as several text nodes. The depth test keeps other
      // text out: for a credential at depth 1 only text at depth 2 counts, so the line break
      // between two credentials, itself at depth 1, does not end up in a value.
      current->value += View(xmlTextReaderConstValue(reader));
    }
  }
  xmlFreeTextReader(reader);
  return records;
}

// expat (which checks well-formedness as libxml2 does) building the same
// records from its start-element and character callbacks.
struct ExpatState {
  std::vector<Record> records;
  // Points into records and is replaced whenever a record is added, because growth may move the
  // elements.
  Record* current = nullptr;
  // The number of elements open at the moment. The start callback reads it before raising it, so
  // the root sees 0 and its children see 1, the same numbering as the streaming reader's depth.
  int depth = 0;
  int credentialDepth = -1;
};

std::vector<Record> ReadWithExpat(const QELUnicodeString& text, bool* wellFormed) {
  ExpatState state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  // The callbacks are lambdas without captures, as expat takes plain function pointers; they share
  // their state through the user data pointer, which must stay valid until XML_Parse returns.
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<ExpatState*>(data);
        const std::string_view element = name;
        if (element == "SSOCredential" && s.depth <= 1) {
          s.current = &s.records.emplace_back();
          s.credentialDepth = s.depth;
          // expat passes the attributes as one array of alternating names and values that ends
          // with a null, hence the step of 2.
          for (const XML_Char** a = attributes; *a; a += 2) {
            if (std::string* field = CredentialField(*s.current, a[0])) *field = a[1];
          }
        } else if (s.current && element == "SSOCredentialDescriptor") {
          for (const XML_Char** a = attributes; *a; a += 2)
            SetDescriptorField(*s.current, a[0], a[1]);
        }
        // Raised after the tests above, so inside a credential at depth 1 the count is 2 and its
        // text passes the check against credentialDepth + 1. Within the descriptor it is 3, and
        // text there is skipped.
        ++s.depth;
      },
      [](void* data, const XML_Char*) { --static_cast<ExpatState*>(data)->depth; });
  // expat may deliver one run of text in several calls, for example around an escaped character,
  // so the pieces are appended. They are not zero-terminated, which is why the length is passed
  // along.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
    auto& s = *static_cast<ExpatState*>(data);
    if (s.current && s.depth == s.credentialDepth + 1)
      s.current->value.append(chars, static_cast<std::size_t>(length));
  });
  *wellFormed = XML_Parse(parser, text.ConvertToUTF8(), static_cast<int>(text.GetUTF8Length()),
                          1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  // The move is needed: records is a member of a local object, and returning it without std::move
  // would copy the whole vector inside the timed call.
  return std::move(state.records);
}

// pugixml's DOM parse of a copy of the text (load_buffer; its default
// options, which do not check well-formedness fully), then a walk building
// the same records.
std::vector<Record> ReadWithPugixml(const QELUnicodeString& text, bool* parsed) {
  std::vector<Record> records;
  pugi::xml_document document;
  *parsed = static_cast<bool>(document.load_buffer(text.ConvertToUTF8(), text.GetUTF8Length(),
                                                   pugi::parse_default, pugi::encoding_utf8));
  const pugi::xml_node root = document.document_element();
  const auto read = [&records](const pugi::xml_node& credential) {
    // The reference stays valid for the whole lambda, because a call adds exactly one record.
    Record& r = records.emplace_back();
    for (const pugi::xml_attribute& a : credential.attributes()) {
      if (std::string* field = CredentialField(r, a.name())) *field = a.value();
    }
    // If the credential has no such child, pugixml gives an empty node whose attribute range is
    // empty, and the descriptor fields keep their defaults.
    for (const pugi::xml_attribute& a : credential.child("SSOCredentialDescriptor").attributes())
      SetDescriptorField(r, a.name(), a.value());
    // The descriptor is a child as well, but an element; the type test leaves just the character
    // data for the value.
    for (const pugi::xml_node& child : credential.children()) {
      if (child.type() == pugi::node_pcdata) r.value += child.value();
    }
  };
  if (std::strcmp(root.name(), "SSOCredential") == 0) {
    read(root);
  } else {
    for (const pugi::xml_node& credential : root.children("SSOCredential")) read(credential);
  }
  return records;
}

// Each reference must build exactly the records the text holds, checked once,
// untimed, before it is timed.
bool SameRecords(const std::vector<Record>& read, int n) { return read == Records(n); }

void BM_Libxml2TextReader(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELUnicodeString& text = Text(n);
  // The full comparison runs once before the loop. Inside it the size is checked, which costs next
  // to nothing beside the parse.
  if (!SameRecords(ReadWithTextReader(text), n)) state.SkipWithError("text reader read wrong");
  for (auto _ : state) {
    std::vector<Record> records = ReadWithTextReader(text);
    if (static_cast<int>(records.size()) != n) state.SkipWithError("wrong number read");
  }
  SetCounters(state, n);
}

void BM_Expat(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELUnicodeString& text = Text(n);
  bool wellFormed = false;
  // The order of the operands matters: the left one runs the parse that sets wellFormed, and the
  // right one then reads it.
  if (!SameRecords(ReadWithExpat(text, &wellFormed), n) || !wellFormed)
    state.SkipWithError("expat read wrong");
  for (auto _ : state) {
    std::vector<Record> records = ReadWithExpat(text, &wellFormed);
    if (static_cast<int>(records.size()) != n) state.SkipWithError("wrong number read");
  }
  SetCounters(state, n);
}

void BM_Pugixml(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELUnicodeString& text = Text(n);
  bool parsed = false;
  if (!SameRecords(ReadWithPugixml(text, &parsed), n) || !parsed)
    state.SkipWithError("pugixml read wrong");
  for (auto _ : state) {
    std::vector<Record> records = ReadWithPugixml(text, &parsed);
    if (static_cast<int>(records.size()) != n) state.SkipWithError("wrong number read");
  }
  SetCounters(state, n);
}

// One credential's element alone, as ConvertToString writes it.
const QELUnicodeString& OneCredentialText() {
  // Index 3 is chosen by the single-credential runs because it holds escaped characters, so both
  // the reading and the writing side have entities to handle. The text is made once, on the first
  // call.
  static const QELUnicodeString text = [] {
    QELUnicodeString t;
    Credential(3).ConvertToString(t);
    return t;
  }();
  return text;
}

void BM_ReadOne(benchmark::State& state) {
  const QELUnicodeString& text = OneCredentialText();
  for (auto _ : state) {
    // A new credential per iteration, so that each read fills an empty object and its construction
    // and destruction are timed, as the records of the reference are.
    QELSSOCredential credential;
    if (QELSSOCredential::ReadFromString(text, credential) != 0)
      state.SkipWithError("ReadFromString failed");
    benchmark::DoNotOptimize(credential);
  }
}

void BM_TextReaderOne(benchmark::State& state) {
  const QELUnicodeString& text = OneCredentialText();
  // Record 3 of a list of 7 is the credential of OneCredentialText. Here the element is the
  // document's root, so the reader takes it at depth 0 and its text at depth 1.
  const std::vector<Record> expected{Records(7)[3]};
  if (ReadWithTextReader(text) != expected) state.SkipWithError("text reader read wrong");
  for (auto _ : state) {
    std::vector<Record> records = ReadWithTextReader(text);
    if (records.size() != 1) state.SkipWithError("wrong number read");
    benchmark::DoNotOptimize(records.data());
  }
}

// ---- writing ----

void Escape(std::string& out, std::string_view text) {
  // Works byte by byte, which suits UTF-8: the bytes of a non-ASCII character are all above 0x7F
  // and cannot match a case. The 14 bytes of the escaped application type become 28, since the
  // ampersand grows by 4 bytes and each of the two quotes by 5.
  for (char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;", 5);
        break;
      case '<':
        out.append("&lt;", 4);
        break;
      case '>':
        out.append("&gt;", 4);
        break;
      case '"':
        out.append("&quot;", 6);
        break;
      case '\'':
        out.append("&apos;", 6);
        break;
      default:
        out.push_back(c);
    }
  }
}

// The element as the writer writes it, by hand.
void WriteByHand(std::string& out, const Record& r) {
  // The order of the attributes and the lack of white space follow the library's writer.
  // BM_HandWriterArray compares the total length, so a change in the written form has to be made
  // here too.
  out.append("<SSOCredential name=\"");
  Escape(out, r.name);
  out.append("\" applicationType=\"");
  Escape(out, r.applicationType);
  out.append("\" applicationID=\"");
  Escape(out, r.applicationID);
  out.append("\" owner=\"");
  Escape(out, r.owner);
  out.append("\"><SSOCredentialDescriptor name=\"");
  Escape(out, r.descriptorName);
  out.append("\" type=\"");
  Escape(out, r.type);
  out.append("\" validator=\"");
  Escape(out, r.validator);
  // This literal first closes the validator's value and leaves its own open; the literal of the
  // password state begins with the quote that closes it.
  out.append(r.hidden ? "\" hiddenState=\"true" : "\" hiddenState=\"false");
  out.append(r.password ? "\" passwordState=\"true\"/>" : "\" passwordState=\"false\"/>");
  Escape(out, r.value);
  out.append("</SSOCredential>");
}

void BM_WriteArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELListOfQELSSOCredential list(List(n));
  // Builds the cached text before the timed loop; SetCounters needs its length afterwards.
  Text(n);
  for (auto _ : state) {
    QELUnicodeString text;
    list.ConvertToString(text);
    benchmark::DoNotOptimize(text.GetUTF8Length());
  }
  SetCounters(state, n);
}

void BM_HandWriterArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Record>& records = Records(n);
  // The exact final length, so the reserved string never has to grow and the reference pays for
  // one allocation per iteration.
  const std::size_t size = Text(n).GetUTF8Length();
  for (auto _ : state) {
    std::string out;
    out.reserve(size);
    out.append("<ArrayOfSSOCredential>");
    for (const Record& r : records) {
      // A line break precedes each credential and none stands before the closing tag. Without this
      // layout the size check below would fail.
      out.push_back('\n');
      WriteByHand(out, r);
    }
    out.append("</ArrayOfSSOCredential>");
    if (out.size() != size) state.SkipWithError("the hand writer wrote another text");
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, n);
}

void BM_ConvertOne(benchmark::State& state) {
  QELSSOCredential credential = Credential(3);
  for (auto _ : state) {
    QELUnicodeString text;
    credential.ConvertToString(text);
    benchmark::DoNotOptimize(text.GetUTF8Length());
  }
}

void BM_HandWriterOne(benchmark::State& state) {
  const Record r = Records(7)[3];
  QELUnicodeString expected;
  Credential(3).ConvertToString(expected);
  // The library's own output serves here for its length alone, to reserve the string as the array
  // version does.
  const std::size_t size = expected.GetUTF8Length();
  for (auto _ : state) {
    std::string out;
    out.reserve(size);
    WriteByHand(out, r);
    benchmark::DoNotOptimize(out.data());
  }
}

// ---- list operations ----

void BM_LocateNoMatch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELListOfQELSSOCredential& list = List(n);
  // The generated names end in a number, so this one matches none of them, yet it shares the
  // prefix "intranet-" with four names in five.
  const QELUnicodeString name("intranet-none");
  for (auto _ : state) {
    if (list.Locate(name, 1) != 0) state.SkipWithError("found a name that is not there");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_NameLoopNoMatch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The names are copied into a vector of their own before the timing, so the loop touches nothing
  // but strings. Equal strings need equal lengths: the name sought has 13 bytes, while the 90,000
  // names from index 10000 on have 14 or 15 and can be rejected by length.
  std::vector<std::string> names;
  for (const Record& r : Records(n)) names.push_back(r.name);
  const std::string name = "intranet-none";
  for (auto _ : state) {
    // Uses the result convention of Locate: positions from 1, and 0 for no match.
    int found = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        found = static_cast<int>(i) + 1;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Byte order of the UTF-8 text, so "intranet-10" sorts before "intranet-9". Both sorts go through
// this function and so pay the same price for fetching two names per comparison.
int CompareNames(QELSSOCredential* a, QELSSOCredential* b) {
  QELUnicodeString x;
  QELUnicodeString y;
  a->GetCredentialName(x);
  b->GetCredentialName(y);
  return std::strcmp(x.ConvertToUTF8(), y.ConvertToUTF8());
}

// Orders by a hash of the name: a shuffled order that one sort restores.
int CompareShuffled(QELSSOCredential* a, QELSSOCredential* b) {
  QELUnicodeString x;
  QELUnicodeString y;
  a->GetCredentialName(x);
  b->GetCredentialName(y);
  const std::hash<std::string_view> hash;
  const std::size_t hx = hash(std::string_view(x.ConvertToUTF8(), x.GetUTF8Length()));
  const std::size_t hy = hash(std::string_view(y.ConvertToUTF8(), y.GetUTF8Length()));
  // The hashes are compared and not subtracted, because the difference of two size_t values may
  // not fit an int. As the hash of a name does not change during a run, each shuffle aims at the
  // same order.
  return hx < hy ? -1 : hx > hy ? 1 : 0;
}

// One list whose records both sorts order, so that neither gains from where
// its records happen to lie in memory: each iteration first shuffles it
// again, untimed.
QELListValQELSSOCredential& SortedList(int n) {
  static std::map<int, QELListValQELSSOCredential> lists;
  // The first n is the key and the second goes to the list's constructor. The list is shared by
  // the two sort benchmarks and keeps whatever order the last sort gave it.
  auto [it, inserted] = lists.try_emplace(n, n);
  if (inserted) {
    for (int i = 0; i < n; ++i) it->second.Append(Credential(i));
  }
  return it->second;
}

void BM_QuickSortByName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELListValQELSSOCredential& list = SortedList(n);
  for (auto _ : state) {
    // Without this untimed shuffle, all iterations after the first would sort a list already in
    // order.
    state.PauseTiming();
    list.QuickSort(CompareShuffled);
    state.ResumeTiming();
    list.QuickSort(CompareNames);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StableSortPointers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELListValQELSSOCredential& list = SortedList(n);
  // Sized in full beforehand, because Array writes the n pointers straight into this storage.
  std::vector<QELSSOCredential*> pointers(static_cast<std::size_t>(n));
  for (auto _ : state) {
    state.PauseTiming();
    list.QuickSort(CompareShuffled);
    // Fetched again after each shuffle: the previous iteration left the pointers sorted, and they
    // have to start from the list's present order.
    list.Array(pointers.data());
    state.ResumeTiming();
    std::stable_sort(
        pointers.begin(), pointers.end(),
        [](QELSSOCredential* a, QELSSOCredential* b) { return CompareNames(a, b) < 0; });
    benchmark::DoNotOptimize(pointers.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_RemoveDuplicates(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELListValQELSSOCredential source;
  for (int i = 0; i < n; ++i) source.Append(Credential(i % 1000 == 999 ? i - 500 : i));
  for (auto _ : state) {
    state.PauseTiming();
    QELListValQELSSOCredential list(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.RemoveDuplicates());
    state.PauseTiming();
    { QELListValQELSSOCredential gone(std::move(list)); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

using miravex_bench::Fastest;
using miravex_bench::kFastest;

#define SIZES \
  ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->ComputeStatistics(kFastest, Fastest)
#define FASTEST ->ComputeStatistics(kFastest, Fastest)
BENCHMARK(BM_ReadArray) SIZES;
BENCHMARK(BM_Libxml2SaxBare) SIZES;
BENCHMARK(BM_Libxml2TextReader) SIZES;
BENCHMARK(BM_Expat) SIZES;
BENCHMARK(BM_Pugixml) SIZES;
BENCHMARK(BM_WriteArray) SIZES;
BENCHMARK(BM_HandWriterArray) SIZES;
BENCHMARK(BM_ReadOne) FASTEST;
BENCHMARK(BM_TextReaderOne) FASTEST;
BENCHMARK(BM_ConvertOne) FASTEST;
BENCHMARK(BM_HandWriterOne) FASTEST;
BENCHMARK(BM_LocateNoMatch)->Arg(100000)->Unit(benchmark::kMicrosecond) FASTEST;
BENCHMARK(BM_NameLoopNoMatch)->Arg(100000)->Unit(benchmark::kMicrosecond) FASTEST;
BENCHMARK(BM_QuickSortByName)->Arg(100000)->Unit(benchmark::kMillisecond) FASTEST;
BENCHMARK(BM_StableSortPointers)->Arg(100000)->Unit(benchmark::kMillisecond) FASTEST;
BENCHMARK(BM_RemoveDuplicates)->Arg(100000)->Unit(benchmark::kMillisecond) FASTEST;
#undef FASTEST
#undef SIZES

using miravex_bench::SummaryReporter;

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 tests for a prefix without searching the rest of the line. For a line
    // such as "VmRSS:   1234 kB", stol skips the blanks after the field and stops at the unit,
    // giving 1234.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Peak resident memory of one read of `n` credentials, with the records
// alive at the end, beyond what the process held before it, in kilobytes.
long MeasurePeakRead(int n, const std::string& reader) {
  // The text, and the generated list behind it, exist before the baseline is taken, so they cancel
  // out in the difference.
  QELUnicodeString text(Text(n));
  // Gives free heap pages left from generating the text back to the system. If they stayed
  // resident, the read could reuse them and its peak would come out too low. This has to precede
  // the baseline below.
  malloc_trim(0);
  // The temporary stream is destroyed at the end of the statement, which flushes the write, so the
  // peak is reset before the next line reads the current size.
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const long before = StatusKilobytes("VmRSS:");
  if (reader != "ours") {
    bool ok = false;
    // A name other than "expat" or "pugixml" selects the streaming reader. The records are still
    // in scope when the peak is read.
    std::vector<Record> records = reader == "expat"     ? ReadWithExpat(text, &ok)
                                  : reader == "pugixml" ? ReadWithPugixml(text, &ok)
                                                        : ReadWithTextReader(text);
    benchmark::DoNotOptimize(records.size());
    return StatusKilobytes("VmHWM:") - before;
  }
  QELListOfQELSSOCredential list(text);
  benchmark::DoNotOptimize(list.Size());
  return StatusKilobytes("VmHWM:") - before;
}

constexpr char kPeakChildFlag[] = "--measure-peak-read";

// The same, measured in a fresh process that holds nothing but the text, so
// that the runs before it leave no trace in the figure. In megabytes.
double PeakReadMegabytes(int n, const char* reader) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  // The child replaces itself with this same program, with standard output leading into the pipe.
  // Its four arguments are what the first test in main expects, and that branch prints the figure
  // in kilobytes.
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    const std::string count = std::to_string(n);
    execl("/proc/self/exe", "array_bench", kPeakChildFlag, count.c_str(), reader, nullptr);
    // Reached only when execl fails. _exit skips the flush of stdio buffers inherited from the
    // parent; flushed here, pending summary text would go into the pipe and be read as the figure.
    _exit(127);
  }
  // The parent must drop its own write end. While it stayed open, a child that ended without
  // printing would leave the read below waiting forever instead of returning 0.
  close(pipeFds[1]);
  char buffer[64] = {};
  // One byte of the zeroed buffer is left unread, so atol finds a terminator. A single read is
  // enough for the one short line that the child writes when it exits.
  const ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  // Converts kilobytes to megabytes: 204800 becomes 200.0. With no output from the child the
  // result is -1.
  return got > 0 ? static_cast<double>(std::atol(buffer)) / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kPeakChildFlag) {
    std::printf("%ld\n", MeasurePeakRead(std::atoi(argv[2]), argv[3]));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  std::printf(
      "\nSummary (ours over the reference by the fastest repetitions, by the medians in "
      "brackets; lower is better)\n");
  // "0.71x (0.74x)": the ratio of benchmark `a` to `b` both ways.
  const auto both = [&reporter](const std::string& a, const std::string& b) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2fx (%.2fx)", reporter.Ratio(a, b),
                  reporter.MedianRatio(a, b));
    return std::string(text);
  };
  for (const char* n : {"100000", "1000000"}) {
    const std::string read = std::string("BM_ReadArray/") + n;
    std::printf(
        "  array read %7s: %s the text reader, %s the bare SAX2 parse, %s expat, %s pugixml\n", n,
        both(read, std::string("BM_Libxml2TextReader/") + n).c_str(),
        both(read, std::string("BM_Libxml2SaxBare/") + n).c_str(),
        both(read, std::string("BM_Expat/") + n).c_str(),
        both(read, std::string("BM_Pugixml/") + n).c_str());
    std::printf(
        "  array write %7s: %s the hand writer\n", n,
        both(std::string("BM_WriteArray/") + n, std::string("BM_HandWriterArray/") + n).c_str());
  }
  std::printf("  single ReadFromString: %s the text reader\n",
              both("BM_ReadOne", "BM_TextReaderOne").c_str());
  std::printf("  single ConvertToString: %s the hand writer\n",
              both("BM_ConvertOne", "BM_HandWriterOne").c_str());
  std::printf("  Locate by name, no match, 100000: %s the name loop (%.1f ns per position)\n",
              both("BM_LocateNoMatch/100000", "BM_NameLoopNoMatch/100000").c_str(),
              t.count("BM_LocateNoMatch/100000") ? t["BM_LocateNoMatch/100000"] * 1e3 / 1e5 : 0);
  std::printf("  QuickSort by name, 100000: %s std::stable_sort of the pointers\n",
              both("BM_QuickSortByName/100000", "BM_StableSortPointers/100000").c_str());
  for (int n : {100000, 1000000}) {
    const double text = static_cast<double>(Text(n).GetUTF8Length()) / 1048576.0;
    const double ours = PeakReadMegabytes(n, "ours");
    std::printf(
        "  peak extra memory of a read of %d (%.1f MB of text): %.1f MB, %.2fx the text; "
        "text reader %.2fx, expat %.2fx, pugixml %.2fx\n",
        n, text, ours, ours / text, PeakReadMegabytes(n, "textreader") / text,
        PeakReadMegabytes(n, "expat") / text, PeakReadMegabytes(n, "pugixml") / text);
  }
  benchmark::Shutdown();
  return 0;
}
