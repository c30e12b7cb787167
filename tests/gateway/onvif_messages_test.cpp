// ONVIF messages and the HTTP they travel in, without a socket: request
// bodies, the UsernameToken digest, replies and faults read, hostile replies
// refused, HTTP replies framed, and HTTP digest answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/gateway/CctvHttp.h"
#include "platform/posix/gateway/OnvifSoap.h"

namespace {

// Hands fixed text to the gateway's message builders and parsers and compares what comes back.
// Envelope wraps a reply body in a SOAP 1.2 envelope and declares the element prefixes the bodies
// here use, so a test writes only the part it is about. Such a reply goes through OnvifParseReply
// first, and the reading functions then take services, profiles, presets and the rest out of the
// parsed result. HTTP bytes go through CctvParseHttpReply in one call, or through CCctvHttpReader
// in pieces. The tests share no state and may run in any order.
std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:x=\"urn:x\"><env:Body>" +
           body + "</env:Body></env:Envelope>";
}

TEST(OnvifMessages, UsernameTokenDigest) {
    // The nonce and the time are fixed because the digest covers both, so the expected value stays
    // the same on every run. The user name holds a '<' to show that it is escaped before it goes
    // into the XML.
    OnvifToken t{"ad<min", "secret", "0123456789abcdef", "2026-12-25T10:00:00Z"};
    EXPECT_EQ(OnvifPasswordDigest(t.nonce, t.created, t.password), "jeFkoK1LZulCk9b7CbY8oMTpdBJ=");
    std::string e = OnvifEnvelope(OnvifGetProfiles(), &t);
    EXPECT_NE(e.find("<wsse:Username>ad&lt;min</wsse:Username>"), std::string::npos);
    EXPECT_NE(e.find("#PasswordDigest\">jeFkoK1LZulCk9b7CbY8oMTpdBJ=</wsse:Password>"), std::string::npos);
    // The nonce travels encoded in the envelope, while the digest above was made from its plain
    // characters. Mixing up the two forms would make a device compute another digest.
    EXPECT_NE(e.find(">MDEyMzQ1Njc4OWFiY2RlZg==</wsse:Nonce>"), std::string::npos);
    EXPECT_NE(e.find("<wsu:Created>2026-12-25T10:00:00Z</wsu:Created>"), std::string::npos);
    // Only the digest may travel. The clear password must not turn up anywhere in the envelope.
    EXPECT_EQ(e.find("secret"), std::string::npos);
    // A null token means an anonymous request: the security header is left out altogether, not
    // sent empty.
    EXPECT_EQ(OnvifEnvelope("<tds:GetSystemDateAndTime/>", nullptr).find("Security"), std::string::npos);
    // the envelope reads back as a SOAP envelope
    EXPECT_TRUE(OnvifParseReply(e).parsed);
}

