/*
 * Runs the client against two real programs, an HTTP/2 server with its own certificate and a
 * proxy, each started in a temporary folder on a free port and awaited before use. The tests cover
 * which certificates are accepted, how the environment selects a proxy, how TLS is tunnelled
 * through it, and that the guard still judges redirects when a proxy carries the requests. That
 * last test resolves its names from a fixed table, while the proxy forwards public.test to the
 * local site.
 */
#include "peers.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using namespace net;
using testing::HasSubstr;

/// nghttpd, which speaks nothing but HTTP/2, with a fresh certificate for "localhost".
class Http2Server {
public:
    // In sh -c the word after the script becomes $0, which is how the port gets in. The exec
    // replaces the shell, so process_ holds the server itself and not a shell around it.
    Http2Server() {
        run_program({"openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=DNS:localhost", "-keyout", "key.pem", "-out", "cert.pem"},
                    {.directory = files_.path()});
        files_.write("page.html", "over TLS");
        // Debian keeps it in a folder that only root has on its path.
        process_.emplace(Words{"sh", "-c",
                               R"(PATH=$PATH:/usr/sbin exec nghttpd --address=127.0.0.1 "$0" key.pem cert.pem)",
                               std::to_string(port_)},
                         RunOptions{.directory = files_.path()});
        await_port(port_);
    }

    std::string url(std::string_view host = "localhost") const {
        return fmt::format("https://{}:{}/page.html", host, port_);
    }
    // The certificate is self-signed, so it serves as its own authority when passed to the
    // transport.
    HttpClient trusting_client() const { return HttpClient({}, make_network_transport(files_.read("cert.pem"))); }

private:
    TempDir files_;
    int port_ = free_port();
    // Declared last and so destroyed first, before the folder the program runs in.
    std::optional<Process> process_;
};

/// tinyproxy. It knows one host more than this machine does: "public.test" is `site`.
class Proxy {
public:
    explicit Proxy(const Site& site) {
        files_.write("conf", fmt::format("Port {}\nListen 127.0.0.1\nTimeout 60\nLogFile \"log\"\nLogLevel Connect\n"
                                         "Upstream http 127.0.0.1:{} \"public.test\"\n",
                                         port_, site.port()));
        process_.emplace(Words{"tinyproxy", "-d", "-c", "conf"}, RunOptions{.directory = files_.path()});
        await_port(port_);
    }

    std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }
    std::string log() const { return files_.read("log"); }

private:
    TempDir files_;
    int port_ = free_port();
    std::optional<Process> process_;
};

TEST(Tls, CarriesHttp2ToATrustedServer) {
    const Http2Server server;
    // Sends 200 requests as one batch; each must bring the whole page, whose eight bytes match the
    // content-length below.
    const std::vector<HttpRequest> requests(200, {.url = server.url()});
    for (const auto& result : server.trusting_client().send_all(requests)) {
        ASSERT_EQ(text_of(result), "over TLS");
        EXPECT_EQ(find_header(result->headers, "content-length"), "8");
    }
}

TEST(Tls, RefusesAnUntrustedCertificateAndAnotherHostsOne) {
    const Http2Server server;
    EXPECT_EQ(text_of(HttpClient({}).get(server.url())), "the TLS certificate of localhost is not trusted");
    // Here the certificate is trusted, and the request fails only because the URL's host is not
    // one it names.
    EXPECT_EQ(failure_of(server.trusting_client().get(server.url("127.0.0.1"))), HttpErrorKind::Tls);
}

TEST(Proxy, IsTakenFromTheEnvironment) {
    Site site;
    const Proxy proxy(site);
    const auto goes_through_proxy = [&] {
        EXPECT_TRUE(HttpClient({}).get(site.url()));
        // The proxy adds itself to the Via header, so the last request the site received tells
        // which way it came.
        return site.requests().back().header("Via").contains("tinyproxy");
    };
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "https_proxy"}) {
        const ScopedVariable variable(name, proxy.url());
        // The site's URL is plain http, so https_proxy must have no effect while the other three
        // names do.
        EXPECT_EQ(goes_through_proxy(), name != std::string_view("https_proxy")) << name;
        // Set while the proxy variable still stands, to show that the exception wins over it. Both
        // are restored at the end of each round.
        const ScopedVariable exception("no_proxy", "127.0.0.1");
        EXPECT_FALSE(goes_through_proxy()) << name;
    }
}

TEST(Proxy, TunnelsTlsAndKeepsItsOwnHeadersOut) {
    const Http2Server server;
    // The temporary site is gone after this line; only its port went into the configuration, for a
    // host this test never asks for.
    const Proxy proxy{Site()};
    const ScopedVariable variable("https_proxy", proxy.url());
    const auto result = server.trusting_client().get(server.url());
    ASSERT_EQ(text_of(result), "over TLS");
    // The proxy's reply to CONNECT has headers of its own, which must not be mixed with those of
    // the server.
    EXPECT_FALSE(find_header(result->headers, "proxy-agent"));
    EXPECT_THAT(proxy.log(), HasSubstr("CONNECT localhost:"));
}

TEST(Proxy, DoesNotCarryARequestPastTheGuard) {
    Site site;
    const Proxy proxy(site);
    const ScopedVariable variable("http_proxy", proxy.url());
    const HttpClient client({.guarded = true}, std::make_shared<TransportWithNames>(std::map<std::string, Words>{
                                                   {"public.test", {"192.0.2.1"}},
                                                   {"mixed.test", {"192.0.2.1", "10.0.0.7"}},
                                               }));
    const auto redirected_to = [&](const std::string& target) {
        // The proxy passes requests for public.test on with the absolute URL, port included, so
        // the page is registered under that form.
        site.serve("http://public.test:80/", redirect(302, target));
        return client.get("http://public.test/");
    };

    // The proxy itself is on loopback, and that is allowed.
    EXPECT_EQ(redirected_to("/elsewhere").value().final_url, "http://public.test/elsewhere");
    EXPECT_EQ(text_of(redirected_to("http://mixed.test/")),
              "private_network_blocked: mixed.test resolves to 10.0.0.7 (private/loopback/metadata range)");
    EXPECT_EQ(failure_of(redirected_to(site.url())), HttpErrorKind::Guard);
    EXPECT_EQ(failure_of(client.get("http://unknown.test/")), HttpErrorKind::NameResolution);
    // The first call makes two requests, the redirect and /elsewhere. The two refused redirects
    // make one each, and the unknown name none: 2 + 1 + 1 = 4.
    EXPECT_EQ(site.requests().size(), 4);
}

} // namespace
} // namespace mavo::test
