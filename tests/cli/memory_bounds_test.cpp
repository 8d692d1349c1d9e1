#include "base/text.h"
#include "cli/fetch.h"
#include "cli/serve/server.h"
#include "cli/serve/sessions.h"
#include "js/runtime.h"
#include "page/section_tree.h"
#include "support/apps.h"
#include "support/process.h"
#include "support/site.h"
#include "support/text.h"

#include <gmock/gmock.h>

// What a page, a body or an input file can make the executable hold. Each case runs under a cap on its address space,
// well above what it needs and below what it took before it was bounded: it ends in the out-of-memory error, a cut
// result or its whole answer, and never in a signal.
namespace mavo::test {
namespace {

using testing::HasSubstr;

/// Pages whose scripts fill the tree with text, with headings, links and fields, or the console; a page that carries
/// 30 MB of data for its scripts; a body without end, and a page whose script fetches it; pages whose scripts ask for
/// a body that fits in no page; a page of as many sections as the outline holds.
void serve_greedy_pages(Site& site) {
    site.page("/text", "<title>Text</title><script>try { for (;;) { const p = document.createElement('p');"
                       "p.textContent = 'x'.repeat(5 << 20); document.body.append(p); } } catch {}</script>");
    site.page("/elements", "<title>Elements</title><script>try { for (let i = 0; ; i++) {"
                           "const h = document.createElement('h2'); h.textContent = 'h' + i;"
                           "const a = document.createElement('a'); a.href = '/l' + i; a.textContent = 'l' + i;"
                           "const n = document.createElement('input'); n.name = 'n' + i;"
                           "document.body.append(h, a, n); } } catch {}</script>");
    site.page("/console", "<title>Console</title><script>const s = 'x'.repeat(1 << 20);"
                          "for (let i = 0; i < 100000; i++) console.error(s);</script>");
    site.page("/data", "<title>Data</title><script id=__NEXT_DATA__ type=application/json>[" +
                           repeated("0,", 15'000'000) + "0]</script>");
    site.serve("/endless", {.body = std::string(64 << 10, 'a'), .endless = true});
    site.page("/fetches", "<title>Fetches</title><script>fetch('/endless').then(r => r.text())"
                          ".then(t => { document.title = t.length }, e => { document.title = e.message })</script>");
    site.serve("/large", {.body = std::string(250'000'000, 'a')});
    site.page("/xhr", "<title>XHR</title><script>const x = new XMLHttpRequest(); x.open('GET', '/large');"
                      "x.responseType = 'arraybuffer'; x.onloadend = () => { document.title = 'xhr ' + x.status };"
                      "x.send()</script>");
    site.page("/four-fetches", "<title>Fetches</title><script>Promise.all([1, 2, 3, 4].map(i => fetch('/large?' + i)"
                               ".then(r => r.status, e => e.name))).then(s => { document.title = s.join() })</script>");
    std::string sections = "<title>Sections</title>";
    for (size_t index = 0; index < page::SECTION_CAP; ++index)
        sections += fmt::format("<h2>S{}</h2>", index);
    site.page("/sections", sections);
}

/// 240 MB of `{"a":[[],[],…]}`.
constexpr std::string_view EMPTY_ARRAYS =
    R"({ printf '{"a":['; yes '[],' | tr -d '\n' | head -c 239999997; printf '[]]}'; })";

/// A shell command that writes `{"a":[…]}` of `item`s, some `size` bytes of it.
std::string listed(std::string_view item, size_t size) {
    const size_t period = item.size() + 1;
    return fmt::format(R"({{ printf '{{"a":['; yes '{0},' | tr -d '\n' | head -c {1}; printf '{0}]}}'; }})", item,
                       (size - 8 - item.size()) / period * period);
}

TEST(MemoryBounds, EveryGreedyInputEndsWithinItsBound) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    serve_greedy_pages(site);
    const auto url = [&](std::string_view path) { return site.url(path); };
    const std::string body_refused = "the response of 127.0.0.1 is too large: its body exceeds 268435456 bytes";
    const std::string served =
        fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"open","params":{{"url":"{}"}}}})"
                    "\n"
                    R"({{"jsonrpc":"2.0","id":2,"method":"read","params":{{"include":"text"}}}})"
                    "\n"
                    R"({{"jsonrpc":"2.0","id":3,"method":"read","params":{{"include":"text"}}}})",
                    url("/text"));
    // What is shown is in standard output, with no space after a colon, or else in standard error.
    const CappedRun cases[] = {
        {"a tree filled with text", 1'200'000, "$mavo read --no-sign " + url("/text"), 0,
         R"("partial_reason":"markup_truncated")"},
        {"headings, links and fields", 1'200'000, "$mavo read --no-sign " + url("/elements"), 0,
         R"("partial_reason":"sections_truncated")"},
        {"a console flood", 1'200'000, "$mavo read --no-sign " + url("/console"), 0,
         R"("partial_reason":"console_truncated")"},
        // A partial row is no success.
        {"data for the page's scripts", 1'200'000, "$mavo read --no-sign " + url("/data"), 0,
         R"("partial_reason":"inline_data_truncated")"},
        {"a tree filled with text, in batch", 1'200'000, "echo " + url("/text") + " | $mavo batch read", 1,
         R"("partial_reason":"markup_truncated")"},
        // The server keeps the page's engine while it reads, and the second read finds nothing of the first beside it.
        {"a tree filled with text, read twice in the server", 1'100'000, "echo '" + served + "' | $mavo serve", 0,
         R"("id":3,"result":{)"},
        {"a console flood, evaluated", 1'200'000,
         "$mavo eval-js \"const s = 'x'.repeat(1 << 20); for (let i = 0; i < 100000; i++) console.error(s); 'done'\"",
         0, R"("value":"done")"},
        {"as many sections as the outline holds", 1'200'000, "$mavo read --no-sign " + url("/sections"), 0,
         R"("partial_reason":"ok")"},
        {"a body without end", 600'000, "$mavo tree " + url("/endless"), 1,
         "fetch failed: HTTP error: " + body_refused},
        {"a body without end, fetched by the page", 600'000, "$mavo read --no-sign --js-fetch " + url("/fetches"), 0,
         R"("title":"fetch: )" + body_refused},
        {"a body too large for the page, asked for by an XHR", 655'360,
         "$mavo read --no-sign --js-fetch " + url("/xhr"), 0, R"("title":"xhr 0")"},
        // The first answer is kept, and the next arrives beside it: the cap on address space is half as much again as
        // the 1.2 GiB that the process may hold.
        {"four fetches of it", 1'800'000, "$mavo read --no-sign --js-fetch " + url("/four-fetches"), 0,
         R"("title":"200,TypeError,TypeError,TypeError")"},
        {"four bodies without end at once", 2'500'000,
         fmt::format("printf '{0}?1\\n{0}?2\\n{0}?3\\n{0}?4\\n' | $mavo batch open --parallel 4", url("/endless")), 1,
         body_refused},
        {"a device without end", 600'000, "$mavo verify /dev/zero", 2,
         "cannot read `/dev/zero`: it exceeds 268435456 bytes"},
        {"standard input past the bound", 600'000, "head -c 300000000 /dev/zero | $mavo run -", 2,
         "cannot read stdin: it exceeds 268435456 bytes"},
        {"a file that does not fit", 150'000, "head -c 200000000 /dev/zero | tr '\\0' a > big && $mavo verify big", 2,
         "cannot read `big`: it exceeds the "},
        // An artifact is refused before anything is made of a text whose values would hold too much, and the text of
        // one that is read is not kept beside its values.
        {"an artifact of 80 million empty arrays", 1'500'000,
         std::string(EMPTY_ARRAYS) + " > arrays && $mavo verify arrays", 2, "`arrays` is not valid JSON: too large"},
        {"the same, summarised", 1'500'000, std::string(EMPTY_ARRAYS) + " > arrays && $mavo info arrays", 2,
         "`arrays` is not valid JSON: too large"},
        // Every value is counted at what it holds once read and freed: a short string as its own block, an array as it
        // grows by doubling.
        {"an artifact of 19 million empty strings", 1'200'000,
         listed(R"("")", 57'000'000) + " > strings && $mavo verify strings", 2,
         "`strings` is not valid JSON: too large"},
        {"the same, summarised", 1'200'000, listed(R"("")", 57'000'000) + " > strings && $mavo info strings", 2,
         "`strings` is not valid JSON: too large"},
        // The allocator's reservations for a text of 240 MB alone pass 1.3 GB of address space.
        {"an artifact of 80 million empty strings", 1'500'000,
         listed(R"("")", 240'000'000) + " > strings && $mavo verify strings", 2,
         "`strings` is not valid JSON: too large"},
        {"an artifact of 8.5 million zeros", 300'000, listed("0", 17'000'000) + " > zeros && $mavo verify zeros", 2,
         "`zeros` is not valid JSON: too large"},
        {"a plat of a 250 MB title, summarised", 1'800'000,
         "{ printf '{\"plat_hash\":\"0\",\"title\":\"'; head -c 250000000 /dev/zero | tr '\\0' T; printf '\"}'; }"
         " > titled && $mavo info titled > summary && wc -c < summary",
         0, "250000270"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(replace_all(outcome.out, "\": ", "\":") + outcome.err, HasSubstr(run.shown)) << run.input;
    }
}

