#pragma once

// A synthesiser that tells a keeper of held input (see held_input_ledger.h) about every key and
// button it presses or releases, and otherwise passes everything on unchanged. Only changes are
// reported: a key repeat or a release of something not held sends nothing, so the cost is one
// small write per real change. A press is reported before it is performed and a release after,
// so that at any moment the keeper knows of at least what is really held.

#include <memory>
#include <span>

#include "input/held_input_ledger.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

class HeldInputSink {
 public:
  virtual ~HeldInputSink() = default;
  // One whole record; failures are the sink's own business (a keeper that is gone).
  virtual void write(std::span<const std::uint8_t> record) = 0;
};

class HeldInputReportingSynthesizer final : public Synthesizer {
 public:
  HeldInputReportingSynthesizer(std::unique_ptr<Synthesizer> inner,
                                std::shared_ptr<HeldInputSink> sink);

  Result<DisplaySize> primary_display_size() override { return inner_->primary_display_size(); }
  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override {
    return inner_->move_to_pixel(x, y);
  }
  Result<void> press_button(MouseButton button) override;
  Result<void> release_button(MouseButton button) override;
  Result<void> vertical_wheel(std::int32_t notches) override {
    return inner_->vertical_wheel(notches);
  }
  Result<void> horizontal_wheel(std::int32_t notches) override {
    return inner_->horizontal_wheel(notches);
  }
  Result<void> press_key(VirtualKey key) override;
  Result<void> release_key(VirtualKey key) override;
  Result<void> type_text(std::string_view text) override { return inner_->type_text(text); }
  Result<void> flush() override { return inner_->flush(); }

 private:
  void report(const HeldInputChange& change);

  std::unique_ptr<Synthesizer> inner_;
  std::shared_ptr<HeldInputSink> sink_;
  HeldInputLedger held_;  // what the keeper has been told, to report changes only
};

}  // namespace tandemo_helper
