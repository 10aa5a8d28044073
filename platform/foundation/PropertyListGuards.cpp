#include "platform/foundation/PropertyListGuards.h"

#include <algorithm>
#include <vector>

namespace foundation {
namespace {

constexpr uint64_t kTrailerSize = 32;

uint64_t readBigEndian(const uint8_t* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// --- XML ---------------------------------------------------------------------------------

// Skips from `from` to just past `terminator`; npos when it never comes.
size_t skipPast(std::string_view text, size_t from, std::string_view terminator) {
  size_t found = text.find(terminator, from);
  return found == std::string_view::npos ? found : found + terminator.size();
}

// The end (just past '>') of the tag whose name starts at `from`; npos when the tag is
// unterminated or holds a '<', which is never legal inside a tag, not even in a quoted
// value. So no element can hide from the count inside something it skips.
size_t tagEnd(std::string_view text, size_t from) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') return std::string_view::npos;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// --- Binary ------------------------------------------------------------------------------

// One check of a binary property list: the trailer, the offset table, then an iterative
// depth-first walk over the references from the top object. `expanded` and `height` are
// memoized per object, so a shared object is walked once however often it is referenced.
class BinaryWalk {
 public:
  BinaryWalk(std::span<const uint8_t> data, int depthLimit, uint64_t nodeLimit, std::string* why)
      : data_(data),
        // Containers up to `depthLimit` deep plus the leaf values inside the deepest ones.
        maximumHeight_(static_cast<uint64_t>(depthLimit) + 1),
        nodeLimit_(nodeLimit),
        why_(why) {}

  bool run() { return readTrailer() && readOffsets() && walk(); }

 private:
  enum : uint8_t { kUnseen, kOpen, kDone };        // an object's place in the walk
  enum : uint8_t { kNotChecked, kNoNul, kHoldsNul };  // what holdsNul found
  struct Frame {
    uint64_t index, first, count, next, nodes, height;
  };

  bool refuse(const char* reason) {
    *why_ = reason;
    return false;
  }

  bool readTrailer() {
    const uint64_t size = data_.size();
    if (size < kBinaryPlistMagic.size() + kTrailerSize) return refuse("truncated binary property list");
    const uint8_t* trailer = data_.data() + size - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    top_ = readBigEndian(trailer + 16, 8);
    tableOffset_ = readBigEndian(trailer + 24, 8);
    const uint64_t tableEnd = size - kTrailerSize;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return refuse("bad integer sizes in the trailer");
    }
    if (objectCount_ == 0 || top_ >= objectCount_ || tableOffset_ < kBinaryPlistMagic.size() ||
        tableOffset_ > tableEnd || objectCount_ > (tableEnd - tableOffset_) / offsetSize_) {
      return refuse("bad object table in the trailer");
    }
    return true;
  }

  bool readOffsets() {
    offsets_.resize(objectCount_);
    for (uint64_t i = 0; i < objectCount_; ++i) {
      offsets_[i] = readBigEndian(data_.data() + tableOffset_ + i * offsetSize_, offsetSize_);
      if (offsets_[i] < kBinaryPlistMagic.size() || offsets_[i] >= tableOffset_) {
        return refuse("object offset out of range");
      }
    }
    nul_.assign(objectCount_, kNotChecked);
    state_.assign(objectCount_, kUnseen);
    expanded_.assign(objectCount_, 0);
    height_.assign(objectCount_, 0);
    return true;
  }

  uint8_t typeOf(uint64_t index) const { return data_[offsets_[index]] >> 4; }
  uint64_t referenceAt(uint64_t at) const { return readBigEndian(data_.data() + at, refSize_); }

  // Object `index`'s type, the count in its header (entries, characters, bytes) and where
  // its contents start; false for a malformed header.
  bool header(uint64_t index, uint8_t* type, uint64_t* count, uint64_t* start) const {
    uint64_t at = offsets_[index];
    uint8_t marker = data_[at++];
    *type = marker >> 4;
    *count = marker & 0xF;
    if (*count == 0xF) {
      if (at >= tableOffset_ || (data_[at] >> 4) != 0x1 || (data_[at] & 0xF) > 3) return false;
      uint64_t width = uint64_t{1} << (data_[at] & 0xF);
      ++at;
      if (width > tableOffset_ - at) return false;
      *count = readBigEndian(data_.data() + at, width);
      at += width;
    }
    *start = at;
    return true;
  }

  // Where object `index`'s references are and how many; false for a malformed header.
  bool references(uint64_t index, uint64_t* first, uint64_t* count) const {
    *count = 0;
    uint8_t type = typeOf(index);
    if (type != 0xA && type != 0xC && type != 0xD) return true;  // no children
    uint64_t entries = 0, at = 0;
    if (!header(index, &type, &entries, &at)) return false;
    uint64_t slots = type == 0xD ? 2 : 1;
    if (entries > (tableOffset_ - at) / refSize_ / slots) return false;
    *first = at;
    *count = entries * slots;
    return true;
  }

  // Whether object `index` is a string (ASCII, or UTF-16 in 2-byte units) that holds a NUL
  // character. libplist keeps dictionary keys as C strings and aborts the process on a key
  // whose length is not its C string's, so such a key must not reach it. Memoized.
  bool holdsNul(uint64_t index) {
    if (nul_[index] != kNotChecked) return nul_[index] == kHoldsNul;
    nul_[index] = kNoNul;
    uint8_t type = 0;
    uint64_t length = 0, at = 0;
    if (!header(index, &type, &length, &at) || (type != 0x5 && type != 0x6)) return false;
    const uint64_t unit = type == 0x6 ? 2 : 1;
    if (length > (tableOffset_ - at) / unit) return false;  // malformed: refused further on
    for (uint64_t i = 0; i < length; ++i) {
      const uint8_t* character = data_.data() + at + i * unit;
      if (character[0] == 0 && (unit == 1 || character[1] == 0)) {
        nul_[index] = kHoldsNul;
        return true;
      }
    }
    return false;
  }

  // Pushes object `index` onto the walk; refuses a malformed container or a dictionary
  // with a key holding a NUL.
  bool open(uint64_t index) {
    Frame frame{index, 0, 0, 0, 1, 1};
    if (!references(index, &frame.first, &frame.count)) return refuse("malformed container");
    if (typeOf(index) == 0xD) {
      // A dictionary lists its key references first, then its values'.
      for (uint64_t k = 0; k < frame.count / 2; ++k) {
        uint64_t key = referenceAt(frame.first + k * refSize_);
        if (key < objectCount_ && holdsNul(key)) return refuse("dictionary key holds a NUL character");
      }
    }
    state_[index] = kOpen;
    stack_.push_back(frame);
    return true;
  }

  // Pops the top frame, whose children are all walked, into its parent's counts.
  void close() {
    const Frame done = stack_.back();
    state_[done.index] = kDone;
    expanded_[done.index] = done.nodes;
    height_[done.index] = done.height;
    stack_.pop_back();
    if (stack_.empty()) return;
    Frame& parent = stack_.back();
    parent.nodes = std::min(parent.nodes + done.nodes, nodeLimit_ + 1);
    parent.height = std::max(parent.height, done.height + 1);
  }

  // Follows the top frame's next reference: a walked object adds its memoized counts, a
  // new one is opened.
  bool visitNextChild() {
    Frame& frame = stack_.back();
    uint64_t child = referenceAt(frame.first + frame.next * refSize_);
    ++frame.next;
    if (child >= objectCount_) return refuse("object reference out of range");
    if (state_[child] == kOpen) return refuse("reference cycle");
    if (state_[child] == kDone) {
      frame.nodes = std::min(frame.nodes + expanded_[child], nodeLimit_ + 1);
      frame.height = std::max(frame.height, height_[child] + 1);
      if (stack_.size() + height_[child] > maximumHeight_) return refuse("nested too deeply");
    } else if (!open(child)) {
      return false;
    }
    if (stack_.back().nodes > nodeLimit_) return refuse("too many values once expanded");
    return true;
  }

  bool walk() {
    if (!open(top_)) return false;
    while (!stack_.empty()) {
      if (stack_.size() > maximumHeight_) return refuse("nested too deeply");
      const Frame& frame = stack_.back();
      if (frame.next == frame.count) {
        close();
      } else if (!visitNextChild()) {
        return false;
      }
    }
    if (expanded_[top_] > nodeLimit_) return refuse("too many values once expanded");
    return true;
  }

  const std::span<const uint8_t> data_;
  const uint64_t maximumHeight_;
  const uint64_t nodeLimit_;
  std::string* why_;
  uint64_t offsetSize_ = 0, refSize_ = 0, objectCount_ = 0, top_ = 0, tableOffset_ = 0;
  std::vector<uint64_t> offsets_;
  std::vector<uint8_t> nul_;
  std::vector<uint8_t> state_;
  std::vector<uint64_t> expanded_;
  std::vector<uint64_t> height_;
  std::vector<Frame> stack_;
};

}  // namespace

bool xmlNestingWithin(std::string_view text, int limit) {
  constexpr size_t npos = std::string_view::npos;
  int depth = 0;
  size_t i = 0;
  while ((i = text.find('<', i)) != npos) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast(text, i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast(text, i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skipPast(text, i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      size_t end = tagEnd(text, i + 2);
      if (end != npos && text.substr(i, end - i).find('[') != npos) return false;
      i = end;
    } else if (rest.starts_with("</")) {
      --depth;
      i = tagEnd(text, i + 2);
    } else {
      size_t end = tagEnd(text, i + 1);
      if (end != npos && text[end - 2] != '/' && ++depth > limit) return false;
      i = end;
    }
    if (i == npos) return false;
  }
  return true;
}

bool binaryStructureSafe(std::span<const uint8_t> data, int depthLimit, uint64_t nodeLimit, std::string* why) {
  return BinaryWalk(data, depthLimit, nodeLimit, why).run();
}

}  // namespace foundation
