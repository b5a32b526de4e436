#include "shell/bridge.h"

#include <atomic>

#include "core/text.h"

namespace mavo {
namespace {

constexpr const char* kOwnPages = "mavo://localhost/";
constexpr const char* kOwnOrigin = "mavo://localhost";

platform::WebResponse text_response(int status, std::string text) {
  return {status, "text/plain; charset=utf-8", {}, std::move(text)};
}

void add_cors(platform::WebResponse& r) {
  r.headers.emplace_back("Access-Control-Allow-Origin", kOwnOrigin);
  r.headers.emplace_back("Access-Control-Allow-Headers", "*");
  r.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
}

// Answers once, whatever a body does.
Respond once(platform::Responder respond) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [respond = std::move(respond), done](CallResult result) {
    if (done->exchange(true)) return;
    auto r = to_response(result);
    add_cors(r);
    respond(std::move(r));
  };
}

}  // namespace

platform::WebResponse to_response(const CallResult& result) {
  if (!result) {
    // No sentence grows with what a caller sent.
    const auto& e = result.error();
    return text_response(e.status >= 400 ? e.status : 500, shorten(e.message, kErrorTextBytes));
  }
  const Reply& reply = result.value();
  if (reply.bytes) return {200, "application/octet-stream", {}, *reply.bytes};
  return {200, "application/json", {}, dump_json(reply.value)};
}

// Long enough to span the gaps between a starting page's requests.
constexpr auto kAssetBurstQuiet = std::chrono::seconds(3);

Bridge::Bridge(App& app, Assets assets)
    : m_app(app),
      m_assets(assets),
      m_csp(content_security_policy(app.config().csp, m_assets.table())),
      m_assets_served(std::make_shared<AfterBurst>(
          [&app](AfterBurst::Clock::duration delay, std::function<void()> task) { app.runtime().after(delay, std::move(task)); },
          kAssetBurstQuiet, return_free_pages_to_the_system)) {}

void Bridge::handle(platform::WebRequest request, platform::Responder respond) {
  if (request.host != "localhost") return respond(text_response(404, "Not found."));
  if (request.scheme == "mavo") return serve_asset(request, respond);
  if (request.scheme == "ipc") return serve_call(std::move(request), std::move(respond));
  respond(text_response(404, "Not found."));
}

void Bridge::serve_asset(const platform::WebRequest& request, const platform::Responder& respond) {
  // Unpacked on the runtime, not the main loop: the model alone takes long
  // enough there to hold back every other request of a starting page.
  m_app.runtime().spawn([assets = m_assets, csp = m_csp, path = request.path, respond, served = m_assets_served] {
    auto asset = assets.find(path);
    if (!asset) return respond(text_response(404, "Not found."));
    platform::WebResponse r{200, asset->media_type, {}, std::move(asset->bytes)};
    r.headers.emplace_back("Content-Security-Policy", csp);
    respond(std::move(r));
    served->poke();
  });
}

void Bridge::serve_call(platform::WebRequest request, platform::Responder respond) {
  // Only our own pages, in our own windows, may call the host; the calling
  // frame counts, not the page around it, so a frame of another origin
  // inside one of ours (a sandboxed one is "null") is refused.
  if (request.window.empty() || !request.page_uri.starts_with(kOwnPages) || request.origin != kOwnOrigin) {
    auto r = text_response(403, "Only Mavo's own pages may call the host.");
    add_cors(r);
    return respond(std::move(r));
  }
  if (request.method == "OPTIONS") {
    platform::WebResponse r{204, "text/plain", {}, ""};
    add_cors(r);
    return respond(std::move(r));
  }
  auto answer = once(std::move(respond));
  if (request.method != "POST") return answer(fail("Host calls must be POST requests.", 405));

  std::string name = request.path.size() > 1 ? request.path.substr(1) : "";
  // A call to no command is answered before its body is read as JSON, on the
  // main loop, however large it is.
  if (!name.starts_with("plugin:") && !in_command_table(name))
    return answer(fail("Command " + shorten(name, kQuotedNameBytes) + " not found", 404));
  Call call;
  call.name = name;
  call.window = request.window;
  call.headers = request.headers;
  auto type = request.headers.count("content-type") ? request.headers["content-type"] : "";
  if (type.starts_with("application/octet-stream")) {
    call.payload = std::move(request.body);
  } else {
    try {
      call.payload = request.body.empty() ? json::object() : parse_page_json(request.body);
    } catch (const JsonTooDeep&) {
      return answer(fail("The call's arguments are nested too deeply.", 400));
    } catch (const std::exception&) {
      return answer(fail("The call's arguments are not valid JSON.", 400));
    }
  }

  if (name.starts_with("plugin:")) {
    auto bar = name.find('|');
    std::string plugin = bar == std::string::npos ? name.substr(7) : name.substr(7, bar - 7);
    std::string op = bar == std::string::npos ? "" : name.substr(bar + 1);
    if (!m_app.config().allows(call.window, plugin, op))
      return answer(fail(shorten(plugin + "." + op, kQuotedNameBytes) +
                             " not allowed. Permissions associated with this command: none",
                         403));
    json args = std::holds_alternative<json>(call.payload) ? std::move(std::get<json>(call.payload)) : json::object();
    if (!m_app.plugins().invoke(plugin, op, std::move(args), m_app, call.window, answer))
      answer(fail("The " + shorten(plugin, kQuotedNameBytes) + " plugin isn't available in this version yet.", 501));
    return;
  }
  if (!m_app.dispatcher().invoke(std::move(call), m_app, answer))
    answer(fail("Command " + shorten(name, kQuotedNameBytes) + " not found", 404));
}

}  // namespace mavo
