#pragma once

// A small SMTP server on the loopback interface for tests: it speaks EHLO, STARTTLS,
// AUTH PLAIN, MAIL, RCPT, DATA, RSET, NOOP and QUIT, over plain TCP, over a connection
// upgraded with STARTTLS, or over TLS from the first byte (smtps); it answers with
// scripted replies and keeps every command line (and which came before any TLS), each
// user that logged in, and every accepted message with its envelope.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestCertificates.h"

namespace testsupport {

struct Delivered {
  std::string mailFrom;
  std::vector<std::string> recipients;
  std::string data;  // as received, dot-unstuffed, without the final ".\r\n"
};

// How the sink protects its connections.
enum class SinkSecurity {
  Plain,     // no TLS: STARTTLS is neither offered nor accepted
  StartTLS,  // plain greeting; STARTTLS upgrades (offered in EHLO unless offerStartTLS is off)
  Implicit,  // TLS handshake before the greeting (smtps)
};

class SmtpSink {
 public:
  // Scripted replies (set before a client connects).
  std::string rcptReply = "250 2.1.5 ok";
  std::string dataReply = "250 2.0.0 queued";
  bool offerAuth = true;
  bool offerStartTLS = true;  // StartTLS mode: whether EHLO lists it
  // Whether the sink, once it has the whole message, never answers again (until it stops,
  // or answerData lets it give dataReply). It still listens meanwhile: what the client
  // sends is kept, and a client that hangs up ends the stall (see hungUp).
  bool stallAfterData = false;
  // Whether the sink, having taken the message, never answers the client's goodbye (QUIT)
  // until it stops: the client has sent the mail, but its submission is not over yet.
  bool stallAtQuit = false;

  // A plain sink.
  SmtpSink() { listen(); }

  // A TLS sink presenting `identity` (copied into the sink's TLS context).
  SmtpSink(const Identity& identity, SinkSecurity security) : security_(security) {
    if (security_ != SinkSecurity::Plain) {
      tls_ = SSL_CTX_new(TLS_server_method());
      if (!tls_ || SSL_CTX_use_certificate(tls_, identity.cert.get()) != 1 ||
          SSL_CTX_use_PrivateKey(tls_, identity.key.get()) != 1) {
        SSL_CTX_free(tls_);
        throw std::runtime_error("TLS context");
      }
    }
    listen();
  }

