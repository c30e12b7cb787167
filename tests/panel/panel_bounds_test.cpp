// The panel's HTTP server against hostile clients, over real sockets: slow
// and idle connections past the caps, header floods, oversized chunked
// bodies, duplicate headers, the event streams' slots and a page that comes
// back after missing events. The server runs in this process, so its
// sockets and its memory can be read back from /proc.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/panel/FakeModule.h"
#include "tests/panel/PanelSupport.h"
#include "tests/panel/RawHttp.h"
#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/HttpServer.h"

namespace zevra_panel {
namespace {

using zevrauid::CHttpServer;

// ---- connections and time ---------------------------------------------------------

TEST_F(ServerUnderLoad, SlowHeadsBeyondTheCapLeaveARealRequestServedAndAreCutWhenTheirTimeIsUp) {
    // Twenty more connections than the server holds at once, so it cannot keep all of these heads
    // open.
    const size_t kSlow = CHttpServer::kMaxConnections + 20;
    std::vector<std::unique_ptr<CRawClient>> slow;
    for (size_t i = 0; i < kSlow; ++i) {
        slow.emplace_back(new CRawClient(port));
        ASSERT_TRUE(slow.back()->connected());
        // The X-Slow line has no CRLF and no blank line follows, so the head stays unfinished and
        // gives the server nothing to answer but its own time limit.
        slow.back()->Send("GET /api/state HTTP/1.1\r\nX-Slow: ");
    }
    CRawClient real(port);
    ASSERT_TRUE(real.Send(Post(R"({"screen":1})")));
    std::string body;
    EXPECT_EQ(real.ReadAnswer(&body), 200) << "the real request was not served";
    EXPECT_NE(body.find("\"screen\":1"), std::string::npos) << body;
    // A half-sent head does not count as a call, so one call means that the real POST reached the
    // action exactly once.
    EXPECT_EQ(calls.load(), 1);
    // the oldest went first to make room; every one that is left is cut at
    // the end of its head's time, with 408
    int ended = 0, timedOut = 0;
    for (auto& client : slow) {
        if (client->EndsWithin(3000)) ++ended;
        // "HTTP/1.1 408" is exactly 12 characters, so the status is compared and the reason text
        // after it is left open.
        if (client->received().compare(0, 12, "HTTP/1.1 408") == 0) ++timedOut;
    }
    EXPECT_EQ(ended, static_cast<int>(kSlow));
    // The smaller of the two caps bounds how many slow heads can still be open when the time runs
    // out. Two fewer are accepted, because the real request needed a place as well.
    size_t held = std::min<size_t>(CHttpServer::kMaxConnections, CHttpServer::kMaxPerAddress);
    EXPECT_GE(timedOut, static_cast<int>(held) - 2);
}

TEST_F(ServerUnderLoad, AHeadSentByteByByteIsCutAtTheHeadsTimeNotPerRead) {
    CRawClient client(port);
    // The head has no final blank line. The 400 filler bytes alone take 400 x 20 ms = 8 s to send,
    // twice the bound checked at the end, so the server's cut comes in the middle of the sending.
    std::string head = Head("GET", "/api/state") + std::string(400, 'x');
    auto start = std::chrono::steady_clock::now();
    bool ended = false;
    // one byte every 20 ms keeps every single read quick
    for (size_t i = 0; i < head.size() && !ended; ++i) {
        // A failed send means that the server has already closed its side; the wait after the loop
        // then confirms the end.
        if (!client.Send(head.substr(i, 1))) break;
        ended = client.EndsWithin(20);
    }
    ended = ended || client.EndsWithin(2000);
    EXPECT_TRUE(ended);
    EXPECT_EQ(client.received().compare(0, 12, "HTTP/1.1 408"), 0) << client.received();
    // A time limit that started again with each byte would let the head run for its full 8 s or
    // more.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(ServerUnderLoad, AnIdleFloodEvictsTheUnsignedFirstAndKeepsThePagesConnection) {
    CRawClient page(port);
    ASSERT_TRUE(page.Send(Head("GET", "/api/state") + "\r\n"));
    ASSERT_EQ(page.ReadAnswer(), 200);
    std::vector<std::unique_ptr<CRawClient>> idle;
    // These connections send nothing, so the server has seen no cookie on them and has to count
    // them as unsigned.
    for (int i = 0; i < 200; ++i) idle.emplace_back(new CRawClient(port));
    // the page's kept-alive connection is older than every idle one, but signed in
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(page.Send(Post("{\"n\":" + std::to_string(i) + "}")));
        ASSERT_EQ(page.ReadAnswer(), 200) << "request " << i << " on the kept-alive connection";
    }
    // The GET at the start is not counted as a call, so the twenty POSTs make exactly twenty.
    EXPECT_EQ(calls.load(), 20);
}

TEST_F(ServerUnderLoad, AKeptConnectionIdleToItsLimitIsClosedWithoutAnAnswer) {
    // The fixture's server already runs with its own times, so it is stopped and started again for
    // the shorter idle limit to apply.
    server->Stop();
    times.idle = std::chrono::milliseconds(300);
    StartServer();
    CRawClient client(port);
    ASSERT_TRUE(client.Send(Head("GET", "/api/state") + "\r\n"));
    ASSERT_EQ(client.ReadAnswer(), 200);
    EXPECT_TRUE(client.EndsWithin(2000));
    // ReadAnswer has already taken the 200 out, so text here would be an answer to a request that
    // was not made, such as a 408.
    EXPECT_EQ(client.received(), "") << "an idle connection is closed quietly";
}

TEST_F(ServerUnderLoad, ConnectionsFromManyAddressesLeaveNothingBehind) {
    // the server full of connections that wait for their actions: every
    // newcomer is closed at once
    std::vector<std::unique_ptr<CRawClient>> busy;
    for (size_t i = 0; i < CHttpServer::kMaxConnections; ++i) {
        // 127 << 24 is the start of the loopback block. Adding 2 + i gives each busy connection an
        // address of its own, so the total cap is reached without the cap per address getting in
        // the way.
        busy.emplace_back(new CRawClient(port, (127u << 24) + 2 + static_cast<uint32_t>(i)));
        // The extra text brings its own blank line and the two-byte body, so the request is
        // complete and waits in its action, not in the reading of its head.
        ASSERT_TRUE(busy.back()->Send(Head("POST", "/api/hold", "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")));
    }
    // The newcomers must meet a full server, so the test waits up to 5 s until each busy request
    // is in its action.
    for (int waited = 0; Held() < busy.size() && waited < 5000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Held(), busy.size());
    // 127.1.0.0 upward: an address of its own for every connection
    const int kAddresses = 100000;
    // Measured with the busy connections in place, so that their memory is not taken for growth.
    long before = MemoryInUseKiB();
    for (int i = 0; i < kAddresses; ++i) {
        CRawClient client(port, (127u << 24) + (1u << 16) + static_cast<uint32_t>(i));
        // A connection ended by a reset skips TIME_WAIT, so the hundred thousand short connections
        // do not pile up as sockets in the kernel.
        client.ResetOnClose();
        ASSERT_TRUE(client.connected()) << i;
    }
    // Read before the held requests are released, since their memory is part of the starting value
    // too.
    long grown = MemoryInUseKiB() - before;
    ReleaseHeld();
    for (auto& client : busy) EXPECT_EQ(client->ReadAnswer(), 200);
    CRawClient last(port);
    ASSERT_TRUE(last.Send(Post("{}")));
    EXPECT_EQ(last.ReadAnswer(), 200);
    // 2 MiB over 100000 connections is about 21 bytes each, so even a small record kept for every
    // address seen would go past it.
    EXPECT_LT(grown, 2 * 1024) << "KiB grown";
}

// ---- bodies -----------------------------------------------------------------------

TEST_F(ServerUnderLoad, AChunkedBodyIsHeldToTheLimitAndRefusedBeforeItEnds) {
    const std::string head = Head("POST", "/api/echo", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    {
        CRawClient client(port);
        // The chunks of 5 and 2 bytes join to {"a":1}. The cut falls inside the JSON, so the body
        // parses only if the chunks are put together first.
        ASSERT_TRUE(client.Send(head + "5\r\n{\"a\":\r\n2\r\n1}\r\n0\r\n\r\n"));
        std::string body;
        EXPECT_EQ(client.ReadAnswer(&body), 200);
        EXPECT_NE(body.find("\"echo\":{\"a\":1}"), std::string::npos) << body;
    }
    // Taken after one good request, so that what the server allocates on first use does not count
    // as growth.
    long before = ResidentKiB();
    struct {
        const char* name;
        std::string bytes;  // sent after the head; the body never ends
    } cases[] = {
        {"many small chunks past the limit", [] {
             std::string chunks;
             // 0x400 is 1024 bytes, so forty chunks make 40960. Each one is small, and only a
             // running sum over the chunks finds the body too large.
             for (int i = 0; i < 40; ++i) chunks += "400\r\n" + std::string(1024, ' ') + "\r\n";
             return chunks;
         }()},
        {"one chunk announced past the limit", "4001\r\n" + std::string(100, ' ')},
        {"a chunk of a huge size", "7fffffff\r\n"},
    };
    // The second case announces 0x4001 = 16385 bytes but sends 100, so its 413 has to come from
    // the announced size. The third announces 2147483647, the largest signed 32-bit value, to
    // which nothing can be added in that type without overflow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRawClient client(port);
        // The result of the send is left unchecked, because the server may refuse and close before
        // it has taken all the bytes.
        client.Send(head + c.bytes);
        std::string body;
        EXPECT_EQ(client.ReadAnswer(&body), 413);
        EXPECT_NE(body.find("\"key\":\"tooLarge\""), std::string::npos) << body;
    }
    // 50 MiB offered on one connection: the server stops taking it soon
    CRawClient flood(port);
    flood.Send(head);
    // 0x10000 is 65536 bytes of data in each chunk. The loop below ends at 50 MiB or at the first
    // send that fails, whichever comes first.
    std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    size_t offered = 0;
    while (offered < 50u * 1024 * 1024 && flood.Send(chunk)) offered += chunk.size();
    // The bound is far above the body limit because socket buffers on both sides accept bytes that
    // the server does not read.
    EXPECT_LT(offered, 16u * 1024 * 1024) << "the server kept reading the body";
    EXPECT_EQ(calls.load(), 1) << "only the well-formed body reached the action";
    EXPECT_LT(ResidentKiB() - before, 8 * 1024);
}

TEST_F(ServerUnderLoad, AHeadWithTooManyLinesOrBytesIsRefusedWithoutHoldingIt) {
    struct {
        const char* name;
        std::string line;
        // 1 means that the line is the value of a single X-Big header; a larger number means whole
        // header lines, sent in blocks.
        int repeat;
    } floods[] = {
        {"65 short header lines", "X-A: 1\r\n", 65},
        {"a million short header lines", "X-A: 1\r\n", 1000000},
        {"one header of 13 MB", std::string(13 * 1024 * 1024, 'a'), 1},
    };
    long before = ResidentKiB();
    // Three rounds let memory that is not given back add up. A single 13 MiB header held in memory
    // would already exceed the 8 MiB allowed below.
    for (int round = 0; round < 3; ++round) {
        for (const auto& f : floods) {
            SCOPED_TRACE(f.name);
            CRawClient client(port);
            std::string head = Head("GET", "/api/state");
            if (f.repeat == 1) head += "X-Big: ";
            client.Send(head);
            std::string block;
            // A block holds at most 4096 lines. The 65 lines go out as one block, and the million
            // takes 245 blocks, slightly more than a million lines in all.
            for (int i = 0; f.repeat > 1 && i < std::min(4096, f.repeat); ++i) block += f.line;
            int sent = 0;
            bool open = true;
            while (open && sent < f.repeat) {
                // A failed send ends the flood early, which is expected once the server has
                // refused the head; the answer is still read afterwards.
                open = f.repeat == 1 ? client.Send(f.line) : client.Send(block);
                sent += f.repeat == 1 ? 1 : std::min(4096, f.repeat);
            }
            // The 431 has to arrive although the client was still sending. A server that closes
            // with unread bytes in its socket may cause a reset, and the client could lose the
            // answer.
            EXPECT_EQ(client.ReadAnswer(), 431);
        }
    }
    EXPECT_LT(ResidentKiB() - before, 8 * 1024) << "KiB grown";
    EXPECT_EQ(calls.load(), 0);
    // the server goes on serving
    CRawClient client(port);
    client.Send(Post("{}"));
    EXPECT_EQ(client.ReadAnswer(), 200);
}

// ---- the head itself ----------------------------------------------------------------

TEST_F(ServerUnderLoad, DuplicateOrMalformedHeadersAreRefusedWith400AndNothingIsCalled) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string origin = "http://" + host;
    // These lines leave out Content-Length, because the request below adds one after every case.
    const std::string right = "Cookie: zevra_session=" + cookie + "\r\nContent-Type: application/json\r\n";
    struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"a second Host", "Host: " + host + "\r\nHost: evil.example\r\nOrigin: " + origin + "\r\n" + right},
        {"a second Origin", "Host: " + host + "\r\nOrigin: " + origin + "\r\nOrigin: http://evil.example\r\n" + right},
        {"a second Cookie", "Host: " + host + "\r\nOrigin: " + origin + "\r\n" + right + "Cookie: zevra_session=x\r\n"},
        {"a second Content-Length", "Host: " + host + "\r\nOrigin: " + origin + "\r\n" + right +
                                        "Content-Length: 2\r\n"},
        {"a folded line", "Host: " + host + "\r\nOrigin: " + origin + "\r\n" + right + "X-A: 1\r\n  2\r\n"},
        {"a space before the colon", "Host: " + host + "\r\nOrigin : " + origin + "\r\n" + right},
        {"both lengths", "Host: " + host + "\r\nOrigin: " + origin + "\r\n" + right + "Transfer-Encoding: chunked\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRawClient client(port);
        // This Content-Length follows the case's own lines. The case that brings one itself
        // therefore has two equal values, and even equal duplicates must be refused; the chunked
        // case ends up with both kinds of length.
        client.Send("POST /api/echo HTTP/1.1\r\n" + c.head + "Content-Length: 2\r\n\r\n{}");
        std::string body;
        EXPECT_EQ(client.ReadAnswer(&body), 400);
        EXPECT_NE(body.find("\"ok\":false"), std::string::npos) << body;
    }
    EXPECT_EQ(calls.load(), 0);
}

