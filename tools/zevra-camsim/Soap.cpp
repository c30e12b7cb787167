// SOAP envelope reading with libxml2, and reply text.
#include "tools/zevra-camsim/Soap.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace camsim {
namespace {

// Turns SOAP request text into a tree of plain copies and builds reply text. ParseSoapRequest
// refuses document types, lets libxml2 parse, has Convert copy the nodes within the limits, then
// checks the envelope and picks out the operation and the credentials, which it does not verify.
// The result owns its strings, so libxml2's document is freed before the call returns. Child, Path
// and Attribute walk the tree, and ParseNumber and ParseXsDuration read values as text. For
// replies, SoapFault builds a body and passes it to SoapEnvelope.
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Copies node and its descendants into out by recursion. The root has depth 0, so a maxDepth of 32
// admits 33 levels; count is shared by the whole tree, so maxElements bounds the total and not the
// children of one element. On false, out is left partly filled.
bool Convert(xmlNode* node, XmlElement& out, size_t depth, size_t& count, const SoapLimits& limits, std::string& error) {
  if (depth > limits.maxDepth) {
    error = "elements nested too deep";
    return false;
  }
  if (++count > limits.maxElements) {
    error = "too many elements";
    return false;
  }
  out.name = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->href) out.ns = reinterpret_cast<const char*>(node->ns->href);
  for (xmlAttr* a = node->properties; a; a = a->next) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    out.attributes.emplace_back(reinterpret_cast<const char*>(a->name), value ? reinterpret_cast<char*>(value) : "");
    xmlFree(value);
  }
  // Text on both sides of a child element is joined: x, a child, then z gives xz. The child's own
  // text goes to the child alone, and comments are skipped.
  std::string text;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out.children.emplace_back();
      if (!Convert(c, out.children.back(), depth + 1, count, limits, error)) return false;
    } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
      text += reinterpret_cast<const char*>(c->content);
    }
  }
  out.text = Trimmed(text);
  return true;
}

// Searches the raw bytes in any letter case, before the parser sees them. The words also count
// inside a comment or CDATA section, so such a request is refused as well.
bool ContainsDoctype(std::string_view xml) {
  static const char needle[] = "<!doctype";
  for (size_t i = 0; i + 9 <= xml.size(); ++i) {
    size_t k = 0;
    while (k < 9 && std::tolower(static_cast<unsigned char>(xml[i + k])) == needle[k]) ++k;
    if (k == 9) return true;
  }
  return false;
}

}  // namespace

// Returns the first match and ignores the namespace; a caller that cares compares ns itself, as
// ParseSoapRequest does for Body. The pointer is good while the tree is unchanged.
const XmlElement* XmlElement::Child(std::string_view localName) const {
  for (const XmlElement& c : children)
    if (c.name == localName) return &c;
  return nullptr;
}

// Takes the first match at each level and does not go back: if the first Velocity has no PanTilt,
// a second Velocity is not tried. An empty list gives the element itself.
const XmlElement* XmlElement::Path(std::initializer_list<std::string_view> names) const {
  const XmlElement* at = this;
  for (std::string_view n : names) {
    at = at->Child(n);
    if (!at) return nullptr;
  }
  return at;
}

const std::string* XmlElement::Attribute(std::string_view localName) const {
  for (const auto& [name, value] : attributes)
    if (name == localName) return &value;
  return nullptr;
}