/// 17 MB of `{"a":[0,0,…]}`, whose values would hold more than an artifact's may.
const std::string ZEROS = listed("0", 17'000'000) + " > zeros";

TEST(MemoryBounds, InputsOfUnknownLengthAreReadInStepsWithinTheirBound) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string url = site.page("/", "<title>T</title><p>Words");
    // A signed plat; a FIFO that the same 17 MB are written to as it is opened, by a writer that waits for its reader.
    const std::string plat = "$mavo identity init --plaintext > /dev/null && $mavo read " + url + " > plat && ";
    const std::string fifo = ZEROS + " && mkfifo fifo && { cat zeros > fifo & } && ";
    const std::string too_large = "is not valid JSON: too large: its values would take more than 185217725 bytes";
    // Each ended with "out of memory" under the same cap, where the same bytes as a regular file are refused.
    const CappedRun cases[] = {
        {"an artifact through a pipe", 300'000, ZEROS + " && cat zeros | $mavo verify -", 2, "`-` " + too_large},
        {"an artifact through a FIFO", 300'000, fifo + "$mavo verify fifo", 2, "`fifo` " + too_large},
        {"a device without end, in a small bound", 300'000, "$mavo verify /dev/zero", 2,
         "cannot read `/dev/zero`: it exceeds the "},
        // The file is read as long as it grows, and whatever has arrived when the reader finds its end is the text.
        // The writer stops at 64 MB, and is waited for.
        {"a file that grows while it is read", 300'000,
         "{ yes 0, | tr -d '\\n' | head -c 64000000 >> grows; } & "
         "while [ $(stat -c %s grows 2>/dev/null || echo 0) -lt 20000000 ]; do sleep 0.05; done && $mavo verify grows; "
         "status=$?; wait; exit $status",
         2, "grows"},
        {"trusted keys through a FIFO", 300'000, plat + fifo + "$mavo verify --trusted-keys fifo plat", 2,
         "trusted-keys file `fifo` is malformed: not valid JSON: too large"},
        {"known signers from a device without end", 300'000, plat + "$mavo verify --known-signers /dev/zero plat", 2,
         "INVALID: failed to read known-signers file `/dev/zero`: it exceeds the "},
        {"a signer key through a FIFO", 300'000, plat + fifo + "$mavo verify --signer-key fifo plat", 2,
         "--signer-key: `fifo` is not a base64-encoded 32-byte Ed25519 public key"},
        {"a signer key from a device without end", 300'000, plat + "$mavo verify --signer-key /dev/zero plat", 2,
         "--signer-key: failed to read signer-key file `/dev/zero`: it exceeds the "},
        {"a script to inject through a FIFO", 300'000, fifo + "$mavo read --no-sign --inject-script @fifo " + url, 1,
         "--inject-script #1 threw"},
        {"a script to inject from a device without end", 300'000,
         "$mavo read --no-sign --inject-script @/dev/zero " + url, 2,
         "--inject-script: failed to read `/dev/zero`: it exceeds the "},
        // Keys and pins are reckoned as artifacts are: 19 million empty strings took 1.3 and 1.8 GB.
        {"trusted keys of 19 million empty strings", 1'200'000,
         plat + listed(R"("")", 57'000'000) + " > keys && $mavo verify --trusted-keys keys plat", 2,
         "trusted-keys file `keys` is malformed: not valid JSON: too large"},
        {"known signers of 19 million empty strings", 1'200'000,
         plat + listed(R"("")", 57'000'000) + " > pins && $mavo verify --known-signers pins plat", 2,
         "INVALID: known-signers file `pins` is malformed: not valid JSON: too large"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(outcome.err, HasSubstr(run.shown)) << run.input;
        EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory"))) << run.input;
    }
}

/// A server that is sent `lines`, the last a request of some 262 MB written by shell commands, and then a `ping`:
/// what it answers to the long request, cut short, and to the ping.
std::string serve_long_line(std::string_view lines) {
    return fmt::format(R"({{ {}; echo '{{"jsonrpc":"2.0","id":2,"method":"ping"}}'; }} | $mavo serve > answers && )"
                       R"(tail -n 2 answers | cut -c 1-160)",
                       lines);
}

/// `{"jsonrpc":"2.0","id":1,<before>` and then 262 MB of `byte`, then `<after>`.
std::string long_request(std::string_view before, char byte, std::string_view after) {
    return fmt::format(R"(printf '{{"jsonrpc":"2.0","id":1,{}'; head -c 262000000 /dev/zero | tr '\0' {};)"
                       R"( printf '{}\n')",
                       before, byte, after);
}

TEST(MemoryBounds, ALongRequestLineIsAnsweredOrRefusedAloneWithinItsBound) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string opened =
        fmt::format(R"(echo '{{"jsonrpc":"2.0","id":0,"method":"open","params":{{"url":"{}"}}}}'; )",
                    site.page("/", "<title>T</title><p>Words"));
    const std::string escapes = R"(printf '{"jsonrpc":"2.0","id":1,"method":"ping","params":["'; { yes '\u0041' |)"
                                R"( tr -d '\n'; } 2> /dev/null | head -c 264000000; printf '"]}\n')";
    const std::string long_id = R"(printf '{"jsonrpc":"2.0","id":"'; head -c 262144000 /dev/zero | tr '\0' x;)"
                                R"( printf '","method":"ping"}\n')";
    // Each ended with "out of memory", the ping unanswered.
    const CappedRun cases[] = {
        // What is shown, where it is given, is the answer to the line.
        {"a long line in a small bound", 450'000, long_request(R"("method":"ping","params":[")", 'x', R"("]})"), 0,
         R"("message":"parse error: too large: the line exceeds the )"},
        {"a long string for ping", 1'500'000, long_request(R"("method":"ping","params":[")", 'x', R"("]})"), 0,
         R"("message":"parse error: too large: its values and its answer would take more than the )"},
        {"a long string for ping, in a larger bound", 2'500'000,
         long_request(R"("method":"ping","params":[")", 'x', R"("]})"), 0, ""},
        {"a long script to evaluate", 3'000'000,
         opened + long_request(R"("method":"eval","params":{"js":")", '1', R"("}})"), 0, ""},
        {"a line of escapes", 1'500'000, escapes, 0, ""},
        {"a number of 262 million digits", 2'500'000, long_request(R"("method":"ping","params":[)", '7', "]}"), 0, ""},
        {"a long id", 1'500'000, long_id, 0, ""},
        {"a long id, in a larger bound", 2'700'000, long_id, 0, ""},
        {"a long method, quoted", 3'000'000, long_request(R"("method":")", 'x', R"("})"), 0, ""},
        {"a long page_id, quoted", 3'000'000,
         long_request(R"("method":"eval","params":{"js":"1","page_id":")", 'x', R"("}})"), 0, ""},
        {"a long include, quoted", 3'000'000,
         opened + long_request(R"("method":"read","params":{"include":")", 'x', R"("}})"), 0, ""},
        {"a long url, quoted", 3'000'000, long_request(R"("method":"open","params":{"url":")", 'x', R"("}})"), 0, ""},
    };
    for (CappedRun run : cases) {
        run.script = serve_long_line(run.script);
        const Outcome outcome = run_capped(run);
        EXPECT_EQ(outcome.err, "") << run.input;
        const std::vector<std::string_view> lines = split(outcome.out, '\n');
        if (lines.size() < 2) {
            ADD_FAILURE() << run.input << outcome;
            continue;
        }
        EXPECT_THAT(std::string(lines[0]), HasSubstr(run.shown)) << run.input;
        // The line gets its answer, or is refused (as too large, where it does not fit) with nothing made of it.
        if (!lines[0].starts_with(R"({"jsonrpc":"2.0","id":1,)") &&
            !lines[0].starts_with(R"({"jsonrpc":"2.0","id":"x)")) {
            EXPECT_THAT(std::string(lines[0]),
                        HasSubstr(R"("id":null,"error":{"code":-32700,"message":"parse error: )"))
                << run.input;
        }
        EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":"pong"})") << run.input;
    }
}

