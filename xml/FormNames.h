// SPDX-License-Identifier: MIT
// The names of the XML form: its elements, their attributes and which of
// them a reader requires. Every writer and reader spells them from here.
#ifndef MIRAVEX_XML_FORM_NAMES_H
#define MIRAVEX_XML_FORM_NAMES_H

#include <cstddef>
#include <string_view>

namespace miravex::form {

// Elements.
inline constexpr char kArray[] = "ArrayOfSSOCredential";
inline constexpr char kCredential[] = "SSOCredential";
inline constexpr char kDescriptor[] = "SSOCredentialDescriptor";

// Attributes; "name" is both the credential's and the descriptor's.
inline constexpr char kName[] = "name";
inline constexpr char kApplicationType[] = "applicationType";
inline constexpr char kApplicationID[] = "applicationID";
inline constexpr char kOwner[] = "owner";
inline constexpr char kType[] = "type";
inline constexpr char kValidator[] = "validator";
inline constexpr char kHiddenState[] = "hiddenState";
inline constexpr char kPasswordState[] = "passwordState";

// Every element and attribute name above, ending with a null: the parser
// keeps them between parses, so that a document of the form costs no
// dictionary of names of its own.
inline constexpr const char* kNames[] = {kArray,           kCredential,    kDescriptor,    kName,
                                         kApplicationType, kApplicationID, kOwner,         kType,
                                         kValidator,       kHiddenState,   kPasswordState, nullptr};

// The values of a flag.
inline constexpr char kTrue[] = "true";
inline constexpr char kFalse[] = "false";

struct Attribute {
  const char* name;
  bool required;  // a reader refuses the element without it
};

// The credential element's attributes, in the order they are written.
inline constexpr Attribute kCredentialAttributes[] = {
    {kName, true},
    {kApplicationType, true},
    {kApplicationID, true},
    {kOwner, true},
};

// The descriptor element's attributes, in the order they are written: its
// texts, then its flags ("true" or "false"). An absent one reads as empty
// (a flag as false).
inline constexpr Attribute kDescriptorAttributes[] = {
    {kName, false},        {kType, false},          {kValidator, false},
    {kHiddenState, false}, {kPasswordState, false},
};

// How many attributes of `attributes` are required.
template <std::size_t N>
constexpr std::size_t RequiredCount(const Attribute (&attributes)[N]) {
  std::size_t count = 0;
  for (const Attribute& attribute : attributes) count += attribute.required ? 1 : 0;
  return count;
}

}  // namespace miravex::form

#endif  // MIRAVEX_XML_FORM_NAMES_H
