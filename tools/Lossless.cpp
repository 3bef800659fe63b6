// The lossless check: a walk over the parsed document that names every node
// and attribute the array form's reader would drop or its writer would change.
#include "Lossless.h"

#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "QELIDOMNode.h"
#include "QELResult.h"
#include "Text.h"

namespace ssocred {
namespace {

using Names = std::initializer_list<const char*>;

// Attributes not listed for their element are reported as lost, so these lists must match what the
// reader and writer carry. The arrays behind these constants live as long as the program.
constexpr Names kCredentialAttributes = {"name", "applicationType", "applicationID", "owner"};
constexpr Names kDescriptorTexts = {"name", "type", "validator"};
constexpr Names kDescriptorFlags = {"hiddenState", "passwordState"};

// Only the four XML white space characters count, and empty text passes. Callers use this to leave
// layout between elements out of the findings.
bool IsWhiteSpace(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// An empty list matches nothing, which is how Root has every attribute of the array element
// reported.
bool IsOneOf(const QELUnicodeString& name, Names names) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// Thrown inside the walk when the document cannot be asked; turned into
// E_FAIL at its edge.
struct Unreadable {};

// The walk goes from Document through Root and Credential to Descriptor, each appending to the
// findings as it goes. The static helpers throw Unreadable on a failed call or a null result, so
// the walk itself needs no checks. Only references are held, so the constructor's arguments must
// outlive the object.
class LossFinder {
 public:
  LossFinder(NodeLocator& locator, const miravex::ParsedDocument& parsed, const std::string& name,
             std::vector<Finding>& findings)
      : _locator(locator), _parsed(parsed), _name(name), _findings(findings) {}

  // Dereferences the parsed document unchecked; FindLosses tests it for null first. Nodes beside
  // the root, such as comments, are reported too.
  void Document() {
    QELIDOMNode& document = *_parsed.document;
    for (QELIDOMNode_var& child : Children(document)) {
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
    // A lone credential is a finding in itself, yet it is still walked, so that its own losses are
    // listed as well.
    if (name == miravex::kCredentialElement) {
      Add(root,
          "the file holds a single <SSOCredential>, not an <ArrayOfSSOCredential>; convert "
          "it with: ssocred format " +
              _name + " -o NEW");
      Credential(root);
      return;
    }
    // A wrong root name does not end the walk: its attributes and children are still checked as if
    // it were the array.
    if (name != miravex::kArrayElement) {
      Add(root, "root element is <" + name + ">, not <ArrayOfSSOCredential>");
    }
    Attributes(root, name, {}, {});
    for (QELIDOMNode_var& child : Children(root)) {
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

  // Works in two passes, since which text and descriptor survive is known only after all children
  // are seen. In "ab<!--x-->cd" the last text is "cd", so the comment is reported first and "ab"
  // after it. In "ab<SSOCredentialDescriptor/>" followed by a newline, the newline is the last
  // text, and "ab" is reported as lost.
  void Credential(QELIDOMNode& credential) {
    Attributes(credential, miravex::kCredentialElement, kCredentialAttributes, {});

    std::vector<QELIDOMNode_var> children = Children(credential);
    // The reader keeps the last descriptor and the last text.
    QELIDOMNode* lastDescriptor = nullptr;
    // These plain pointers stay valid because the children vector holds the nodes until the method
    // ends. They are compared by identity, so two texts with equal content are still told apart.
    QELIDOMNode* lastText = nullptr;
    for (QELIDOMNode_var& child : children) {
      const int type = TypeOf(*child);
      if (type == QELDOMTextNode) lastText = child.get();
      if (type == QELDOMElementNode && IsNamed(*child, miravex::kDescriptorElement)) {
        lastDescriptor = child.get();
      }
    }
    // Text cut off from the value is told after what cut it off (a comment,
    // say), which is the first thing to mend.
    std::vector<QELIDOMNode*> cutOff;
    for (QELIDOMNode_var& child : children) {
      const int type = TypeOf(*child);
      if (type == QELDOMTextNode) {
        if (child.get() == lastText) {
          // An empty answer means there is nothing to report. The last text is not tested for
          // white space, because it is the value even when it is blank.
          const std::string why = WhyNotStorable(View(ValueOf(*child)), false);
          if (!why.empty()) Add(*child, "the value holds " + why);
        } else if (!IsWhiteSpace(View(ValueOf(*child)))) {
          cutOff.push_back(child.get());
        }
      } else if (type == QELDOMElementNode && IsNamed(*child, miravex::kDescriptorElement)) {
        if (child.get() == lastDescriptor) {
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
    for (QELIDOMNode* text : cutOff) {
      Add(*text, "text before the value would be lost (a credential keeps only its last text)");
    }
  }

  // No child of a descriptor is kept. Text is handled here rather than in Other so that the
  // message can name the descriptor.
  void Descriptor(QELIDOMNode& descriptor) {
    Attributes(descriptor, miravex::kDescriptorElement, kDescriptorTexts, kDescriptorFlags);
    for (QELIDOMNode_var& child : Children(descriptor)) {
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
    // Blank text is passed over silently, but a CDATA section is reported whatever it contains.
    // Types without a case of their own are reported by number, so no unexpected node goes
    // unnoticed.
    switch (TypeOf(node)) {
      case QELDOMElementNode:
        Add(node, "element <" + NameOf(node) + "> would be lost");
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
        Add(node, "a node of type " + std::to_string(TypeOf(node)) + " would be lost");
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
        // Findings about attributes are placed at their element, the node passed to Add; the
        // attribute is identified by name in the message.
        if (!why.empty()) Add(element, "attribute " + ToStd(name) + " holds " + why);
      } else if (IsOneOf(name, flags)) {
        // Only the two exact spellings pass: hiddenState="1" gives the finding hiddenState="1"
        // would be written as "false".
        if (value != "true" && value != "false") {
          Add(element, ToStd(name) + "=\"" + ToStd(value) + "\" would be written as \"false\"");
        }
      } else {
        Add(element, "attribute " + ToStd(name) + " of <" + elementName + "> would be lost");
      }
    }
  }

  void Add(QELIDOMNode& node, std::string message) {
    Finding finding;
    // Locate may have changed line and column before returning false, so both are reset to 0,
    // which FormatFinding takes as having no position.
    if (!_locator.Locate(node, finding.line, finding.column)) finding.line = finding.column = 0;
    finding.message = std::move(message);
    _findings.push_back(std::move(finding));
  }

  // Returns all children or throws; a null entry is never handed on, so callers can dereference
  // each one.
  static std::vector<QELIDOMNode_var> Children(QELIDOMNode& node) {
    QELIDOMNodeList_var list;
    unsigned int length = 0;
    if (node.getChildNodes(list) < 0 || !list || list->getLength(length) < 0) throw Unreadable();
    std::vector<QELIDOMNode_var> children(length);
    for (unsigned int i = 0; i < length; ++i) {
      if (list->item(i, children[i]) < 0 || !children[i]) throw Unreadable();
    }
    return children;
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

  // The view must not outlive the string it was made from. Calls such as View(ValueOf(node)) work
  // only because the temporary string lasts until the full expression ends; storing that view in a
  // variable would leave it dangling.
  static std::string_view View(const QELUnicodeString& text) {
    return std::string_view(text.ConvertToUTF8(), text.GetUTF8Length());
  }

  // Called for elements only: a null map is treated as a failure here, although other kinds of DOM
  // node have no attributes.
  static QELIDOMNamedNodeMap_var AttributesOf(QELIDOMNode& element) {
    QELIDOMNamedNodeMap_var attributes;
    if (element.getAttributes(attributes) < 0 || !attributes) throw Unreadable();
    return attributes;
  }

  NodeLocator& _locator;
  const miravex::ParsedDocument& _parsed;
  const std::string& _name;
  std::vector<Finding>& _findings;
};

}  // namespace

std::string FormatFinding(const std::string& name, const Finding& finding) {
  if (finding.line <= 0) return name + ": " + finding.message;
  return name + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
         finding.message;
}

// True only when the lookup succeeded and both numbers are positive. On false, the outputs must
// not be relied on.
bool NodeLocator::Locate(QELIDOMNode& node, int& line, int& column) const {
  return miravex::LocateNode(_parsed, node, line, column) >= 0 && line > 0 && column > 0;
}

// Exceptions from the walk end here as result codes. Findings are appended directly, so after a
// failure the vector may hold part of the list; only S_OK with nothing added means that the walk
// found no loss.
long FindLosses(NodeLocator& locator, const miravex::ParsedDocument& parsed,
                const std::string& name, std::vector<Finding>& findings) {
  if (!parsed.document) return E_FAIL;
  try {
    LossFinder(locator, parsed, name, findings).Document();
    return S_OK;
  } catch (const Unreadable&) {
    return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace ssocred
