// SPDX-License-Identifier: MIT
// Tests of QELSSOCredential::ReadFromNode: what it reads from real parsed
// elements, and how it reacts to every DOM operation failing.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "CaseName.h"
#include "CredentialSnapshot.h"
#include "FakeDom.h"
#include "ParseHelpers.h"
#include "QELSSOCredential.h"

namespace {

using miravex_test::FakeElement;
using miravex_test::FakeLeaf;
using miravex_test::FakeNode;
using miravex_test::FakeNode_var;
using miravex_test::kPrefilled;
using miravex_test::Prefilled;
using miravex_test::Snapshot;

// Hands single DOM nodes to ReadFromNode and compares the returned code and a Snapshot of the
// credential, which is prefilled so that a field left alone shows its old text. Nodes come either
// from parsed XML or from a hand-built FakeCredential with faults switched on before the read. The
// snapshots also pin the reading order: applicationID, applicationType, name, owner, then the
// children by index. A descriptor is taken over as a whole or not at all, so a failure inside it
// leaves the old one in place.
struct ReadCase {
  const char* name;
  const char* text;
  // Checked along with `expected`, because a read that fails may already have changed some fields.
  long result;
  const char* expected;  // Snapshot() of the prefilled credential afterwards
};

// GoogleTest finds this by argument-dependent lookup and shows the name when it prints a
// parameter, instead of the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ElementReaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ElementReaderTest, ReadsTheRootElementIntoThePrefilledCredential) {
  const ReadCase& c = GetParam();
  QELIDOMDocument_var document;
  // This and the next ASSERT end the test on failure, so that neither an unset document nor an
  // unset root is used further down.
  ASSERT_EQ(miravex_test::ParseText(c.text, document), S_OK);
  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);

  QELSSOCredential credential = Prefilled();
  EXPECT_EQ(QELSSOCredential::ReadFromNode(root, credential), c.result);
  EXPECT_EQ(Snapshot(credential), c.expected);
}

// Both macros expand to string literals that join with the literals beside them. A row built from
// them reads back as A|T|N|O and dn|dt|dv|0|1.
#define CREDENTIAL_ATTRIBUTES "applicationID=\"A\" applicationType=\"T\" name=\"N\" owner=\"O\""
#define DESCRIPTOR                                                                           \
  "<SSOCredentialDescriptor name=\"dn\" type=\"dt\" validator=\"dv\" hiddenState=\"false\" " \
  "passwordState=\"true\"/>"