// The bodies are compared whole, so the order of elements counts as well as their values. Speeds
// carry three decimals (-0.5 becomes -0.500), and a timeout of 2 becomes PT2S. An axis group that
// does not move is left out: zoom 0 gives no Zoom element, and pan and tilt both 0 give no
// PanTilt. The profile token is escaped like any other text.
TEST(OnvifMessages, RequestBodies) {
    struct Case {
        std::string body, want;
    } cases[] = {
        {OnvifContinuousMove("P<1", -0.5, 0.25, 0, 2),
         "<tptz:ContinuousMove><tptz:ProfileToken>P&lt;1</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"-0.500\" "
         "y=\"0.250\"/></tptz:Velocity><tptz:Timeout>PT2S</tptz:Timeout></tptz:ContinuousMove>"},
        {OnvifContinuousMove("P", 0, 0, 1, 2),
         "<tptz:ContinuousMove><tptz:ProfileToken>P</tptz:ProfileToken><tptz:Velocity><tt:Zoom x=\"1.000\"/>"
         "</tptz:Velocity><tptz:Timeout>PT2S</tptz:Timeout></tptz:ContinuousMove>"},
        {OnvifStop("P"),
         "<tptz:Stop><tptz:ProfileToken>P</tptz:ProfileToken><tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>true"
         "</tptz:Zoom></tptz:Stop>"},
        {OnvifGotoPreset("P", "3"),
         "<tptz:GotoPreset><tptz:ProfileToken>P</tptz:ProfileToken><tptz:PresetToken>3</tptz:PresetToken>"
         "</tptz:GotoPreset>"},
        {OnvifFocusMove("V", -0.3),
         "<timg:Move><timg:VideoSourceToken>V</timg:VideoSourceToken><timg:Focus><tt:Continuous><tt:Speed>-0.300"
         "</tt:Speed></tt:Continuous></timg:Focus></timg:Move>"},
        {OnvifOperatePresetTour("P", "T1", true),
         "<tptz:OperatePresetTour><tptz:ProfileToken>P</tptz:ProfileToken><tptz:PresetTourToken>T1"
         "</tptz:PresetTourToken><tptz:Operation>Start</tptz:Operation></tptz:OperatePresetTour>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.body, c.want);
}

TEST(OnvifMessages, RepliesRead) {
    OnvifReply clock = OnvifParseReply(Envelope(
        "<x:GetSystemDateAndTimeResponse><x:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>10</tt:Hour>"
        "<tt:Minute>0</tt:Minute><tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>2026</tt:Year><tt:Month>12"
        "</tt:Month><tt:Day>25</tt:Day></tt:Date></tt:UTCDateTime></x:SystemDateAndTime>"
        "</x:GetSystemDateAndTimeResponse>"));
    long long utc = 0;
    ASSERT_TRUE(OnvifReadUtc(clock, &utc));
    // Seconds since 1970 in UTC: 1767225600 for the start of 2026, plus 358 days (30931200) and 10
    // hours (36000).
    EXPECT_EQ(utc, 1798192800LL);

    // This reply names a service by its element, Media or PTZ, and the reader turns that into a
    // lower-case key.
    OnvifReply caps = OnvifParseReply(Envelope(
        "<x:GetCapabilitiesResponse><x:Capabilities><tt:Media><tt:XAddr>http://h/media</tt:XAddr></tt:Media>"
        "<tt:PTZ><tt:XAddr>http://h/ptz</tt:XAddr></tt:PTZ></x:Capabilities></x:GetCapabilitiesResponse>"));
    auto s = OnvifReadServices(caps);
    EXPECT_EQ(s["media"], "http://h/media");
    EXPECT_EQ(s["ptz"], "http://h/ptz");
    // The test asks with count because indexing a map would add an empty entry for a service the
    // device never named.
    EXPECT_EQ(s.count("imaging"), 0u);

    // The other form of the answer: here a service is known only by its namespace URL. The same
    // reader must find the key in it, whether the URL says ver10 or ver20.
    OnvifReply services = OnvifParseReply(Envelope(
        "<x:GetServicesResponse><x:Service><x:Namespace>http://www.onvif.org/ver10/device/wsdl</x:Namespace>"
        "<x:XAddr>http://h/dev</x:XAddr></x:Service><x:Service><x:Namespace>http://www.onvif.org/ver20/imaging/wsdl"
        "</x:Namespace><x:XAddr>http://h/img</x:XAddr></x:Service></x:GetServicesResponse>"));
    EXPECT_EQ(OnvifReadServices(services)["imaging"], "http://h/img");

    // The main profile holds several tokens. The video source is the text of SourceToken, vs1, not
    // the token attribute of the configuration around it, vsc. Whether a profile can move a camera
    // follows from a PTZConfiguration being there, which the sub profile lacks.
    OnvifReply profiles = OnvifParseReply(Envelope(
        "<x:GetProfilesResponse><x:Profiles token=\"main\"><tt:Name>Main</tt:Name><tt:VideoSourceConfiguration "
        "token=\"vsc\"><tt:SourceToken>vs1</tt:SourceToken></tt:VideoSourceConfiguration><tt:PTZConfiguration "
        "token=\"ptz\"/></x:Profiles><x:Profiles token=\"sub\"><tt:Name>Sub</tt:Name></x:Profiles>"
        "</x:GetProfilesResponse>"));
    auto p = OnvifReadProfiles(profiles);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].token, "main");
    EXPECT_EQ(p[0].videoSource, "vs1");
    EXPECT_TRUE(p[0].ptz);
    EXPECT_EQ(p[1].token, "sub");
    EXPECT_FALSE(p[1].ptz);

    OnvifReply presets = OnvifParseReply(Envelope(
        "<x:GetPresetsResponse><x:Preset token=\"a7\"><tt:Name>Preset 7</tt:Name></x:Preset><x:Preset token=\"2\">"
        "<tt:Name>Gate</tt:Name></x:Preset><x:Preset token=\"x\"><tt:Name>11</tt:Name></x:Preset>"
        "</x:GetPresetsResponse>"));
    auto list = OnvifReadPresets(presets);
    ASSERT_EQ(list.size(), 3u);
    struct Number {
        int n;
        const char* token;
    } numbers[] = {{7, "a7"}, {2, "2"}, {11, "x"}, {1, ""}, {3, ""}};
    // A number finds its preset by the name "Preset 7", by a token that is the number itself (2,
    // though its name is Gate), or by a name that is only the number (11). Part of a number is no
    // match, so 1 does not find 11, and a place in the list does not count either, so 3 does not
    // find the third preset.
    for (const Number& n : numbers) EXPECT_EQ(OnvifTokenForNumber(list, n.n), n.token) << n.n;

    OnvifReply imaging = OnvifParseReply(Envelope(
        "<x:GetImagingSettingsResponse><x:ImagingSettings><tt:Exposure><tt:Mode>AUTO</tt:Mode><tt:Iris>-3.5</tt:Iris>"
        "</tt:Exposure></x:ImagingSettings></x:GetImagingSettingsResponse>"));
    double iris = 0;
    ASSERT_TRUE(OnvifReadIris(imaging, &iris));
    EXPECT_DOUBLE_EQ(iris, -3.5);
    // The capabilities reply has no iris value. The reader returns false then, so a caller can
    // tell a missing setting from an iris at 0.
    EXPECT_FALSE(OnvifReadIris(caps, &iris));
}

