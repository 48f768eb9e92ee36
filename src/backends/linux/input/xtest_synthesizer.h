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

#include "input/input_message.h"
#include "platform/synthesizer.h"

struct _XDisplay;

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
  struct Geometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  // The core keyboard mapping: `symbols[(code - min_code) * per_code + column]`.
  struct Keymap {
    int min_code = 0;
    int max_code = 0;
    int per_code = 0;
    std::vector<unsigned long> symbols;
    std::vector<unsigned char> spare_codes;  // key codes without any symbol

    unsigned long symbol(int code, int column) const;
    // The key code carrying `keysym` in `column` (any column when nullopt), or 0.
    unsigned char code_for(unsigned long keysym, std::optional<int> column) const;
    // Whether `code` lies in the mapping and gives any symbol at all.
    bool has_key(int code) const;
  };
  // How a virtual key is pressed in a keymap: on `code`, or (code 0) on a spare key code lent
  // `spare_symbol`.
  struct KeyChoice {
    unsigned char code = 0;
    unsigned long spare_symbol = 0;
  };
  static KeyChoice choose_key(VirtualKey key, const Keymap& map);
  struct Keystroke;

  Result<_XDisplay*> connection();
  void drop_connection();
  bool socket_has_input() const;
  bool is_held(unsigned char code) const;
  void handle_pending_events(bool read_connection);
  Result<Geometry> primary_geometry();
  Result<const Keymap*> keymap();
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
  // Waits, if need be, until `count` more key codes may change their symbol.
  void spend_code_changes(std::size_t count);

  static void on_connection_lost(_XDisplay* display, void* self);

  std::string display_name_;
  _XDisplay* display_ = nullptr;
  bool connection_lost_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_attempt_;
  bool has_randr_ = false;
  int randr_event_base_ = 0;
  std::optional<Geometry> geometry_;  // dropped whenever the server reports a screen change
  std::optional<Keymap> keymap_;      // dropped after every batch and on mapping changes
  std::map<VirtualKey, unsigned char> pressed_codes_;  // what a key's release must use
  // Spare key codes mapped for held keys the layout lacks, with their symbols per code.
  std::map<unsigned char, int> lent_codes_;
  // Spare key codes lent to the characters of texts, kept for the next texts (see tidy_up).
  struct TextCode {
    unsigned long keysym = 0;
    std::chrono::steady_clock::time_point last_used;
  };
  std::map<unsigned char, TextCode> text_codes_;
  int text_codes_per_code_ = 0;
  double change_budget_ = 8;  // key code changes that may be made at once now
  std::optional<std::chrono::steady_clock::time_point> change_budget_at_;
  int unsynced_events_ = 0;
};

}  // namespace tandemo_helper
