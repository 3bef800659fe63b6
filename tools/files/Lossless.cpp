// SPDX-License-Identifier: MIT
// The lossless check: a walk over the parsed document that names the nodes
// and attributes the array form's reader would drop or its writer would change.
#include "Lossless.h"

#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FormNames.h"
#include "QELIDOMNode.h"
#include "QELResult.h"
#include "Text.h"

namespace ssocred {
namespace {

using Names = std::initializer_list<const char*>;
namespace form = miravex::form;

// The attributes the form carries, from its one table of names: texts, then
// the descriptor's flags.
constexpr Names kCredentialAttributes = {form::kName, form::kApplicationType, form::kApplicationID,
                                         form::kOwner};
constexpr Names kDescriptorTexts = {form::kName, form::kType, form::kValidator};
constexpr Names kDescriptorFlags = {form::kHiddenState, form::kPasswordState};

bool IsWhiteSpace(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

bool IsOneOf(const QELUnicodeString& name, Names names) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// Thrown inside the walk when the document cannot be asked; turned into
// E_FAIL at its edge.
struct Unreadable {};

// Thrown inside the walk once it has kept all the findings it is to find.
struct Enough {};

// The children of a node, asked for one at a time. A walk that holds one
// child of each level at a time lets the document hand the same node
// component out again, instead of making one for every node of the file.
class ChildList {
 public:
  explicit ChildList(QELIDOMNode& node) {
    if (node.getChildNodes(_list) < 0 || !_list || _list->getLength(_length) < 0) {
      throw Unreadable();
    }
  }

  unsigned int Length() const noexcept { return _length; }

  QELIDOMNode_var operator[](unsigned int index) const {
    QELIDOMNode_var child;
    if (_list->item(index, child) < 0 || !child) throw Unreadable();
    return child;
  }

 private:
  QELIDOMNodeList_var _list;
  unsigned int _length = 0;
};

class LossFinder {
 public:
  LossFinder(NodeLocator& locator, const miravex::ParsedDocument& parsed, const std::string& name,
             Losses& losses)
      : _locator(locator), _parsed(parsed), _name(name), _losses(losses) {}

  void Document() {
    const ChildList children(*_parsed.document);
    for (unsigned int i = 0; i < children.Length(); ++i) {
      const QELIDOMNode_var child = children[i];
      switch (TypeOf(*child)) {
        case QELDOMElementNode:
          Root(*child);
          break;
        case QELDOMDocumentTypeNode:
          Add(*child, "the document type declaration would be lost");
          break;
        default:
          Other(*child);
          break;
      }
    }
  }

 private:
  void Root(QELIDOMNode& root) {
    const std::string name = NameOf(root);
    if (name == miravex::kCredentialElement) {
      Add(root, [&] {
        return std::string("the file holds a single <") + form::kCredential + ">, not an <" +
               form::kArray + ">; convert it with: ssocred format " + _name + " -o NEW";
      });
      Credential(root);
      return;
    }
    if (name != miravex::kArrayElement) {
      Add(root, [&] { return "root element is <" + name + ">, not <" + form::kArray + ">"; });
    }
    Attributes(root, name, {}, {});
    const ChildList children(root);
    for (unsigned int i = 0; i < children.Length(); ++i) {
      const QELIDOMNode_var child = children[i];
      const int type = TypeOf(*child);
      if (type == QELDOMTextNode) {
        if (!IsWhiteSpace(View(ValueOf(*child))))
          Add(*child, "text outside a credential would be lost");
      } else if (type == QELDOMElementNode && IsNamed(*child, miravex::kCredentialElement)) {
        Credential(*child);
      } else {
        Other(*child);
      }
    }
  }

  void Credential(QELIDOMNode& credential) {
    Attributes(credential, miravex::kCredentialElement, kCredentialAttributes, {});

    const ChildList children(credential);
    // The reader keeps the last descriptor and the last text.
    constexpr unsigned int kNone = ~0u;
    unsigned int lastDescriptor = kNone;
    unsigned int lastText = kNone;
    for (unsigned int i = 0; i < children.Length(); ++i) {
      const QELIDOMNode_var child = children[i];
      const int type = TypeOf(*child);
      if (type == QELDOMTextNode) lastText = i;
      if (type == QELDOMElementNode && IsNamed(*child, miravex::kDescriptorElement)) {
        lastDescriptor = i;
      }
    }
    bool cutOff = false;
    for (unsigned int i = 0; i < children.Length(); ++i) {
      const QELIDOMNode_var child = children[i];
      const int type = TypeOf(*child);
      if (type == QELDOMTextNode) {
        if (i == lastText) {
          const std::string why = WhyNotStorable(View(ValueOf(*child)), false);
          if (!why.empty()) Add(*child, [&] { return "the value holds " + why; });
        } else if (!IsWhiteSpace(View(ValueOf(*child)))) {
          cutOff = true;
        }
      } else if (type == QELDOMElementNode && IsNamed(*child, miravex::kDescriptorElement)) {
        if (i == lastDescriptor) {
          Descriptor(*child);
        } else {
          Add(*child,
              "element <SSOCredentialDescriptor> would be lost (a credential keeps only its last "
              "descriptor)");
        }
      } else {
        Other(*child);
      }
    }
    if (!cutOff) return;
    // Text cut off from the value is told after what cut it off (a comment,
    // say), which is the first thing to mend.
    for (unsigned int i = 0; i < children.Length(); ++i) {
      if (i == lastText) continue;
      const QELIDOMNode_var child = children[i];
      if (TypeOf(*child) == QELDOMTextNode && !IsWhiteSpace(View(ValueOf(*child)))) {
        Add(*child, "text before the value would be lost (a credential keeps only its last text)");
      }
    }
  }

  void Descriptor(QELIDOMNode& descriptor) {
    Attributes(descriptor, miravex::kDescriptorElement, kDescriptorTexts, kDescriptorFlags);
    const ChildList children(descriptor);
    for (unsigned int i = 0; i < children.Length(); ++i) {
      const QELIDOMNode_var child = children[i];
      if (TypeOf(*child) == QELDOMTextNode) {
        if (!IsWhiteSpace(View(ValueOf(*child)))) {
          Add(*child, "text inside <SSOCredentialDescriptor> would be lost");
        }
      } else {
        Other(*child);
      }
    }
  }

  // A node that no place of the array form keeps.
  void Other(QELIDOMNode& node) {
    switch (TypeOf(node)) {
      case QELDOMElementNode:
        Add(node, [&] { return "element <" + NameOf(node) + "> would be lost"; });
        break;
      case QELDOMCDATASectionNode:
        Add(node, "a CDATA section would be lost");
        break;
      case QELDOMCommentNode:
        Add(node, "a comment would be lost");
        break;
      case QELDOMProcessingInstructionNode:
        Add(node, "a processing instruction would be lost");
        break;
      case QELDOMTextNode:
        if (!IsWhiteSpace(View(ValueOf(node)))) Add(node, "text would be lost");
        break;
      default:
        Add(node,
            [&] { return "a node of type " + std::to_string(TypeOf(node)) + " would be lost"; });
        break;
    }
  }

  // Checks every attribute of `element` in one pass: `texts` are carried as
  // written unless the writer cannot carry them back, `flags` only as "true"
  // or "false", and any other is lost.
  void Attributes(QELIDOMNode& element, const std::string& elementName, Names texts, Names flags) {
    QELIDOMNamedNodeMap_var attributes = AttributesOf(element);
    unsigned int length = 0;
    if (attributes->getLength(length) < 0) throw Unreadable();
    for (unsigned int i = 0; i < length; ++i) {
      QELIDOMNode_var attribute;
      if (attributes->item(i, attribute) < 0 || !attribute) throw Unreadable();
      QELUnicodeString name;
      QELUnicodeString value;
      if (attribute->getNodeName(name) < 0 || attribute->getNodeValue(value) < 0) {
        throw Unreadable();
      }
      if (IsOneOf(name, texts)) {
        const std::string why = WhyNotStorable(View(value), true);
        if (!why.empty()) {
          Add(element, [&] { return "attribute " + ToStd(name) + " holds " + why; });
        }
      } else if (IsOneOf(name, flags)) {
        if (value != "true" && value != "false") {
          Add(element, [&] {
            return ToStd(name) + "=\"" + ToStd(value) + "\" would be written as \"false\"";
          });
        }
      } else {
        Add(element,
            [&] { return "attribute " + ToStd(name) + " of <" + elementName + "> would be lost"; });
      }
    }
  }

  // Counts a finding at `node`, and keeps it, with its place and the message
  // `say` makes, while fewer than the limit are kept: past them nothing is
  // located or said, only counted. Ends the walk (Enough) once the limit is
  // kept, unless every finding is to be counted.
  template <class Say>
  void Add(QELIDOMNode& node, const Say& say) {
    if (_losses.kept.size() < _losses.limit) {
      Finding finding;
      if (!_locator.Locate(node, finding.line, finding.column)) finding.line = finding.column = 0;
      finding.message = say();
      _losses.kept.push_back(std::move(finding));
    }
    ++_losses.count;
    if (!_losses.countAll && _losses.kept.size() >= _losses.limit) throw Enough();
  }

  void Add(QELIDOMNode& node, const char* message) {
    Add(node, [message] { return std::string(message); });
  }

  static int TypeOf(QELIDOMNode& node) {
    int type = 0;
    if (node.getNodeType(type) < 0) throw Unreadable();
    return type;
  }

  static bool IsNamed(QELIDOMNode& node, const char* name) {
    QELUnicodeString actual;
    if (node.getNodeName(actual) < 0) throw Unreadable();
    return actual == name;
  }

  static std::string NameOf(QELIDOMNode& node) {
    QELUnicodeString name;
    if (node.getNodeName(name) < 0) throw Unreadable();
    return ToStd(name);
  }

  static QELUnicodeString ValueOf(QELIDOMNode& node) {
    QELUnicodeString value;
    if (node.getNodeValue(value) < 0) throw Unreadable();
    return value;
  }

  static std::string_view View(const QELUnicodeString& text) {
    return std::string_view(text.ConvertToUTF8(), text.GetUTF8Length());
  }

  static QELIDOMNamedNodeMap_var AttributesOf(QELIDOMNode& element) {
    QELIDOMNamedNodeMap_var attributes;
    if (element.getAttributes(attributes) < 0 || !attributes) throw Unreadable();
    return attributes;
  }

  NodeLocator& _locator;
  const miravex::ParsedDocument& _parsed;
  const std::string& _name;
  Losses& _losses;
};

}  // namespace

std::string FormatFinding(const std::string& name, const Finding& finding) {
  if (finding.line <= 0) return name + ": " + finding.message;
  return name + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
         finding.message;
}

bool NodeLocator::Locate(QELIDOMNode& node, int& line, int& column) const {
  return miravex::LocateNode(_parsed, node, line, column) >= 0 && line > 0 && column > 0;
}

long FindLosses(NodeLocator& locator, const miravex::ParsedDocument& parsed,
                const std::string& name, Losses& losses) {
  if (!parsed.document) return E_FAIL;
  try {
    LossFinder(locator, parsed, name, losses).Document();
    return S_OK;
  } catch (const Enough&) {
    return S_OK;
  } catch (const Unreadable&) {
    return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace ssocred
