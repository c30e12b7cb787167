// SOAP 1.2 envelopes read into a small element tree (libxml2 parses; no
// document type declarations, no network, bounded depth and size) and
// replies written as text with the namespaces the ONVIF services use.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/zevra-camsim/Auth.h"

namespace camsim {

namespace ns {
constexpr const char* kSoapEnv = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kDevice = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char* kMedia = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char* kPtz = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char* kImaging = "http://www.onvif.org/ver20/imaging/wsdl";
constexpr const char* kSchema = "http://www.onvif.org/ver10/schema";
constexpr const char* kWsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kWsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
}  // namespace ns

struct XmlElement {
  std::string ns, name;  // namespace URI and local name
  std::vector<std::pair<std::string, std::string>> attributes;  // by local name
  std::string text;      // the element's own text, trimmed
  std::vector<XmlElement> children;

  const XmlElement* Child(std::string_view localName) const;
  // Follows local names down, e.g. {"Velocity", "PanTilt"}; nullptr when absent.
  const XmlElement* Path(std::initializer_list<std::string_view> names) const;
  const std::string* Attribute(std::string_view localName) const;
};

struct SoapLimits {
  size_t maxDepth = 32;
  size_t maxElements = 4096;
};

struct SoapRequest {
  std::string operationNs, operation;  // the Body's first element
  XmlElement body;                     // that element
  UsernameToken token;                 // from Header/Security, when present
};

// Reads a SOAP 1.2 envelope. false with `error` when it is not well-formed
// XML, has a document type declaration, passes the limits, is not a SOAP 1.2
// envelope or has an empty Body.
bool ParseSoapRequest(std::string_view xml, const SoapLimits& limits, SoapRequest& out, std::string& error);

std::string XmlEscape(std::string_view text);

// A whole envelope around `body` (XML text), declaring env, tt, tds, trt,
// tptz, timg and ter.
std::string SoapEnvelope(std::string_view body);
// A SOAP fault: code "env:Sender" or "env:Receiver", up to two ONVIF
// subcodes ("ter:NotAuthorized"), and an English reason.
std::string SoapFault(std::string_view code, std::string_view subcode, std::string_view subsubcode,
                      std::string_view reason);

// Reads xs:duration ("PT1S", "PT0.5S", "PT1M30S", "P0DT0H0M2S"); false when malformed.
bool ParseXsDuration(std::string_view text, double& seconds);
// Reads a number attribute ("0.5", "-1", "1e-1"); false when absent or not a finite number.
bool ParseNumber(const std::string* text, double& value);
std::string XsDateTime(double unixSeconds);  // "2026-12-25T04:35:18Z"

}  // namespace camsim