// Attributes of the credential are required, and the first missing one ends the read with what
// came before it kept. Children are optional: without them the old value and descriptor stay. A
// later text or descriptor replaces an earlier one, so whitespace after the descriptor becomes the
// value, as in the row that expects a bare line break. A descriptor that is present replaces the
// old one completely, its missing attributes reading as empty texts and 0 flags.
const ReadCase kReadCases[] = {
    {"WrittenForm",
     "<SSOCredential name=\"N\" applicationType=\"T\" applicationID=\"A\" owner=\"O\">" DESCRIPTOR
     "V</SSOCredential>",
     S_OK, "A|T|N|O|V|dn|dt|dv|0|1"},
    {"MissingOwnerKeepsTheThreeBefore",
     "<c applicationID=\"A\" applicationType=\"T\" name=\"N\">" DESCRIPTOR "V</c>", E_FAIL,
     "A|T|N|oldOwner|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"MissingApplicationIdChangesNothing",
     "<c applicationType=\"T\" name=\"N\" owner=\"O\">" DESCRIPTOR "V</c>", E_FAIL, kPrefilled},
    {"NoChildrenKeepsValueAndDescriptor", "<c " CREDENTIAL_ATTRIBUTES "/>", S_OK,
     "A|T|N|O|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"LastTextWins", "<c " CREDENTIAL_ATTRIBUTES ">first<!--x-->second</c>", S_OK,
     "A|T|N|O|second|oldDName|oldDType|oldDValidator|1|1"},
    {"TrailingWhitespaceIsTheValue", "<c " CREDENTIAL_ATTRIBUTES ">\n  " DESCRIPTOR "\n</c>", S_OK,
     "A|T|N|O|\n|dn|dt|dv|0|1"},
    {"OnlyExactTrueSetsAFlag",
     "<c " CREDENTIAL_ATTRIBUTES "><SSOCredentialDescriptor passwordState=\"TRUE\" "
     "hiddenState=\"1\"/></c>",
     S_OK, "A|T|N|O|oldValue||||0|0"},
    {"YesIsNotTrue",
     "<c " CREDENTIAL_ATTRIBUTES "><SSOCredentialDescriptor passwordState=\"yes\" "
     "hiddenState=\"true\"/></c>",
     S_OK, "A|T|N|O|oldValue||||1|0"},
    {"MissingDescriptorAttributesAreEmpty",
     "<c " CREDENTIAL_ATTRIBUTES "><SSOCredentialDescriptor name=\"dn\" type=\"dt\"/></c>", S_OK,
     "A|T|N|O|oldValue|dn|dt||0|0"},
    {"LastDescriptorWins",
     "<c " CREDENTIAL_ATTRIBUTES ">" DESCRIPTOR "<SSOCredentialDescriptor name=\"second\"/></c>",
     S_OK, "A|T|N|O|oldValue|second|||0|0"},
    {"DescriptorAfterTheValue", "<c " CREDENTIAL_ATTRIBUTES ">V" DESCRIPTOR "</c>", S_OK,
     "A|T|N|O|V|dn|dt|dv|0|1"},
    {"OtherChildrenPassedOver",
     "<c " CREDENTIAL_ATTRIBUTES "><other name=\"x\"/><?pi data?><![CDATA[cdata]]></c>", S_OK,
     "A|T|N|O|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"ReferencesResolved",
     "<c applicationID=\"R&amp;D\" applicationType=\"&lt;&gt;\" name=\"&quot;q&quot;\" "
     "owner=\"it&apos;s\"><SSOCredentialDescriptor name=\"&amp;\"/>a&amp;b&#x20AC;</c>",
     S_OK, "R&D|<>|\"q\"|it's|a&b\xE2\x82\xAC|&|||0|0"},
    {"ExtraAttributesIgnored", "<c extra=\"x\" " CREDENTIAL_ATTRIBUTES "/>", S_OK,
     "A|T|N|O|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"ArrayElementHasNoCredentialAttributes",
     "<ArrayOfSSOCredential>\n<SSOCredential " CREDENTIAL_ATTRIBUTES "/></ArrayOfSSOCredential>",
     E_FAIL, kPrefilled},
};

INSTANTIATE_TEST_SUITE_P(Cases, ElementReaderTest, testing::ValuesIn(kReadCases),
                         miravex_test::CaseName());

TEST(ElementReaderNodeTest, AnEmptyNodeFailsAndChangesNothing) {
  QELIDOMNode_var none;
  QELSSOCredential credential = Prefilled();
  // An empty handle is a failure, unlike a node of another type, which the next test expects to
  // give S_OK.
  EXPECT_EQ(QELSSOCredential::ReadFromNode(none, credential), E_FAIL);
  EXPECT_EQ(Snapshot(credential), kPrefilled);
}

TEST(ElementReaderNodeTest, NonElementNodesChangeNothing) {
  QELIDOMDocument_var document;
  // Child 0 is the text and child 1 the comment. Their parent carries the four attributes, so an
  // unchanged credential also shows that nothing was read from the parent.
  ASSERT_EQ(miravex_test::ParseText("<r " CREDENTIAL_ATTRIBUTES ">text<!--c--></r>", document),
            S_OK);
  QELIDOMNode_var root;
  document->getDocumentElement(root);
  QELIDOMNodeList_var children;
  root->getChildNodes(children);
  for (unsigned int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QELIDOMNode_var child;
    children->item(i, child);
    QELSSOCredential credential = Prefilled();
    EXPECT_EQ(QELSSOCredential::ReadFromNode(child, credential), S_OK);
    EXPECT_EQ(Snapshot(credential), kPrefilled);
  }
}

