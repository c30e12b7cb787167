// SOAP envelopes as the simulated cameras read them: the operation, the
// UsernameToken, and what a hostile envelope may not do.
#include <gtest/gtest.h>

#include "tools/zevra-camsim/Soap.h"

namespace camsim {
namespace {

// Feeds envelopes as text to ParseSoapRequest and checks what comes out: the operation with its
// namespace, its parameters and the token on success, or an error text on refusal. No server is
// involved. Refused envelopes are mostly built with Wrap, so that only the body is at fault, and
// the default SoapLimits apply throughout. The last two tests cover the helpers around the parser:
// escaping, building faults, which are parsed again to prove them well formed, and reading
// durations.
const char kEnvelope[] =
    R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">
 <s:Header>
  <Security s:mustUnderstand="1" xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">
   <UsernameToken>
    <Username>admin</Username>
    <Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest">ZGln</Password>
    <Nonce EncodingType="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary">bm9uY2U=</Nonce>
    <Created xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">2026-12-25T04:00:00Z</Created>
   </UsernameToken>
  </Security>
 </s:Header>
 <s:Body>
  <ContinuousMove xmlns="http://www.onvif.org/ver20/ptz/wsdl">
   <ProfileToken>Profile_1</ProfileToken>
   <Velocity><PanTilt x="-0.5" y="0.25" xmlns="http://www.onvif.org/ver10/schema"/></Velocity>
   <Timeout>PT1S</Timeout>
  </ContinuousMove>
 </s:Body>
</s:Envelope>)";

TEST(CamsimSoap, ReadsOperationParametersAndToken) {
  SoapRequest r;
  std::string error;
  ASSERT_TRUE(ParseSoapRequest(kEnvelope, SoapLimits{}, r, error)) << error;
  EXPECT_EQ(r.operation, "ContinuousMove");
  EXPECT_EQ(r.operationNs, ns::kPtz);
  // Path gives null when a step is missing, so the test stops here before the next line follows
  // the pointer.
  ASSERT_NE(r.body.Path({"Velocity", "PanTilt"}), nullptr);
  EXPECT_EQ(*r.body.Path({"Velocity", "PanTilt"})->Attribute("x"), "-0.5");
  EXPECT_EQ(r.body.Child("Timeout")->text, "PT1S");
  EXPECT_TRUE(r.token.present);
  EXPECT_EQ(r.token.username, "admin");
  // Password and nonce come back as the base64 text that was sent; the parser does not decode
  // them.
  EXPECT_EQ(r.token.password, "ZGln");
  EXPECT_EQ(r.token.nonce, "bm9uY2U=");
  EXPECT_EQ(r.token.created, "2026-12-25T04:00:00Z");
  EXPECT_NE(r.token.passwordType.find("#PasswordDigest"), std::string::npos);
}

// The body goes in unescaped, so callers can plant broken or hostile markup in it.
std::string Wrap(const std::string& body) {
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>" + body + "</s:Body></s:Envelope>";
}

TEST(CamsimSoap, RefusesWhatIsNotAPlainSoap12Envelope) {
  std::string deep;
  // With X, Body and Envelope around them, 40 nested elements make 43 levels.
  for (int i = 0; i < 40; ++i) deep += "<a>";
  for (int i = 0; i < 40; ++i) deep += "</a>";
  std::string many;
  // These are siblings, so the nesting stays shallow and the number of elements alone must cause
  // the refusal.
  for (int i = 0; i < 5000; ++i) many += "<a/>";
  // The two cases with a document type spell its keyword in upper and in lower case, so the
  // refusal may not hang on one spelling. The SOAP 1.1 envelope has the right shape and differs by
  // its namespace. An empty body is refused because it names no operation.
  struct Case { const char* name; std::string xml; } cases[] = {
      {"not XML", "hello"},
      {"unclosed", Wrap("<GetProfiles xmlns=\"http://www.onvif.org/ver10/media/wsdl\">")},
      {"SOAP 1.1", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><X/></s:Body></s:Envelope>"},
      {"empty body", Wrap("")},
      {"no body", "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"/>"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + Wrap("<X>&x;</X>")},
      {"entity expansion", "<!doctype s [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>" + Wrap("<X>&b;</X>")},
      {"too deep", Wrap("<X>" + deep + "</X>")},
      {"too many elements", Wrap("<X>" + many + "</X>")},
  };
  for (const Case& c : cases) {
    SoapRequest r;
    std::string error;
    EXPECT_FALSE(ParseSoapRequest(c.xml, SoapLimits{}, r, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(CamsimSoap, EscapesTextAndBuildsFaults) {
  EXPECT_EQ(XmlEscape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&apos;");
  std::string fault = SoapFault("env:Sender", "ter:NotAuthorized", "", "no <entry>");
  // The subcode is nested inside the code, after the code's own value, so the two are matched as
  // one piece of text.
  EXPECT_NE(fault.find("<env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized</env:Value>"),
            std::string::npos);
  EXPECT_NE(fault.find("no &lt;entry&gt;"), std::string::npos);
  SoapRequest r;
  std::string error;
  // A round trip through the parser shows that the escaped reason did not break the envelope. The
  // operation is the element inside Body, which is Fault here.
  EXPECT_TRUE(ParseSoapRequest(fault, SoapLimits{}, r, error)) << error;
  EXPECT_EQ(r.operation, "Fault");
}

TEST(CamsimSoap, ReadsDurations) {
  // Parts add up: PT1M30S is 60 + 30 = 90 seconds. An M before the T means months, which have no
  // fixed length, so P1M is refused while minutes are accepted. PT has no part at all, and PTS has
  // a unit without a number.
  struct Case { const char* text; bool ok; double seconds; } cases[] = {
      {"PT1S", true, 1}, {"PT0.5S", true, 0.5}, {"PT1M30S", true, 90}, {"P0DT0H0M2S", true, 2},
      {"PT2H", true, 7200}, {"P1D", true, 86400}, {"PT", false, 0}, {"1S", false, 0}, {"P1M", false, 0},
      {"PT1X", false, 0}, {"PTS", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a parser that reports success without storing a value is caught.
    double s = -1;
    EXPECT_EQ(ParseXsDuration(c.text, s), c.ok) << c.text;
    // After a refusal the stored value is left unchecked; only the return value counts.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    }
  }
}

}  // namespace
}  // namespace camsim
