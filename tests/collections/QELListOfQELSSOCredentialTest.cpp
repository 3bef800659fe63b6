// SPDX-License-Identifier: MIT
// Tests of QELListOfQELSSOCredential, the list handle.
#include "QELListOfQELSSOCredential.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the list handle through search by name, writing, removal, copying and assignment. The
// fixture starts each test with the names a, b, a and the values 1, 2, 3, so equal names can still
// be different credentials. Names joins the stored names in order, which lets one string
// comparison check both the content and the order of a list.
QELSSOCredential Named(const std::string& name, const std::string& value = "") {
  QELSSOCredential c;
  c.SetCredentialName(name.c_str());
  c.SetCredentialValue(value.c_str());
  return c;
}

std::string Names(const QELListOfQELSSOCredential& list) {
  std::string out;
  QELUnicodeString name;
  for (int p = 1; p <= list.Size(); ++p) {
    list[p].GetCredentialName(name);
    out += name.ConvertToUTF8();
  }
  return out;
}

class QELListOfQELSSOCredentialTest : public testing::Test {
 protected:
  void SetUp() override {
    _list.Append(Named("a", "1"));
    _list.Append(Named("b", "2"));
    _list.Append(Named("a", "3"));
  }
  QELListOfQELSSOCredential _list;
};

TEST_F(QELListOfQELSSOCredentialTest, LocateIgnoresTheDescriptorsName) {
  QELSSOCredential c = Named("credential");
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName("descriptor only");
  c.SetDescriptor(descriptor);
  _list.Append(c);
  EXPECT_EQ(_list.Locate("descriptor only", 1), 0);
  // The new credential follows the three from SetUp, hence position 4.
  EXPECT_EQ(_list.Locate("credential", 1), 4);
}

TEST_F(QELListOfQELSSOCredentialTest, WritingThroughTheConstOperatorChangesTheList) {
  // Constness of the handle does not reach its credentials: the const operator returns a reference
  // that can be written through.
  const QELListOfQELSSOCredential& constList = _list;
  constList[2].SetCredentialName("renamed");
  EXPECT_EQ(_list.Locate("renamed", 1), 2);
  EXPECT_EQ(_list.Locate("b", 1), 0);
}

TEST_F(QELListOfQELSSOCredentialTest, RemoveValueAndRemoveAll) {
  EXPECT_EQ(_list.RemoveValue(Named("b", "2")), 2);
  EXPECT_EQ(Names(_list), "aa");
  EXPECT_EQ(_list.RemoveValue(Named("b", "2")), 0);
  // The name occurs twice, but a credential must match in its value as well to be removed.
  EXPECT_EQ(_list.RemoveValue(Named("a", "wrong value")), 0);

  _list.RemoveAll();
  EXPECT_EQ(_list.Size(), 0);
  EXPECT_EQ(_list.Locate("a", 1), 0);
  _list.Append(Named("c"));
  EXPECT_EQ(Names(_list), "c");
}

TEST_F(QELListOfQELSSOCredentialTest, CopiesShareNothing) {
  // Made on the heap so that it can be destroyed while the list it was copied from is still in
  // use.
  auto* copy = new QELListOfQELSSOCredential(_list);
  QELListOfQELSSOCredential assigned;
  assigned.Append(Named("z"));
  assigned = _list;

  copy->Append(Named("d"));
  assigned[1].SetCredentialName("x");
  EXPECT_EQ(Names(_list), "aba");
  EXPECT_EQ(Names(*copy), "abad");
  EXPECT_EQ(Names(assigned), "xba");

  delete copy;
  // Appending after the copy is deleted would go wrong if both handles shared one inner list.
  _list.Append(Named("e"));
  EXPECT_EQ(Names(_list), "abae");
}

TEST_F(QELListOfQELSSOCredentialTest, SelfAssignmentChangesNothing) {
  QELSSOCredential* before = &_list[1];
  QELListOfQELSSOCredential& alias = _list;
  _list = alias;
  EXPECT_EQ(Names(_list), "aba");
  // The names alone would also match after a rebuild; the unchanged address shows that the
  // credential was kept.
  EXPECT_EQ(&_list[1], before);
}

}  // namespace
