#pragma once

// The floors' nanopb decoding of upload bundles into plain structures: each event and
// parameter into a vector, their strings copied out, as a hand-written reader would keep
// them.

#include <pb_decode.h>

#include <string>
#include <vector>

#include "analytics/proto/measurement.pb.h"

namespace benchsupport {

struct DecodedParam {
  measurement_EventParam message;
  std::string name, text;
};
struct DecodedEvent {
  measurement_Event message;
  std::string name;
  std::vector<DecodedParam> params;
};

inline bool decodeText(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* text = static_cast<std::string*>(*arg);
  text->resize(stream->bytes_left);
  return pb_read(stream, reinterpret_cast<pb_byte_t*>(text->data()), text->size());
}

// A repeated EventParam field's callback; `*arg` is a std::vector<DecodedParam>.
inline bool decodeFloorParam(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto& params = *static_cast<std::vector<DecodedParam>*>(*arg);
  DecodedParam& param = params.emplace_back();
  param.message = measurement_EventParam_init_zero;
  param.message.name = {{.decode = decodeText}, &param.name};
  param.message.string_value = {{.decode = decodeText}, &param.text};
  return pb_decode(stream, &measurement_EventParam_msg, &param.message);
}

// A repeated Event field's callback; `*arg` is a std::vector<DecodedEvent>.
inline bool decodeFloorEvent(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto& events = *static_cast<std::vector<DecodedEvent>*>(*arg);
  DecodedEvent& event = events.emplace_back();
  event.message = measurement_Event_init_zero;
  event.message.name = {{.decode = decodeText}, &event.name};
  event.message.params = {{.decode = decodeFloorParam}, &event.params};
  return pb_decode(stream, &measurement_Event_msg, &event.message);
}

}  // namespace benchsupport
