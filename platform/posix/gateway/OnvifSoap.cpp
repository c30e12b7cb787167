// ONVIF SOAP messages. Replies are read with libxml2 without the network,
// without loading or substituting entities; the parser itself stops at a
// document type or an entity declaration in whatever encoding the reply
// comes, as SOAP allows none, and the tree is searched for any left.
#include "platform/posix/gateway/OnvifSoap.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/gateway/CctvHttp.h"

namespace {

// Every prefix used by the body builders below (tt, tds, trt, tptz, timg) is bound here once, so a
// builder can write its prefixes without declaring them. A builder for a further service needs its
// namespace added here, or its request is not namespace-valid XML.
const char kEnvelopeOpen[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
    " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
    " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
    " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
    " xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\">";

// Fixed three decimals, never an exponent: 0.5 becomes "0.500" and 1e-4 becomes "0.000".
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// The text is escaped here, so callers pass tokens raw; escaping them beforehand would double it.
// The name is written as it stands and must already be a valid prefixed element name.
std::string Element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + OnvifXmlText(text) + "</" + name + ">";
}

std::string LocalName(const xmlNode* n) { return n->name != nullptr ? reinterpret_cast<const char*>(n->name) : ""; }

// Joins the node's direct text and CDATA pieces, since the parser may split one value into several
// nodes, then trims blanks at both ends. Text inside child elements is left out. Unlike ChildNamed
// and FirstElement, this does not accept null.
std::string TextOf(const xmlNode* n) {
    std::string out;
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr) {
            out += reinterpret_cast<const char*>(c->content);
        }
    }
    size_t b = out.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = out.find_last_not_of(" \t\r\n");
    return out.substr(b, e - b + 1);
}

// Matches by local name alone, because devices choose their own namespace prefixes. A null parent
// gives null, so lookups can be chained without a check at each step.
const xmlNode* ChildNamed(const xmlNode* n, const char* local) {
    for (const xmlNode* c = n != nullptr ? n->children : nullptr; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && LocalName(c) == local) return c;
    }
    return nullptr;
}

const xmlNode* FirstElement(const xmlNode* n) {
    for (const xmlNode* c = n != nullptr ? n->children : nullptr; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) return c;
    }
    return nullptr;
}

// The text children of an attribute, as the parser left them: an entity
// reference is never expanded (a document with one is refused anyway).
std::string AttributeText(const xmlAttr* a) {
    std::string out;
    for (const xmlNode* c = a->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE && c->content != nullptr) out += reinterpret_cast<const char*>(c->content);
    }
    return out;
}

// Turns the tree into path keys. The element passed first has an empty prefix and so is missing
// from the paths: a GetProfilesResponse holding two Profiles gives "Profiles@token",
// "Profiles/Name", "Profiles#2@token" and "Profiles#2/Name". Only elements without child elements
// store their text; a parent appears just through the keys of its attributes and descendants.
void Flatten(const xmlNode* n, const std::string& prefix, std::map<std::string, std::string>* out, int depth) {
    // Bounds the recursion and the size of the map. The size is tested on entry to an element, so
    // the attributes of the last one admitted can take the map past 20000.
    if (depth > 32 || out->size() > 20000) return;
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        (*out)[prefix + "@" + reinterpret_cast<const char*>(a->name)] = AttributeText(a);
    }
    // Counts repeats among the children of this one parent, so numbering starts afresh under each
    // parent. The first of a name has no suffix and the second gets "#2", the same form Nth builds
    // for the readers.
    std::map<std::string, int> seen;
    bool hasElements = false;
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        hasElements = true;
        std::string name = LocalName(c);
        int k = ++seen[name];
        std::string path = (prefix.empty() ? "" : prefix + "/") + name + (k > 1 ? "#" + std::to_string(k) : "");
        Flatten(c, path, out, depth + 1);
    }
    // An empty element without attributes still leaves a key with empty text here, which lets
    // HasPrefix find it.
    if (!hasElements && !prefix.empty()) (*out)[prefix] = TextOf(n);
}

