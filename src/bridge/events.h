// Events pushed to every listener of the page (scan://progress, duplicates://progress).
// Emitting is fire-and-forget: a payload that cannot be delivered is dropped and the
// emitter never notices. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace varnolt::bridge {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string json_payload) = 0;
};

inline constexpr std::string_view kScanProgressEvent = "scan://progress";
inline constexpr std::string_view kDuplicatesProgressEvent = "duplicates://progress";

}  // namespace varnolt::bridge
