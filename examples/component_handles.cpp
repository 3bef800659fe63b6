// SPDX-License-Identifier: MIT
// Shows the component layer: an application registers its own in-memory
// components for credentials and descriptors with the component factory,
// then works with them through the handles SSOCredential and
// SSOCredentialDescriptor and keeps handles in a QELListValSSOCredential.
#include <cstdio>

#include "QELJWSUtilities.h"
#include "QELListValSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "SSOCredential.h"
#include "SSOCredentialDescriptor.h"

namespace {

// Answers QueryInterface for `Interface` besides the base.
template <class Interface>
class Component : public Interface {
 public:
  // ClassId() supplies the identifier that `iid` is matched against, so one template serves both
  // component classes below.
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<Interface>(this, Interface::ClassId(), iid, object);
  }
  using QELBaseUnknown::QueryInterface;  // keeps the form by name visible
};

// A descriptor held in memory, in a record.
class InMemoryDescriptor final : public Component<SSOCredentialDescriptorItf> {
 public:
  // The implicit copy constructor copies the record and the null flag. The caller receives the new
  // object and releases it, as the handles do in Drop.
  SSOCredentialDescriptorItf* CloneValue() override { return new InMemoryDescriptor(*this); }
  int IsEqualValue(SSOCredentialDescriptorItf* other) override {
    // Yields null for a null `other` and for another implementation of the interface; both then
    // compare as unequal.
    auto* same = dynamic_cast<InMemoryDescriptor*>(other);
    // The flag counts as well as the record: a descriptor set to null differs from a newly made
    // one, although both hold a default record.
    return same && same->_null == _null && same->_value == _value;
  }
  unsigned char IsNullValue() override { return _null; }
  long SetNullValue() override {
    // Assigned directly and not through Set, which would clear the null flag.
    _value = QELSSOCredentialDescriptor();
    _null = true;
    return S_OK;
  }
  long GetHiddenState(unsigned char& state) override { return _value.GetHiddenState(state); }
  long SetHiddenState(unsigned char state) override { return Set(&Record::SetHiddenState, state); }
  long GetName(QELUnicodeString& name) override { return _value.GetName(name); }
  long SetName(const QELUnicodeString& name) override { return Set(&Record::SetName, name); }
  long GetPasswordState(unsigned char& state) override { return _value.GetPasswordState(state); }
  long SetPasswordState(unsigned char state) override {
    return Set(&Record::SetPasswordState, state);
  }
  long GetType(QELUnicodeString& type) override { return _value.GetType(type); }
  long SetType(const QELUnicodeString& type) override { return Set(&Record::SetType, type); }
  long GetValidator(QELUnicodeString& validator) override { return _value.GetValidator(validator); }
  long SetValidator(const QELUnicodeString& validator) override {
    return Set(&Record::SetValidator, validator);
  }

 private:
  using Record = QELSSOCredentialDescriptor;
  // Takes a pointer to one of the record's setters, so that the rule "writing ends the null state"
  // stands in one place. The record's own result goes back to the caller.
  template <class Setter, class Value>
  long Set(Setter setter, const Value& value) {
    // Cleared before the setter runs, whatever the setter then returns.
    _null = false;
    return (_value.*setter)(value);
  }

  QELSSOCredentialDescriptor _value;
  // A new descriptor is not null; it becomes so through SetNullValue or by being cloned from a
  // null one.
  unsigned char _null = 0;
};

// A credential held in memory. Its descriptor is kept as a descriptor handle
// of its own, so it lives in an InMemoryDescriptor too.
class InMemoryCredential final : public Component<SSOCredentialItf> {
 public:
  // Copying the `_descriptor` member runs the handle's copy constructor, so the clone gets a
  // descriptor component of its own. This may ask the factory for one if the member is still
  // empty.
  SSOCredentialItf* CloneValue() override { return new InMemoryCredential(*this); }
  int IsEqualValue(SSOCredentialItf* other) override {
    auto* same = dynamic_cast<InMemoryCredential*>(other);
    // The strings are compared first, so a difference there saves the descriptor comparison, which
    // can instantiate a component. The handle's operator== returns an int, hence the test against
    // 0.
    return same && same->_owner == _owner && same->_name == _name && same->_value == _value &&
           same->_applicationType == _applicationType && same->_applicationID == _applicationID &&
           (same->_descriptor == _descriptor) != 0;
  }
  // Worked out from two fields instead of a stored flag. A new credential answers 1, and 0 once it
  // has a name; setting just the value or the application leaves it at 1.
  unsigned char IsNullValue() override { return _owner.IsEmpty() && _name.IsEmpty(); }
  // Assigning a fresh object also replaces the descriptor with a clone of the fresh object's, so
  // no field is left over.
  long SetNullValue() override {
    *this = InMemoryCredential();
    return S_OK;
  }
  long GetCredentialApplicationID(QELUnicodeString& id) override { return Get(_applicationID, id); }
  long SetCredentialApplicationID(const QELUnicodeString& id) override {
    return Set(_applicationID, id);
  }
  long GetCredentialApplicationType(QELUnicodeString& type) override {
    return Get(_applicationType, type);
  }
  long SetCredentialApplicationType(const QELUnicodeString& type) override {
    return Set(_applicationType, type);
  }
  long GetCredentialName(QELUnicodeString& name) override { return Get(_name, name); }
  long SetCredentialName(const QELUnicodeString& name) override { return Set(_name, name); }
  long GetCredentialValue(QELUnicodeString& value) override { return Get(_value, value); }
  long SetCredentialValue(const QELUnicodeString& value) override { return Set(_value, value); }
  long GetDescriptor(SSOCredentialDescriptor& descriptor) override {
    // Hands out a clone: what the caller changes in it does not reach this credential until
    // SetDescriptor is called.
    descriptor = _descriptor;
    return S_OK;
  }
  long SetDescriptor(SSOCredentialDescriptor& descriptor) override {
    // Keeps a clone, so the caller's handle stays independent. An empty argument is given a
    // component on the way.
    _descriptor = descriptor;
    return S_OK;
  }
  long GetOwner(QELUnicodeString& owner) override { return Get(_owner, owner); }
  long SetOwner(const QELUnicodeString& owner) override { return Set(_owner, owner); }

