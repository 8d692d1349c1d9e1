/*
 * Runs the `mavo` command line against pages served from a loopback site and compares exit status,
 * standard output and standard error with literal expectations. A test registers its pages on a
 * `Site` first, hands the URL it gets back to `run_mavo`, and then reads the `Outcome`, parsing
 * the output as JSON where a verb prints a record. The fixture's tests share one small page, so
 * their expected paths, refs and byte counts depend on its markup. Later tests build their own
 * pages, some ending right at the parser's node or markup cap. Where a test looks at the site's
 * request count, the order of its runs matters, since a run that fetches adds to it.
 */
#include "base/text.h"
#include "html/parser.h"
#include "html/serializer.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"
#include "support/text.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The headings are picked to collide: two read "FAQ", and the third reads "FAQ 2", whose slug is
// the one that the second "FAQ" has already been given. The button's label differs from its text,
// so a test can tell which of the two a verb shows. Changing any of this shifts the literals in
// the tests below.
constexpr std::string_view PAGE = R"(<!doctype html><html lang=en><title>Guide</title>
<meta name=description content="All about it"><meta property=og:title content="The guide">
<body>Welcome.<a href=/home>Home</a>
<h1>FAQ</h1>first<h1>FAQ</h1>second<button aria-label="Sign in">x</button>
<h1>FAQ 2</h1>third, déjà vu<h2>Deep</h2>below<input name=q placeholder=Search>)";

/// A page on a loopback site, and the verbs run against it.
class PageVerbs : public testing::Test {
protected:
    // Puts the page's URL right after the verb, so `args` must hold at least the verb: {"ls",
    // "/faq-2-2"} becomes `ls <url> /faq-2-2`. The parameter is a copy, which the insertion may
    // change freely.
    Outcome run(Words args) {
        args.insert(args.begin() + 1, url_);
        return run_mavo(args);
    }

    // Must stay declared ahead of `url_`, whose initializer calls into it; members are initialized
    // in the order of their declaration.
    Site site_;
    std::string url_ = site_.page("/", std::string(PAGE));
};

TEST_F(PageVerbs, TreePrintsTheWholeOutline) {
    const Outcome outcome = run({"tree"});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json tree = outcome.json();
    EXPECT_EQ(tree.at("title"), "Guide");
    EXPECT_EQ(tree.at("description"), "All about it");
    EXPECT_EQ(tree.at("url"), url_);
    std::vector<std::string> paths;
    for (const Json& section : tree.at("root").at("children"))
        paths.push_back(section.at("path"));
    // Slugs are made unique in document order. The first "FAQ" gets `faq` and the second `faq-2`;
    // "FAQ 2" would be `faq-2` as well, which is taken, so it becomes `faq-2-2`.
    EXPECT_EQ(paths, (std::vector<std::string>{"/faq", "/faq-2", "/faq-2-2"}));
    // The h2 hangs under the h1 before it, so it is the first child of the third section and its
    // path extends that section's path.
    EXPECT_EQ(tree.at("root").at("children").at(2).at("children").at(0).at("path"), "/faq-2-2/deep");
    // Pretty, and with non-ASCII text as it is.
    EXPECT_THAT(outcome.out, StartsWith("{\n  \"description\": \"All about it\",\n"));
    EXPECT_THAT(outcome.out, HasSubstr("third, déjà vu"));
}

