// Streaming against scripted local peers: events, text pieces, time limits, cancel.
#include <thread>

#include "tests/net/support/gateway_fixture.h"

namespace mavo::test {
namespace {

// Runs the gateway against peers whose answers are written piece by piece and checks the events
// that come out. A normal answer gives start with the status and filtered headers, then chunk
// events with text, then end. An error event takes the place of end when a transfer is cancelled
// or stalls, and stands alone when the request fails before a head arrived. How bytes split into
// chunks depends on timing, so several tests compare the joined text.
const std::string kFffd = "\xEF\xBF\xBD";

TEST_F(Gateway, StartChunksEndWithFilteredHead) {
  // An HTTP error status is passed on as an ordinary stream: 429 gives the same events as 200.
  for (int status : {200, 429}) {
    Peer peer([status](PeerConnection& c, const SeenRequest&) {
      c.send_head(status, {{"Content-Type", "text/event-stream; charset=utf-8"},
                           {"Retry-After", "7"},
                           {"X-Request-Id", "caf\xC3\xA9"},  // not plain ASCII: dropped
                           {"Request-Id", "first"},
                           {"Request-Id", "second"},
                           {"Set-Cookie", "s=1"},
                           {"X-Other", "1"}});
      c.send("data: one\n\n");
      c.pause(30);
      c.send("data: two\n\n");
    });
    auto events = run(request(peer.url("127.0.0.1", "/v1")));
    ASSERT_GE(events.size(), 3u);
    // Set-Cookie and X-Other are left out, and of the two Request-Id headers the first one wins.
    const json start = {{"type", "start"},
                        {"status", status},
                        {"headers",
                         {{"content-type", "text/event-stream; charset=utf-8"}, {"retry-after", "7"}, {"request-id", "first"}}}};
    EXPECT_EQ(events.front(), start);
    EXPECT_EQ(events.back()["type"], "end");
    EXPECT_EQ(text(events), "data: one\n\ndata: two\n\n");
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["type"], "chunk");
      EXPECT_FALSE(events[i]["text"].get<std::string>().empty());
    }
  }
}

TEST_F(Gateway, TextPiecesStayWholeCharacters) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent with a pause between
    std::string text;
  } cases[] = {
      {"split two-byte", {"caf\xC3", "\xA9 ok"}, "caf\xC3\xA9 ok"},
      {"split four-byte", {"\xF0\x9F", "\x98\x80!"}, "\xF0\x9F\x98\x80!"},
      {"invalid byte", {"a\xFF", "b"}, "a" + kFffd + "b"},
      {"invalid byte then split", {"x\xFFy\xE2\x82", "\xAC"}, "x" + kFffd + "y\xE2\x82\xAC"},
      {"truncated tail", {"end\xE2\x82"}, "end" + kFffd},
  };
  for (const auto& c : cases) {
    Peer peer([&](PeerConnection& conn, const SeenRequest&) {
      conn.send_head(200);
      // The pause makes each piece likely to arrive in a read of its own, so a character cut
      // between pieces has to be held back until its rest comes.
      for (const auto& p : c.pieces) conn.send(p), conn.pause(40);
    });
    auto events = run(request(peer.url("127.0.0.1")));
    EXPECT_EQ(text(events), c.text) << c.name;
    EXPECT_EQ(types(events).back(), "end") << c.name;
    // In the four-byte case the first piece is only half a character. With no complete text to
    // pass on, it must not produce an empty chunk.
    for (const auto& e : events) {
      if (e["type"] == "chunk") {
        EXPECT_FALSE(e["text"].get<std::string>().empty()) << c.name;
      }
    }
  }
}

TEST_F(Gateway, InterimAnswersAndTrailersMakeNoExtraStart) {
  Peer peer([](PeerConnection& c, const SeenRequest&) {
    c.send("HTTP/1.1 100 Continue\r\n\r\n");
    c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Done\r\n\r\n");
    // One chunk of 5 bytes, the closing 0 chunk, then a trailer. libcurl hands trailer lines to
    // the same callback as the head, so they must not be taken for a new answer.
    c.send("5\r\nhello\r\n0\r\nX-Done: 1\r\n\r\n");
  });
  auto events = run(request(peer.url("127.0.0.1")));
  EXPECT_EQ(types(events), (std::vector<std::string>{"start", "chunk", "end"}));
  EXPECT_EQ(events[0]["status"], 200);
  EXPECT_EQ(text(events), "hello");
}

TEST_F(Gateway, TruncatedTailIsTheLastChunkBeforeEnd) {
  Peer peer([](PeerConnection& c, const SeenRequest&) {
    c.send_head(200);
    c.send("ok");
    c.pause(40);
    c.send("\xE2\x82");
  });
  auto events = run(request(peer.url("127.0.0.1")));
  ASSERT_GE(events.size(), 3u);
  // The bytes E2 82 begin a three-byte character that never finishes, so the end of the body turns
  // them into U+FFFD. Only the ending is checked because they may share a chunk with "ok".
  EXPECT_TRUE(events[events.size() - 2]["text"].get<std::string>().ends_with(kFffd));
  EXPECT_EQ(events.back()["type"], "end");
}