TEST(MemoryBounds, ExplorationKeepsTheHubAndEveryLinkWithinItsBound) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    // 200 KB of gzip, which decode to one paragraph of 200 MB.
    const std::string paragraph =
        run_shell("{ printf '<title>Big</title><p>'; head -c 200000000 /dev/zero | tr '\\0' a; } | gzip -1").out;
    site.serve("/big", {.headers = {{"Content-Encoding", "gzip"}}, .body = paragraph});
    std::string hub = "<title>Hub</title>";
    for (int index = 0; index < 8; ++index)
        hub += fmt::format("<a href=/big?{0}>Page {0}</a>", index);
    const std::string url = site.page("/hub", hub);
    // Each ended with "out of memory", the whole result lost.
    for (const int cap : {1'000'000, 1'200'000}) {
        const Outcome outcome = run_capped({fmt::format("under {} KiB", cap), cap,
                                            "$mavo open --no-sign --explore-links 1 --link-cap 8 " + url, 0, ""});
        if (outcome.status != 0)
            continue;
        const Json result = outcome.json();
        EXPECT_EQ(result.at("title"), "Hub");
        const Json& linked = result.at("linked_pages");
        ASSERT_EQ(linked.size(), 8u) << cap;
        size_t refused = 0;
        for (const Json& page : linked) {
            if (page.contains("error") && page.at("error").is_string())
                refused +=
                    page.at("error").get<std::string>().starts_with("not read: its page would take more than the ");
        }
        EXPECT_GT(refused, 0u) << cap;
    }
}