TEST(OnvifMessages, FaultsAndHostileReplies) {
    // A fault is still a well-formed reply, so its rows expect parsed and fault both true. The
    // refused rows expect parsed false, and with it neither a fault nor an authentication failure.
    // The row with a document type declares an entity and uses it in the body; it is refused for
    // the declaration.
    struct Case {
        std::string xml;
        bool parsed, fault, auth;
        const char* reason;
    } cases[] = {
        {Envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized"
                  "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">Sender not authorized"
                  "</env:Text></env:Reason></env:Fault>"),
         true, true, true, "Sender not authorized"},
        {Envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value><env:Subcode><env:Value>ter:Action"
                  "</env:Value><env:Subcode><env:Value>ter:NoSuchPreset</env:Value></env:Subcode></env:Subcode>"
                  "</env:Code><env:Reason><env:Text>No such preset</env:Text></env:Reason></env:Fault>"),
         true, true, false, "No such preset"},
        {"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><env:Envelope "
         "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>&a;</env:Body></env:Envelope>",
         false, false, false, "document type"},
        {"\x01\x02garbage", false, false, false, "not XML"},
        {"<html><body>hello</body></html>", false, false, false, "not a SOAP envelope"},
        {"", false, false, false, "empty"},
    };
    for (const Case& c : cases) {
        OnvifReply r = OnvifParseReply(c.xml);
        EXPECT_EQ(r.parsed, c.parsed) << c.xml;
        EXPECT_EQ(r.fault, c.fault) << c.xml;
        EXPECT_EQ(OnvifIsAuthFault(r), c.auth) << c.xml;
        // The explanation sits in one of two places: the device's own words for a fault, the
        // parser's for a reply it refused.
        std::string said = c.fault ? r.faultReason : r.error;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
    // Subcodes can be nested. Here ter:Action holds ter:NoSuchPreset, and the innermost one is
    // kept because it says the most.
    OnvifReply nested = OnvifParseReply(cases[1].xml);
    EXPECT_EQ(nested.faultSubcode, "ter:NoSuchPreset");
}