TEST_F(PageVerbs, LsListsTheChildrenOfASection) {
    const Outcome root = run({"ls"});
    ASSERT_EQ(root.status, 0) << root;
    EXPECT_EQ(root.json().at("path"), "/");
    // Only direct children are listed: "Deep" sits one level further down and is not among the
    // three.
    EXPECT_EQ(root.json().at("entries").size(), 3u);
    // The five bytes are those of the section's own text, "first"; the heading is not counted,
    // though the summary shows it.
    EXPECT_EQ(root.json().at("entries").at(0), json(R"({"path": "/faq", "slug": "faq", "heading": "FAQ",
        "level": 1, "summary": "FAQ — first", "byte_count": 5, "child_count": 0})"));

    // The surplus word after the path is ignored rather than refused. The byte count is again that
    // of the text alone, "below"; the input field adds nothing to it.
    const Outcome deep = run({"ls", "/faq-2-2", "extra"});
    ASSERT_EQ(deep.status, 0) << deep;
    EXPECT_EQ(deep.json(), json(R"({"path": "/faq-2-2", "entries": [{"path": "/faq-2-2/deep", "slug": "deep",
        "heading": "Deep", "level": 2, "summary": "Deep — below", "byte_count": 5, "child_count": 0}]})"));

    // The first row names its type because a bare braced row gives the compiler nothing to deduce
    // the list's element type from; the second row then converts to it. A malformed path and an
    // absent one both end with status 1, and leave standard output empty.
    for (const auto& [path, error] : {std::pair{"faq", "ls failed: invalid path `faq`: must start with `/`\n"},
                                      {"/nope", "ls failed: no node at path `/nope`\n"}}) {
        const Outcome outcome = run({"ls", path});
        EXPECT_EQ(outcome.status, 1) << path;
        EXPECT_EQ(outcome.err, error);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(PageVerbs, CatPrintsASectionOrAnElement) {
    // Content is the visible text, so the button gives "x" and not its label. A space parts it
    // from "second", although the markup has none there.
    EXPECT_EQ(run({"cat", "/faq-2"}).json(), json(R"({"path": "/faq-2", "content": "second x"})"));
    // The root's content stops at the first heading; what follows belongs to the sections.
    EXPECT_EQ(run({"cat", "/"}).json(), json(R"({"path": "/", "content": "Welcome. Home"})"));
    // Refs number the interactive elements from zero in document order: the link is `@e0`, the
    // button `@e1`, the input `@e2`. Here the name does come from the `aria-label`.
    EXPECT_EQ(run({"cat", "@e1"}).json(), json(R"({"ref": "@e1", "role": "button", "tag": "button",
        "name": "Sign in", "section": "/faq-2"})"));

    // Refs are case-sensitive, so `@E1` does not find the button. An unknown ref ends with status
    // 2, where an unknown path, below, ends with 1 and has the verb's "failed" prefix.
    for (const std::string ref : {"@E1", "@e999"}) {
        const Outcome outcome = run({"cat", ref});
        EXPECT_EQ(outcome.status, 2) << ref;
        EXPECT_EQ(outcome.err, "no element at ref `" + ref + "`\n");
    }
    const Outcome missing = run({"cat", "/faq/none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "cat failed: no node at path `/faq/none`\n");
}

TEST_F(PageVerbs, FindFiltersTheInteractiveElements) {
    const Outcome all = run({"find"});
    ASSERT_EQ(all.status, 0) << all;
    EXPECT_EQ(all.json().at("count"), 3);
    EXPECT_EQ(all.json().at("filters"), json(R"({"name": null, "role": null, "section": null})"));
    EXPECT_EQ(all.json().at("url"), url_);

    // A repeated flag overrides the earlier one, so `textbox` replaces `button`. The name matches
    // whatever its case, and the section takes in its descendants: the input is in
    // `/faq-2-2/deep`. The filters are echoed as typed, with the capitals and the trailing slash.
    const Outcome some =
        run({"find", "--role", "button", "--role", "textbox", "--name", "SEARCH", "--section", "/faq-2-2/"});
    ASSERT_EQ(some.status, 0) << some;
    EXPECT_EQ(some.json(), json(fmt::format(R"({{"count": 1, "url": "{}",
        "filters": {{"name": "SEARCH", "role": "textbox", "section": "/faq-2-2/"}},
        "matches": [{{"ref": "@e2", "role": "textbox", "tag": "input", "name": "Search", "section": "/faq-2-2/deep",
                     "attrs": {{"name": "q", "placeholder": "Search"}}}}]}})",
                                            url_)));
    EXPECT_EQ(run({"find", "--name", "nothing like it"}).json().at("matches"), Json::array());
}

TEST_F(PageVerbs, MetaPrintsTheMetadataAlone) {
    // The `og:` prefix is dropped from the key, and the page's title is not part of this record.
    EXPECT_EQ(run({"meta"}).json(), json(R"({"lang": "en", "meta": {"description": "All about it"},
        "opengraph": {"title": "The guide"}})"));
    EXPECT_EQ(run_mavo({"meta", site_.page("/bare", "<p>bare</p>")}).out, "{}\n");
}