/// The state of a server-rendered shop, some 326 bytes a product, as JSON, whose last product is "product-<count - 1>".
std::string shop_state(size_t count) {
    std::string products;
    for (size_t index = 0; index < count; ++index) {
        products += fmt::format(R"({}{{"id":{},"slug":"product-{}","title":"Product {} of the catalogue",)",
                                index == 0 ? "" : ",", index, index, index);
        products += fmt::format(R"("price":{{"amount":{}.99,"currency":"EUR"}},"tags":["new","sale"],"inStock":{},)",
                                index % 1000, index % 3 != 0);
        products += R"("description":"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do.",)";
        products += fmt::format(R"("images":[{{"url":"/img/{0}/0.jpg","w":640,"h":480}},)"
                                R"({{"url":"/img/{0}/1.jpg","w":64}}]}})",
                                index);
    }
    return fmt::format(R"({{"props":{{"pageProps":{{"products":[{}],"total":{}}}}},"page":"/catalogue"}})", products,
                       count);
}

/// As a documentation site serves its whole manual on one page: sections of prose, each with links to the terms it
/// uses.
std::string manual(size_t sections, size_t links_per_section) {
    std::string html = "<!doctype html><title>Manual</title><main>";
    for (size_t section = 0; section < sections; ++section) {
        html += fmt::format("<section id=s{0}><h2>{0}. The algorithm of step {0}</h2><p>", section);
        for (size_t link = 0; link < links_per_section; ++link)
            html += fmt::format("Then the <a href=#term-{}>term {}</a> holds <code>value</code>, as the text says. ",
                                (section * links_per_section + link) % 9000, link);
        html += repeated("Filler words of the manual's prose, ", 80) + "</p></section>";
    }
    return html + "</main>";
}

