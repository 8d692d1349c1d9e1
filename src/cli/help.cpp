/*
 * Prints the command-line help as one block of text: a line with the version and the tagline, then
 * the long reference of subcommands and flags, then a closing pointer to the documentation. Both
 * texts are compile-time constants private to this file, and the one function joins them with the
 * version and the documentation address, which come from the included headers. Nothing here reads
 * arguments or keeps state, so the output is the same on each call within a build. The text isn't
 * generated from the code that parses the flags, so a change to a verb, a default or an exit
 * status has to be made here by hand as well.
 */
#include "cli/help.h"

#include "base/version.h"
#include "cli/output.h"
#include "cli/settings.h"

namespace mavo::cli {

namespace {

// Stands on the first line of the help, after the version. It ends in a full stop and has no line
// break of its own, because the format string in `print_help` supplies the break that follows. The
// last line of `BODY` makes the same claim in other words, so a change to one calls for a look at
// the other.
constexpr std::string_view TAGLINE = "No browser, no separate JavaScript runtime: one executable.";

// A raw literal, so quotes, backslashes and line breaks are printed just as they stand: an escape
// such as \n typed here would show as two characters, and re-indenting the lines would shift the
// printed columns. It ends only at a closing parenthesis followed by the word help and a quote, so
// JSON and JavaScript samples need no escaping. The line break right after the opening parenthesis
// belongs to the text and makes the blank line above "Subcommands:"; the one before the end puts
// the closing sentence of `print_help` on its own line. Numbers are typed in, not taken from
// constants: the 30s default, for one, does not follow `DEFAULT_TIMEOUT_MS`. Some also depend on
// each other: "up to 4x" matches "timeout x (1 + retries)" for 3 retries, so 30s may become 120s
// per backend, plus backoff.
constexpr std::string_view BODY = R"help(
Subcommands:
  mavo tree  <url>              Fetch + build the page tree, print the full HtmlTree as JSON
  mavo ls    <url> [path]       Fetch + list children at <path> (default `/`), JSON
  mavo cat   <url> <path|@ref>  Fetch + read intro text at <path>, or the element at <@ref>
  mavo find  <url> [--role X] [--name SUBSTR] [--section /p]   List interactive elements (action graph)
  mavo meta  <url>              Fetch + extract metadata (JSON-LD, OpenGraph, SEO meta) as JSON
  mavo search <query>           Web search across Mojeek, Brave, Marginalia, and Wikipedia (DuckDuckGo opt-in). No API key.
    [--limit N]                    Cap on results (default 30, max 100).
    [--engines mojeek,brave,marginalia,ddg,ddg-lite,searxng,wiki]  Which engines to query (default mojeek,brave,marginalia,wiki; ddg/ddg-lite are opt-in).
    [--searx-url URL]              Use a SearXNG instance (or set MAVO_SEARX_URL).
  mavo open  <url>              Fetch once, return {url,title,description,metadata,tree,actions,plat_hash} (agent-facing)
    [--explore-links N]            Pre-fetch up to --link-cap direct (depth=1) or nested (depth>=2) same-origin links
    [--link-cap M]                 Cap on links followed per level (default 20, hard max 50)
    [--receipt PATH]               Emit a signed Receipt (Ed25519, BLAKE3) to PATH alongside stdout JSON
    [--key PATH]                   Identity key for --receipt (default: mavo-local-data/identity.key)
    [--mode M]                     Receipt mode: deterministic (default), recording, live
    [--seed N]                     Session seed stamped into the receipt (default 0)
  mavo read  <url>              Like `open` PLUS post-hydration text, grouped forms, cookies, console, framework sniff, scripts
    [--include CSV]                Filter the optional surface: text,forms,cookies,console,framework,scripts (default: all)
    [--complete]                   Auto-scroll the page to the bottom before reading (infinite-feed pages)
    [--since HASH]                 Skip elements whose hash matches a prior read — diff mode
    [--js-fetch]                   Run inline + linked <script src=...> through QuickJS via the page's fetch client
    [--best-effort]                Return whatever surface succeeded instead of failing the call
    [--inject-script JS]           Repeatable; inject arbitrary JS into the QuickJS run before snapshotting
    [--receipt PATH] [--key PATH] [--mode M] [--seed N]   Same signed-receipt suite as `mavo open`
  mavo batch [open|read] <urls...>
                                Parallel multi-URL scraping in ONE process. Shared cookie jar + libcurl
                                connection pool. JSON-Lines on stdout, completion-ordered. Default subverb
                                is `open`. URLs may also come from stdin (one per line) when none are given.
    [--parallel N]                Concurrent slots (default 8 for open / 2 for read, hard max 32)
    [--timeout-per-url DUR]       Per-URL wall-clock cap (e.g. `5s`, `200ms`, `1m`; default 30s)
    [--fail-fast]                 Stop on first error (default: continue, surface per-URL errors inline)
    [--include CSV] [--js-fetch]  Passed through to `read` subverb
                                Exit code: 0 if any succeeded, 1 if all failed, 2 on usage error
  mavo wait  <url> <condition>  Block until a page condition is satisfied. Exit 0 ok / 1 timeout / 2 usage.
    --selector-exists CSS          `document.querySelector(CSS) !== null`
    --text-contains STRING         `document.body.textContent.includes(STRING)`
    --url-matches REGEX            `window.location.href` matches REGEX (SPA route detection)
    --network-idle [--idle-window DUR]   No queued fetch/timer for DUR (default 500ms)
    --time DUR                     Advance the deterministic virtual clock by DUR (e.g. `2s`, `750ms`)
    [--timeout DUR]                Overall wall-clock cap (default 30s)
  mavo click  <url> (<@ref> | --text S | --selector CSS | --aria-label S) [--js]
                                Fetch <url>, locate element by ref OR locator flag, dispatch a click.
                                One-shot ergonomic: skips the `read` → scan → `click @e7` round-trip.
                                --js resolves refs against the post-hydration DOM (pair with `read --js-fetch`,
                                which emits the same hydrated graph). Live --js clicks are best-effort: a
                                handler that calls fetch() is non-deterministic, same stance as `submit`.
  mavo fill   <url> (<@ref> | --text S | --selector CSS | --aria-label S) <value> [--js]
                                Fetch <url>, locate input by ref OR locator flag, set its .value and fire input+change.
                                --js resolves against the hydrated DOM and snapshots the post-fill page (pair with
                                `read --js-fetch`); best-effort: a handler that calls fetch() is non-deterministic,
                                same stance as `submit`.
  mavo submit <url> (<@form-ref> | --text S | --selector CSS | --aria-label S) [--field NAME=VALUE]... [--data JSON]
                                Fetch <url>, locate form by ref OR locator flag, optionally pre-fill named inputs,
                                dispatch submit, POST per enctype, return response body + status + parsed JSON.
                                --field name=value     repeatable; matched by input `name` attribute.
                                --data '{"k":"v"}'    JSON dict alternative; --field wins on the same name.
                                File inputs are skipped (FormData/Blob/File globals are unimplemented).
  mavo eval-js [--seed N] [--js-timeout DUR] <js>
                                Evaluate JS in a sandboxed QuickJS context; print value+console as JSON
                                Pass `-` to read JS source from stdin. No DOM/window; use eval-dom for pages.
                                --seed N seeds Math.random / crypto.getRandomValues / crypto.randomUUID (default 0).
                                --js-timeout DUR caps script wallclock (default: no cap). On expiry the verb
                                emits `{ok:false, error:{kind:"timeout", timeout_ms, elapsed_ms}}` and exits 1.
  mavo eval-dom [--seed N] [--js-fetch] [--js-timeout DUR] <url> <js>
                                Fetch <url>, run every <script> in document order, then eval <js>
                                against the post-hydration DOM. Pass `-` for <js> to read from stdin.
                                --seed N pins the engine clock + RNG (C-layer determinism) that back
                                Math.random, crypto.getRandomValues, and timers (default 0). Default skips <script src=...>;
                                pass --js-fetch to install the JS `fetch()` global and honor <script src=...>
                                via the same HTTP client used for the page load (cookies + receipts coherent).
                                Under --seed N + --js-fetch, fetch() rejects with a clear cassette error.
                                Async patterns: the engine deep-resolves Promises in the returned value, so all of
                                  (a) `(async () => { const r = await fetch(URL); return await r.json(); })()`,
                                  (b) `fetch(URL).then(r => r.json())`,
                                  (c) `[fetch(URL).then(r => r.json()), fetch(URL2).then(r => r.json())]`
                                resolve to their data before serialization. Bare side-effect reads like
                                `globalThis.X = null; fetch(URL).then(j => globalThis.X = j); globalThis.X` will NOT
                                work — the final expression captures `null` before the .then fires. Use shape (a).
                                Returning a DOM element serializes as `{tag, outerHTML, attrs}` (the engine reads
                                `outerHTML` + walks `attributes`, since DOM properties are non-enumerable own-props).
  mavo stamp  [--seed N] <plan-or-plat>
                                Execute a plan against the live web and mint a fresh plat that
                                embeds the plan, the recorded network cassette, and a step log.
                                Accepts a bare Action[] array, a plat with a `plan` field, or a
                                fingerprint. Exit 0 ok / 1 if any step failed.
  mavo run    [--seed N] [--no-verify-input] [--lineage LABEL] [--no-sign] <plat.plat|->
                                Re-execute the plan against the plat's embedded cassette — no
                                network. Mints a fresh plat; for an unchanged cassette its
                                plat_hash equals the input's (byte-identical replay).
                                Verifies the input plat's integrity first (exit 1 on a tamper)
                                and, for a signed input, that its inline signature is valid;
                                --no-verify-input skips BOTH checks.
                                A bare/legacy input replays unsigned; a signed input is re-signed.
                                --lineage LABEL re-groups the output and engages signing even for
                                a bare input; --no-sign forces an unsigned output.
                                Misses (page drifted since stamp) surface as graceful errors.
  mavo refresh [--seed N] <plat.plat|->
                                Re-stamp a plat against the live web and report whether it has
                                drifted. Exit 0 no change / 1 drifted / 2 usage or input error.
                                Emits structured JSON: {ok, drifted, input_plat_hash, live_plat_hash,
                                diff?}. The plat MUST have a `plan` field.
  mavo replay [--plan] <plat.plat|->
                                Emit the recorded step log from a plat. Pure observation — no
                                engine, no network, no JS. Use `run` to re-execute. With
                                --plan, extract just the `plan` field for editing.
  mavo verify <file>            Polymorphic verification: detects whether <file> is a plat,
                                sealed plat, receipt, action-hash fingerprint, or template
                                and runs the right check. Exit codes follow the per-type
                                conventions of the dedicated verbs.
    [--trusted-keys PATH]          JSON file of allowlisted base64 pubkeys (also reads MAVO_TRUSTED_KEYS env)
    [--expect-signer FP]           Require the signer fingerprint to equal FP (pin a known signer)
    [--signer-key PATH]            Pin the expected signer to the public key at PATH
    [--known-signers PATH]         TOFU store of trusted signer fingerprints (path)
    [--accept-new-signer]          On first sight, record the signer into --known-signers (TOFU)
    [--require-tsa]                Reject receipts/sealed plats without a valid TSA timestamp
    [--tsa-trusted-roots PATH]     PEM bundle of trusted timestamp-authority roots
  mavo info <file> [<file2>]    Human summary of a single artifact, or a diff between two
                                files (plats, sealed plats, receipts, fingerprints, templates).
    [--format json|text]           Output shape (default text)
    [--hash-only]                  Print just the content hash, nothing else
  mavo seal   <file> [--key PATH]
                                Wrap a plat in an Ed25519 envelope (default key: mavo-local-data/identity.key).
  mavo unseal <file> [--extract]
                                Verify a sealed envelope. With --extract, also write the inner plat to stdout.
                                Exit 0 valid / 1 invalid / 2 wrong-alg or malformed.
  mavo update [--dry-run]       Update every detected global mavo install channel.
  mavo serve                    Long-running JSON-RPC server over stdin/stdout (framework integration)
  mavo identity init [--path P] [--plaintext]  Generate a fresh Ed25519 identity at <path> (default: mavo-local-data/identity.key)
                                Encrypted at rest by default (passphrase via MAVO_KEY_PASSPHRASE or prompt); --plaintext stores the bare seed.
  mavo identity show [--path P] Print the base64 public key of the identity at <path>

Per-verb flags
  --timeout <DUR>             Per-request wall-clock cap on every network verb
                              (open / read / click / fill / submit / eval-dom / batch /
                              stamp / refresh / meta / find / tree / ls / cat / search).
                              Default 30s. Accepts `5s`, `200ms`, `1m`, or a bare number
                              (milliseconds). `--timeout 0` opts out of the cap. On
                              timeout the verb emits {ok: false, error: {code: "timeout",
                              timeout_ms, elapsed_ms, url}} on stdout and exits 1. For
                              `search` this caps EACH backend request; the always-on retry
                              layer may spend it up to 4x per backend, so total wall-clock
                              is roughly timeout x (1 + retries) plus backoff.
  --no-private-networks       Refuse URLs that resolve to a private/loopback/
                              link-local/metadata IP (SSRF protection). Off by default
                              so localhost stays reachable; set MAVO_BLOCK_PRIVATE_NETWORKS=1
                              for the same effect across every verb. On a refusal the verb
                              emits {ok: false, error: {code: "private_network_blocked",
                              url}} on stdout and exits 1.

One native executable that needs no browser and no separate JavaScript runtime: deploy it anywhere.
)help";

} // namespace

// Returns nothing and chooses no exit status, so the same text serves whether help was asked for
// or follows from a mistake; the caller decides how the process ends.
void print_help() {
    // The four placeholders are filled by position: version, tagline, body, documentation address.
    // `BODY` has to stay an argument and not be merged into the format string: it is full of
    // braces, as in `{ok, drifted, input_plat_hash, live_plat_hash, diff?}`, which would then be
    // read as placeholders, while the text of an argument is copied without being parsed. No break
    // is written between the third placeholder and "See README.md", since `BODY` already ends with
    // one; if that final break were dropped, the two sentences would run together on one line.
    print_line("mavo {} — the agent-native web engine. {}\n{}See README.md for usage and the full reference at {}.",
               VERSION, TAGLINE, BODY, DOCS_URL);
}

} // namespace mavo::cli