// The value at path with each repeated element counted: "Profiles" for the
// first, "Profiles#2" for the second.
std::string Nth(const std::string& name, int i) { return i == 1 ? name : name + "#" + std::to_string(i); }

bool Contains(const std::map<std::string, std::string>& m, const std::string& key) { return m.count(key) != 0; }

// A missing key and an empty value both come back as empty text; callers that must tell them apart
// ask Contains or HasPrefix.
std::string Get(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// True when any key starts with prefix followed by "/", "@" or the end.
bool HasPrefix(const std::map<std::string, std::string>& m, const std::string& prefix) {
    // The scan has to go on past keys that merely share the leading text. '#' sorts before '/' and
    // '@', so with two profiles "Profiles#2/Name" comes before "Profiles/Name", and a look at the
    // first key alone would miss the first profile.
    for (auto it = m.lower_bound(prefix); it != m.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (it->first.size() == prefix.size() || it->first[prefix.size()] == '/' || it->first[prefix.size()] == '@') {
            return true;
        }
    }
    return false;
}

// Collects the repeated element in document order and stops at the first number with no key. A
// missing token or name becomes empty text, so the entry still keeps its place in the list.
std::vector<OnvifNamed> ReadNamed(const OnvifReply& reply, const char* element) {
    std::vector<OnvifNamed> out;
    for (int i = 1; i < 1000; ++i) {
        std::string p = Nth(element, i);
        if (!HasPrefix(reply.values, p)) break;
        out.push_back(OnvifNamed{Get(reply.values, p + "@token"), Get(reply.values, p + "/Name")});
    }
    return out;
}

}  // namespace