// A well-formed credential element built by hand: the four attributes, a
// descriptor child (index 0) and a text child (index 1).
struct FakeCredential {
  // The order of these members matters: they are initialised as declared, and `element` takes the
  // other two as its children. The flags are true and false, which read as 1|0, so the password
  // flag differs from the prefilled 1 once the descriptor has been read.
  FakeNode_var descriptor = FakeElement("SSOCredentialDescriptor", {{"name", "dn"},
                                                                    {"type", "dt"},
                                                                    {"validator", "dv"},
                                                                    {"hiddenState", "true"},
                                                                    {"passwordState", "false"}});
  FakeNode_var text = FakeLeaf(QELDOMTextNode, "#text", "V");
  FakeNode_var element =
      FakeElement("SSOCredential",
                  {{"name", "N"}, {"applicationType", "T"}, {"applicationID", "A"}, {"owner", "O"}},
                  {descriptor, text});
};

struct FailureCase {
  const char* name;
  // Sets fault switches on a freshly built FakeCredential before it is read; the Intact row leaves
  // them alone and serves as the baseline.
  std::function<void(FakeCredential&)> breakIt;
  long result;
  const char* expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ElementReaderFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ElementReaderFailureTest, KeepsWhatWasReadBeforeTheFailure) {
  FakeCredential fake;
  GetParam().breakIt(fake);
  QELIDOMNode_var node(fake.element.get());
  QELSSOCredential credential = Prefilled();
  EXPECT_EQ(QELSSOCredential::ReadFromNode(node, credential), GetParam().result);
  EXPECT_EQ(Snapshot(credential), GetParam().expected);
}

// The state when the read stops after the four attributes but before a child has been stored.
constexpr char kAttributesOnly[] = "A|T|N|O|oldValue|oldDName|oldDType|oldDValidator|1|1";
// The state when the read stops between the children: the descriptor at index 0 is stored, the
// text at index 1 is not, so the value is still the old one.
constexpr char kDescriptorRead[] = "A|T|N|O|oldValue|dn|dt|dv|1|0";

