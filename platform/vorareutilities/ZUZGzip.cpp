/*
 * Compresses bytes into one gzip stream and inflates a gzip or zlib stream back under an output
 * limit, both through a z_stream. Each function hands zlib its input in pieces a uInt can count.
 * It grows the output vector by up to one chunk per zlib call and trims it to what zlib wrote.
 * Failures go through fail, and every stream that was started is ended on each return path.
 */
#include "platform/vorareutilities/ZUZGzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

namespace vorare {
namespace {

constexpr int kGzipWindowBits = 31;      // 15 bits of window, gzip header
constexpr int kAutoDetectWindowBits = 47;  // 15 bits of window, gzip or zlib header
constexpr size_t kChunk = 16384;

// Does nothing without an error pointer. It clears userInfo so nothing from an earlier error
// stays, and appends zlib's own message when zlib set one.
void fail(foundation::Error* error, int64_t code, const std::string& what, const z_stream& stream) {
  if (!error) return;
  error->domain = kZUZGzipErrorDomain;
  error->code = code;
  error->localizedDescription = what + (stream.msg ? std::string(": ") + stream.msg : std::string());
  error->userInfo.clear();
}

// zlib counts in uInt; feed larger inputs in pieces.
uInt piece(size_t remaining) {
  // With a 32-bit uInt, a 5 GiB input goes in as 4294967295 bytes and then the remaining
  // 1073741825.
  return static_cast<uInt>(std::min<size_t>(remaining, std::numeric_limits<uInt>::max()));
}

}  // namespace

std::optional<std::vector<uint8_t>> zuz_dataByGzippingData(std::span<const uint8_t> data, foundation::Error* error) {
  // Returns before zlib is started, so the result holds not even a gzip header.
  if (data.empty()) return std::vector<uint8_t>{};
  z_stream stream{};
  int rc = deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    fail(error, rc, "Failed to start compression", stream);
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  size_t consumed = 0;
  do {
    stream.next_in = const_cast<Bytef*>(data.data() + consumed);
    stream.avail_in = piece(data.size() - consumed);
    size_t given = stream.avail_in;
    // Only the last piece is finished, so all pieces form one stream.
    int flush = consumed + given == data.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      size_t before = out.size();
      out.resize(before + kChunk);
      stream.next_out = out.data() + before;
      stream.avail_out = static_cast<uInt>(kChunk);
      rc = deflate(&stream, flush);
      // Trims to what deflate wrote: with 300 bytes written, avail_out is 16084 and the vector
      // grows by 300.
      out.resize(before + kChunk - stream.avail_out);
      if (rc == Z_STREAM_ERROR) {
        fail(error, rc, "Failed to compress data", stream);
        deflateEnd(&stream);
        return std::nullopt;
      }
    } while (stream.avail_out == 0);
    consumed += given - stream.avail_in;
  } while (rc != Z_STREAM_END);
  deflateEnd(&stream);
  return out;
}

std::optional<std::vector<uint8_t>> zuz_dataByInflatingGzippedData(std::span<const uint8_t> data,
                                                                   size_t maxOutputSize, foundation::Error* error) {
  if (data.empty()) return std::vector<uint8_t>{};
  z_stream stream{};
  int rc = inflateInit2(&stream, kAutoDetectWindowBits);
  if (rc != Z_OK) {
    fail(error, rc, "Failed to start decompression", stream);
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  size_t consumed = 0;
  for (;;) {
    stream.next_in = const_cast<Bytef*>(data.data() + consumed);
    stream.avail_in = piece(data.size() - consumed);
    size_t given = stream.avail_in;
    size_t before = out.size();
    // One byte past the limit shows an oversize stream without inflating all of it.
    size_t room = std::min(kChunk, maxOutputSize + 1 - before);
    // before never exceeds maxOutputSize here, so room is at least one byte. With maxOutputSize
    // 100 and nothing out yet, room is 101, and inflate filling all 101 trips the check below.
    out.resize(before + room);
    stream.next_out = out.data() + before;
    stream.avail_out = static_cast<uInt>(room);
    rc = inflate(&stream, Z_NO_FLUSH);
    out.resize(before + room - stream.avail_out);
    consumed += given - stream.avail_in;
    if (out.size() > maxOutputSize) {
      fail(error, kZUZGzipOutputTooLarge, "Decompressed data exceeds the size limit", stream);
      inflateEnd(&stream);
      return std::nullopt;
    }
    // Bytes after the end of the stream are left unread.
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with input still left means another round with the next piece. With all input
    // taken and no stream end, the data stops mid-stream.
    bool stuck = rc == Z_BUF_ERROR && consumed == data.size();
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || stuck) {
      fail(error, stuck ? Z_DATA_ERROR : rc, stuck ? "Compressed data is truncated" : "Failed to decompress data",
           stream);
      inflateEnd(&stream);
      return std::nullopt;
    }
  }
  inflateEnd(&stream);
  return out;
}

}  // namespace vorare