// Sockets of this process accepted on the port: local port is the
// server's and a peer is connected.
std::vector<int> AcceptedSockets(int port) {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    // If the directory cannot be opened, entry is null from the start, the loop does not run and
    // the result is empty.
    while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
        int fd = std::atoi(entry->d_name);
        sockaddr_in local{}, peer{};
        socklen_t length = sizeof local, peerLength = sizeof peer;
        // atoi turns "." and ".." into 0, which would examine descriptor 0, so names with a
        // leading dot are skipped. getsockname fails for files and pipes, which drops them too.
        if (entry->d_name[0] == '.' || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        // The test's client sockets belong to this process as well, but they have the server's
        // port as their peer, not as their local port.
        if (local.sin_family != AF_INET || ntohs(local.sin_port) != port) continue;
        // The listening socket has the same local port but no peer, so getpeername fails for it
        // and it is left out.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) fds.push_back(fd);
    }
    if (dir != nullptr) ::closedir(dir);
    return fds;
}

TEST_F(ServerUnderLoad, EveryAcceptedSocketSendsWithoutDelay) {
    std::vector<std::unique_ptr<CRawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back(new CRawClient(port));
        clients.back()->Send(Head("GET", "/api/state") + "\r\n");
        // A connect can succeed while the connection still waits in the backlog. An answer proves
        // that the server has accepted it and that its descriptor exists.
        ASSERT_EQ(clients.back()->ReadAnswer(), 200);
    }
    std::vector<int> accepted = AcceptedSockets(port);
    // More than three is allowed, since any other connection to the port that is still open would
    // be found too.
    ASSERT_GE(accepted.size(), 3u);
    for (int fd : accepted) {
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
        EXPECT_NE(noDelay, 0) << "socket " << fd;
    }
}