// What survives follows the reader's order, not the order of the fake's attributes: "name" is
// listed first there, yet when its lookup fails, applicationID and applicationType have already
// been stored.
const FailureCase kFailureCases[] = {
    {"Intact", [](FakeCredential&) {}, S_OK, "A|T|N|O|V|dn|dt|dv|1|0"},
    {"NodeTypeFails", [](FakeCredential& f) { f.element->failType = true; }, E_FAIL, kPrefilled},
    {"AttributeMapFails", [](FakeCredential& f) { f.element->failAttributes = true; }, E_FAIL,
     kPrefilled},
    {"NoAttributeMap", [](FakeCredential& f) { f.element->emptyAttributes = true; }, E_FAIL,
     kPrefilled},
    {"LookupOfNameFails", [](FakeCredential& f) { f.element->failLookups = {"name"}; }, E_FAIL,
     "A|T|oldName|oldOwner|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"OwnerUnreadable", [](FakeCredential& f) { f.element->unreadableValues = {"owner"}; }, E_FAIL,
     "A|T|N|oldOwner|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"ChildListFails", [](FakeCredential& f) { f.element->failChildNodes = true; }, E_FAIL,
     kAttributesOnly},
    {"NoChildList", [](FakeCredential& f) { f.element->emptyChildNodes = true; }, E_FAIL,
     kAttributesOnly},
    {"LengthFails", [](FakeCredential& f) { f.element->failLength = true; }, E_FAIL,
     kAttributesOnly},
    {"FirstChildFails", [](FakeCredential& f) { f.element->failItems = {0}; }, E_FAIL,
     kAttributesOnly},
    {"FirstChildMissing", [](FakeCredential& f) { f.element->emptyItems = {0}; }, E_FAIL,
     kAttributesOnly},
    {"SecondChildFails", [](FakeCredential& f) { f.element->failItems = {1}; }, E_FAIL,
     kDescriptorRead},
    {"ChildTypeFails", [](FakeCredential& f) { f.text->failType = true; }, E_FAIL, kDescriptorRead},
    {"ChildNameFails", [](FakeCredential& f) { f.descriptor->failName = true; }, E_FAIL,
     kAttributesOnly},
    {"TextValueFails", [](FakeCredential& f) { f.text->failValue = true; }, E_FAIL,
     kDescriptorRead},
    {"DescriptorAttributeMapFails", [](FakeCredential& f) { f.descriptor->failAttributes = true; },
     E_FAIL, kAttributesOnly},
    {"NoDescriptorAttributeMap", [](FakeCredential& f) { f.descriptor->emptyAttributes = true; },
     E_FAIL, kAttributesOnly},
    {"DescriptorLookupFailsQuietly",
     [](FakeCredential& f) {
       // Inside a descriptor a failed lookup counts as a missing attribute and the read goes on.
       // The validator comes out empty and the hidden flag 0, although the fake says "true" and
       // the prefilled flag was 1.
       f.descriptor->failLookups = {"validator", "hiddenState"};
     },
     S_OK, "A|T|N|O|V|dn|dt||0|0"},
    {"DescriptorValueUnreadableQuietly",
     [](FakeCredential& f) { f.descriptor->unreadableValues = {"type"}; }, S_OK,
     "A|T|N|O|V|dn||dv|1|0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ElementReaderFailureTest, testing::ValuesIn(kFailureCases),
                         miravex_test::CaseName());

// A DOM whose elements read attributes by name is read that way, without
// their attribute maps, and its failures count as the map's would.
const FailureCase kElementInterfaceCases[] = {
    {"MapsUnused",
     [](FakeCredential& f) { f.element->failAttributes = f.descriptor->failAttributes = true; },
     S_OK, "A|T|N|O|V|dn|dt|dv|1|0"},
    {"LookupOfNameFails", [](FakeCredential& f) { f.element->failLookups = {"name"}; }, E_FAIL,
     "A|T|oldName|oldOwner|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"OwnerOutOfMemory", [](FakeCredential& f) { f.element->outOfMemoryValues = {"owner"}; },
     E_OUTOFMEMORY, "A|T|N|oldOwner|oldValue|oldDName|oldDType|oldDValidator|1|1"},
    {"DescriptorLookupFailsQuietly",
     [](FakeCredential& f) {
       // The same faults as in the map-based table, with the same outcome. Running out of memory
       // is not passed over like this: the row below expects E_OUTOFMEMORY and the old descriptor,
       // not even its name replaced.
       f.descriptor->failLookups = {"validator", "hiddenState"};
     },
     S_OK, "A|T|N|O|V|dn|dt||0|0"},
    {"DescriptorOutOfMemory", [](FakeCredential& f) { f.descriptor->outOfMemoryValues = {"type"}; },
     E_OUTOFMEMORY, kAttributesOnly},
};

class ElementReaderInterfaceTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ElementReaderInterfaceTest, ReadsAttributesByNameWhenOffered) {
  FakeCredential fake;
  // Both elements must offer the interface, since the credential and its descriptor are read
  // separately. MapsUnused depends on this: it makes both attribute maps fail and still expects a
  // complete read.
  fake.element->offersElement = fake.descriptor->offersElement = true;
  GetParam().breakIt(fake);
  QELIDOMNode_var node(fake.element.get());
  QELSSOCredential credential = Prefilled();
  EXPECT_EQ(QELSSOCredential::ReadFromNode(node, credential), GetParam().result);
  EXPECT_EQ(Snapshot(credential), GetParam().expected);
}

// The prefix "Cases" can be used again because it has to be unique only within one fixture.
INSTANTIATE_TEST_SUITE_P(Cases, ElementReaderInterfaceTest,
                         testing::ValuesIn(kElementInterfaceCases), miravex_test::CaseName());

// A plain TEST may share the name of the parameterised fixture, whose tests are registered under
// "Cases/".
TEST(ElementReaderFailureTest, AsksForTheLengthOnce) {
  FakeCredential fake;
  QELIDOMNode_var node(fake.element.get());
  QELSSOCredential credential;
  ASSERT_EQ(QELSSOCredential::ReadFromNode(node, credential), S_OK);
  // With two children, a loop that asked for the length on each pass would count more than one
  // call. The ASSERT above comes first because a read that failed early could leave the count at
  // 0.
  EXPECT_EQ(fake.element->lengthCalls, 1);
}

}  // namespace