TEST(CctvHttpReplies, Framing) {
    struct Case {
        std::string bytes;
        // Whether the peer has closed after these bytes. It decides between two answers for the
        // same input: 3 of 5 promised bytes are NeedMore while the connection is open and Bad once
        // it is closed. A reply with neither a length nor chunks ends only at the close.
        bool closed;
        CctvHttpParse want;
        const char* body;  // Done: the body; Bad: part of the reason
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, CctvHttpParse::Done, "hello"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, CctvHttpParse::NeedMore, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, CctvHttpParse::Bad, "middle of its reply"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n", false,
         CctvHttpParse::Done, "abcde"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false, CctvHttpParse::NeedMore, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, CctvHttpParse::Bad, "chunk"},
        {"HTTP/1.0 200 OK\r\n\r\nto the end", true, CctvHttpParse::Done, "to the end"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n", false, CctvHttpParse::Bad, "larger"},
        {"\x16\x03\x01garbage bytes", false, CctvHttpParse::Bad, "not HTTP"},
        {"", true, CctvHttpParse::Bad, "without a reply"},
        {"HTTP/1.1 2x0 OK\r\n\r\n", false, CctvHttpParse::Bad, "not HTTP"},
        {"HTTP/1.1 200 OK\r\nbroken header\r\n\r\n", false, CctvHttpParse::Bad, "header"},
        {"HTTP/1.1 200 OK\r\n" + std::string(20000, 'x'), false, CctvHttpParse::Bad, "16 KiB"},
    };
    for (const Case& c : cases) {
        CctvHttpReply reply;
        std::string why;
        // The body may take 1 MiB (1048576 bytes). The row with Content-Length 99999999 is
        // therefore refused from its header alone, before any of the body has come.
        CctvHttpParse got = CctvParseHttpReply(c.bytes, c.closed, 1u << 20, &reply, &why);
        // The text is cut to 60 bytes because one row is more than 20000 bytes long.
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want)) << c.bytes.substr(0, 60);
        if (got == CctvHttpParse::Done) {
            EXPECT_EQ(reply.body, c.body);
        } else if (got == CctvHttpParse::Bad) {
            EXPECT_NE(why.find(c.body), std::string::npos) << why;
        }
    }
}

