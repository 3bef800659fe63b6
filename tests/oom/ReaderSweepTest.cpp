// SPDX-License-Identifier: MIT
// The readers with the Nth allocation failing, for every N, of C++ and of
// libxml2 in turn: either a failure result with the target in its stated
// state, or success with exactly what an unfailed read gives.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CredentialSnapshot.h"
#include "FailingAllocation.h"
#include "ParseHelpers.h"
#include "QELListOfQELSSOCredential.h"
#include "QELSSOCredential.h"

namespace {

using miravex_test::FailMode;
using miravex_test::Heap;
using miravex_test::Prefilled;
using miravex_test::ReportSweep;
using miravex_test::Snapshot;
using miravex_test::SweepAllocations;
using miravex_test::Trial;

// Texts long enough to live on the heap, with escapes and non-ASCII in every
// kind of place.
constexpr char kCredential[] =
    "<SSOCredential name=\"intranet &amp; extranet portal\" applicationType=\"web "
    "&lt;browser&gt;\" "
    "applicationID=\"portal.example.org/\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9\" "
    "owner=\"R&amp;D \xE2\x80\x94 Zo\xC3\xAB &quot;Ops&quot;\"><SSOCredentialDescriptor "
    "name=\"login name &apos;primary&apos;\" type=\"password of the month\" "
    "validator=\"^[a-z]+$ &amp; \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\" hiddenState=\"true\" "
    "passwordState=\"false\"/>s3cr&lt;t &amp; val\xC3\xBC\x65 that is long enough</SSOCredential>";

constexpr char kRead[] =
    "portal.example.org/\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9|web <browser>|"
    "intranet & extranet portal|R&D \xE2\x80\x94 Zo\xC3\xAB \"Ops\"|"
    "s3cr<t & val\xC3\xBC\x65 that is long enough|login name 'primary'|password of the month|"
    "^[a-z]+$ & \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E|1|0";

// The same credential read through an internal subset: entities in
// attributes and text, character references, a comment and a CDATA section
// (which the reader passes over) before the value.
constexpr char kCredentialWithEntities[] =
    "<!DOCTYPE SSOCredential [<!ENTITY portal \"portal.example.org/\">"
    "<!ENTITY rd \"R&#38;#38;D &#x2014; Zo&#235;\">]>"
    "<SSOCredential name=\"intranet &amp; extranet portal\" applicationType=\"web "
    "&lt;browser&gt;\" "
    "applicationID=\"&portal;\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9\" "
    "owner=\"&rd; &quot;Ops&quot;\"><!-- the descriptor --><SSOCredentialDescriptor "
    "name=\"login name &apos;primary&apos;\" type=\"password of the month\" "
    "validator=\"^[a-z]+$ &amp; &#x65E5;&#x672C;&#x8A9E;\" hiddenState=\"true\" "
    "passwordState=\"false\"/><![CDATA[not the value]]>s3cr&lt;t &amp; val&#xFC;e that is long "
    "enough</SSOCredential>";

// Three credentials among whitespace and a comment; the second lacks its
// owner, which makes it a partly read credential that the array keeps.
constexpr char kArray[] =
    "<ArrayOfSSOCredential>\n"
    "<SSOCredential name=\"first &amp; foremost credential\" applicationType=\"imap\" "
    "applicationID=\"mail.example.org\" owner=\"alice \xE2\x9C\x93 in accounting\">"
    "<SSOCredentialDescriptor name=\"login\" type=\"password\" validator=\"none at all here\" "
    "hiddenState=\"false\" passwordState=\"true\"/>first value &lt;with "
    "escapes&gt;</SSOCredential>\n"
    "<!-- kept apart -->\n"
    "<SSOCredential name=\"second, without its owner\" applicationType=\"web\" "
    "applicationID=\"wiki.example.org\"><SSOCredentialDescriptor name=\"n\" type=\"t\" "
    "validator=\"v\" hiddenState=\"true\" passwordState=\"true\"/>lost</SSOCredential>\n"
    "<SSOCredential name=\"third\" applicationType=\"desktop &amp; more\" "
    "applicationID=\"Notes &lt;2.0&gt; \xF0\x9F\x93\x9D\" owner=\"carol\">"
    "<SSOCredentialDescriptor name=\"note taker's login\" type=\"multiline\" validator=\"\" "
    "hiddenState=\"true\" passwordState=\"false\"/>third value, also long</SSOCredential>"
    "</ArrayOfSSOCredential>";

// The same array behind a document type that names an external subset (never
// loaded), so that a reference to an entity that is not declared would only
// be warned about; the first credential's texts come from entities.
constexpr char kArrayWithEntities[] =
    "<!DOCTYPE ArrayOfSSOCredential SYSTEM \"never-loaded.dtd\" ["
    "<!ENTITY first \"first &#38;#38; foremost credential\"><!ENTITY mail \"mail.example.org\">]>"
    "<ArrayOfSSOCredential>\n"
    "<SSOCredential name=\"&first;\" applicationType=\"imap\" "
    "applicationID=\"&mail;\" owner=\"alice &#x2713; in accounting\">"
    "<SSOCredentialDescriptor name=\"login\" type=\"password\" validator=\"none at all here\" "
    "hiddenState=\"false\" passwordState=\"true\"/>first value &lt;with "
    "escapes&gt;</SSOCredential>\n"
    "<!-- kept apart -->\n"
    "<SSOCredential name=\"second, without its owner\" applicationType=\"web\" "
    "applicationID=\"wiki.example.org\"><SSOCredentialDescriptor name=\"n\" type=\"t\" "
    "validator=\"v\" hiddenState=\"true\" passwordState=\"true\"/>lost</SSOCredential>\n"
    "<SSOCredential name=\"third\" applicationType=\"desktop &amp; more\" "
    "applicationID=\"Notes &lt;2.0&gt; \xF0\x9F\x93\x9D\" owner=\"carol\">"
    "<SSOCredentialDescriptor name=\"note taker's login\" type=\"multiline\" validator=\"\" "
    "hiddenState=\"true\" passwordState=\"false\"/>third value, also long</SSOCredential>"
    "</ArrayOfSSOCredential>";

const std::vector<std::string> kArrayRead = {
    "mail.example.org|imap|first & foremost credential|alice \xE2\x9C\x93 in accounting|"
    "first value <with escapes>|login|password|none at all here|0|1",
    "wiki.example.org|web|second, without its owner||||||0|0",
    "Notes <2.0> \xF0\x9F\x93\x9D|desktop & more|third|carol|third value, also long|"
    "note taker's login|multiline||1|0",
};

std::vector<std::string> Fields(const std::string& snapshot) {
  std::vector<std::string> fields(1);
  for (char c : snapshot) {
    if (c == '|') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// Whether `got` is a state that a failed read may leave in a credential that
// held `before` and would have become `after`: the four attributes stored up
// to some point, in reading order; the descriptor and then the value only
// once all four were; the descriptor whole or not at all.
bool IsPartialRead(const std::string& got, const std::string& before, const std::string& after) {
  const std::vector<std::string> g = Fields(got);
  const std::vector<std::string> b = Fields(before);
  const std::vector<std::string> a = Fields(after);
  const std::size_t kValue = 4;
  const std::size_t kDescriptor = 5;
  std::size_t stored = 0;
  while (stored < kValue && g[stored] == a[stored]) ++stored;
  for (std::size_t i = stored; i < kValue; ++i) {
    if (g[i] != b[i]) return false;
  }
  const auto descriptorIs = [&](const std::vector<std::string>& v) {
    return std::equal(g.begin() + kDescriptor, g.end(), v.begin() + kDescriptor);
  };
  const bool descriptorRead = descriptorIs(a) && !descriptorIs(b);
  if (!descriptorRead && !descriptorIs(b)) return false;
  if (g[kValue] != a[kValue] && g[kValue] != b[kValue]) return false;
  const bool valueRead = g[kValue] == a[kValue];
  if (descriptorRead && stored < kValue) return false;
  if (valueRead && !descriptorRead) return false;
  return true;
}

// One ReadFromString under a failing allocation: a success read exactly
// kRead; a failure is reported as such and leaves `got` a partial read of it
// over `before`.
void ExpectExactOrFailedCleanly(long result, const std::string& got, const std::string& before) {
  if (result >= 0) {
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(got, kRead) << "a success that read the wrong data";
  } else {
    EXPECT_TRUE(result == E_OUTOFMEMORY || result == E_FAIL) << result;
    EXPECT_TRUE(IsPartialRead(got, before, kRead)) << got;
  }
}

std::vector<std::string> SnapshotsOf(const QELListOfQELSSOCredential& list) {
  std::vector<std::string> out;
  for (int p = 1; p <= list.Size(); ++p) out.push_back(Snapshot(list[p]));
  return out;
}

class ReaderSweepTest : public testing::TestWithParam<Heap> {};

TEST(ReaderSweepTest, TheHookSeesLibxml2AndTheInputsReadAsWritten) {
  EXPECT_TRUE(miravex_test::Libxml2UsesTheWrappers());
  QELSSOCredential credential = Prefilled();
  ASSERT_EQ(QELSSOCredential::ReadFromString(kCredential, credential), S_OK);
  EXPECT_EQ(Snapshot(credential), kRead);
  credential = Prefilled();
  ASSERT_EQ(QELSSOCredential::ReadFromString(kCredentialWithEntities, credential), S_OK);
  EXPECT_EQ(Snapshot(credential), kRead);
  QELUnicodeString array(kArray);
  EXPECT_EQ(SnapshotsOf(QELListOfQELSSOCredential(array)), kArrayRead);
  QELUnicodeString withEntities(kArrayWithEntities);
  EXPECT_EQ(SnapshotsOf(QELListOfQELSSOCredential(withEntities)), kArrayRead);
}

TEST_P(ReaderSweepTest, ReadFromStringFailsCleanlyOrReadsExactly) {
  for (const char* input : {kCredential, kCredentialWithEntities}) {
    SCOPED_TRACE(input == kCredential ? "plain" : "with entities");
    const QELUnicodeString text(input);
    const std::string before = Snapshot(Prefilled());
    const auto figures = SweepAllocations(GetParam(), [&](Trial& trial) {
      QELSSOCredential credential = Prefilled();
      const long result = trial([&] { return QELSSOCredential::ReadFromString(text, credential); });
      const std::string got = Snapshot(credential);
      ExpectExactOrFailedCleanly(result, got, before);
    });
    ReportSweep(input == kCredential ? "ReadFromString" : "ReadFromString, entities", GetParam(),
                figures);
  }
}

// A thread's first read makes the parser context that the thread then keeps:
// with each allocation of that read failing in turn, the read fails cleanly
// or reads exactly, and once the thread has ended no block of it is left
// (the sweep counts the live blocks of both heaps around each run).
TEST_P(ReaderSweepTest, AThreadsFirstReadFailsCleanlyAndTheThreadLeavesNothing) {
  const QELUnicodeString text(kCredential);
  const std::string before = Snapshot(Prefilled());
  // libxml2 takes the first thread that uses it for the main one, and keeps
  // the main thread's last error for the process rather than the thread; a
  // worker that ends with an id the system reuses would then leave its error
  // behind. A read here first makes this thread the main one.
  {
    QELSSOCredential credential;
    ASSERT_EQ(QELSSOCredential::ReadFromString(text, credential), S_OK);
  }
  const auto figures = SweepAllocations(GetParam(), [&](Trial& trial) {
    long result = E_FAIL;
    std::string got;
    std::thread([&] {
      QELSSOCredential credential = Prefilled();
      result = trial([&] { return QELSSOCredential::ReadFromString(text, credential); });
      got = Snapshot(credential);
    }).join();
    ExpectExactOrFailedCleanly(result, got, before);
  });
  ReportSweep("ReadFromString, a thread's first", GetParam(), figures);
}

// A read of a text of the form's names alone makes no dictionary of names:
// it takes the one the thread's last such read left. A read of a text with
// names of its own (entities, here) frees the dictionary it took, and the
// next read makes one again.
TEST(ReaderSweepTest, AReadOfTheFormsNamesAloneTakesTheDictionaryTheLastOneLeft) {
  const QELUnicodeString plain(kCredential);
  const QELUnicodeString withEntities(kCredentialWithEntities);
  const auto libxml2Allocations = [](const QELUnicodeString& text) {
    Trial count(Heap::kLibxml2, 0, FailMode::kOnce);
    QELSSOCredential credential;
    EXPECT_EQ(count([&] { return QELSSOCredential::ReadFromString(text, credential); }), S_OK);
    return count.counted();
  };
  long afterAnother = 0;
  long afterTheSame = 0;
  long afterEntities = 0;
  std::thread([&] {
    libxml2Allocations(plain);  // the thread's context, and the first dictionary
    afterAnother = libxml2Allocations(plain);
    afterTheSame = libxml2Allocations(plain);
    libxml2Allocations(withEntities);
    afterEntities = libxml2Allocations(plain);
  }).join();
  EXPECT_EQ(afterAnother, afterTheSame);
  // At least the dictionary, its table and its pool of names.
  EXPECT_GE(afterEntities - afterTheSame, 3)
      << afterTheSame << " allocations after a read of the same names, " << afterEntities
      << " after a read of other names";
}

TEST_P(ReaderSweepTest, TheArrayConstructorReadsEverythingOrNothing) {
  for (const char* input : {kArray, kArrayWithEntities}) {
    SCOPED_TRACE(input == kArray ? "plain" : "with entities");
    QELUnicodeString text(input);
    const auto figures = SweepAllocations(GetParam(), [&](Trial& trial) {
      QELListOfQELSSOCredential* list =
          trial([&] { return new (std::nothrow) QELListOfQELSSOCredential(text); });
      if (!list) return;  // not even the handle itself could be had
      const std::vector<std::string> got = SnapshotsOf(*list);
      delete list;
      if (!got.empty()) {
        EXPECT_EQ(got, kArrayRead) << "a list short of what the text holds";
      }
      EXPECT_STREQ(text.ConvertToUTF8(), input);
    });
    ReportSweep(std::string("QELListOfQELSSOCredential(QELUnicodeString&)") +
                    (input == kArray ? "" : ", entities"),
                GetParam(), figures);
  }
}

// A child list read out of order takes its children's indices; without
// memory for them it walks, and every item still names the right child.
TEST(ReaderSweepTest, AChildListWithoutMemoryForItsIndicesStillAnswers) {
  constexpr unsigned int kCount = 200;
  std::string text = "<r>";
  for (unsigned int i = 0; i < kCount; ++i) text += "<c" + std::to_string(i) + "/>";
  text += "</r>";
  QELIDOMDocument_var document;
  ASSERT_EQ(miravex_test::ParseText(text, document), S_OK);
  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  QELIDOMNodeList_var children;
  ASSERT_EQ(root->getChildNodes(children), S_OK);
  {
    QELIDOMNode_var first;  // makes the node that later items reuse
    ASSERT_EQ(children->item(0, first), S_OK);
  }
  QELUnicodeString name;
  name.Reserve(16);  // so that reading a name needs no allocation

  std::vector<std::string> names;  // each short enough to need no allocation
  names.reserve(kCount);
  Trial trial(Heap::kCpp, 1, FailMode::kFromThen);
  trial([&] {
    for (unsigned int i = kCount; i-- > 0;) {
      QELIDOMNode_var child;
      if (children->item(i, child) < 0 || !child || child->getNodeName(name) < 0) {
        names.push_back("item " + std::to_string(i) + " failed");
        continue;
      }
      names.emplace_back(name.ConvertToUTF8(), name.GetUTF8Length());
    }
  });
  EXPECT_TRUE(trial.injected()) << "the indices were never asked for";
  ASSERT_EQ(names.size(), kCount);
  for (unsigned int i = 0; i < kCount; ++i) {
    EXPECT_EQ(names[kCount - 1 - i], "c" + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Heaps, ReaderSweepTest, testing::Values(Heap::kCpp, Heap::kLibxml2),
                         [](const testing::TestParamInfo<Heap>& param) {
                           return param.param == Heap::kCpp ? "OperatorNew" : "Libxml2";
                         });

}  // namespace