TEST_F(PageVerbs, ShowAnErrorPageLikeAnyOther) {
    // Nothing is registered at this path, so the verbs get the site's error response; its status
    // must not turn into a failure of the verb.
    const std::string url = site_.url("/nowhere");
    for (const Words& args : {Words{"tree", url}, {"ls", url}, {"cat", url, "/"}, {"find", url}, {"meta", url}})
        EXPECT_EQ(run_mavo(args).status, 0) << args[0];
}

TEST(PageVerbArguments, AreCheckedBeforeAnythingIsFetched) {
    Site site;
    const std::string url = site.page("/", "<a href=/>x</a>");
    // In the last row `find` takes the word after the verb as the URL, whatever it looks like.
    // `--role` is therefore used up as the URL, and `button` is the first word read as a flag,
    // which is why the message names it.
    const struct {
        Words args;
        int status;
        std::string err;
    } cases[] = {
        {{"tree"}, 2, "usage: mavo tree <url> [--timeout DUR]\n"},
        {{"ls", "--timeout", "1s"}, 2, "usage: mavo ls <url> [path] [--timeout DUR]\n"},
        {{"cat", url}, 2, "usage: mavo cat <url> <path|@ref> [--timeout DUR]\n"},
        {{"meta"}, 2, "usage: mavo meta <url> [--timeout DUR]\n"},
        {{"tree", url, "--timeout"}, 2, "--timeout needs a value\n"},
        {{"tree", url, "--timeout", "5h"}, 2, "--timeout: unknown duration unit `h` (use ms / s / m)\n"},
        {{"find", url, "--role"}, 2, "--role needs a value\n"},
        {{"find", url, "button"},
         2,
         "unknown flag `button`\n"
         "usage: mavo find <url> [--role X] [--name SUBSTR] [--section /path] [--timeout DUR]\n"},
        {{"find", "--role", "button", url},
         2,
         "unknown flag `button`\n"
         "usage: mavo find <url> [--role X] [--name SUBSTR] [--section /path] [--timeout DUR]\n"},
    };
    for (const auto& [args, status, err] : cases) {
        const Outcome outcome = run_mavo(args);
        EXPECT_EQ(outcome.status, status) << join(args, " ");
        EXPECT_EQ(outcome.err, err) << join(args, " ");
        EXPECT_EQ(outcome.out, "") << join(args, " ");
    }
    // Has to come before the next run, which does fetch the page and would add a request.
    EXPECT_TRUE(site.requests().empty());

    // Each --timeout is read in turn, and what follows the URL of `tree` is of no account.
    EXPECT_EQ(run_mavo({"tree", url, "--unknown", "--timeout", "5s", "--timeout", "0"}).status, 0);
}

