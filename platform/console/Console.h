#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace console {

// The process's two console streams as line channels. Code that prints to the console
// (the app's diagnostic lines, the message runtime's lines, the accessors' log lines)
// writes through here, so tests can capture exactly what was printed.
enum class Channel { StandardOutput, StandardError };

// Writes `line` and a newline to the channel's sink (by default the real stream).
// Thread-safe: lines from different threads never interleave.
void writeLine(Channel channel, std::string_view line);

using Sink = std::function<void(std::string_view line)>;
// Replaces the channel's sink; an empty function restores the real stream.
void setSink(Channel channel, Sink sink);

// Captures every line written to `channel` while alive, then restores the previous sink.
class ScopedCapture {
 public:
  explicit ScopedCapture(Channel channel);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  // Every captured line, each followed by '\n'.
  std::string text() const;

 private:
  Channel channel_;
  Sink previous_;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace console
