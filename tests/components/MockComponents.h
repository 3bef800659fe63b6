// SPDX-License-Identifier: MIT
// GoogleMock components behind the credential handles, and a scripted maker
// registered with the component factory.
#ifndef MIRAVEX_TESTS_MOCK_COMPONENTS_H
#define MIRAVEX_TESTS_MOCK_COMPONENTS_H

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "QELJWSUtilities.h"
#include "SSOCredential.h"
#include "SSOCredentialDescriptor.h"

namespace miravex_test {

// What happened to the mock components, over all of them. Each component has
// an id, numbered from 1 in order of construction.
struct ComponentLog {
  int constructed = 0;
  int alive = 0;
  std::vector<int> released;   // ids, one entry per Release
  std::vector<int> destroyed;  // ids
};
inline ComponentLog gComponentLog;

// The parts every mock component shares: an id, counting, QueryInterface.
template <class Interface>
class MockComponentBase : public Interface {
 public:
  MockComponentBase() : id(++gComponentLog.constructed) { ++gComponentLog.alive; }
  ~MockComponentBase() override {
    --gComponentLog.alive;
    gComponentLog.destroyed.push_back(id);
  }
  unsigned long Release() override {
    gComponentLog.released.push_back(id);
    return QELBaseUnknown::Release();
  }
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<Interface>(this, Interface::ClassId(), iid, object);
  }
  using QELBaseUnknown::QueryInterface;  // the form by name

  const int id;
};

class MockCredentialComponent : public MockComponentBase<SSOCredentialItf> {
 public:
  // By default a clone is a new nice mock and every value compares equal.
  MockCredentialComponent() {
    ON_CALL(*this, CloneValue()).WillByDefault([] {
      return new testing::NiceMock<MockCredentialComponent>();
    });
    ON_CALL(*this, IsEqualValue(testing::_)).WillByDefault(testing::Return(1));
  }

  MOCK_METHOD(SSOCredentialItf*, CloneValue, (), (override));
  MOCK_METHOD(int, IsEqualValue, (SSOCredentialItf*), (override));
  MOCK_METHOD(unsigned char, IsNullValue, (), (override));
  MOCK_METHOD(long, SetNullValue, (), (override));
  MOCK_METHOD(long, GetCredentialApplicationID, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetCredentialApplicationID, (const QELUnicodeString&), (override));
  MOCK_METHOD(long, GetCredentialApplicationType, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetCredentialApplicationType, (const QELUnicodeString&), (override));
  MOCK_METHOD(long, GetCredentialName, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetCredentialName, (const QELUnicodeString&), (override));
  MOCK_METHOD(long, GetCredentialValue, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetCredentialValue, (const QELUnicodeString&), (override));
  MOCK_METHOD(long, GetDescriptor, (SSOCredentialDescriptor&), (override));
  MOCK_METHOD(long, SetDescriptor, (SSOCredentialDescriptor&), (override));
  MOCK_METHOD(long, GetOwner, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetOwner, (const QELUnicodeString&), (override));
};

class MockDescriptorComponent : public MockComponentBase<SSOCredentialDescriptorItf> {
 public:
  MockDescriptorComponent() {
    ON_CALL(*this, CloneValue()).WillByDefault([] {
      return new testing::NiceMock<MockDescriptorComponent>();
    });
    ON_CALL(*this, IsEqualValue(testing::_)).WillByDefault(testing::Return(1));
  }

  MOCK_METHOD(SSOCredentialDescriptorItf*, CloneValue, (), (override));
  MOCK_METHOD(int, IsEqualValue, (SSOCredentialDescriptorItf*), (override));
  MOCK_METHOD(unsigned char, IsNullValue, (), (override));
  MOCK_METHOD(long, SetNullValue, (), (override));
  MOCK_METHOD(long, GetHiddenState, (unsigned char&), (override));
  MOCK_METHOD(long, SetHiddenState, (unsigned char), (override));
  MOCK_METHOD(long, GetName, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetName, (const QELUnicodeString&), (override));
  MOCK_METHOD(long, GetPasswordState, (unsigned char&), (override));
  MOCK_METHOD(long, SetPasswordState, (unsigned char), (override));
  MOCK_METHOD(long, GetType, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetType, (const QELUnicodeString&), (override));
  MOCK_METHOD(long, GetValidator, (QELUnicodeString&), (override));
  MOCK_METHOD(long, SetValidator, (const QELUnicodeString&), (override));
};

// A maker registered with the factory for one component name of
// "MiravexCore", for the length of its life. It records every request and
// answers as scripted: with `result`, handing out the component prepared with
// Prepare() or a new nice mock, or nothing at all when `giveNothing` is set.
template <class Mock>
class ScriptedMaker {
 public:
  explicit ScriptedMaker(const char* componentName) : _componentName(componentName) {
    QELJWSUtilities::RegisterComponent(
        "MiravexCore", _componentName.c_str(), [this](const GUID& iid, QELBaseUnknown*& component) {
          requests.push_back(iid);
          if (result < 0 || giveNothing) return result;
          Mock* made = _prepared ? _prepared : new testing::NiceMock<Mock>();
          _prepared = nullptr;
          last = made;
          component = made;  // hands over the reference it was made with
          return result;
        });
  }
  ~ScriptedMaker() {
    QELJWSUtilities::UnregisterComponent("MiravexCore", _componentName.c_str());
    if (_prepared) _prepared->Release();
  }
  ScriptedMaker(const ScriptedMaker&) = delete;
  ScriptedMaker& operator=(const ScriptedMaker&) = delete;

  // The component the next successful request gets; set expectations on it.
  testing::StrictMock<Mock>& Prepare() {
    auto* prepared = new testing::StrictMock<Mock>();
    if (_prepared) _prepared->Release();
    _prepared = prepared;
    return *prepared;
  }

  long result = S_OK;
  bool giveNothing = false;
  std::vector<GUID> requests;
  Mock* last = nullptr;

 private:
  std::string _componentName;
  Mock* _prepared = nullptr;
};

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_MOCK_COMPONENTS_H
