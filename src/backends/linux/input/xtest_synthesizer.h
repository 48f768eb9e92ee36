#pragma once

// Input synthesis on an X server through the XTest extension. The connection is opened lazily on
// the thread that uses it; without a reachable display every operation reports an error (a new
// connection is attempted at most once a second), and a lost connection is dropped and retried
// the same way.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/input/text_code_rounds.h"
#include "backends/linux/input/x_keymap.h"
#include "backends/linux/input/xtest_connection.h"
#include "input/input_message.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

class XTestSynthesizer final : public Synthesizer {
 public:
  // `display_name` as XOpenDisplay takes it; empty means $DISPLAY.
  explicit XTestSynthesizer(std::string display_name = {});
  // Releases the keys this synthesiser still has pressed (mouse buttons are left alone).
  ~XTestSynthesizer() override;

  XTestSynthesizer(const XTestSynthesizer&) = delete;
  XTestSynthesizer& operator=(const XTestSynthesizer&) = delete;

  Result<DisplaySize> primary_display_size() override;
  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override;
  Result<void> press_button(MouseButton button) override;
  Result<void> release_button(MouseButton button) override;
  Result<void> vertical_wheel(std::int32_t notches) override;
  Result<void> horizontal_wheel(std::int32_t notches) override;
  Result<void> press_key(VirtualKey key) override;
  Result<void> release_key(VirtualKey key) override;
  Result<void> type_text(std::string_view text) override;
  Result<void> flush() override;
  // Gives back the key codes lent to text once no text has used them for a while.
  std::optional<std::chrono::milliseconds> tidy_up() override;

 private:
  Result<_XDisplay*> connection();
  // Forgets what was known of the server of a connection that was lost.
  void drop_connection();
  bool is_held(unsigned char code) const;
  void handle_pending_events(bool read_connection);
  Result<ScreenArea> primary_geometry();
  Result<const XKeymap*> keymap();
  Result<void> click_button(unsigned button, std::int64_t times);
  Result<void> send_key(unsigned char code, bool down);
  Result<void> type_keystrokes(const std::vector<Keystroke>& strokes);
  Result<void> connection_state() const;
  Result<unsigned char> lend_spare_code(unsigned long keysym);
  void return_lent_code(unsigned char code);
  // Counts events sent; every few events the server is made to catch up.
  void count_event(int events = 1);
  // Gives each key code its symbol (in every column), in one request per run of codes.
  void write_symbols(const std::map<unsigned char, unsigned long>& symbols, int per_code);
  void give_back_text_codes();

  XTestConnection x_;
  std::optional<ScreenArea> geometry_;  // dropped whenever the server reports a screen change
  std::optional<XKeymap> keymap_;       // dropped after every batch and on mapping changes
  std::map<VirtualKey, unsigned char> pressed_codes_;  // what a key's release must use
  // Spare key codes mapped for held keys the layout lacks, with their symbols per code.
  std::map<unsigned char, int> lent_codes_;
  // Spare key codes lent to the characters of texts, kept for the next texts (see tidy_up).
  TextCodes text_codes_;
  int text_codes_per_code_ = 0;
  CodeChangeBudget change_budget_;
  int unsynced_events_ = 0;
};

}  // namespace tandemo_helper