TEST_F(Gateway, CancelDuringBody) {
  Peer peer([](PeerConnection& c, const SeenRequest&) {
    c.send_head(200);
    c.send("first");
    c.pause(20000);
  });
  EventLog log;
  // run_stream blocks until the request is over, so it needs a thread of its own. Waiting for
  // start and the first chunk puts the cancel inside the body.
  std::thread worker([&] { net::run_stream(*state, store, request(peer.url("127.0.0.1")), log.sink()); });
  ASSERT_TRUE(log.wait_for([](const auto& e) { return e.size() >= 2; }));
  EXPECT_TRUE(state->requests.contains("req-1"));
  state->requests.cancel("req-1");
  worker.join();
  EXPECT_EQ(log.types(), (std::vector<std::string>{"start", "chunk", "error"}));
  EXPECT_EQ(log.last(), error("cancelled", "Cancelled"));
  EXPECT_FALSE(state->requests.contains("req-1"));
}

TEST_F(Gateway, CancelBeforeRegistrationStopsTheRequest) {
  Peer peer([](PeerConnection& c, const SeenRequest&) { c.send_head(200); });
  // The registry remembers a cancel for an id it does not know yet, and the next request with that
  // id uses it up.
  state->requests.cancel("req-1");  // the page gave up before the task got going
  EXPECT_EQ(run(request(peer.url("127.0.0.1"))), std::vector<json>{error("cancelled", "Cancelled")});
  EXPECT_EQ(peer.connections(), 0);
  // A later request that happens to reuse the id is not affected.
  EXPECT_EQ(types(run(request(peer.url("127.0.0.1")))).back(), "end");
}

TEST_F(Gateway, SlowHeadTimesOutAtTheClampedLimit) {
  Peer peer([](PeerConnection& c, const SeenRequest&) {
    c.pause(20000);
    c.send_head(200);
  });
  auto r = request(peer.url("127.0.0.1"));
  r.timeout_ms = 0;  // raised to one second
  // The head comes after 20 s: the limit ended the wait before it, so it was
  // far below the default minute (and not "none").
  EXPECT_EQ(run(r), std::vector<json>{error("timeout", "Request timed out")});
}

TEST_F(Gateway, StalledBodyHitsTheStallLimit) {
  // Short enough to run out during the peer's long pause. It is separate from the request's own
  // limit and has its own error message.
  state->stall_limit_ms = 300;
  Peer peer([](PeerConnection& c, const SeenRequest&) {
    // The head and the first piece in one write: the stall is counted from them.
    c.send("HTTP/1.1 200 Status\r\nConnection: close\r\n\r\npartial");
    c.pause(600000);  // until the peer ends
  });
  auto r = request(peer.url("127.0.0.1"));  // the request's own limit, a minute, is far off
  auto events = run(r);
  EXPECT_EQ(types(events), (std::vector<std::string>{"start", "chunk", "error"}));
  EXPECT_EQ(events.back(), error("timeout", "The server stopped responding"));
}

TEST_F(Gateway, UnreachableMessageLeavesTheUrlOut) {
  std::string url;
  {
    // The peer lives only in this block, so it no longer listens on its port by the time the
    // request runs.
    Peer gone([](PeerConnection&, const SeenRequest&) {});
    url = gone.url("127.0.0.1", "/private-path?q=sk-abcdefghijklmnop");
  }
  auto events = run(request(url));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["kind"], "unreachable");
  const std::string message = events[0]["message"];
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find("private-path"), std::string::npos) << message;
  EXPECT_EQ(message.find("sk-"), std::string::npos) << message;
}

TEST_F(Gateway, RefusedBeforeSending) {
  Peer peer([](PeerConnection& c, const SeenRequest&) { c.send_head(200); });
  struct Case {
    std::string url, method;
    json event;
  } cases[] = {
      {"http://u:p@127.0.0.1:" + std::to_string(peer.port()), "GET",
       error("bad_request", "URLs with embedded credentials are not allowed")},
      {"http://192.168.1.5/", "GET", error("bad_request", "Only https, or http to localhost, is allowed")},
      {"nonsense", "GET", error("bad_request", "Invalid URL")},
      {peer.url("127.0.0.1"), "get", error("bad_request", "Unsupported method")},
      {peer.url("127.0.0.1"), "PUT", error("bad_request", "Unsupported method")},
  };
  // Each case fails on its URL or method before a connection is made. Methods are compared
  // exactly, so "get" is refused just like PUT.
  for (const auto& c : cases) {
    auto r = request(c.url);
    r.method = c.method;
    EXPECT_EQ(run(r), std::vector<json>{c.event}) << c.url;
  }
  EXPECT_EQ(peer.connections(), 0);
  EXPECT_FALSE(state->requests.contains("req-1"));
}

TEST_F(Gateway, MethodsAndBodies) {
  Peer peer([](PeerConnection& c, const SeenRequest&) { c.send_head(200); });
  for (const char* method : {"GET", "POST", "DELETE"}) {
    auto r = request(peer.url("127.0.0.1", "/m"));
    r.method = method;
    r.body = std::string("{\"m\":\"") + method + "\"}";
    EXPECT_EQ(types(run(r)), (std::vector<std::string>{"start", "end"}));
  }
  auto seen = peer.seen();
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].body, "{\"m\":\"" + seen[i].method + "\"}");
    // libcurl gives a POST body a form content type by itself and may add Expect for larger ones;
    // neither may reach the peer.
    EXPECT_EQ(seen[i].headers.count("content-type"), 0u) << seen[i].method;  // none added
    EXPECT_EQ(seen[i].headers.count("expect"), 0u);
  }
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[2].method, "DELETE");
}

}  // namespace
}  // namespace mavo::test