bool ParseSoapRequest(std::string_view xml, const SoapLimits& limits, SoapRequest& out, std::string& error) {
  out = SoapRequest{};
  if (ContainsDoctype(xml)) {
    error = "document type declarations are not accepted";
    return false;
  }
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "request.xml", nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) {
    error = "not well-formed XML";
    return false;
  }
  // Catches a declaration that the byte search cannot see, such as one in a UTF-16 document.
  if (doc->intSubset || doc->extSubset) {
    error = "document type declarations are not accepted";
    return false;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  XmlElement envelope;
  size_t count = 0;
  if (!root || !Convert(root, envelope, 0, count, limits, error)) {
    if (error.empty()) error = "no root element";
    return false;
  }
  if (envelope.name != "Envelope" || envelope.ns != ns::kSoapEnv) {
    error = "not a SOAP 1.2 envelope";
    return false;
  }
  const XmlElement* body = envelope.Child("Body");
  if (!body || body->ns != ns::kSoapEnv || body->children.empty()) {
    error = "the envelope has no operation in its Body";
    return false;
  }
  // A copy, because envelope ends with this call. Further elements in the Body are ignored.
  out.body = body->children.front();
  out.operation = out.body.name;
  out.operationNs = out.body.ns;
  if (const XmlElement* header = envelope.Child("Header")) {
    for (const XmlElement& h : header->children) {
      // A Security header without a UsernameToken is passed over, so the first one that has it
      // supplies the credentials. Parts missing from the token keep their defaults.
      if (h.name != "Security" || h.ns != ns::kWsse) continue;
      const XmlElement* t = h.Child("UsernameToken");
      if (!t) continue;
      out.token.present = true;
      if (const XmlElement* e = t->Child("Username")) out.token.username = e->text;
      if (const XmlElement* e = t->Child("Password")) {
        out.token.password = e->text;
        if (const std::string* type = e->Attribute("Type")) out.token.passwordType = *type;
      }
      if (const XmlElement* e = t->Child("Nonce")) out.token.nonce = e->text;
      if (const XmlElement* e = t->Child("Created")) out.token.created = e->text;
      break;
    }
  }
  return true;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The body goes in as it stands, so values inside it must already have been through XmlEscape.
std::string SoapEnvelope(std::string_view body) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
      " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
      " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
      " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
      " xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\""
      " xmlns:ter=\"http://www.onvif.org/ver10/error\">"
      "<env:Body>";
  out += body;
  out += "</env:Body></env:Envelope>\n";
  return out;
}

// A subsubcode is nested in the subcode and dropped when there is none. The codes are inserted
// unescaped; the reason is escaped here.
std::string SoapFault(std::string_view code, std::string_view subcode, std::string_view subsubcode,
                      std::string_view reason) {
  std::string body = "<env:Fault><env:Code><env:Value>" + std::string(code) + "</env:Value>";
  if (!subcode.empty()) {
    body += "<env:Subcode><env:Value>" + std::string(subcode) + "</env:Value>";
    if (!subsubcode.empty()) body += "<env:Subcode><env:Value>" + std::string(subsubcode) + "</env:Value></env:Subcode>";
    body += "</env:Subcode>";
  }
  body += "</env:Code><env:Reason><env:Text xml:lang=\"en\">" + XmlEscape(reason) + "</env:Text></env:Reason></env:Fault>";
  return SoapEnvelope(body);
}

// Adds up number and unit pairs: PT1M30S gives 1 * 60 + 30 = 90. P and PT alone fail because no
// pair was read, and PT5 fails because its unit is missing. On false, seconds may hold a partial
// sum.
bool ParseXsDuration(std::string_view s, double& seconds) {
  seconds = 0;
  if (s.empty() || s.front() != 'P') return false;
  size_t pos = 1;
  bool inTime = false, any = false;
  while (pos < s.size()) {
    if (s[pos] == 'T') {
      if (inTime) return false;
      inTime = true;
      ++pos;
      continue;
    }
    size_t start = pos;
    while (pos < s.size() && (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.')) ++pos;
    if (pos == start || pos >= s.size() || pos - start > 15) return false;
    std::string number(s.substr(start, pos - start));
    char* end = nullptr;
    double v = std::strtod(number.c_str(), &end);
    // The scan above lets several dots through; strtod stops at the second one, so 1.2.3 is
    // refused here.
    if (!end || *end) return false;
    char unit = s[pos++];
    if (!inTime && unit == 'D') v *= 86400;
    else if (inTime && unit == 'H') v *= 3600;
    else if (inTime && unit == 'M') v *= 60;
    else if (inTime && unit == 'S') {}
    else return false;  // years and months name no fixed length
    seconds += v;
    any = true;
  }
  return any;
}

// The whole text must be used up, so 0.5x fails, and the finite check refuses inf, nan and an
// overflowing 1e999. value may have been changed even when the result is false.
bool ParseNumber(const std::string* text, double& value) {
  if (!text || text->empty() || text->size() > 32) return false;
  char* end = nullptr;
  value = std::strtod(text->c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

// The fraction of a second is cut off, not rounded: 0.9 gives 1970-01-01T00:00:00Z. The fixed Z
// holds because gmtime_r yields UTC.
std::string XsDateTime(double unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace camsim
