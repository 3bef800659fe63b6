// The element writers of descriptors and credentials.
//
// Each writer appends its fixed pieces and escaped member texts to the output
// in one pass, after reserving the room the element will need.
#include <cstddef>
#include <initializer_list>
#include <new>

#include "AppendLiteral.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"

namespace {

using miravex::AppendLiteral;

void AppendFlag(QELUnicodeString& out, unsigned char flag) {
  if (flag) {
    AppendLiteral(out, "true");
  } else {
    AppendLiteral(out, "false");
  }
}

// Appends `text` with the five XML special characters replaced by their
// predefined entity references; every other byte is copied unchanged.
void AppendEscaped(QELUnicodeString& out, const QELUnicodeString& text) {
  const char* const bytes = text.ConvertToUTF8();
  const std::size_t length = text.GetUTF8Length();
  std::size_t pending = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < length; ++i) {
    const char* entity;
    std::size_t entityLength;
    switch (bytes[i]) {
      case '&':
        entity = "&amp;", entityLength = 5;
        break;
      case '<':
        entity = "&lt;", entityLength = 4;
        break;
      case '>':
        entity = "&gt;", entityLength = 4;
        break;
      case '"':
        entity = "&quot;", entityLength = 6;
        break;
      case '\'':
        entity = "&apos;", entityLength = 6;
        break;
      default:
        continue;
    }
    out.Append(bytes + pending, i - pending);
    out.Append(entity, entityLength);
    pending = i + 1;
  }
  out.Append(bytes + pending, length - pending);
}

// Room for an element: its fixed markup plus its texts, as if none needed
// escaping. Escaping grows the string past this only when it must.
std::size_t TextBytes(std::initializer_list<const QELUnicodeString*> texts) {
  std::size_t bytes = 0;
  for (const QELUnicodeString* text : texts) bytes += text->GetUTF8Length();
  return bytes;
}

// The markup of each element around its texts: the length of a default
// descriptor element (both flags "false", the longer word), and of a default
// credential element less its descriptor.
constexpr std::size_t kDescriptorMarkupBytes = 97;
constexpr std::size_t kCredentialMarkupBytes = 181 - 97;

}  // namespace

// On failure for lack of memory both writers leave `text` empty.
long QELSSOCredentialDescriptor::ConvertToString(QELUnicodeString& text) {
  text.Clear();
  try {
    text.Reserve(kDescriptorMarkupBytes + TextBytes({&_name, &_type, &_validator}));
    AppendLiteral(text, "<SSOCredentialDescriptor name=\"");
    AppendEscaped(text, _name);
    AppendLiteral(text, "\" type=\"");
    AppendEscaped(text, _type);
    AppendLiteral(text, "\" validator=\"");
    AppendEscaped(text, _validator);
    AppendLiteral(text, "\" hiddenState=\"");
    AppendFlag(text, _hiddenState);
    AppendLiteral(text, "\" passwordState=\"");
    AppendFlag(text, _passwordState);
    AppendLiteral(text, "\"/>");
    return S_OK;
  } catch (const std::bad_alloc&) {
    text.Clear();
    return E_OUTOFMEMORY;
  }
}

long QELSSOCredential::ConvertToString(QELUnicodeString& text) {
  text.Clear();
  try {
    QELUnicodeString descriptor;
    if (_descriptor.ConvertToString(descriptor) < 0) return E_OUTOFMEMORY;
    text.Reserve(kCredentialMarkupBytes + descriptor.GetUTF8Length() +
                 TextBytes({&_credentialName, &_credentialApplicationType,
                            &_credentialApplicationID, &_owner, &_credentialValue}));
    AppendLiteral(text, "<SSOCredential name=\"");
    AppendEscaped(text, _credentialName);
    AppendLiteral(text, "\" applicationType=\"");
    AppendEscaped(text, _credentialApplicationType);
    AppendLiteral(text, "\" applicationID=\"");
    AppendEscaped(text, _credentialApplicationID);
    AppendLiteral(text, "\" owner=\"");
    AppendEscaped(text, _owner);
    AppendLiteral(text, "\">");
    text.Append(descriptor);
    AppendEscaped(text, _credentialValue);
    AppendLiteral(text, "</SSOCredential>");
    return S_OK;
  } catch (const std::bad_alloc&) {
    text.Clear();
    return E_OUTOFMEMORY;
  }
}