// ---- sessions ---------------------------------------------------------------------

TEST_F(ServerUnderLoad, NewExchangesOfTheTokenLeaveOpenPagesSignedIn) {
    CRawClient stream(port);
    ASSERT_TRUE(stream.Send(Head("GET", "/api/events") + "\r\n"));
    ASSERT_TRUE(stream.ReadUntil("event: state"));
    // anyone who has the token, many times over
    for (int i = 0; i < 3 * zevrauid::CSessions::kMaxSessions; ++i) {
        CBrowser other(port);
        ASSERT_EQ(other.Login(server->token()), 303) << i;
    }
    CRawClient page(port);
    ASSERT_TRUE(page.Send(Post("{}")));
    EXPECT_EQ(page.ReadAnswer(), 200) << "the page with an open stream was signed out";
    EXPECT_FALSE(stream.EndsWithin(100));
}

TEST_F(ServerUnderLoad, TwoSessionCookiesAreRefused) {
    // Well formed but not a session. The pairs put it after and before the right cookie, and the
    // last pair repeats the right one, so neither the order nor a valid value may rescue the
    // request.
    const std::string other = "0123456789abcdef0123456789abcdef";
    const std::string pairs[] = {cookie + "; zevra_session=" + other, other + "; zevra_session=" + cookie,
                                 cookie + "; zevra_session=" + cookie};
    for (const std::string& pair : pairs) {
        SCOPED_TRACE(pair);
        CRawClient client(port);
        // The head is written out here so that it has this one Cookie line, with both values
        // inside it.
        ASSERT_TRUE(client.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nCookie: zevra_session=" + pair + "\r\n\r\n"));
        std::string body;
        EXPECT_EQ(client.ReadAnswer(&body), 400);
        EXPECT_NE(body.find("two zevra_session cookies"), std::string::npos) << body;
    }
}

// ---- event streams -----------------------------------------------------------------

TEST_F(ServerUnderLoad, AClosedStreamFreesItsSlotAtOnce) {
    auto open = [&] {
        std::unique_ptr<CRawClient> stream(new CRawClient(port));
        stream->Send(Head("GET", "/api/events") + "\r\n");
        return stream;
    };
    // Each stream closes at the end of its round. If slots were not given back, the last four
    // rounds would get no first event.
    for (size_t i = 0; i < CHttpServer::kMaxStreams + 4; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<CRawClient> stream = open();
        ASSERT_TRUE(stream->ReadUntil("event: state")) << stream->received();
    }
    std::vector<std::unique_ptr<CRawClient>> full;
    for (size_t i = 0; i < CHttpServer::kMaxStreams; ++i) {
        full.push_back(open());
        // The first event shows that the stream has its slot, so the server is known to be full
        // before one more is tried.
        ASSERT_TRUE(full.back()->ReadUntil("event: state")) << i;
    }
    std::unique_ptr<CRawClient> refused = open();
    std::string body;
    EXPECT_EQ(refused->ReadAnswer(&body), 503);
    EXPECT_NE(body.find("\"key\":\"tooManyStreams\""), std::string::npos) << body;
    // Destroying the client closes its connection. The next stream is opened with no wait between,
    // so the slot has to be free by the time that request is handled.
    full.pop_back();
    std::unique_ptr<CRawClient> next = open();
    EXPECT_TRUE(next->ReadUntil("event: state")) << next->received();
}

}  // namespace
}  // namespace zevra_panel