/// As a long index serves its entries: a link each, whose text is a sentence. 166,145 of them take 32.3 MB.
std::string index_of_links(size_t count) {
    std::string html = "<!doctype html><title>Links</title><main>";
    for (size_t index = 0; index < count; ++index)
        html += fmt::format("<a href=\"/doc/{0}\">{0}. Read the chapter about the subject of this link, with its "
                            "notes, examples and the references that follow it here, and then go on to the next one "
                            "of the long list</a>\n",
                            index);
    return html + "</main>";
}

TEST(MemoryBounds, PagesWithinTheMarkupCapComeOutWholeOrCutWithinTheirBound) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string state = shop_state(25'000);
    const std::string shell = "<!doctype html><title>Shop</title><h1>Catalogue</h1><a href=/p/1>Product</a>";
    site.page("/small", repeated("<b>x</b>y", 3'670'000));
    site.page("/next", shell + "<script id=__NEXT_DATA__ type=application/json>" + state + "</script>");
    site.page("/state", shell + "<script>window.__INITIAL_STATE__ = " + state + ";</script>");
    site.page("/values", "<title>Values</title><script id=__NEXT_DATA__ type=application/json>[" +
                             repeated("[],", 1'000'000) + "[]]</script>");
    site.page("/manual", manual(5'000, 19));
    site.page("/index", index_of_links(166'145));
    std::string hub = "<title>Hub</title>";
    for (int index = 0; index < 50; ++index)
        hub += fmt::format("<a href=/big?{0}>Page {0}</a>", index);
    site.page("/hub", hub);
    site.page("/big",
              "<title>Big</title>" + repeated("<p>Some words of a long page, <a href=/x>and a link</a>.</p>", 550'000));
    std::string large_hub = "<title>Hub</title>";
    for (int index = 0; index < 8; ++index)
        large_hub += fmt::format("<a href=/large?{0}>Page {0}</a>", index);
    site.page("/large-hub", large_hub);
    site.page("/large", "<title>Large</title><!--" + std::string(250'000'000, 'a'));
    const auto url = [&](std::string_view path) { return site.url(path); };
    const std::string last_product = fmt::format(R"("slug":"product-{}")", 25'000 - 1);
    // What is shown is in standard output, with no space after a colon.
    const CappedRun cases[] = {
        {"3.67 million small elements", 900'000, "$mavo read --no-sign " + url("/small"), 0,
         R"("partial_reason":"nodes_truncated")"},
        {"3.67 million small elements, as a tree", 900'000, "$mavo tree " + url("/small"), 0, R"("intro":"x y x y)"},
        {"3.67 million small elements, opened", 900'000, "$mavo open --no-sign " + url("/small"), 0,
         R"("partial_reason":"nodes_truncated")"},
        // A partial row is no success.
        {"3.67 million small elements, in batch", 900'000, "echo " + url("/small") + " | $mavo batch read", 1,
         R"("partial_reason":"nodes_truncated")"},
        {"an app's state of 8 MB in a JSON block", 900'000, "$mavo read --no-sign " + url("/next"), 0, last_product},
        {"an app's state of 8 MB assigned to a global", 900'000, "$mavo read --no-sign " + url("/state"), 0,
         last_product},
        {"both states in batch", 900'000,
         fmt::format("printf '{}\\n{}\\n' | $mavo batch read", url("/next"), url("/state")), 0, last_product},
        {"a million small values", 900'000, "$mavo read --no-sign " + url("/values"), 0,
         R"("partial_reason":"inline_data_truncated")"},
        {"a manual of 5,000 sections and 95,000 links", 1'200'000, "$mavo read --no-sign " + url("/manual"), 0,
         R"("ref":"@e94999")"},
        // Its result of 105 MB, or its row, was written whole before it was printed, and each needed more than
        // 1,050,000 KB of address space; 750,000 KB is enough now.
        {"an index of 166,145 links of long text", 900'000, "$mavo read --no-sign " + url("/index"), 0,
         R"("ref":"@e166144")"},
        {"the same index in batch", 900'000, "echo " + url("/index") + " | $mavo batch read", 0, R"("ref":"@e166144")"},
        {"a hub of 50 pages of 31 MB", 1'500'000, "$mavo open --no-sign --explore-links 1 --link-cap 50 " + url("/hub"),
         0, R"("error":"not read: the linked pages took all of their 67108864 bytes of markup")"},
        // Each transfer ends once it holds what a page is read from: four at a time used to hold 250 MB each.
        {"a hub of 8 pages of 250 MB", 1'000'000,
         "$mavo open --no-sign --explore-links 1 --link-cap 50 " + url("/large-hub"), 0, R"("title":"Large")"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        const std::string& shown = run.shown;
        const std::string& input = run.input;
        EXPECT_THAT(replace_all(outcome.out, "\": ", "\":"), HasSubstr(shown)) << input;
        // A whole answer is whole throughout.
        if (!shown.ends_with("_truncated\"")) {
            EXPECT_THAT(outcome.out, testing::Not(HasSubstr("_truncated"))) << input;
        }
    }
}

/// One tag of as many distinct attribute names as 32 MB holds.
std::string one_tag_of_names() {
    std::string markup = "<i";
    for (size_t index = 0; markup.size() < 32'000'000; ++index)
        markup += fmt::format(" a{:x}", index);
    return markup + ">";
}

TEST(MemoryBounds, PagesNestedDeepOrFullOfAttributesAreReadWithinTheirBound) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    site.page("/divs", repeated("<div>", 4'300'000));
    site.page("/links", repeated("<p><a href=x>", 2'000'000));
    site.page("/spans", repeated("<span>", 3'000'000));
    // 286 attributes an element, 11 million in all.
    std::string attributes = "<i";
    for (char first = 'a'; first <= 'z'; ++first)
        attributes += fmt::format(" {}", first);
    for (size_t index = 0; index < 260; ++index)
        attributes += fmt::format(" {}{}", char('a' + index / 26), char('a' + index % 26));
    site.page("/attributes", repeated(attributes + ">", 38'922));
    site.page("/names", one_tag_of_names());
    const auto url = [&](std::string_view path) { return site.url(path); };
    // Each took 1.1 GB of address space or more before (the attributes and the names 0.9 to 1.1 GB); what they hold
    // now is under 640 MiB.
    const CappedRun cases[] = {
        {"4.3 million nested elements", 1'000'000, "$mavo read --no-sign " + url("/divs"), 0,
         R"("partial_reason":"markup_truncated")"},
        {"2 million links in paragraphs", 1'000'000, "$mavo read --no-sign " + url("/links"), 0,
         R"("partial_reason":"nodes_truncated")"},
        {"3 million nested inline elements", 1'000'000, "$mavo read --no-sign " + url("/spans"), 0,
         R"("partial_reason":"markup_truncated")"},
        {"11 million attributes", 800'000, "$mavo read --no-sign " + url("/attributes"), 0,
         R"("partial_reason":"nodes_truncated")"},
        {"one tag of 4 million names", 800'000, "$mavo read --no-sign " + url("/names"), 0,
         R"("partial_reason":"nodes_truncated")"},
        // A partial row is no success.
        {"2 million links in paragraphs, in batch", 1'000'000, "echo " + url("/links") + " | $mavo batch read", 1,
         R"("partial_reason":"nodes_truncated")"},
        {"11 million attributes, in batch", 800'000, "echo " + url("/attributes") + " | $mavo batch read", 1,
         R"("partial_reason":"nodes_truncated")"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(replace_all(outcome.out, "\": ", "\":"), HasSubstr(run.shown)) << run.input << outcome.err;
    }
}

TEST(MemoryBounds, BatchRowsAndServerPagesShareWhatTheProcessHasRoomFor) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    site.page("/plain", "<title>Plain</title><h1>Plain</h1><a href=/x>x</a>");
    site.page("/fill", "<title>Fill</title><script>const kept = []; try { for (;;) kept.push('x'.repeat(1 << 20) + "
                       "kept.length) } catch {} document.title = 'kept ' + kept.length</script>");
    site.page("/big",
              "<title>Big</title>" + repeated("<p>Some words of a long page, <a href=/x>and a link</a>.</p>", 330'000));
    std::string urls;
    for (int index = 0; index < 24; ++index)
        urls += site.url(fmt::format("/{}?{}", std::array{"plain", "fill", "big"}[index % 3], index)) + "\n";
    // Eight engines at their limit and eight pages of 20 MB at once would hold 3 GB: each row waits for room, and
    // ends with its page or its own error. The server's pages each hold 150 MiB or more, and are kept open.
    const CappedRun cases[] = {
        {"mixed pages on eight slots", 1'500'000, "printf '" + urls + "' | $mavo batch read --parallel 8 | wc -l", 0,
         "24\n"},
        {"mixed pages opened on 32 slots", 1'500'000, "printf '" + urls + "' | $mavo batch open --parallel 32 | wc -l",
         0, "24\n"},
        {"twelve pages of large strings in the server", 1'500'000, serve_big_pages(site.url("/plain"), 12, true), 0,
         " "},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(outcome.out, HasSubstr(run.shown)) << run.input;
        EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory"))) << run.input;
    }
}

TEST(MemoryBounds, TheServerGivesBackWhatThePagesItClosedHeld) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "the sanitizers bring their own allocator, which this is about";
    Site site;
    const std::string url = site.page("/", "<title>Big</title><h1>Big</h1>");
    const Outcome outcome = run_shell(serve_big_pages(url, 40, false));
    ASSERT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.err, "");
    const std::vector<std::string_view> figures = split(outcome.out, ' ');
    ASSERT_GE(figures.size(), 2u) << outcome;
    // Each page held 150 to 234 MiB, and none is open at the end: the allocator used to keep some 60 MiB a page.
    const auto mib = [](std::string_view kib) { return std::stoll(std::string(kib)) / 1024; };
    EXPECT_LT(mib(figures[1]), 700) << "resident MiB at the end; peak " << mib(figures[0]);
}

TEST(MemoryBounds, TheServerGivesBackWhatALongLineTook) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "the sanitizers bring their own allocator, which this is about";
    // A line of 60 MB whose values would hold too much, then one of 250 MiB whose id is one string, echoed whole.
    const Outcome outcome = run_shell(R"(coproc server { exec "$mavo" serve; }
# The coprocess's own descriptors are closed in the commands of a pipeline.
exec 5<&"${server[0]}"
read -r line <&5
{ printf '{"jsonrpc":"2.0","id":1,"method":"ping","params":['; yes '"",' | tr -d '\n' | head -c 59999940;
  printf '""]}\n'; } >&"${server[1]}"
read -r line <&5
echo "${line:0:120}"
{ printf '{"jsonrpc":"2.0","id":"'; head -c 262144000 /dev/zero | tr '\0' x; printf '","method":"ping"}\n'; } >&"${server[1]}"
head -n 1 <&5 | wc -c
# Once the next answer has come, the server has let go of all that the last line took.
echo '{"jsonrpc":"2.0","id":3,"method":"ping"}' >&"${server[1]}"
read -r line <&5
awk '/^VmRSS|^VmHWM/ { printf "%s ", $2 }' /proc/$server_PID/status
echo
)");
    ASSERT_EQ(outcome.status, 0) << outcome;
    const std::vector<std::string_view> lines = split(outcome.out, '\n');
    ASSERT_GE(lines.size(), 3u) << outcome;
    EXPECT_THAT(std::string(lines[0]),
                HasSubstr(R"("id":null,"error":{"code":-32700,"message":"parse error: too large)"));
    EXPECT_EQ(lines[1], std::to_string(262'144'000 + 42));
    const std::vector<std::string_view> figures = split(lines[2], ' ');
    ASSERT_GE(figures.size(), 2u) << outcome;
    // The build before held 1.38 GB once idle after the first line alone.
    const auto mib = [](std::string_view kib) { return std::stoll(std::string(kib)) / 1024; };
    EXPECT_LT(mib(figures[1]), 100) << "resident MiB once idle; peak " << mib(figures[0]);
}

TEST(MemoryBounds, TheServerClosesTheLeastRecentlyUsedEnginesToKeepThemWithinTheirBudget) {
    Site site;
    // Each engine holds some 64 MiB, and the budget leaves room for one such beside an engine at its limit.
    const std::string url = site.page("/", "<title>Big</title><script>globalThis.big = 'x'.repeat(64 << 20)</script>");
    cli::serve::ServeState state(cli::build_page_client(0), {}, cli::serve::METHOD_LIMIT,
                                 js::Limits{}.memory + (100 << 20));
    const auto call = [&](std::string_view method, const Json& params) {
        const Json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
        return parse_json(cli::serve::handle_request(state, to_compact_json(request))).value();
    };
    const auto length_in = [&](const std::string& page_id) {
        const Json answer = call("eval", {{"js", "big.length"}, {"page_id", page_id}});
        return answer.contains("result") ? answer.at("result").at("value") : answer.at("error").at("message");
    };
    std::vector<std::string> pages;
    for (int index = 0; index < 3; ++index)
        pages.push_back(call("open", {{"url", url}}).at("result").at("page_id").get<std::string>());

    EXPECT_EQ(length_in(pages[0]), 64 << 20);
    EXPECT_EQ(length_in(pages[1]), 64 << 20);
    EXPECT_EQ(length_in(pages[0]), 64 << 20);
    // The third engine's start closes the page used least recently, which is not the first one opened.
    EXPECT_EQ(length_in(pages[2]), 64 << 20);
    EXPECT_EQ(length_in(pages[1]), fmt::format("no page_id `{}`", pages[1]));
    EXPECT_EQ(length_in(pages[0]), 64 << 20);
}

} // namespace
} // namespace mavo::test