// Escapes both kinds of quote as well, so the result fits in attribute values and in element text.
// Bytes of multi-byte characters pass through unchanged.
std::string OnvifXmlText(const std::string& text) {
    std::string out;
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

// Formats in UTC whatever the local time zone: 86399 becomes "1970-01-01T23:59:59Z".
std::string OnvifUtcText(long long seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts;
    ::gmtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// The nonce enters the hash as raw bytes, while OnvifEnvelope sends it in base64. Nonce and
// created must be the very values put in the header, as the device repeats this calculation from
// what it receives and compares.
std::string OnvifPasswordDigest(const std::string& nonce, const std::string& created, const std::string& password) {
    return CctvBase64(CctvSha1(nonce + created + password));
}

// The body is inserted without escaping, so it must be finished XML from one of the builders
// below. A null token leaves out the whole header, giving a request without credentials.
std::string OnvifEnvelope(const std::string& body, const OnvifToken* token) {
    std::string out = kEnvelopeOpen;
    if (token != nullptr) {
        out +=
            "<s:Header><wsse:Security s:mustUnderstand=\"1\""
            " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
            " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
            "<wsse:UsernameToken><wsse:Username>" +
            OnvifXmlText(token->user) +
            "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
            OnvifPasswordDigest(token->nonce, token->created, token->password) +
            "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
            CctvBase64(token->nonce) + "</wsse:Nonce><wsu:Created>" + OnvifXmlText(token->created) +
            "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
    }
    return out + "<s:Body>" + body + "</s:Body></s:Envelope>";
}

std::string OnvifGetSystemDateAndTime() { return "<tds:GetSystemDateAndTime/>"; }
std::string OnvifGetCapabilities() { return "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>"; }
std::string OnvifGetServices() {
    return "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>";
}
std::string OnvifGetProfiles() { return "<trt:GetProfiles/>"; }

std::string OnvifGetStreamUri(const std::string& profile) {
    return "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP"
           "</tt:Protocol></tt:Transport></trt:StreamSetup>" +
           Element("trt:ProfileToken", profile) + "</trt:GetStreamUri>";
}

std::string OnvifGetSnapshotUri(const std::string& profile) {
    return "<trt:GetSnapshotUri>" + Element("trt:ProfileToken", profile) + "</trt:GetSnapshotUri>";
}

// An axis at zero is left out of the velocity instead of being sent as 0. Pan and tilt share one
// element, so pan 0.5 with tilt 0 sends x "0.500" and y "0.000", and no zoom element. The timeout
// is an XML duration: 5 becomes "PT5S".
std::string OnvifContinuousMove(const std::string& profile, double pan, double tilt, double zoom, int timeoutSeconds) {
    std::string out = "<tptz:ContinuousMove>" + Element("tptz:ProfileToken", profile) + "<tptz:Velocity>";
    if (pan != 0 || tilt != 0) out += "<tt:PanTilt x=\"" + Number(pan) + "\" y=\"" + Number(tilt) + "\"/>";
    if (zoom != 0) out += "<tt:Zoom x=\"" + Number(zoom) + "\"/>";
    return out + "</tptz:Velocity><tptz:Timeout>PT" + std::to_string(timeoutSeconds) +
           "S</tptz:Timeout></tptz:ContinuousMove>";
}

// Stops pan/tilt and zoom together, so the caller need not remember which axes the last move used.
std::string OnvifStop(const std::string& profile) {
    return "<tptz:Stop>" + Element("tptz:ProfileToken", profile) +
           "<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>true</tptz:Zoom></tptz:Stop>";
}

std::string OnvifGetPresets(const std::string& profile) {
    return "<tptz:GetPresets>" + Element("tptz:ProfileToken", profile) + "</tptz:GetPresets>";
}

std::string OnvifGotoPreset(const std::string& profile, const std::string& preset) {
    return "<tptz:GotoPreset>" + Element("tptz:ProfileToken", profile) + Element("tptz:PresetToken", preset) +
           "</tptz:GotoPreset>";
}

std::string OnvifGetPresetTours(const std::string& profile) {
    return "<tptz:GetPresetTours>" + Element("tptz:ProfileToken", profile) + "</tptz:GetPresetTours>";
}

std::string OnvifOperatePresetTour(const std::string& profile, const std::string& tour, bool start) {
    return "<tptz:OperatePresetTour>" + Element("tptz:ProfileToken", profile) +
           Element("tptz:PresetTourToken", tour) + Element("tptz:Operation", start ? "Start" : "Stop") +
           "</tptz:OperatePresetTour>";
}

// The imaging requests address a video source, not a media profile; OnvifReadProfiles supplies
// that token as videoSource.
std::string OnvifFocusMove(const std::string& videoSource, double speed) {
    return "<timg:Move>" + Element("timg:VideoSourceToken", videoSource) +
           "<timg:Focus><tt:Continuous><tt:Speed>" + Number(speed) +
           "</tt:Speed></tt:Continuous></timg:Focus></timg:Move>";
}

std::string OnvifFocusStop(const std::string& videoSource) {
    return "<timg:Stop>" + Element("timg:VideoSourceToken", videoSource) + "</timg:Stop>";
}

std::string OnvifGetImagingSettings(const std::string& videoSource) {
    return "<timg:GetImagingSettings>" + Element("timg:VideoSourceToken", videoSource) + "</timg:GetImagingSettings>";
}

std::string OnvifGetImagingOptions(const std::string& videoSource) {
    return "<timg:GetOptions>" + Element("timg:VideoSourceToken", videoSource) + "</timg:GetOptions>";
}

// The mode is sent as MANUAL along with the value, because a camera in automatic exposure sets the
// iris itself. ForcePersistence false does not ask the device to keep the setting across a
// restart.
std::string OnvifSetIris(const std::string& videoSource, double iris) {
    return "<timg:SetImagingSettings>" + Element("timg:VideoSourceToken", videoSource) +
           "<timg:ImagingSettings><tt:Exposure><tt:Mode>MANUAL</tt:Mode><tt:Iris>" + Number(iris) +
           "</tt:Iris></tt:Exposure></timg:ImagingSettings>"
           "<timg:ForcePersistence>false</timg:ForcePersistence></timg:SetImagingSettings>";
}

namespace {

// Set on the parser when the reply declared a document type or an entity.
struct DeclarationSeen {
    bool seen = false;
};

// The context argument is the parser context itself, libxml2's default user data. The flag is what
// tells the caller why parsing ended, since a stopped parse may leave no tree or a partial one.
void StopAtDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    static_cast<DeclarationSeen*>(ctxt->_private)->seen = true;
    xmlStopParser(ctxt);
}

// Needed only because the entity callback has another signature; it ends the parse in the same
// way.
void StopAtEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    StopAtDocumentType(context, nullptr, nullptr, nullptr);
}

// True when the tree holds a declaration or an entity reference anywhere.
bool HasDeclarations(const xmlNode* n, int depth) {
    for (; n != nullptr; n = n->next) {
        if (n->type == XML_DTD_NODE || n->type == XML_ENTITY_DECL || n->type == XML_ENTITY_REF_NODE ||
            n->type == XML_ENTITY_NODE || n->type == XML_DOCUMENT_TYPE_NODE) {
            return true;
        }
        if (n->type == XML_ELEMENT_NODE) {
            // Attribute values are node lists of their own and are not reached through
            // n->children, so they need a separate walk.
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                if (HasDeclarations(a->children, depth + 1)) return true;
            }
        }
        // The depth test bounds the recursion on deeply nested replies.
        if (depth < 256 && HasDeclarations(n->children, depth + 1)) return true;
    }
    return false;
}

