#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "tests/analytics/engine/WireFormat.h"

namespace analytics::testing {

// `bytes` gzipped by zlib itself (not the library's own inflater's counterpart).
inline std::string gzipped(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A Snapshot of `sdk` with one experiment `id` holding the integer flag `flag` = `value`.
inline wire::Message snapshotMessage(const std::string& sdk, int32_t id, const std::string& flag, int64_t value) {
  return wire::Message("Snapshot")
      .add(1, sdk)
      .add(2, wire::Message("Experiment").add(1, int64_t{id}).add(2, wire::Message("Flag").add(1, flag).add(2, value)));
}

// The service's gzipped answer carrying `snapshot` as its one top-level snapshot.
inline std::string gzippedAnswerWith(wire::Message snapshot) {
  return gzipped(wire::encode(wire::Message("ExperimentResponse").add(1, std::move(snapshot))));
}

}  // namespace analytics::testing
