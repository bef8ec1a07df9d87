#pragma once
// A loopback HTTP server for tests that need bytes a library server will not
// produce (a header value above 0x7E, a body cut short, raw legacy-charset
// text) or that must see the request exactly as it went on the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/common/text.hpp"

namespace ardelle::http::testing {

class RawServer {
 public:
  // Answers the n-th connection with replies[n] (after reading its request
  // head and Content-Length body), then closes it.
  explicit RawServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
      throw std::runtime_error("socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes a pending accept
    thread_.join();
    ::close(fd_);
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The requests received so far, as raw bytes.
  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static std::string readRequest(int conn) {
    std::string data;
    char buf[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t want = 0;
    for (;;) {
      if (headEnd == std::string::npos) {
        headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          const std::string lower = text::lowerAscii(data.substr(0, headEnd));
          const auto at = lower.find("\r\ncontent-length:");
          const std::size_t length =
              at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
          want = headEnd + 4 + length;
        }
      }
      if (headEnd != std::string::npos && data.size() >= want) {
        return data;
      }
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) {
        return data;
      }
      data.append(buf, static_cast<std::size_t>(n));
    }
  }

  void serve() {
    for (const auto& reply : replies_) {
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) {
        return;
      }
      std::string request = readRequest(conn);
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      std::size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t n = ::send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          break;
        }
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(conn, SHUT_WR);
      char drain[256];
      while (::recv(conn, drain, sizeof drain, 0) > 0) {
      }
      ::close(conn);
    }
  }

  std::vector<std::string> replies_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace ardelle::http::testing
