#include "RTMPTestServer.h"

#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Binding to port 0 lets the kernel choose an unused port, which getsockname then reads back
// before the socket is closed; returns 0 if bind or getsockname fails.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A blocking TCP connect to loopback; true only if something is already listening on the port.
bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

RTMPTestServer::RTMPTestServer(bool withTLS) : dir_(VeskTest::makeTempDirectory("nginx")) {
    fs::create_directories(dir_ / "logs");
    std::string modules = "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n";
    std::string stream;
    if (withTLS) {
        certificate_ = dir_ / "cert.pem";
        const auto made = VeskProcessRunner::run(
            "/usr/bin/openssl",
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1", "-keyout", (dir_ / "key.pem").string(), "-out", certificate_.string()});
        if (made.exitCode != 0) {
            error_ = "openssl could not make a certificate: " + made.stderrString();
            return;
        }
        modules += "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n";
    }
    // Two tries: a port picked as free can be taken before nginx binds it.
    for (int attempt = 0; attempt < 2 && !nginx_; ++attempt) {
        rtmpPort_ = freeLoopbackPort();
        if (withTLS) {
            tlsPort_ = freeLoopbackPort();
            // TLS ends here using key.pem, and plain bytes are forwarded to rtmpPort_, so rtmpsURL
            // reaches the same live application as rtmpURL.
            stream = fmt::format("stream {{\n    server {{\n        listen 127.0.0.1:{} ssl;\n"
                                 "        ssl_certificate {};\n        ssl_certificate_key {};\n"
                                 "        proxy_pass 127.0.0.1:{};\n    }}\n}}\n",
                                 tlsPort_, certificate_.string(), (dir_ / "key.pem").string(), rtmpPort_);
        }
        // Rewritten on each attempt because both ports may change; the pid path and the -p prefix
        // keep nginx's files inside dir_.
        VeskTest::writeFile(dir_ / "nginx.conf",
                            modules + fmt::format("worker_processes 1;\npid {}/nginx.pid;\nerror_log stderr warn;\n"
                                                  "events {{ worker_connections 64; }}\n",
                                                  dir_.string()) +
                                stream +
                                fmt::format("rtmp {{\n    access_log off;\n    server {{\n        listen 127.0.0.1:{};\n"
                                            "        application live {{ live on; record off; }}\n    }}\n}}\n",
                                            rtmpPort_));
        VeskChildProcess::Options options;
        options.argv = {"/usr/sbin/nginx", "-p", dir_.string(), "-c", (dir_ / "nginx.conf").string(), "-e", "stderr",
                        "-g", "daemon off;"};
        options.output = options.error = VeskChildProcess::Stream::null;
        try {
            nginx_.emplace(options);
        } catch (const std::exception& e) {
            error_ = e.what();
            return;
        }
        // Polling ends early if nginx exits, for example when a port was taken first; with TLS
        // both ports must accept before this counts as ready.
        const bool ready = VeskTest::waitUntil(
            [&] { return nginx_->hasExited() || (acceptsConnections(rtmpPort_) && (!withTLS || acceptsConnections(tlsPort_))); },
            30);
        if (ready && !nginx_->hasExited()) return;
        // Clearing the handle makes the loop condition allow another attempt.
        nginx_.reset();
        error_ = "nginx did not start";
    }
}

RTMPTestServer::~RTMPTestServer() { stop(); }

std::string RTMPTestServer::rtmpURL() const { return fmt::format("rtmp://127.0.0.1:{}/live", rtmpPort_); }
std::string RTMPTestServer::rtmpsURL() const { return fmt::format("rtmps://127.0.0.1:{}/live", tlsPort_); }

void RTMPTestServer::stop() {
    // Returning on an empty handle makes a second stop, such as the one from the destructor, do
    // nothing.
    if (!nginx_) return;
    nginx_->terminate();
    nginx_.reset();
}