TEST(PageVerbFailures, PrintTheirEnvelopes) {
    Site site;
    // Answers well after the 300 ms that the timeout run below allows, so that run cannot win the
    // race.
    site.route("/slow", [](const SiteRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return SiteResponse{.body = "late"};
    });
    const std::string slow = site.url("/slow");

    const Outcome control = run_mavo({"tree", "http://a.test/\nb"});
    EXPECT_EQ(control.status, 2);
    const std::string message =
        "URL contains control characters (first at byte 14); refusing to fetch a silently-rewritten target";
    EXPECT_EQ(control.err, message + "\n");
    EXPECT_EQ(control.json(),
              json(fmt::format(R"({{"ok": false, "error": {{"code": "invalid_url", "message": "{}"}}}})", message)));
    // There is no base to resolve a relative URL against. Only the start of the message is
    // compared, as the rest is the reason that the URL parser gives.
    const Outcome relative = run_mavo({"meta", "/relative"});
    EXPECT_EQ(relative.status, 2);
    EXPECT_EQ(relative.json().at("error").at("code"), "invalid_url");
    EXPECT_THAT(relative.err, StartsWith("invalid URL `/relative`: "));

    const Outcome timeout = run_mavo({"ls", slow, "--timeout", "300ms"});
    EXPECT_EQ(timeout.status, 1);
    const Json error = timeout.json().at("error");
    EXPECT_EQ(error.at("code"), "timeout");
    EXPECT_EQ(error.at("url"), slow);
    EXPECT_EQ(error.at("timeout_ms"), 300);
    EXPECT_GE(error.at("elapsed_ms").get<int>(), 300);
    // A timeout is described by its limit and elapsed time instead of a text, unlike the other
    // envelopes here.
    EXPECT_FALSE(error.contains("message"));

    // The timed-out run may already have reached the site, so the refusals are checked against
    // this count and not against zero. An unchanged count shows that they came before any request
    // was sent.
    const size_t requests_before = site.requests().size();
    const Outcome blocked = run_mavo({"--no-private-networks", "find", site.url()});
    EXPECT_EQ(blocked.status, 1);
    const std::string refusal = site.url() + " resolves to a private/loopback/metadata IP; refused "
                                             "(set by --no-private-networks / MAVO_BLOCK_PRIVATE_NETWORKS)";
    EXPECT_EQ(blocked.json(),
              (Json{{"ok", false},
                    {"error", {{"code", "private_network_blocked"}, {"url", site.url()}, {"message", refusal}}}}));
    // A host name is judged by the address it resolves to, and the variable's value is accepted
    // with surrounding spaces and capitals.
    const Outcome by_name = run_mavo({"tree", fmt::format("http://localhost:{}/", site.port())},
                                     {.env = {{"MAVO_BLOCK_PRIVATE_NETWORKS", " Yes "}}});
    EXPECT_EQ(by_name.status, 1) << by_name;
    EXPECT_EQ(by_name.json().at("error").at("code"), "private_network_blocked");
    EXPECT_EQ(site.requests().size(), requests_before);

    const Outcome image = run_mavo({"tree", "data:image/png;base64,iVBO"});
    EXPECT_EQ(image.status, 1);
    EXPECT_EQ(image.json(), json(R"({"ok": false, "error": {"code": "unsupported_data_url", "mime": "image/png",
        "url": "data:image/png;base64,iVBO", "message": "data: body is image/png, not a text/HTML document"}})"));
    // The URL does have its comma; it is the payload, `!!`, that is no base64. One message covers
    // both faults.
    const Outcome malformed = run_mavo({"tree", "data:text/html;base64,!!"});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.json().at("error").at("code"), "invalid_data_url");
    EXPECT_EQ(malformed.json().at("error").at("message"),
              "`data:text/html;base64,!!` has no comma separator or a malformed base64 payload");

    // Everything above needs the running site, so this comes last. A connection that fails in the
    // ordinary way is reported on standard error alone, with no envelope.
    site.stop();
    const Outcome refused = run_mavo({"cat", slow, "/"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, StartsWith("fetch failed: HTTP error: "));
    EXPECT_EQ(refused.out, "");
}