// The reply's tree, or null with *why: not XML, or a document type.
xmlDocPtr ReadReplyXml(const std::string& xml, std::string* why) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        *why = "the reply could not be read (out of memory)";
        return nullptr;
    }
    DeclarationSeen declared;
    // The callbacks must be in place before the read starts. They replace the default handlers,
    // which would build the document type into the tree.
    ctxt->_private = &declared;
    ctxt->sax->internalSubset = StopAtDocumentType;
    ctxt->sax->externalSubset = StopAtDocumentType;
    ctxt->sax->entityDecl = StopAtEntity;
    // no XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay
    // unexpanded, nothing is fetched, and libxml2's own limits hold
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.data(), static_cast<int>(xml.size()), "reply.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The flag covers a parse that was stopped; the other tests look at a tree that was built.
    bool refused = declared.seen || (doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr ||
                                                        HasDeclarations(doc->children, 0)));
    xmlFreeParserCtxt(ctxt);
    // Tested before the null check below, so a reply stopped at its document type is reported as
    // such and not as "not XML".
    if (refused) {
        if (doc != nullptr) xmlFreeDoc(doc);
        *why = "the reply carries a document type";
        return nullptr;
    }
    if (doc == nullptr) *why = "the reply is not XML";
    return doc;
}

}  // namespace

// Three outcomes: parsed false with error set, parsed true with fault and its texts, or parsed
// true with bodyElement and values. An empty Body counts as parsed, with bodyElement and values
// left empty.
OnvifReply OnvifParseReply(const std::string& xml) {
    OnvifReply reply;
    // The limit is 1048576 bytes, and a reply of exactly that size still passes.
    if (xml.size() > (1u << 20) || xml.empty()) {
        reply.error = xml.empty() ? "the reply is empty" : "the reply is too large";
        return reply;
    }
    xmlDocPtr doc = ReadReplyXml(xml, &reply.error);
    if (doc == nullptr) return reply;
    const xmlNode* env = xmlDocGetRootElement(doc);
    // ChildNamed and FirstElement accept null, so a wrong root simply ends as a null body and is
    // reported below.
    const xmlNode* body = env != nullptr && LocalName(env) == "Envelope" ? ChildNamed(env, "Body") : nullptr;
    const xmlNode* first = FirstElement(body);
    if (body == nullptr) {
        reply.error = "the reply is not a SOAP envelope";
        xmlFreeDoc(doc);
        return reply;
    }
    reply.parsed = true;
    // Both SOAP forms are read: 1.2 nests Code/Value and Reason/Text, while 1.1 has flat faultcode
    // and faultstring children.
    if (first != nullptr && LocalName(first) == "Fault") {
        reply.fault = true;
        const xmlNode* code = ChildNamed(first, "Code");
        if (code != nullptr) {
            reply.faultCode = TextOf(ChildNamed(code, "Value") != nullptr ? ChildNamed(code, "Value") : code);
            // Subcodes nest from general to specific, and each value found overwrites the one
            // before, so the innermost wins. With NotAuthorized inside Sender, faultCode holds
            // Sender and faultSubcode holds NotAuthorized.
            for (const xmlNode* sub = ChildNamed(code, "Subcode"); sub != nullptr; sub = ChildNamed(sub, "Subcode")) {
                const xmlNode* v = ChildNamed(sub, "Value");
                if (v != nullptr) reply.faultSubcode = TextOf(v);
            }
        } else if (ChildNamed(first, "faultcode") != nullptr) {
            reply.faultCode = TextOf(ChildNamed(first, "faultcode"));
        }
        const xmlNode* reason = ChildNamed(first, "Reason");
        if (reason != nullptr) {
            const xmlNode* text = ChildNamed(reason, "Text");
            reply.faultReason = TextOf(text != nullptr ? text : reason);
        } else if (ChildNamed(first, "faultstring") != nullptr) {
            reply.faultReason = TextOf(ChildNamed(first, "faultstring"));
        }
        // Limits how much text from the device is carried on, counted in bytes.
        if (reply.faultReason.size() > 300) reply.faultReason.resize(300);
    } else if (first != nullptr) {
        reply.bodyElement = LocalName(first);
        Flatten(first, "", &reply.values, 0);
    }
    // Freed only now because first, body and the fault nodes all point into the tree; the reply
    // holds its own copies of the strings.
    xmlFreeDoc(doc);
    return reply;
}

