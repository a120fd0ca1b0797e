#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A plain HTTP/1.1 server on a loopback address that records every request byte for
// byte and answers with what the test says. One request per connection.
class RecordingHTTPServer {
public:
    struct Request {
        std::string raw;                              // head and body as received
        std::string method, path;
        std::vector<std::pair<std::string, std::string>> headers;   // names lower-cased
        std::string body;
        std::string header(const std::string& lowerName) const;
        bool hasHeader(const std::string& lowerName) const;
    };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    explicit RecordingHTTPServer(std::string host = "127.0.0.1");
    ~RecordingHTTPServer();

    bool ok() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

    void setReply(Reply reply);
    void setResponder(std::function<Reply(const Request&)> responder);
    std::vector<Request> requests() const;

private:
    void serve();
    void handle(int fd);

    std::string host_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::function<Reply(const Request&)> responder_;
    std::thread thread_;
};