TEST(PageVerbFailures, AnInflatingBodyIsRefusedPastItsCap) {
    Site site;
    // 300,000,000 zero bytes exceed the cap of 268,435,456 by some 31 million once inflated, while
    // the compressed body stays far below it. Only a check made on the inflated size can refuse
    // this page.
    const std::string bomb = run_shell("head -c 300000000 /dev/zero | gzip -1").out;
    site.serve("/", {.headers = {{"Content-Encoding", "gzip"}}, .body = bomb});
    const Outcome outcome = run_mavo({"tree", site.url()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "fetch failed: HTTP error: the response of 127.0.0.1 is too large: its body exceeds 268435456 bytes\n");
    EXPECT_EQ(outcome.out, "");
}

/// A page of `nodes` nodes before `rest`, whose title is "T".
std::string page_of_nodes(size_t nodes, std::string_view rest) {
    // `base` counts the title, the closing bold and the elements that the parser implies, so
    // `nodes` must not be smaller, or the unsigned subtraction wraps. The gap is filled by threes,
    // since `<b>x</b>y` makes an element and two texts; a gap of 8 takes two `<br>` and two such
    // groups. The bold comes last so that a text at the start of `rest`, or one moved ahead of a
    // table, makes a node of its own instead of joining the last "y".
    const std::string head = "<title>T</title><b>x</b>";
    const size_t base = html::parse_document(head).size();
    std::string markup = "<title>T</title>" + repeated("<br>", (nodes - base) % 3);
    markup += repeated("<b>x</b>y", (nodes - base) / 3);
    return markup + "<b>x</b>" + std::string(rest);
}

TEST(PageVerbOutcomes, OnlyAPageThatLostANodeToTheNodeCapIsPartial) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "a read of four million nodes takes the sanitizers' builds past the verb deadline";
    Site site;
    // Takes two nodes, the element and its text. The title tells whether it ran.
    const std::string_view script = "<script>document.title = 1 < 2 ? 'ran' : 'not'</script>";
    // The script's text is the last node allowed, and only end tags follow.
    const std::string whole =
        site.page("/whole", page_of_nodes(html::NODE_CAP - 2, std::string(script) + "</body></html>"));
    // The script is the last node allowed, without its text.
    const std::string cut = site.page("/cut", page_of_nodes(html::NODE_CAP - 1, std::string(script) + "<p>after"));
    // Whole as fetched, but the markup that the scripts left spells out the bold that the last text reopens, and the
    // cap cuts that text from the text that `read` and `batch` give.
    const std::string reopened = site.page("/reopened", page_of_nodes(html::NODE_CAP - 4, "<p><b>x</p>y&amp;z"));
    // Whole: a head that fills the cap before the body that its end tags imply, and a table that takes the last node
    // allowed before the white space that it holds, which the end of the input puts in.
    const std::string head = "<html><head><title>T</title>";
    // Parsing `head` alone also yields the body that the end of input implies; the subtracted 1
    // takes that node out again, so the `<meta>` elements fill the cap exactly before any body.
    const std::string implied =
        site.page("/implied", head + repeated("<meta>", html::NODE_CAP - (html::parse_document(head).size() - 1)) +
                                  "</head></body></html>");
    const std::string table = site.page("/table", page_of_nodes(html::NODE_CAP - 1, "<table> "));
    // Cut: a text that the table's end puts before it, where the markup that the scripts left has no room for it.
    const std::string fostered = site.page("/fostered", page_of_nodes(html::NODE_CAP - 1, "<table>x"));
    // `opened_reason` is what `open` must report and `reason` what `read` and `batch` must; the
    // two differ only for the `reopened` page.
    const struct {
        std::string url;
        std::string_view reason;
        std::string_view opened_reason;
        std::string_view title;
    } cases[] = {{whole, "ok", "ok", "ran"},
                 {cut, "nodes_truncated", "nodes_truncated", "T"},
                 {reopened, "nodes_truncated", "ok", "T"},
                 {implied, "ok", "ok", "T"},
                 {table, "ok", "ok", "T"},
                 {fostered, "nodes_truncated", "nodes_truncated", "T"}};
    for (const auto& [url, reason, opened_reason, title] : cases) {
        for (const std::string verb : {"read", "open", "batch"}) {
            const Outcome outcome =
                verb == "batch" ? run_mavo({verb, "read", url}) : run_mavo({verb, "--no-sign", url});
            const std::string_view shown = verb == "open" ? opened_reason : reason;
            // A partial row is no success.
            ASSERT_EQ(outcome.status, verb == "batch" && shown != "ok" ? 1 : 0) << verb << " " << url << outcome.err;
            const Json page = outcome.json();
            EXPECT_EQ(page.at("partial_reason"), shown) << verb << " " << url;
            // `read` shows the page as its scripts left it, `open` and `batch` as fetched.
            EXPECT_EQ(page.at("title"), verb == "read" ? title : "T") << verb << " " << url;
            // The script that lost its text to the cap must not be reported as one that failed.
            EXPECT_THAT(outcome.out, testing::Not(HasSubstr("script_crash"))) << verb << " " << url;
        }
    }
}

