#pragma once

#include "support/paths.h"
#include "support/site.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

// Small apps on real framework bundles, shared by the tests and the benchmarks.
namespace mavo::test {

/// Production bundles as their packages ship them, served beside a small app.
inline void serve_bundle(Site& site, const std::string& path, std::string_view file) {
    site.serve(path, {.type = "text/javascript", .body = contents_of(source_path(file))});
}

/// Serves the bundles, the items that the apps fetch and a page with `body`, and returns the page's URL.
inline std::string app_site(Site& site, std::string_view body) {
    site.serve("/api.json", {.type = "application/json", .body = R"({"items": ["alpha", "beta"]})"});
    serve_bundle(site, "/react.js", "tests/node_modules/react/umd/react.production.min.js");
    serve_bundle(site, "/react-dom.js", "tests/node_modules/react-dom/umd/react-dom.production.min.js");
    serve_bundle(site, "/vue.js", "tests/node_modules/vue/dist/vue.global.prod.js");
    serve_bundle(site, "/jquery.js", "tests/node_modules/jquery/dist/jquery.min.js");
    return site.page("/",
                     fmt::format("<!doctype html><html><head><title>App</title></head><body>{}</body></html>", body));
}

/// Sets state in an effect after a fetch and after a resolved promise, counts clicks and has a controlled input.
constexpr std::string_view REACT_APP = R"(<div id="root"></div>
    <script src="/react.js"></script><script src="/react-dom.js"></script>
    <script>
    const h = React.createElement;
    function App() {
        const [items, setItems] = React.useState([]);
        const [ready, setReady] = React.useState('waiting');
        const [count, setCount] = React.useState(0);
        const [name, setName] = React.useState('');
        React.useEffect(() => { fetch('/api.json').then(r => r.json()).then(d => setItems(d.items)); }, []);
        React.useEffect(() => { Promise.resolve('resolved').then(setReady); }, []);
        return h('main', null, h('h1', null, 'Items'), h('ul', null, items.map(i => h('li', {key: i}, i))),
                 h('p', null, 'State ' + ready), h('button', {onClick: () => setCount(c => c + 1)}, 'Clicked ' + count),
                 h('input', {id: 'name', value: name, onChange: e => setName(e.target.value)}),
                 h('p', null, 'Hello ' + name));
    }
    ReactDOM.createRoot(document.getElementById('root')).render(h(App));
    </script>)";

/// Empty forms and then inputs, all in one section, so that every form lists every input: the forms surface grows as
/// the product of the two, and the page as their sum.
inline std::string forms_page(size_t forms, size_t inputs) {
    std::string html = "<!doctype html><title>Sign up</title><h1>Sign up</h1>";
    for (size_t form = 0; form < forms; ++form)
        html += "<form></form>";
    for (size_t input = 0; input < inputs; ++input)
        html += "<input>";
    return html;
}

/// Drives `mavo serve` through `pages` pages of 150 to 234 MiB each: opened, made to hold that much, and closed unless
/// `keep`, for `run_shell`. Prints the server's peak resident size and its resident size at the end, in KiB.
inline std::string serve_big_pages(const std::string& url, int pages, bool keep) {
    return fmt::format(R"(coproc server {{ exec "$mavo" serve; }}
read -r line <&"${{server[0]}}"
ask() {{ echo "$1" >&"${{server[1]}}"; read -r line <&"${{server[0]}}"; }}
for ((i = 1; i <= {}; i++)); do
    ask '{{"jsonrpc":"2.0","id":1,"method":"open","params":{{"url":"{}"}}}}'
    ask '{{"jsonrpc":"2.0","id":2,"method":"eval","params":{{"page_id":"p'$i'","js":"globalThis.big = \"x\".repeat('$((150 + i * 37 % 85))' << 20); 1"}}}}'
    [[ $line == *'"result"'* ]] || echo "page $i: $line" >&2
    {}
done
# Read while the server still runs: it ends with this shell's end of its input.
figures=$(awk '/^VmRSS|^VmHWM/ {{ printf "%s ", $2 }}' /proc/$server_PID/status)
echo "$figures"
)",
                       pages, url,
                       keep ? "" : R"(ask '{"jsonrpc":"2.0","id":3,"method":"close","params":{"page_id":"p'$i'"}}')");
}

/// A page of a few hundred bytes with a link, a form and a script, as the smallest work reads.
inline constexpr std::string_view SMALL_PAGE =
    "<!doctype html><title>Small</title><h1>Small page</h1><p>Some text of a small page, <a href=/next>a link</a>, and "
    "a form:</p><form action=/go><input name=q><button>Go</button></form><script>document.title += ' ran'</script>";

/// A short session of `mavo serve` on the page at `url`: its open, an eval and a read of it, and a ping, a request a
/// line, with each line's end written `\n` for `printf`. Each of the four answers is a result where the session ran
/// whole.
inline std::string short_serve_session(const std::string& url) {
    return fmt::format(
        R"({{"jsonrpc":"2.0","id":1,"method":"open","params":{{"url":"{}"}}}}\n)"
        R"({{"jsonrpc":"2.0","id":2,"method":"eval","params":{{"page_id":"p1","js":"document.title"}}}}\n)"
        R"({{"jsonrpc":"2.0","id":3,"method":"read","params":{{"page_id":"p1"}}}}\n)"
        R"({{"jsonrpc":"2.0","id":4,"method":"ping"}}\n)",
        url);
}

} // namespace mavo::test