// Searches for a part of the text since the codes are qualified names whose prefix the device
// chooses, as in "ter:NotAuthorized". The main code is looked at too, because a 1.1 fault fills no
// subcode.
bool OnvifIsAuthFault(const OnvifReply& reply) {
    const std::string& s = reply.faultSubcode;
    return reply.fault && (s.find("NotAuthorized") != std::string::npos ||
                           s.find("FailedAuthentication") != std::string::npos ||
                           reply.faultCode.find("FailedAuthentication") != std::string::npos);
}

// Returns false and leaves *seconds untouched if any of the six fields is missing, not a plain
// number or out of range. The paths start below the response element, which Flatten leaves out.
bool OnvifReadUtc(const OnvifReply& reply, long long* seconds) {
    const std::string p = "SystemDateAndTime/UTCDateTime/";
    const char* keys[] = {"Date/Year", "Date/Month", "Date/Day", "Time/Hour", "Time/Minute", "Time/Second"};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        std::string text = Get(reply.values, p + keys[i]);
        char* end = nullptr;
        long n = std::strtol(text.c_str(), &end, 10);
        // The empty test is needed because strtol on empty text gives 0 with end at the
        // terminator, which would pass as a valid zero. Overflowing digits come back as the
        // largest or smallest long and fail the range test.
        if (text.empty() || *end != '\0' || n < 0 || n > 9999) return false;
        v[i] = static_cast<int>(n);
    }
    // The day is checked against 31 for every month and second 60 is let through for a leap
    // second. timegm carries any excess over: 31 April becomes 1 May, and 23:59:60 becomes
    // 00:00:00 of the next day.
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60) return false;
    // struct tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    // timegm reads the fields as UTC, where mktime would apply the local zone.
    struct tm t = {};
    t.tm_year = v[0] - 1900;
    t.tm_mon = v[1] - 1;
    t.tm_mday = v[2];
    t.tm_hour = v[3];
    t.tm_min = v[4];
    t.tm_sec = v[5];
    *seconds = static_cast<long long>(::timegm(&t));
    return true;
}