  ~SmtpSink() {
    stop_ = true;
    release();
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(tls_);
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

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
  // Lets a sink that stalls after the message (stallAfterData) answer it with dataReply.
  void answerData() {
    {
      std::lock_guard lock(mutex_);
      answerData_ = true;
    }
    released_.notify_all();
  }
  // Whether the sink has had a whole message and stalls (see stallAfterData).
  bool stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_;
  }
  // Whether the sink stalls at a client's goodbye (see stallAtQuit).
  bool stalledAtQuit() const {
    std::lock_guard lock(mutex_);
    return quitStalled_;
  }
  // Whether the client hung up while the sink stalled after the message; then what it sent
  // meanwhile is among commands(), after the DATA of that message.
  bool hungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
  }
  // Waits until the client hangs up on the stalled sink (see hungUp), at most `bound` (a
  // guard for a client that never does, not a pace); answers hungUp().
  bool waitForHangUp(std::chrono::seconds bound) const {
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, bound, [this] { return hungUp_; });
  }
  // When the sink let the client send the message it then stalls after (its go-ahead to
  // DATA; meaningful once stalled()): no later than the client's last byte of the message,
  // from which the client counts its wait for the answer, so that an interval measured from
  // here is never shorter than the client's own, however late the sink's thread runs.
  std::chrono::steady_clock::time_point stalledSince() const {
    std::lock_guard lock(mutex_);
    return stalledSince_;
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
  // The command lines that arrived before TLS protected the connection.
  std::vector<std::string> commandsInClear() const {
    std::lock_guard lock(mutex_);
    return clearCommands_;
  }
  // The user of each AUTH PLAIN login, decoded.
  std::vector<std::string> users() const {
    std::lock_guard lock(mutex_);
    return users_;
  }

 private:
  // One client connection, TLS once `ssl` is set.
  struct Link {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string buffer;
  };

  void listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
      ::close(listener_);
      SSL_CTX_free(tls_);
      throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  void serve() {
    // A client that hangs up while TLS still writes (a reply, the closing alert) gives an
    // error here, not a SIGPIPE for the whole test process: the socket BIO writes without
    // MSG_NOSIGNAL, and the signal goes to the writing thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      // A client that stalls (mid-handshake too) cannot keep the sink from stopping.
      timeval limit{5, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      Link link;
      link.fd = client;
      converse(link);
      if (link.ssl) {
        (void)SSL_shutdown(link.ssl);
        SSL_free(link.ssl);
      }
      ::close(client);
      ERR_clear_error();
    }
  }

  // Upgrades `link` to TLS; false when the handshake fails (a client that does not trust
  // the certificate).
  bool handshake(Link& link) {
    link.ssl = SSL_new(tls_);
    return link.ssl && SSL_set_fd(link.ssl, link.fd) == 1 && SSL_accept(link.ssl) == 1;
  }

  // What one look at the client gave.
  enum class Heard { Bytes, Nothing, Gone };

  // Adds what the client sends within `waitMs` to the link's buffer.
  static Heard listen(Link& link, int waitMs) {
    if (!link.ssl || SSL_pending(link.ssl) == 0) {
      pollfd p{link.fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, waitMs);
      if (ready == 0 || (ready < 0 && errno == EINTR)) return Heard::Nothing;
      if (ready < 0) return Heard::Gone;
    }
    char chunk[4096];
    ssize_t n = link.ssl ? SSL_read(link.ssl, chunk, sizeof chunk) : ::recv(link.fd, chunk, sizeof chunk, 0);
    if (n <= 0) return Heard::Gone;
    link.buffer.append(chunk, static_cast<size_t>(n));
    return Heard::Bytes;
  }

  // Takes one line without its CRLF out of the link's buffer, if a whole one is there.
  static bool takeLine(Link& link, std::string& line) {
    size_t end = link.buffer.find("\r\n");
    if (end == std::string::npos) return false;
    line = link.buffer.substr(0, end);
    link.buffer.erase(0, end + 2);
    return true;
  }

  // One line without its CRLF; false when the client is gone or silent for 5 s.
  static bool readLine(Link& link, std::string& line) {
    while (!takeLine(link, line)) {
      if (listen(link, 5000) != Heard::Bytes) return false;
    }
    return true;
  }

  // Stalls after a message (see stallAfterData), listening to the client meanwhile: true
  // once answerData lets the sink answer, false when it stops or the client hangs up (what
  // the client sent before is then recorded).
  bool stall(Link& link) {
    {
      std::lock_guard lock(mutex_);
      stalled_ = true;
    }
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_ || answerData_) return !stop_;
      }
      // Short looks, so that a stop or answerData is seen soon.
      if (listen(link, 50) != Heard::Gone) continue;
      std::string line;
      while (takeLine(link, line)) record(link, line);
      {
        std::lock_guard lock(mutex_);
        hungUp_ = true;
      }
      released_.notify_all();
      return false;
    }
  }

  static void send(Link& link, const std::string& text) {
    std::string out = text + "\r\n";
    if (link.ssl) {
      (void)SSL_write(link.ssl, out.data(), static_cast<int>(out.size()));
    } else {
      (void)::send(link.fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
  }

  static bool startsWith(const std::string& line, const char* prefix) {
    std::string upper = line.substr(0, std::string(prefix).size());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == prefix;
  }

  void record(const Link& link, const std::string& line) {
    std::lock_guard lock(mutex_);
    commands_.push_back(line);
    if (!link.ssl) clearCommands_.push_back(line);
  }

  // AUTH PLAIN's answer is base64 of "authzid\0user\0password"; the user is kept.
  void recordLogin(const std::string& encoded) {
    std::string decoded(encoded.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
    if (n < 0) return;
    decoded.resize(static_cast<size_t>(n));
    size_t first = decoded.find('\0');
    if (first == std::string::npos) return;
    size_t second = decoded.find('\0', first + 1);
    if (second == std::string::npos) return;
    std::lock_guard lock(mutex_);
    users_.push_back(decoded.substr(first + 1, second - first - 1));
  }

  std::string ehloReply(const Link& link) const {
    std::string reply = "250-sink.test";
    if (security_ == SinkSecurity::StartTLS && !link.ssl && offerStartTLS) reply += "\r\n250-STARTTLS";
    if (offerAuth) reply += "\r\n250-AUTH PLAIN";
    return reply + "\r\n250 8BITMIME";
  }

  void converse(Link& link) {
    std::string line;
    Delivered current;
    {
      std::unique_lock lock(mutex_);
      ++connections_;
      released_.wait(lock, [this] { return !held_ || stop_; });
    }
    if (security_ == SinkSecurity::Implicit && !handshake(link)) return;
    send(link, "220 sink.test ESMTP");
    while (readLine(link, line)) {
      record(link, line);
      if (startsWith(line, "EHLO")) {
        send(link, ehloReply(link));
      } else if (startsWith(line, "HELO")) {
        send(link, "250 sink.test");
      } else if (startsWith(line, "STARTTLS")) {
        if (security_ != SinkSecurity::StartTLS || link.ssl) {
          send(link, "454 4.7.0 TLS not available");
          continue;
        }
        send(link, "220 2.0.0 ready to start TLS");
        // Whatever was pipelined in clear after STARTTLS is dropped, as a server must.
        link.buffer.clear();
        if (!handshake(link)) return;
      } else if (startsWith(line, "AUTH PLAIN")) {
        std::string answer = line.size() > 11 ? line.substr(11) : "";
        if (answer.empty()) {
          send(link, "334 ");
          if (!readLine(link, answer)) return;
          record(link, answer);
        }
        recordLogin(answer);
        send(link, "235 2.7.0 authenticated");
      } else if (startsWith(line, "MAIL FROM:")) {
        current = Delivered{};
        current.mailFrom = line.substr(10);
        send(link, "250 2.1.0 ok");
      } else if (startsWith(line, "RCPT TO:")) {
        if (rcptReply[0] == '2') current.recipients.push_back(line.substr(8));
        send(link, rcptReply);
      } else if (startsWith(line, "DATA")) {
        if (stallAfterData) {
          std::lock_guard lock(mutex_);
          stalledSince_ = std::chrono::steady_clock::now();
        }
        send(link, "354 go ahead");
        std::string data;
        while (true) {
          if (!readLine(link, line)) return;
          if (line == ".") break;
          if (!line.empty() && line[0] == '.') line.erase(0, 1);
          data += line + "\r\n";
        }
        current.data = std::move(data);
        if (stallAfterData && !stall(link)) return;
        if (dataReply[0] == '2') {
          std::lock_guard lock(mutex_);
          messages_.push_back(current);
        }
        send(link, dataReply);
      } else if (startsWith(line, "RSET") || startsWith(line, "NOOP")) {
        send(link, "250 2.0.0 ok");
      } else if (startsWith(line, "QUIT")) {
        if (stallAtQuit) {
          std::unique_lock lock(mutex_);
          quitStalled_ = true;
          released_.wait(lock, [this] { return stop_.load(); });
          return;
        }
        send(link, "221 2.0.0 bye");
        return;
      } else {
        send(link, "502 5.5.2 not implemented");
      }
    }
  }

  SinkSecurity security_ = SinkSecurity::Plain;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  bool held_ = false;
  bool stalled_ = false;
  bool quitStalled_ = false;
  bool hungUp_ = false;
  std::chrono::steady_clock::time_point stalledSince_;
  bool answerData_ = false;
  int connections_ = 0;
  std::vector<Delivered> messages_;
  std::vector<std::string> commands_;
  std::vector<std::string> clearCommands_;
  std::vector<std::string> users_;
};

}  // namespace testsupport
