/*
 * Tests derived from the fixture pass a request to run(), which drives net::run_stream on the
 * calling thread and hands back the events it sent. SetUp() builds a NetState around a new HTTP
 * client for each test, and a key the request needs goes in through store_key() before run().
 */
#pragma once
// A gateway on a real HTTP client and an in-memory vault, driven directly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/gateway.h"
#include "platform/fake/fake_credential_store.h"
#include "tests/net/support/events.h"
#include "tests/net/support/peer.h"

namespace mavo::test {

inline const char* const kService = "app.mavo.companion";

class Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = HttpClient::create();
    // A failed assert returns here, so value() is not reached without a client, and the test body
    // is skipped.
    ASSERT_TRUE(client.ok());
    state = std::make_shared<NetState>(client.value());
  }

  static net::HttpRequest request(const std::string& url, const std::string& provider = "ollama") {
    net::HttpRequest r;
    r.id = "req-1";
    r.provider = provider;
    r.url = url;
    r.method = "GET";
    return r;
  }

  // The log lives only for this call, so the sink must not be used once run_stream has returned.
  std::vector<json> run(const net::HttpRequest& r, CURLM* thread_multi = nullptr) {
    EventLog log;
    net::run_stream(*state, store, r, log.sink(), thread_multi);
    return log.events();
  }

  // For provider "openai" the entry is named "provider:openai" and holds a JSON object with key
  // and host.
  void store_key(const std::string& provider, const std::string& key, const std::string& host) {
    store.put(kService, "provider:" + provider, json{{"key", key}, {"host", host}}.dump());
  }

  static std::vector<std::string> types(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.at("type").get<std::string>());
    return out;
  }
  static std::string text(const std::vector<json>& events) {
    std::string out;
    for (const auto& e : events)
      if (e.at("type") == "chunk") out += e.at("text").get<std::string>();
    return out;
  }
  // Builds the whole event, so comparing with == also fails on an extra field.
  static json error(const std::string& kind, const std::string& message) {
    return json{{"type", "error"}, {"kind", kind}, {"message", message}};
  }

  std::shared_ptr<NetState> state;
  platform::fake::FakeCredentialStore store;
};

}  // namespace mavo::test