TEST(PageVerbOutcomes, NoRoadRunsAScriptWhoseEndTagNeverCame) {
    Site site;
    const std::string first = "<title>T</title><script>document.title = 'ran'</script><p>";
    // Valid JavaScript even when cut off: the trailing `//` turns whatever follows on the line
    // into a comment. If a cut script were run, it would therefore leave its marks and not just
    // fail to parse.
    const std::string cut = "<script>document.title = 'cut'; document.body.prepend('cut ran') // ";
    // The input ends inside the script, or the markup cap does, past a part that would run on its own.
    const std::string ended = site.page("/ended", first + "x" + cut);
    // What precedes the "y" run is 100 bytes short of the cap, so the cap falls in the middle of
    // the 200, inside the comment and before the end tag.
    const std::string capped =
        site.page("/capped", first + repeated("x", html::MARKUP_CAP - first.size() - cut.size() - 100) + cut +
                                 repeated("y", 200) + "\ndocument.title = 'whole'</script>");
    // The texts are not printed: one is of the size of the cap.
    const auto has_cut_ran = [](const Json& page) {
        return page.at("text").get<std::string>().find("cut ran") != std::string::npos;
    };
    for (const std::string& url : {ended, capped}) {
        const Outcome read = run_mavo({"read", "--no-sign", url});
        ASSERT_EQ(read.status, 0) << url << read.err;
        EXPECT_EQ(read.json().at("title"), "ran") << url;
        EXPECT_EQ(read.json().at("scripts").at("executed"), 1) << url;
        EXPECT_FALSE(has_cut_ran(read.json())) << url;

        const Outcome batch = run_mavo({"batch", "read", url});
        EXPECT_FALSE(has_cut_ran(batch.json())) << url << batch.err;

        // The server reads one request per line. The second names no page, so it is answered by
        // the page that the first has opened.
        const Outcome served = run_mavo(
            {"serve"},
            {.input = fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"open","params":{{"url":"{}"}}}})"
                                  "\n"
                                  R"({{"jsonrpc":"2.0","id":2,"method":"eval","params":{{"js":"document.title"}}}})"
                                  "\n",
                                  url)});
        // Stays null if no response with id 2 arrives, which fails the comparison below. A line
        // that does not parse counts as null too and is passed over.
        Json title;
        for (const std::string_view line : split(served.out, '\n')) {
            if (const Json response = parse_json(line).value_or(Json()); response.contains("id") && response["id"] == 2)
                title = response.at("result").at("value");
        }
        EXPECT_EQ(title, "ran") << url << served.err;
    }
    // What eval-dom loads is not cut at the markup cap.
    const Outcome evaluated = run_mavo({"eval-dom", ended, "document.title"});
    ASSERT_EQ(evaluated.status, 0) << evaluated;
    EXPECT_EQ(evaluated.json().at("value"), "ran");
}

TEST(PageSources, ADataUrlIsReadWithoutTheNetwork) {
    // The media type is matched whatever its case, the percent escapes are decoded before the
    // markup is parsed, and the `+` is expected to read as a space.
    const Outcome outcome = run_mavo({"cat", "data:TEXT/HTML;charset=utf-8,%3Ch1%3EHi%3C/h1%3Ea+b", "/hi"});
    ASSERT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.json(), json(R"({"path": "/hi", "content": "a b"})"));
}

TEST(PageSources, EverySavedPageGoesThroughEveryVerb) {
    SHARED_DATA_OR_SKIP(pages, "pages");
    Site site;
    for (const auto& file : std::filesystem::directory_iterator(pages)) {
        const std::string name = file.path().filename();
        const std::string url = site.page("/" + name, contents_of(file.path()));
        const Outcome tree = run_mavo({"tree", url});
        ASSERT_EQ(tree.status, 0) << name << tree;
        EXPECT_EQ(tree.json().at("url"), url) << name;

        // A page without headings has no child sections; its root path then stands in for the
        // first one.
        const Json first = tree.json().at("root").at("children");
        const std::string path = first.empty() ? "/" : first.at(0).at("path").get<std::string>();
        const Outcome found = run_mavo({"find", url});
        ASSERT_EQ(found.status, 0) << name << found;
        // A page without interactive elements has no `@e0`, so `cat` is given the path a second
        // time instead.
        const std::string ref = found.json().at("count") == 0 ? path : "@e0";
        for (const Words& args : {Words{"ls", url, path}, {"cat", url, path}, {"cat", url, ref}, {"meta", url}}) {
            const Outcome outcome = run_mavo(args);
            EXPECT_EQ(outcome.status, 0) << name << " " << join(args, " ") << outcome;
            EXPECT_TRUE(outcome.json().is_object()) << name << " " << args[0];
        }
    }
}

} // namespace
} // namespace mavo::test
