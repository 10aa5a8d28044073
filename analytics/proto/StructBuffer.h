#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace analytics {

// Zeroed, suitably aligned scratch memory for one generated nanopb structure. Small
// structures live on the stack; the message runtime makes one per message it decodes
// or encodes, so this keeps the common case free of heap traffic.
class StructBuffer {
 public:
  StructBuffer(size_t size, size_t align) {
    if (size <= sizeof(inline_) && align <= alignof(std::max_align_t)) {
      data_ = inline_;
    } else {
      heapAlign_ = align < alignof(std::max_align_t) ? alignof(std::max_align_t) : align;
      heap_ = ::operator new(size, std::align_val_t(heapAlign_));
      data_ = heap_;
    }
    std::memset(data_, 0, size);
  }
  StructBuffer(const StructBuffer&) = delete;
  StructBuffer& operator=(const StructBuffer&) = delete;
  ~StructBuffer() {
    if (heap_ != nullptr) ::operator delete(heap_, std::align_val_t(heapAlign_));
  }

  void* data() { return data_; }

 private:
  alignas(std::max_align_t) std::byte inline_[256];
  void* heap_ = nullptr;
  size_t heapAlign_ = 0;
  void* data_ = nullptr;
};

}  // namespace analytics
