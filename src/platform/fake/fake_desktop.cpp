/*
 * Stands in for the desktop's main loop: work posted from any thread queues under m_mutex and runs
 * on the thread that pumps. Running the loop, exiting and sending a request all go through that
 * queue, so their results are written and read on the pumping thread. The mutex guards the queue
 * alone; the windows are used without it.
 */
#include "platform/fake/fake_desktop.h"

#include <chrono>

#include "platform/posted.h"

namespace mavo::platform::fake {

Result<WebWindow*> FakeDesktop::create_window(const WindowSetup& desc) {
  m_windows.push_back(std::make_unique<FakeWindow>(desc));
  m_windows.back()->shown = desc.visible;
  m_windows.back()->size = {desc.width, desc.height};
  m_windows.back()->on_top = desc.always_on_top;
  // A page waits only when it is held and its window starts hidden.
  m_windows.back()->page_loading = !desc.page_held || desc.visible;
  // The handler is looked up when the window maps, so one set after the window was made is still
  // called.
  m_windows.back()->on_map = [this](FakeWindow& w, bool mapped) {
    if (on_visibility) on_visibility(w, mapped);
  };
  m_windows.back()->on_placed = [this](FakeWindow& w) {
    if (on_placement) on_placement(w);
  };
  return static_cast<WebWindow*>(m_windows.back().get());
}

WebWindow* FakeDesktop::window(std::string_view label) {
  for (auto& w : m_windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

void FakeDesktop::load_held_pages() {
  for (auto& w : m_windows) w->page_loading = true;
}

std::vector<WebWindow*> FakeDesktop::windows() {
  std::vector<WebWindow*> out;
  for (auto& w : m_windows) out.push_back(w.get());
  return out;
}

void FakeDesktop::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
  }
  m_cv.notify_all();
}

int FakeDesktop::pump() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_mutex);
    // Taken out whole so the work runs without the mutex and may post more, which waits for the
    // next pump.
    batch.swap(m_queue);
  }
  return run_posted(batch);
}

bool FakeDesktop::pump_until(const std::function<bool()>& pred, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pump();
    if (pred()) return true;
    std::unique_lock lock(m_mutex);
    // Work posted since the pump is seen before sleeping, so no wake-up is lost. At the deadline
    // pred is asked once more, as it may have come true without a post.
    if (!m_cv.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) return pred();
  }
}

int FakeDesktop::run() {
  while (!exit_code) pump_until([this] { return exit_code.has_value(); }, 100);
  return *exit_code;
}

void FakeDesktop::exit(int code) {
  // Posted, so work queued earlier still runs and its scripts are counted.
  post_to_main([this, code] {
    scripts_at_exit = 0;
    for (auto& w : m_windows) scripts_at_exit += w->scripts.size();
    exit_code = code;
  });
}

WebResponse FakeDesktop::request(const std::string& window, const std::string& uri, const std::string& body,
                                 const std::map<std::string, std::string>& headers, const std::string& method,
                                 const std::string& page_uri) {
  WebRequest r;
  auto scheme_end = uri.find("://");
  r.scheme = uri.substr(0, scheme_end);
  auto path_begin = uri.find('/', scheme_end + 3);
  r.host = uri.substr(scheme_end + 3, path_begin - scheme_end - 3);
  r.path = path_begin == std::string::npos ? "/" : uri.substr(path_begin);
  r.method = method;
  r.headers = headers;
  r.body = body;
  r.window = window;
  r.page_uri = page_uri.empty() ? "mavo://localhost/" + window + ".html" : page_uri;
  // As the page's own frame sends it, unless the test names another.
  r.origin = headers.count("origin") ? headers.at("origin") : "mavo://localhost";
  // Shared, so an answer that comes after the wait ran out still has somewhere to go.
  auto answer = std::make_shared<std::optional<WebResponse>>();
  handler_(std::move(r), [this, answer](WebResponse response) {
    post_to_main([answer, response = std::move(response)] { *answer = response; });
  });
  pump_until([&] { return answer->has_value(); });
  return answer->value_or(WebResponse{0, "", {}, "no answer"});
}

void FakeDesktop::close_request(const std::string& label) {
  if (auto* w = window(label); w && on_close) on_close(*w);
}

}  // namespace mavo::platform::fake