// Every byte of a reply counts: the chunked body as a whole (not each
// chunk), a chunk line and its extensions, the trailers, and the framing.
TEST(CctvHttpReplies, TheWholeReplyIsBounded) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string oneByteChunks;
    // Each chunk takes 6 bytes on the wire to carry 1, so this is 120000 bytes for a body of
    // 20000. Its row allows a body of exactly 20000, which leaves only the framing to be over the
    // bound.
    for (int i = 0; i < 20000; ++i) oneByteChunks += "1\r\nx\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        // The bound applies to the sum of the chunks: 6 + 4 = 10 just fits in 10, while 6 + 6 = 12
        // is refused although each chunk alone would fit.
        size_t maxBody;
        CctvHttpParse want;
        const char* reason;
    } cases[] = {
        {"two chunks within", head + "6\r\nabcdef\r\n4\r\nghij\r\n0\r\n\r\n", 10, CctvHttpParse::Done, ""},
        {"two chunks beyond", head + "6\r\nabcdef\r\n6\r\nghijkl\r\n0\r\n\r\n", 10, CctvHttpParse::Bad, "larger"},
        {"a long extension", head + "1;" + std::string(2000, 'e'), 1u << 20, CctvHttpParse::Bad, "chunk"},
        {"endless trailers", head + "0\r\n" + std::string(1000, 'T').insert(0, "X: ") + "\r\n" +
                                 [] { std::string t; for (int i = 0; i < 40; ++i) t += "X-Pad: " + std::string(500, 'p') + "\r\n"; return t; }(),
         1u << 20, CctvHttpParse::Bad, "trailers"},
        {"framing beyond the body's bound", head + oneByteChunks, 20000, CctvHttpParse::Bad, "larger"},
        {"a length within", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 10, CctvHttpParse::Done, ""},
        {"a length beyond", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", 10, CctvHttpParse::Bad, "larger"},
        {"to the close beyond", "HTTP/1.0 200 OK\r\n\r\n" + std::string(11, 'z'), 10, CctvHttpParse::Bad, "larger"},
    };
    for (const Case& c : cases) {
        // fed at once and a byte at a time: the same answer
        for (size_t piece : {c.bytes.size(), size_t{1}}) {
            CCctvHttpReader reader(c.maxBody);
            CctvHttpParse got = CctvHttpParse::NeedMore;
            // Feeding stops at the first answer other than NeedMore, so a refusal may come long
            // before the last byte. The reader is never told of a close here, so a row that
            // expects Done needs a length or a final chunk of 0.
            for (size_t at = 0; at < c.bytes.size() && got == CctvHttpParse::NeedMore; at += piece) {
                got = reader.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
            }
            EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want)) << c.name << " piece " << piece;
            EXPECT_NE(reader.Why().find(c.reason), std::string::npos) << c.name << ": " << reader.Why();
        }
    }
}

TEST(CctvHttpReplies, DigestAnswersTheChallenge) {
    CctvDigestChallenge c;
    // One header offers two schemes. The parser has to pass over Basic, and must not split at the
    // comma inside the quoted qop value.
    ASSERT_TRUE(CctvParseDigestChallenge(
        "Basic realm=\"x\", Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
        &c));
    EXPECT_EQ(c.realm, "testrealm@host.com");
    EXPECT_EQ(c.opaque, "5ccc069c403ebaf9f0171e9517f40e41");
    // The client nonce is passed in and not drawn at random, so the response can be compared with
    // a fixed value. The last argument is the request count, written as eight hex digits.
    std::string a = CctvDigestAuthorization(c, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", 1);
    EXPECT_NE(a.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << a;
    EXPECT_NE(a.find("nc=00000001"), std::string::npos);
    EXPECT_EQ(a.find("Circle"), std::string::npos);
    // With Basic alone there is no challenge to answer, and the caller learns that from the
    // result.
    EXPECT_FALSE(CctvParseDigestChallenge("Basic realm=\"x\"", &c));
}

TEST(CctvHttpReplies, Urls) {
    // A URL without a port gets 80 and one without a path gets "/". The brackets around an IPv6
    // address are taken off the host. Other schemes, a user and password in the URL, port 0 and a
    // space in the path are refused.
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://127.0.0.1:8080/onvif/device_service", true, "127.0.0.1", 8080, "/onvif/device_service"},
        {"http://cam.example", true, "cam.example", 80, "/"},
        {"http://[::1]:81/x", true, "::1", 81, "/x"},
        {"https://h/x", false, "", 0, ""},
        {"http://user:pw@h/x", false, "", 0, ""},
        {"http://h:0/x", false, "", 0, ""},
        {"http://h/x y", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        CctvUrl u;
        EXPECT_EQ(CctvParseUrl(c.url, &u), c.ok) << c.url;
        // After a refusal nothing is promised about the fields of u, so they are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.path, c.path);
    }
}

}  // namespace
