// plugin:opener: addresses go to the user's default handler, only those the
// opener's scope admits (http and https).
#include "plugins/args.h"
#include "plugins/opener_script.h"
#include "plugins/plugins.h"

namespace mavo {

void register_opener_plugin(App& app, std::shared_ptr<platform::Opener> opener) {
  app.plugins().add("opener", "open_url", [&app, opener](const json& args, CommandContext&) -> CallResult {
    auto url = text_arg(args, "url");
    if (!url) return url.error();
    if (!app.config().opener_allows(*url)) return fail("Mavo opens only web addresses (http or https).", 403);
    auto opened = opener->open_uri(*url);
    if (!opened) return opened.error();
    return Reply{};
  });
}

std::string opener_page_script() {
  // A plain primary click on a link meant for a new tab, or any such click with
  // Ctrl or Shift held, opens the address in the default handler instead of here.
  return "(() => {\n"
         "  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];\n"
         "  window.addEventListener('click', (e) => {\n"
         "    if (e.button !== 0 || e.metaKey || e.altKey) return;\n"
         "    const a = e.composedPath().find((el) => el instanceof HTMLAnchorElement && el.href);\n"
         "    if (!a || !(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;\n"
         "    let url;\n"
         "    try { url = new URL(a.href, location.href); } catch { return; }\n"
         "    if (!schemes.includes(url.protocol)) return;\n"
         "    e.preventDefault();\n"
         "    fetch('ipc://localhost/' + encodeURIComponent('plugin:opener|open_url'), {\n"
         "      method: 'POST', headers: { 'Content-Type': 'application/json' },\n"
         "      body: JSON.stringify({ url: url.href }),\n"
         "    }).then(async (r) => { if (!r.ok) console.warn(await r.text()); }, (err) => console.warn(err));\n"
         "  });\n"
         "})();\n";
}

}  // namespace mavo