 private:
  static long Get(const QELUnicodeString& field, QELUnicodeString& out) {
    out = field;
    return S_OK;
  }
  static long Set(QELUnicodeString& field, const QELUnicodeString& in) {
    field = in;
    return S_OK;
  }

  QELUnicodeString _owner, _name, _value, _applicationType, _applicationID;
  // Starts without a component, so creating a credential does not by itself need the descriptor
  // factory.
  SSOCredentialDescriptor _descriptor;
};

// The parameter is not const because the handle's getters may instantiate. Results are not
// checked; a getter that fails leaves its local as it was constructed.
void Print(const char* label, SSOCredential& credential) {
  QELUnicodeString name, owner, application;
  credential.GetCredentialName(name);
  credential.GetOwner(owner);
  credential.GetCredentialApplicationID(application);
  SSOCredentialDescriptor descriptor;
  credential.GetDescriptor(descriptor);
  QELUnicodeString kind;
  // Initialised so that a failed GetPasswordState prints as no password.
  unsigned char password = 0;
  descriptor.GetType(kind);
  descriptor.GetPasswordState(password);
  // The label is padded to ten columns to line up the rows; the first one reads "original
  // intranet for user1 at portal (text, a password)".
  std::printf("%-10s %s for %s at %s (%s%s)\n", label, name.ConvertToUTF8(), owner.ConvertToUTF8(),
              application.ConvertToUTF8(), kind.ConvertToUTF8(), password ? ", a password" : "");
}

}  // namespace

// Registration comes before the first operation on a handle. An operation that found no component
// would return E_FAIL and its value would be lost.
int main() {
  // The handles ask the factory for "SSOCredential" and "SSOCredentialDescriptor" of the
  // library "MiravexCore"; the application decides what makes them.
  QELJWSUtilities::RegisterComponent(
      "MiravexCore", "SSOCredential", [](const GUID& iid, QELBaseUnknown*& component) {
        // Makes a new object for each request, so handles do not share state through the factory.
        // `iid` is the identifier that the handle's _Instantiate passed.
        return QELJWSUtilities::HandOutInterface(new InMemoryCredential, iid, component);
      });
  QELJWSUtilities::RegisterComponent(
      "MiravexCore", "SSOCredentialDescriptor", [](const GUID& iid, QELBaseUnknown*& component) {
        // Serves the descriptor handles in this function as well as the one inside each
        // InMemoryCredential.
        return QELJWSUtilities::HandOutInterface(new InMemoryDescriptor, iid, component);
      });

  SSOCredentialDescriptor descriptor;  // no component yet: made on first use
  // The first call that reaches the factory; the two setters below find the component already
  // there.
  descriptor.SetName("login");
  descriptor.SetType("text");
  descriptor.SetPasswordState(1);

  SSOCredential credential;
  credential.SetCredentialName("intranet");
  credential.SetOwner("user1");
  credential.SetCredentialApplicationID("portal");
  // The credential takes its copy now, so the descriptor has to be filled in before this call.
  credential.SetDescriptor(descriptor);
  Print("original", credential);

  // A list keeps copies: each holds a clone of the component.
  QELListValSSOCredential list;
  list.Append(credential);
  // Changes the original alone: position 1 keeps "user1", and the next Append stores "user2" at
  // position 2.
  credential.SetOwner("user2");
  list.Append(credential);
  Print("stored 1", list[1]);
  Print("stored 2", list[2]);
  // Position 1 differs in its owner and position 2 matches in every field, so this prints 2.
  std::printf("the changed original is at position %d\n", list.Locate(credential, 1));

  // Clones the stored component; the comparison below says yes because it goes by values, not by
  // component identity.
  SSOCredential copy(list[1]);
  std::printf("a copy of position 1 equals it: %s\n", (copy == list[1]) ? "yes" : "no");
  return 0;
}
