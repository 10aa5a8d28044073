#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/MessageDesc.h"
#include "analytics/proto/MessageInfo.h"

namespace analytics {

// A protocol message object: owns exactly one MessageInfo for its whole life and shares
// it with nobody. Fields are read and written through the by-slot accessors
// (FieldAccessors.h); handing a message to another message always copies it.
class NanoMessageBase {
 public:
  virtual ~NanoMessageBase();
  NanoMessageBase(const NanoMessageBase&) = delete;
  NanoMessageBase& operator=(const NanoMessageBase&) = delete;

  // The encoded message (zero bytes when nothing is set); nullopt when encoding fails,
  // with a line on standard output saying why.
  [[nodiscard]] std::optional<std::vector<uint8_t>> protoBuffer() const;
  // protoBuffer()'s size, measured without writing the bytes.
  [[nodiscard]] std::optional<size_t> encodedSize() const;

  const MessageDesc& descriptor() const { return info_->descriptor(); }
  // The type's name, the same pointer for every message of the type.
  const char* messageID() const { return info_->messageID(); }
  // The owned MessageInfo (never null; not a copy: the object keeps owning it).
  MessageInfo* messageInfo() { return info_.get(); }
  const MessageInfo* messageInfo() const { return info_.get(); }

  // The type's init, dealloc-field and copy functions (see MessageDesc.h), for generic
  // code that handles messages of any type.
  InitMessageInfoFn initMessageInfoFn() const { return descriptor().init; }
  DeallocMessageFieldFn deallocMessageFieldFn() const { return descriptor().deallocField; }
  CopyMessageInfoFn copyMessageInfoFn() const { return descriptor().copy; }

 protected:
  // `info` is non-null and of the class's type (the factories below guarantee both).
  explicit NanoMessageBase(std::unique_ptr<MessageInfo> info);

 private:
  std::unique_ptr<MessageInfo> info_;
};

// The factories every message class has; `Desc` is the class's message type.
//   class ZIVPBFlag final : public NanoMessage<ZIVPBFlag, kFlagDescriptor> {
//     using NanoMessage::NanoMessage;
//     friend NanoMessage;
//   };
template <class Derived, const MessageDesc& Desc>
class NanoMessage : public NanoMessageBase {
 public:
  static const MessageDesc& messageDescriptor() { return Desc; }

  // Null `info`: a new empty message. An `info` of this type: a message holding a deep
  // copy (the caller keeps its own). An `info` of any other type, even one whose name
  // reads the same: nullptr, silently.
  static std::unique_ptr<Derived> fromInfo(const MessageInfo* info) {
    if (info == nullptr) return wrap(std::make_unique<MessageInfo>(Desc));
    if (&info->descriptor() != &Desc) return nullptr;
    return wrap(std::make_unique<MessageInfo>(*info));
  }

  // A new empty message.
  static std::unique_ptr<Derived> create() { return fromInfo(nullptr); }

  // The message encoded in `bytes` (no bytes: an empty message); nullptr when they do
  // not decode, with the decoder's lines on standard output.
  static std::unique_ptr<Derived> fromBuffer(std::span<const uint8_t> bytes) {
    auto info = std::make_unique<MessageInfo>(Desc);
    if (!decodeMessage(bytes, *info)) return nullptr;
    return wrap(std::move(info));
  }

 protected:
  explicit NanoMessage(std::unique_ptr<MessageInfo> info) : NanoMessageBase(std::move(info)) {}

 private:
  static std::unique_ptr<Derived> wrap(std::unique_ptr<MessageInfo> info) {
    return std::unique_ptr<Derived>(new Derived(std::move(info)));
  }
};

// The `make` entry of a descriptor: a message object of class T copying `info`.
template <class T>
std::unique_ptr<NanoMessageBase> makeMessageCopy(const MessageInfo& info) {
  return T::fromInfo(&info);
}

}  // namespace analytics
