#include "input/held_input_reporting.h"

#include <utility>

namespace tandemo_helper {
namespace {

using Kind = HeldInputChange::Kind;

std::uint16_t button_code(MouseButton button) {
  return static_cast<std::uint16_t>(button);
}

}  // namespace

HeldInputReportingSynthesizer::HeldInputReportingSynthesizer(std::unique_ptr<Synthesizer> inner,
                                                             std::shared_ptr<HeldInputSink> sink)
    : inner_(std::move(inner)), sink_(std::move(sink)) {}

void HeldInputReportingSynthesizer::report(const HeldInputChange& change) {
  if (held_.apply(change) && sink_)
    sink_->write(encode_held_input_change(change));
}

Result<void> HeldInputReportingSynthesizer::press_button(MouseButton button) {
  report({Kind::kButtonDown, button_code(button)});
  return inner_->press_button(button);
}

Result<void> HeldInputReportingSynthesizer::release_button(MouseButton button) {
  Result<void> released = inner_->release_button(button);
  report({Kind::kButtonUp, button_code(button)});
  return released;
}

Result<void> HeldInputReportingSynthesizer::press_key(VirtualKey key) {
  report({Kind::kKeyDown, key});
  return inner_->press_key(key);
}

Result<void> HeldInputReportingSynthesizer::release_key(VirtualKey key) {
  Result<void> released = inner_->release_key(key);
  report({Kind::kKeyUp, key});
  return released;
}

}  // namespace tandemo_helper