// Reads a GetCapabilities or a GetServices reply into the same map, with the keys "media", "ptz"
// and "imaging". A service the reply doesn't give an address for has no key.
std::map<std::string, std::string> OnvifReadServices(const OnvifReply& reply) {
    std::map<std::string, std::string> out;
    const char* kinds[][2] = {{"Media", "media"}, {"PTZ", "ptz"}, {"Imaging", "imaging"}};
    for (auto& k : kinds) {
        std::string x = Get(reply.values, std::string("Capabilities/") + k[0] + "/XAddr");
        if (!x.empty()) out[k[1]] = x;
    }
    for (int i = 1; i < 100; ++i) {
        std::string p = Nth("Service", i);
        // A Service without a Namespace ends the list, while one without an address is only
        // skipped.
        if (!Contains(reply.values, p + "/Namespace")) break;
        std::string ns = Get(reply.values, p + "/Namespace");
        std::string x = Get(reply.values, p + "/XAddr");
        if (x.empty()) continue;
        // The count test keeps the first address found for a kind, so neither a later Service nor
        // a repeat replaces it.
        if (ns.find("/media/wsdl") != std::string::npos && !out.count("media")) out["media"] = x;
        if (ns.find("/ptz/wsdl") != std::string::npos && !out.count("ptz")) out["ptz"] = x;
        if (ns.find("/imaging/wsdl") != std::string::npos && !out.count("imaging")) out["imaging"] = x;
    }
    return out;
}

std::vector<OnvifProfile> OnvifReadProfiles(const OnvifReply& reply) {
    std::vector<OnvifProfile> out;
    for (int i = 1; i < 100; ++i) {
        std::string p = Nth("Profiles", i);
        // Tests for any key of the profile rather than the token, so a profile without a token
        // doesn't cut off those after it.
        if (!HasPrefix(reply.values, p)) break;
        OnvifProfile profile;
        profile.token = Get(reply.values, p + "@token");
        profile.name = Get(reply.values, p + "/Name");
        profile.videoSource = Get(reply.values, p + "/VideoSourceConfiguration/SourceToken");
        // Only the presence of the configuration is recorded; its contents are not checked.
        profile.ptz = HasPrefix(reply.values, p + "/PTZConfiguration");
        out.push_back(profile);
    }
    return out;
}

std::vector<OnvifNamed> OnvifReadPresets(const OnvifReply& reply) { return ReadNamed(reply, "Preset"); }
std::vector<OnvifNamed> OnvifReadTours(const OnvifReply& reply) { return ReadNamed(reply, "PresetTour"); }

// Maps a plain number to the device's own token, or gives empty text if nothing fits. With tokens
// "p1" named "Gate 1" and "p2" named "Gate 12", number 1 gives "p1", and 2 gives nothing, because
// the last word must match whole.
std::string OnvifTokenForNumber(const std::vector<OnvifNamed>& list, int number) {
    std::string n = std::to_string(number);
    // Exact tokens are tried over the whole list before any name. Otherwise number 3 would pick an
    // earlier entry named "Door 3" over the one whose token is "3".
    for (const OnvifNamed& e : list) {
        if (e.token == n) return e.token;
    }
    for (const OnvifNamed& e : list) {
        if (e.name == n) return e.token;
        size_t blank = e.name.rfind(' ');
        if (blank != std::string::npos && e.name.substr(blank + 1) == n) return e.token;
    }
    return "";
}

namespace {
// The whole text must be a number; on false *value keeps what it had.
bool ReadDouble(const OnvifReply& reply, const std::string& key, double* value) {
    std::string text = Get(reply.values, key);
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // NaN is the only value unequal to itself, and strtod does accept the text "nan".
    if (*end != '\0' || !(v == v)) return false;
    *value = v;
    return true;
}
}  // namespace

std::string OnvifReadSnapshotUri(const OnvifReply& reply) { return Get(reply.values, "MediaUri/Uri"); }

bool OnvifReadIris(const OnvifReply& reply, double* iris) {
    return ReadDouble(reply, "ImagingSettings/Exposure/Iris", iris);
}

// On false, *min may already be overwritten, so neither value should be used. An equal pair such
// as 0 and 0 is refused too, which leaves the caller a range with a width above zero.
bool OnvifReadIrisRange(const OnvifReply& reply, double* min, double* max) {
    return ReadDouble(reply, "ImagingOptions/Exposure/Iris/Min", min) &&
           ReadDouble(reply, "ImagingOptions/Exposure/Iris/Max", max) && *min < *max;
}
