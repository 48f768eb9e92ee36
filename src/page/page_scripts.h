#pragma once

// The scripts a window is asked to run in its page. A script only makes sense in the document it
// was written for, once that document's own functions exist: one handed over while the page is
// still loading waits until it has loaded, and the waiting ones run then in the order they came.
// Before the window's first page has replaced the engine's empty start document, scripts wait for
// that first page. Once a page has been shown, a script never crosses into another document:
// what waits for a page that is replaced before it has loaded, fails, or loses its process is
// dropped (whoever wrote it sends its state again to the new page, or builds the window anew).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandemo_helper {

class PageScripts {
 public:
  // `run` hands a script to the engine, in the document it shows at that moment.
  explicit PageScripts(std::function<void(std::string_view script)> run) : run_(std::move(run)) {}

  // Runs `script` now if the shown page has loaded, else when it has.
  void eval(std::string_view script);

  // The engine's word that the main frame shows a new document (a load has committed).
  void document_committed();
  // The main frame's load has ended, whether it succeeded or not (after load_failed then).
  void load_finished();
  // The main frame's load failed: the page the waiting scripts were meant for never loaded.
  void load_failed();
  // The page's process is gone, and its document with it.
  void document_lost();

 private:
  void drop_waiting() { waiting_.clear(); }

  std::function<void(std::string_view)> run_;
  std::vector<std::string> waiting_;
  // Whether a page of the window's own has replaced the engine's empty start document.
  bool had_page_ = false;
  // Whether the shown document has finished loading.
  bool loaded_ = false;
};

}  // namespace tandemo_helper
