#pragma once

// A small SMTP server on the loopback interface for tests: it speaks EHLO, AUTH PLAIN,
// MAIL, RCPT, DATA, RSET, NOOP and QUIT over plain TCP, answers with scripted replies, and
// keeps every command line and every accepted message with its envelope.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace smtptest {

// One mail transaction as the sink saw it, built up across the MAIL, RCPT and DATA steps of
// converse().
struct Delivered {
  std::string mailFrom;
  std::vector<std::string> recipients;
  std::string data;  // as received, dot-unstuffed, without the final ".\r\n"
};

class SmtpSink {
 public:
  // Scripted replies (set before a client connects).
  std::string rcptReply = "250 2.1.5 ok";
  // A reply whose first character is '2' makes the sink keep the message; any other reply refuses
  // it and stores nothing.
  std::string dataReply = "250 2.0.0 queued";
  bool offerAuth = true;

  SmtpSink() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname reads the chosen one back into port_.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
      ::close(listener_);
      throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last, so serve() only ever sees a bound, listening socket.
    thread_ = std::thread([this] { serve(); });
  }

  ~SmtpSink() {
    // stop_ is set before release() because the held-greeting wait also ends on stop_, so a held
    // client cannot block the join.
    stop_ = true;
    release();
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }

  // While held, a client that connects gets no greeting (its submission stays under way).
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // Whether a client has connected.
  bool connected() const {
    std::lock_guard lock(mutex_);
    return connections_ > 0;
  }

  std::vector<Delivered> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Every command line received, in order (AUTH lines included, as sent).
  std::vector<std::string> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms poll bound lets the loop notice stop_ soon after the destructor sets it.
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      // converse runs on this same thread, so a second client waits in the listen backlog until
      // the first conversation ends.
      converse(client);
      ::close(client);
    }
  }

  // One line without its CRLF; false when the client is gone.
  bool readLine(int fd, std::string& buffer, std::string& line) {
    while (true) {
      size_t end = buffer.find("\r\n");
      if (end != std::string::npos) {
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      // Five seconds of silence counts as a departed client, so a stuck client cannot keep the
      // serving thread forever.
      if (::poll(&p, 1, 5000) <= 0) return false;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  static void send(int fd, const std::string& text) {
    std::string out = text + "\r\n";
    (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }

  static bool startsWith(const std::string& line, const char* prefix) {
    // Compares case-insensitively; a line shorter than the prefix yields a shorter string and so
    // never matches.
    std::string upper = line.substr(0, std::string(prefix).size());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == prefix;
  }

  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    commands_.push_back(line);
  }

  void converse(int fd) {
    std::string buffer, line;
    Delivered current;
    {
      std::unique_lock lock(mutex_);
      // The count rises before the hold wait, so connected() is already true for a client that is
      // still held.
      ++connections_;
      released_.wait(lock, [this] { return !held_ || stop_; });
    }
    send(fd, "220 sink.test ESMTP");
    while (readLine(fd, buffer, line)) {
      record(line);
      if (startsWith(line, "EHLO")) {
        send(fd, offerAuth ? "250-sink.test\r\n250-AUTH PLAIN\r\n250 8BITMIME" : "250-sink.test\r\n250 8BITMIME");
      } else if (startsWith(line, "HELO")) {
        send(fd, "250 sink.test");
      } else if (startsWith(line, "AUTH PLAIN")) {
        // "AUTH PLAIN" has 10 characters, so a line of at most 11 carries no credentials; the sink
        // prompts with 334 and logs the next line. Any credentials are accepted.
        if (line.size() <= 11) {
          send(fd, "334 ");
          if (!readLine(fd, buffer, line)) return;
          record(line);
        }
        send(fd, "235 2.7.0 authenticated");
      } else if (startsWith(line, "MAIL FROM:")) {
        // The transaction is reset on each MAIL, so recipients from an earlier transaction never
        // carry over.
        current = Delivered{};
        current.mailFrom = line.substr(10);
        send(fd, "250 2.1.0 ok");
      } else if (startsWith(line, "RCPT TO:")) {
        if (rcptReply[0] == '2') current.recipients.push_back(line.substr(8));
        send(fd, rcptReply);
      } else if (startsWith(line, "DATA")) {
        send(fd, "354 go ahead");
        std::string data;
        while (true) {
          if (!readLine(fd, buffer, line)) return;
          if (line == ".") break;
          // Undoes dot-stuffing: "..x" is stored as ".x".
          if (!line.empty() && line[0] == '.') line.erase(0, 1);
          data += line + "\r\n";
        }
        current.data = std::move(data);
        // The message is stored before the reply goes out, so a client that has seen 250 finds it
        // in messages().
        if (dataReply[0] == '2') {
          std::lock_guard lock(mutex_);
          messages_.push_back(current);
        }
        send(fd, dataReply);
      } else if (startsWith(line, "RSET") || startsWith(line, "NOOP")) {
        send(fd, "250 2.0.0 ok");
      } else if (startsWith(line, "QUIT")) {
        send(fd, "221 2.0.0 bye");
        return;
      } else if (startsWith(line, "STARTTLS")) {
        // STARTTLS is always refused here, so a client that requires it must give up before MAIL.
        send(fd, "454 4.7.0 TLS not available");
      } else {
        send(fd, "502 5.5.2 not implemented");
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int connections_ = 0;
  std::vector<Delivered> messages_;
  std::vector<std::string> commands_;
};

}  // namespace smtptest
