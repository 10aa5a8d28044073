/*
 * Routes each console line through a per-channel sink under one global mutex, falling back to the
 * real stdout or stderr when no sink is set. ScopedCapture swaps in a sink that appends to a
 * shared buffer, and when destroyed it puts back the sink it found. Nested captures on one channel
 * must therefore end in the reverse order of their start.
 */
#include "platform/console/Console.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace console {

namespace {
std::mutex gMutex;
Sink gSinks[2];

Sink& sinkFor(Channel channel) { return gSinks[channel == Channel::StandardOutput ? 0 : 1]; }
}  // namespace

void writeLine(Channel channel, std::string_view line) {
  std::lock_guard lock(gMutex);
  Sink& sink = sinkFor(channel);
  // The sink runs with gMutex held, and that mutex is not recursive, so a sink that calls
  // writeLine or setSink on the same thread deadlocks.
  if (sink) {
    sink(line);
    return;
  }
  FILE* stream = channel == Channel::StandardOutput ? stdout : stderr;
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void setSink(Channel channel, Sink sink) {
  std::lock_guard lock(gMutex);
  sinkFor(channel) = std::move(sink);
}

struct ScopedCapture::State {
  // Guards text because text() reads it without taking gMutex while writes may still be appending.
  std::mutex mutex;
  std::string text;
};

ScopedCapture::ScopedCapture(Channel channel) : channel_(channel), state_(std::make_shared<State>()) {
  std::lock_guard lock(gMutex);
  previous_ = sinkFor(channel_);
  sinkFor(channel_) = [state = state_](std::string_view line) {
    std::lock_guard stateLock(state->mutex);
    state->text.append(line);
    state->text.push_back('\n');
  };
}

ScopedCapture::~ScopedCapture() {
  std::lock_guard lock(gMutex);
  sinkFor(channel_) = std::move(previous_);
}

std::string ScopedCapture::text() const {
  std::lock_guard lock(state_->mutex);
  return state_->text;
}

}  // namespace console
