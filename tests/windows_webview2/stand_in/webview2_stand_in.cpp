// A stand-in for the WebView2 runtime, built as WebView2Loader.dll: a copy of the program placed
// beside it gets its environment, controllers and web views from here instead of from Edge. It
// implements the documented COM interfaces the program's shell uses, through their C vtables,
// and holds the program to WebView2's rules:
//   - the environment is made only on a thread in a single-threaded apartment (otherwise
//     CO_E_NOTINITIALIZED, as WebView2 answers);
//   - every object is used on the thread that made the environment (otherwise
//     RPC_E_WRONG_THREAD);
//   - completion handlers and events come later, from that thread's message loop, never inside
//     the call that caused them;
//   - a Release below zero, or a method the stand-in does not implement, is reported.
// Each of those is sent to the test as a "violation" event.
//
// The test is the page: the stand-in connects to TANDEMO_STAND_IN (host:port) and sends one JSON
// object per line for what the program does (scripts added, navigations, messages posted to the
// page, bounds), and takes commands the same way (a web message from the page, a process
// failure). TANDEMO_STAND_IN_REFUSE_CONTROLLERS refuses that many controller requests first
// (E_ABORT), as a runtime being updated does.

#define CINTERFACE
#define COBJMACROS
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h comes first: it must be included before windows.h.
#include <windows.h>

#include <WebView2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// --- text -------------------------------------------------------------------------------------

std::string utf8(const wchar_t* text) {
  // A null pointer becomes an empty string, so an optional argument such as the user data folder
  // can go straight into an event.
  if (text == nullptr)
    return {};
  // With -1 as the length, the returned size counts the terminator: "abc" gives 4, so the string
  // is made 3 long and the second call's terminator lands on the string's own. A failed conversion
  // gives 0 and ends as an empty string, as does empty text with its size of 1.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1)
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The reverse of utf8, with the same size arithmetic. It reads up to the first null character, so
// text after an embedded null is not carried over.
std::wstring wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1)
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

// Copies text into memory from the COM task allocator, because callers of WebView2 free the
// strings they are handed with CoTaskMemFree. The caller owns the copy, and the result is null
// when the allocation fails.
LPWSTR co_string(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr)
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// --- the test's connection --------------------------------------------------------------------

SOCKET g_socket = INVALID_SOCKET;
// Held for a whole event, so lines sent from different threads never mix. A violation is reported
// from whichever thread made the wrong call.
std::mutex g_send_lock;

void emit(const json& event) {
  std::lock_guard lock(g_send_lock);
  if (g_socket == INVALID_SOCKET)
    return;
  // dump escapes line breaks inside strings, so the newline added here is the only one in the line
  // and marks the end of the object.
  const std::string line = event.dump() + "\n";
  send(g_socket, line.data(), static_cast<int>(line.size()), 0);
}

// Only reports. The method that found the breach still chooses the HRESULT it returns, and the
// program runs on.
void violation(const std::string& what) {
  emit({{"event", "violation"}, {"what", what}});
}

// --- the UI thread and what comes later --------------------------------------------------------

DWORD g_ui_thread = 0;
// A message-only window made on the UI thread by start_stand_in. Whatever is posted to it runs
// when that thread dispatches messages, which is how work from the reader thread and from later()
// gets there.
HWND g_window = nullptr;
int g_in_call = 0;  // depth of the program's calls into the stand-in on the UI thread
constexpr UINT kLater = WM_APP + 0x51;
constexpr UINT kCommand = WM_APP + 0x52;

void run_command(const json& command);

// Receives two private messages, each carrying a heap object in lparam that this procedure now
// owns: a task from later() or a command line from read_commands.
LRESULT CALLBACK stand_in_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kLater) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    if (g_in_call != 0)
      violation("a completion or event delivered inside a call");
    (*task)();
    return 0;
  }
  if (message == kCommand) {
    std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lparam));
    // Parsing with exceptions off turns a malformed line into a discarded value, which is dropped
    // without an answer. An exception must not leave a window procedure.
    json command = json::parse(*line, nullptr, false);
    if (!command.is_discarded())
      run_command(command);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs `task` from the UI thread's message loop, after the current call has returned.
void later(std::function<void()> task) {
  // Posting rather than sending is what delays the task until the program is back in its message
  // loop. Posted messages keep their order, so a script's completion queued before a navigation
  // also runs before it. The task must hold a reference to every COM object it captures, since the
  // program may release its own in the meantime.
  PostMessageW(g_window, kLater, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

// Every implemented method starts with one: it checks the calling thread.
class Call {
 public:
  // The thread is compared once and the result kept, so the enclosing method can refuse the call.
  // The depth goes up in the constructor and down in the destructor, which keeps it balanced on
  // every return path, including the refusal.
  explicit Call(const char* name) : ok_(GetCurrentThreadId() == g_ui_thread) {
    if (!ok_)
      violation(std::string(name) + " called from another thread");
    ++g_in_call;
  }
  ~Call() { --g_in_call; }
  bool wrong_thread() const { return !ok_; }

 private:
  bool ok_;
};

// A macro, because it has to return from the method that uses it and leave the guard alive until
// that method ends. It therefore fits only methods returning HRESULT, once in a scope, before any
// output is written.
#define STAND_IN_CALL(name)      \
  Call call_guard(name);         \
  if (call_guard.wrong_thread()) \
  return RPC_E_WRONG_THREAD

// --- objects and their vtables ----------------------------------------------------------------

std::map<const void*, const char*>& vtable_names() {
  // Maps the address of each vtable to a readable name. named() fills it, and unimplemented()
  // looks there to say which interface a missing method belongs to.
  static std::map<const void*, const char*> names;
  return names;
}

// Counts of objects alive by kind, raised in born() and lowered in release(), and sent by the
// "census" command. A kind whose objects are all gone stays in the map with the count 0.
std::map<std::string, int>& live_objects() {
  static std::map<std::string, int> live;
  return live;
}

// One instance exists for each slot number, because a function reached through a vtable is not
// told which slot it was called from. N counts from zero and includes the inherited methods: 0 to
// 2 are QueryInterface, AddRef and Release, so the first method of the interface itself is 3.
template <int N>
HRESULT STDMETHODCALLTYPE unimplemented(void* self) {
  // The first word of a COM object is the pointer to its vtable, whatever the interface, so this
  // works without knowing the object's type.
  const void* table = *static_cast<void**>(self);
  const auto found = vtable_names().find(table);
  violation(std::string("unimplemented method ") + std::to_string(N) + " of " +
            (found == vtable_names().end() ? "?" : found->second));
  return E_NOTIMPL;
}

// Expands the index sequence into an array with one reporting function per slot, then copies as
// many as the vtable has. Slots past the length of the sequence are left as they were.
template <std::size_t... I>
void fill_unimplemented(void** slots, std::size_t count, std::index_sequence<I...>) {
  using Slot = void*;
  const Slot all[] = {reinterpret_cast<Slot>(&unimplemented<static_cast<int>(I)>)...};
  for (std::size_t i = 0; i < count && i < sizeof...(I); ++i)
    slots[i] = all[i];
}

// A vtable whose every method reports that it is missing, then the methods that are there.
template <typename Vtbl>
Vtbl make_vtable([[maybe_unused]] const char* name, const std::function<void(Vtbl&)>& implemented) {
  // A C vtable is a struct of function pointers and nothing else, so its size divided by the size
  // of a pointer is its number of methods. The sequence of 160 has to cover the largest vtable
  // built here, as a slot beyond it would stay null and calling it would crash without a report.
  Vtbl table{};
  fill_unimplemented(reinterpret_cast<void**>(&table), sizeof(Vtbl) / sizeof(void*),
                     std::make_index_sequence<160>());
  // Runs after the filling, so that real methods replace the reporting ones. In the other order
  // they would be overwritten.
  implemented(table);
  return table;
}

// Called on the table in its final, static place. The address inside make_vtable would not do,
// since the table is returned from there by value and lookups go by the address that objects point
// to.
template <typename Vtbl>
const Vtbl* named(const Vtbl* table, const char* name) {
  vtable_names()[table] = name;
  return table;
}

// Objects begin with their interface (a pointer to the vtable), then a count of references.
template <typename Interface>
struct Object {
  // Has to stay the first member: the address of the object is then also its interface pointer,
  // and the casts between the two rely on that. A virtual function here or in a derived struct
  // would put a C++ vtable pointer in front and break every call from the program.
  Interface iface;
  // Starts at one, the reference of whoever created the object. That creator either hands it to
  // the program or releases it.
  std::atomic<long> references{1};
  // Set by born() and used as the key in live_objects(), so it must not change while the object
  // lives.
  std::string kind;
};

template <typename Self>
ULONG STDMETHODCALLTYPE add_ref(void* self) {
  return static_cast<ULONG>(++static_cast<Self*>(self)->references);
}

template <typename Self>
ULONG STDMETHODCALLTYPE release(void* self) {
  auto* object = static_cast<Self*>(self);
  const long left = --object->references;
  if (left < 0) {
    violation("Release of a " + object->kind + " that has no reference left");
    return 0;
  }
  if (left == 0) {
    // Counted down before the delete, because the kind used as the key is stored in the object.
    --live_objects()[object->kind];
    delete object;
  }
  return static_cast<ULONG>(left);
}

// The common QueryInterface. Each object has a single vtable, so every accepted identifier is
// answered with the same pointer and a new reference that the caller must release. An unlisted
// identifier, such as that of a later version of the interface, gives E_NOINTERFACE and a null
// result.
template <typename Self>
HRESULT query(void* self, REFIID iid, void** out, std::initializer_list<const IID*> iids) {
  if (out == nullptr)
    return E_POINTER;
  for (const IID* each : iids) {
    if (IsEqualIID(iid, *each)) {
      add_ref<Self>(self);
      *out = self;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Every new object goes through here. One made without it would have an empty kind, and its
// release would push the count for that empty name below zero.
template <typename Self>
Self* born(Self* object, const char* kind) {
  object->kind = kind;
  ++live_objects()[kind];
  return object;
}

// The program's handlers, through the one shape every WebView2 handler has.
struct HandlerVtbl {
  // Only the three methods that all handlers share with the same signature. Invoke follows them
  // but its parameters differ from handler to handler, so it is called by position instead.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(void*);
  ULONG(STDMETHODCALLTYPE* Release)(void*);
};
struct Handler {
  const HandlerVtbl* table;
};
// Takes a reference to a handler of any type. A handler stored, or captured by a delayed task,
// needs one, because the program may release its own as soon as the call returns; drop() gives it
// back.
void keep(void* handler) {
  static_cast<Handler*>(handler)->table->AddRef(handler);
}
void drop(void* handler) {
  static_cast<Handler*>(handler)->table->Release(handler);
}
// Invoke(sender, args) of an event handler; Invoke(result, value) of a completion handler.
HRESULT invoke_event(void* handler, void* sender, void* args) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
  // Slot 3 is Invoke, the first after the three IUnknown methods. The cast gives it the signature
  // of an event handler, so only handlers of that shape may be passed in.
  return reinterpret_cast<Invoke const*>(static_cast<Handler*>(handler)->table)[3](handler, sender,
                                                                                   args);
}
// The value is an untyped pointer because it is a string for script completions and an interface
// for environment and controller completions. It is lent for the duration of the call: a handler
// that wants to keep an interface must add a reference, and one that wants a string must copy it.
HRESULT invoke_completion(void* handler, HRESULT result, const void* value) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, const void*);
  return reinterpret_cast<Invoke const*>(static_cast<Handler*>(handler)->table)[3](handler, result,
                                                                                   value);
}

// --- event arguments --------------------------------------------------------------------------

struct NavigationStartingArgs : Object<ICoreWebView2NavigationStartingEventArgs> {
  std::wstring uri;
  BOOL user = FALSE;
  // The handlers' answer: put_Cancel writes it while the event is raised, and navigate_later reads
  // it once they have all returned.
  BOOL cancel = FALSE;
};

const ICoreWebView2NavigationStartingEventArgsVtbl* navigation_starting_vtable() {
  using Self = NavigationStartingArgs;
  // The table is built on the first call and then shared by all objects of the type. The lambdas
  // capture nothing, which is what lets them convert to plain function pointers, so each finds its
  // state through self.
  static const auto table = make_vtable<ICoreWebView2NavigationStartingEventArgsVtbl>(
      "NavigationStartingEventArgs", [](auto& t) {
        t.QueryInterface = [](ICoreWebView2NavigationStartingEventArgs* self, REFIID iid,
                              void** out) {
          return query<Self>(self, iid, out,
                             {&IID_IUnknown, &IID_ICoreWebView2NavigationStartingEventArgs});
        };
        t.AddRef = [](ICoreWebView2NavigationStartingEventArgs* self) {
          return add_ref<Self>(self);
        };
        t.Release = [](ICoreWebView2NavigationStartingEventArgs* self) {
          return release<Self>(self);
        };
        t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri) -> HRESULT {
          STAND_IN_CALL("NavigationStartingEventArgs.get_Uri");
          *uri = co_string(reinterpret_cast<Self*>(self)->uri);
          return S_OK;
        };
        t.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs* self,
                                   BOOL* user) -> HRESULT {
          STAND_IN_CALL("NavigationStartingEventArgs.get_IsUserInitiated");
          *user = reinterpret_cast<Self*>(self)->user;
          return S_OK;
        };
        // Redirects are not modelled, so each navigation is a first request.
        t.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs*,
                                BOOL* redirected) -> HRESULT {
          STAND_IN_CALL("NavigationStartingEventArgs.get_IsRedirected");
          *redirected = FALSE;
          return S_OK;
        };
        t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) -> HRESULT {
          STAND_IN_CALL("NavigationStartingEventArgs.put_Cancel");
          reinterpret_cast<Self*>(self)->cancel = cancel;
          return S_OK;
        };
        t.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* cancel) -> HRESULT {
          STAND_IN_CALL("NavigationStartingEventArgs.get_Cancel");
          *cancel = reinterpret_cast<Self*>(self)->cancel;
          return S_OK;
        };
      });
  return named(&table, "NavigationStartingEventArgs");
}

// Declared over IUnknown only to reserve the vtable pointer. make_args puts the vtable of the real
// event interface there, and that table's getters cast back to this struct.
struct SimpleArgs : Object<IUnknown> {
  BOOL flag = TRUE;
  // Read by the ProcessFailed getter only, while source and text below serve the
  // WebMessageReceived getters. For the other events these keep their defaults.
  COREWEBVIEW2_PROCESS_FAILED_KIND failed_kind{};
  std::wstring source;
  std::wstring text;
};

// ContentLoading, SourceChanged, NavigationCompleted, ProcessFailed and WebMessageReceived
// arguments share one object; each gets the vtable of its interface.
template <typename Vtbl, typename Interface>
const Vtbl* simple_args_vtable(const char* name, const IID* iid,
                               const std::function<void(Vtbl&)>& more) {
  static const Vtbl table = make_vtable<Vtbl>(name, [&](Vtbl& t) {
    // A static because the lambda for QueryInterface must not capture, yet has to know its
    // identifier. Each combination of template arguments has its own copy, set on the first call,
    // so one combination must always be used with one identifier.
    static const IID* own_iid = iid;
    t.QueryInterface = [](Interface* self, REFIID asked, void** out) {
      return query<SimpleArgs>(self, asked, out, {&IID_IUnknown, own_iid});
    };
    t.AddRef = [](Interface* self) { return add_ref<SimpleArgs>(self); };
    t.Release = [](Interface* self) { return release<SimpleArgs>(self); };
    more(t);
  });
  return named(&table, name);
}

// Gives the same object out twice: as SimpleArgs through made, to be filled in, and as the event's
// interface in the result, to be raised. There is one reference, which the caller releases after
// raising the event.
template <typename Interface, typename Vtbl>
Interface* make_args(const Vtbl* table, SimpleArgs** made) {
  auto* args = born(new SimpleArgs, "event arguments");
  args->iface.lpVtbl = reinterpret_cast<IUnknownVtbl*>(const_cast<Vtbl*>(table));
  *made = args;
  return reinterpret_cast<Interface*>(args);
}

// --- settings ---------------------------------------------------------------------------------

struct Settings : Object<ICoreWebView2Settings> {};

// The three setters accept any value and keep nothing. Reading a setting back, or changing another
// one, lands in a reporting slot and shows up as a violation.
const ICoreWebView2SettingsVtbl* settings_vtable() {
  static const auto table = make_vtable<ICoreWebView2SettingsVtbl>("Settings", [](auto& t) {
    t.QueryInterface = [](ICoreWebView2Settings* self, REFIID iid, void** out) {
      return query<Settings>(self, iid, out, {&IID_IUnknown, &IID_ICoreWebView2Settings});
    };
    t.AddRef = [](ICoreWebView2Settings* self) { return add_ref<Settings>(self); };
    t.Release = [](ICoreWebView2Settings* self) { return release<Settings>(self); };
    t.put_IsStatusBarEnabled = [](ICoreWebView2Settings*, BOOL) -> HRESULT {
      STAND_IN_CALL("Settings.put_IsStatusBarEnabled");
      return S_OK;
    };
    t.put_AreDevToolsEnabled = [](ICoreWebView2Settings*, BOOL) -> HRESULT {
      STAND_IN_CALL("Settings.put_AreDevToolsEnabled");
      return S_OK;
    };
    t.put_IsZoomControlEnabled = [](ICoreWebView2Settings*, BOOL) -> HRESULT {
      STAND_IN_CALL("Settings.put_IsZoomControlEnabled");
      return S_OK;
    };
  });
  return named(&table, "Settings");
}

// --- the web view -----------------------------------------------------------------------------

enum Event {
  kNavigationStarting,
  kFrameNavigationStarting,
  kContentLoading,
  kSourceChanged,
  kNavigationCompleted,
  kProcessFailed,
  kNewWindowRequested,
  kWebMessageReceived,
  kWebResourceRequested,
  // Gives the length of View::handlers, so it stays last and a new event goes before it.
  kEventCount
};

struct View : Object<ICoreWebView2> {
  int id = 0;
  // Not owned. StandInScriptsInPage finds the view by this window.
  HWND parent = nullptr;
  // Empty until a navigation has gone through without being cancelled. It answers get_Source and
  // is also the sender's address of messages from the page.
  std::wstring url;
  // The top-level document ExecuteScript runs in: about:blank until the first navigation has
  // committed; and whether it has loaded (NavigationCompleted), so that its own scripts have run.
  std::wstring document = L"about:blank";
  bool document_loaded = false;
  // The scripts executed in that document once it had loaded; the others went to a document
  // without the page's functions (about:blank, or one still loading).
  std::vector<std::string> ran_in_page;
  // The first counter rises when a script is handed in, the second when its completion is
  // delivered. Navigate sends both, so the test can tell whether the program waited: two scripts
  // with one completion still queued show as 2 and 1.
  int scripts_added = 0;
  int scripts_completed = 0;
  // Set by Close and checked by navigations still queued, which then raise nothing.
  bool closed = false;
  // One map for each event, from token to handler. Each entry holds a reference until the handler
  // is removed or the view is closed.
  std::map<std::int64_t, void*> handlers[kEventCount];
};

std::map<int, View*> g_views;  // by id; each holds a reference while it is open
// Shared by all views and events, so a token is not given out twice and cannot match a handler of
// another view.
std::int64_t g_next_token = 1;
// Starts at 1, leaving 0 free as the default for a command that names no view, which then finds
// none.
int g_next_view = 1;

std::string title_of(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return utf8(text);
}

void raise(View* view, Event event, void* args) {
  // A copy: a handler may remove itself.
  const std::map<std::int64_t, void*> handlers = view->handlers[event];
  for (const auto& [token, handler] : handlers) {
    // A handler that removes itself drops the map's reference in the middle of its own call. This
    // extra one keeps it alive until Invoke has returned.
    keep(handler);
    invoke_event(handler, view, args);
    drop(handler);
  }
}

HRESULT add_handler(View* view, Event event, void* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr)
    return E_POINTER;
  keep(handler);
  token->value = g_next_token++;
  view->handlers[event][token->value] = handler;
  return S_OK;
}

// An unknown token is no error. That covers a handler removed twice as well as one removed after
// Close, which has already dropped them all.
HRESULT remove_handler(View* view, Event event, EventRegistrationToken token) {
  auto found = view->handlers[event].find(token.value);
  if (found != view->handlers[event].end()) {
    drop(found->second);
    view->handlers[event].erase(found);
  }
  return S_OK;
}

void navigate_later(View* view, std::wstring uri, bool user);

const ICoreWebView2Vtbl* view_vtable() {
  static const auto table = make_vtable<ICoreWebView2Vtbl>("CoreWebView2", [](auto& t) {
    t.QueryInterface = [](ICoreWebView2* self, REFIID iid, void** out) {
      return query<View>(self, iid, out, {&IID_IUnknown, &IID_ICoreWebView2});
    };
    t.AddRef = [](ICoreWebView2* self) { return add_ref<View>(self); };
    t.Release = [](ICoreWebView2* self) { return release<View>(self); };
    // Each call makes a new object whose first reference passes to the caller. A program that
    // fails to release it leaves a "settings" count above zero in the census.
    t.get_Settings = [](ICoreWebView2*, ICoreWebView2Settings** out) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.get_Settings");
      auto* settings = born(new Settings, "settings");
      settings->iface.lpVtbl = const_cast<ICoreWebView2SettingsVtbl*>(settings_vtable());
      *out = &settings->iface;
      return S_OK;
    };
    t.get_Source = [](ICoreWebView2* self, LPWSTR* uri) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.get_Source");
      *uri = co_string(reinterpret_cast<View*>(self)->url);
      return S_OK;
    };
    // The request is reported at once, while its events come from a later task. The counts of
    // scripts are therefore those at the moment of the call, before any completion still waiting
    // in the queue.
    t.Navigate = [](ICoreWebView2* self, LPCWSTR uri) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.Navigate");
      auto* view = reinterpret_cast<View*>(self);
      emit({{"event", "navigate"},
            {"view", view->id},
            {"url", utf8(uri)},
            {"scripts_added", view->scripts_added},
            {"scripts_completed", view->scripts_completed}});
      // The address is copied into a string here, because the caller's buffer need not outlive the
      // call.
      navigate_later(view, uri, false);
      return S_OK;
    };
    // Only reported: no events follow, and the view's address and document stay as they were.
    t.NavigateToString = [](ICoreWebView2* self, LPCWSTR html) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.NavigateToString");
      auto* view = reinterpret_cast<View*>(self);
      emit({{"event", "navigate_to_string"}, {"view", view->id}, {"html", utf8(html)}});
      return S_OK;
    };
    t.AddScriptToExecuteOnDocumentCreated =
        [](ICoreWebView2* self, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.AddScriptToExecuteOnDocumentCreated");
      auto* view = reinterpret_cast<View*>(self);
      // Numbers count from 1 within the view, and the same number forms the identifier given on
      // completion, such as "script-2" for the second script.
      const int number = ++view->scripts_added;
      emit({{"event", "script"}, {"view", view->id}, {"number", number}, {"text", utf8(script)}});
      if (done != nullptr) {
        keep(done);
        // The completion changes the view's counter, so the view has to outlive a Close and the
        // program's last Release that may come before the task runs.
        add_ref<View>(view);
        later([view, done, number] {
          ++view->scripts_completed;
          const std::wstring id = L"script-" + std::to_wstring(number);
          invoke_completion(done, S_OK, id.c_str());
          drop(done);
          release<View>(view);
        });
      }
      return S_OK;
    };
    // Nothing is executed. The event names the document the script would have run in and whether
    // it had loaded, and a script for a loaded document is also kept for StandInScriptsInPage.
    t.ExecuteScript = [](ICoreWebView2* self, LPCWSTR script,
                         ICoreWebView2ExecuteScriptCompletedHandler* done) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.ExecuteScript");
      auto* view = reinterpret_cast<View*>(self);
      emit({{"event", "execute"},
            {"view", view->id},
            {"text", utf8(script)},
            {"document", utf8(view->document.c_str())},
            {"loaded", view->document_loaded}});
      if (view->document_loaded)
        view->ran_in_page.push_back(utf8(script));
      if (done != nullptr) {
        keep(done);
        // The result is JSON, and "null" is what WebView2 gives for a script without a value. The
        // task does not touch the view, so it holds the handler alone.
        later([done] {
          invoke_completion(done, S_OK, L"null");
          drop(done);
        });
      }
      return S_OK;
    };
    t.PostWebMessageAsString = [](ICoreWebView2* self, LPCWSTR text) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.PostWebMessageAsString");
      auto* view = reinterpret_cast<View*>(self);
      emit({{"event", "post"}, {"view", view->id}, {"text", utf8(text)}});
      return S_OK;
    };
    t.AddWebResourceRequestedFilter = [](ICoreWebView2* self, LPCWSTR uri,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT) -> HRESULT {
      STAND_IN_CALL("CoreWebView2.AddWebResourceRequestedFilter");
      emit({{"event", "resource_filter"},
            {"view", reinterpret_cast<View*>(self)->id},
            {"uri", utf8(uri)}});
      return S_OK;
    };
// Defines the add and remove methods of one event together. For NavigationStarting the name is
// pasted into t.add_NavigationStarting and t.remove_NavigationStarting, and turned into text for
// the thread report. Both methods must use the same Kind, or a token would be looked up in the
// wrong map.
#define STAND_IN_EVENT(Name, Kind, HandlerType)                                        \
  t.add_##Name = [](ICoreWebView2* self, HandlerType* handler,                         \
                    EventRegistrationToken* token) -> HRESULT {                        \
    STAND_IN_CALL("CoreWebView2.add_" #Name);                                          \
    return add_handler(reinterpret_cast<View*>(self), Kind, handler, token);           \
  };                                                                                   \
  t.remove_##Name = [](ICoreWebView2* self, EventRegistrationToken token) -> HRESULT { \
    STAND_IN_CALL("CoreWebView2.remove_" #Name);                                       \
    return remove_handler(reinterpret_cast<View*>(self), Kind, token);                 \
  };
    STAND_IN_EVENT(NavigationStarting, kNavigationStarting,
                   ICoreWebView2NavigationStartingEventHandler)
    STAND_IN_EVENT(FrameNavigationStarting, kFrameNavigationStarting,
                   ICoreWebView2NavigationStartingEventHandler)
    STAND_IN_EVENT(ContentLoading, kContentLoading, ICoreWebView2ContentLoadingEventHandler)
    STAND_IN_EVENT(SourceChanged, kSourceChanged, ICoreWebView2SourceChangedEventHandler)
    STAND_IN_EVENT(NavigationCompleted, kNavigationCompleted,
                   ICoreWebView2NavigationCompletedEventHandler)
    STAND_IN_EVENT(ProcessFailed, kProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    STAND_IN_EVENT(NewWindowRequested, kNewWindowRequested,
                   ICoreWebView2NewWindowRequestedEventHandler)
    STAND_IN_EVENT(WebMessageReceived, kWebMessageReceived,
                   ICoreWebView2WebMessageReceivedEventHandler)
    STAND_IN_EVENT(WebResourceRequested, kWebResourceRequested,
                   ICoreWebView2WebResourceRequestedEventHandler)
#undef STAND_IN_EVENT
  });
  return named(&table, "CoreWebView2");
}

const ICoreWebView2ContentLoadingEventArgsVtbl* content_loading_vtable() {
  return simple_args_vtable<ICoreWebView2ContentLoadingEventArgsVtbl,
                            ICoreWebView2ContentLoadingEventArgs>(
      "ContentLoadingEventArgs", &IID_ICoreWebView2ContentLoadingEventArgs, [](auto& t) {
        t.get_IsErrorPage = [](ICoreWebView2ContentLoadingEventArgs*, BOOL* error) -> HRESULT {
          *error = FALSE;
          return S_OK;
        };
      });
}

const ICoreWebView2SourceChangedEventArgsVtbl* source_changed_vtable() {
  return simple_args_vtable<ICoreWebView2SourceChangedEventArgsVtbl,
                            ICoreWebView2SourceChangedEventArgs>(
      "SourceChangedEventArgs", &IID_ICoreWebView2SourceChangedEventArgs, [](auto& t) {
        t.get_IsNewDocument = [](ICoreWebView2SourceChangedEventArgs*, BOOL* fresh) -> HRESULT {
          *fresh = TRUE;
          return S_OK;
        };
      });
}

// Every navigation that was not cancelled succeeds. All of them carry the identifier 1, so a
// handler cannot tell two navigations apart by it.
const ICoreWebView2NavigationCompletedEventArgsVtbl* navigation_completed_vtable() {
  return simple_args_vtable<ICoreWebView2NavigationCompletedEventArgsVtbl,
                            ICoreWebView2NavigationCompletedEventArgs>(
      "NavigationCompletedEventArgs", &IID_ICoreWebView2NavigationCompletedEventArgs, [](auto& t) {
        t.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs*, BOOL* ok) -> HRESULT {
          *ok = TRUE;
          return S_OK;
        };
        t.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs*,
                                  COREWEBVIEW2_WEB_ERROR_STATUS* status) -> HRESULT {
          *status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
          return S_OK;
        };
        t.get_NavigationId = [](ICoreWebView2NavigationCompletedEventArgs*, UINT64* id) -> HRESULT {
          *id = 1;
          return S_OK;
        };
      });
}

const ICoreWebView2ProcessFailedEventArgsVtbl* process_failed_vtable() {
  return simple_args_vtable<ICoreWebView2ProcessFailedEventArgsVtbl,
                            ICoreWebView2ProcessFailedEventArgs>(
      "ProcessFailedEventArgs", &IID_ICoreWebView2ProcessFailedEventArgs, [](auto& t) {
        t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* self,
                                     COREWEBVIEW2_PROCESS_FAILED_KIND* kind) -> HRESULT {
          *kind = reinterpret_cast<SimpleArgs*>(self)->failed_kind;
          return S_OK;
        };
      });
}

// The message is always text, so TryGetWebMessageAsString has no failure to report here. Both
// strings are fresh copies that the handler frees.
const ICoreWebView2WebMessageReceivedEventArgsVtbl* web_message_vtable() {
  return simple_args_vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl,
                            ICoreWebView2WebMessageReceivedEventArgs>(
      "WebMessageReceivedEventArgs", &IID_ICoreWebView2WebMessageReceivedEventArgs, [](auto& t) {
        t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self,
                          LPWSTR* source) -> HRESULT {
          *source = co_string(reinterpret_cast<SimpleArgs*>(self)->source);
          return S_OK;
        };
        t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self,
                                        LPWSTR* text) -> HRESULT {
          *text = co_string(reinterpret_cast<SimpleArgs*>(self)->text);
          return S_OK;
        };
      });
}

// Plays a whole navigation in one task: NavigationStarting first, then, unless a handler cancelled
// it, the change of document and the three events that follow. The reference taken here lasts
// until the end of the task, so a handler may close the view midway; the remaining events then
// find no handlers.
void navigate_later(View* view, std::wstring uri, bool user) {
  add_ref<View>(view);
  later([view, uri, user] {
    if (!view->closed) {
      auto* starting = born(new NavigationStartingArgs, "event arguments");
      starting->iface.lpVtbl =
          const_cast<ICoreWebView2NavigationStartingEventArgsVtbl*>(navigation_starting_vtable());
      starting->uri = uri;
      starting->user = user;
      raise(view, kNavigationStarting, starting);
      // Read before the release below, which frees the arguments unless a handler kept a
      // reference.
      const bool cancelled = starting->cancel != FALSE;
      release<NavigationStartingArgs>(starting);
      emit({{"event", cancelled ? "navigation_cancelled" : "navigation_started"},
            {"view", view->id},
            {"url", utf8(uri.c_str())}});
      if (!cancelled) {
        // The view's state changes before the events are raised, so a handler that asks for the
        // source already gets the new address. Scripts recorded for the previous document are
        // forgotten with it. A cancelled navigation touches none of this.
        view->url = uri;
        SimpleArgs* made = nullptr;
        view->document = uri;
        view->document_loaded = false;
        view->ran_in_page.clear();
        // All three argument objects exist before the first handler runs, and each is released
        // right after its own event.
        for (auto [event, args] :
             {std::pair{kContentLoading, make_args<IUnknown>(content_loading_vtable(), &made)},
              std::pair{kSourceChanged, make_args<IUnknown>(source_changed_vtable(), &made)},
              std::pair{kNavigationCompleted,
                        make_args<IUnknown>(navigation_completed_vtable(), &made)}}) {
          // Set before the handlers run, so a script executed from a NavigationCompleted handler
          // counts as run in the page, while one from a ContentLoading or SourceChanged handler
          // does not.
          if (event == kNavigationCompleted)
            view->document_loaded = true;
          raise(view, event, args);
          release<SimpleArgs>(args);
        }
      }
    }
    release<View>(view);
  });
}

// --- the controller ---------------------------------------------------------------------------

struct Controller : Object<ICoreWebView2Controller> {
  // An owned reference, separate from the one g_views holds while the view is open.
  View* view = nullptr;
  BOOL visible = TRUE;
  RECT bounds{};
};

const ICoreWebView2ControllerVtbl* controller_vtable() {
  static const auto table = make_vtable<ICoreWebView2ControllerVtbl>("Controller", [](auto& t) {
    t.QueryInterface = [](ICoreWebView2Controller* self, REFIID iid, void** out) {
      return query<Controller>(self, iid, out, {&IID_IUnknown, &IID_ICoreWebView2Controller});
    };
    t.AddRef = [](ICoreWebView2Controller* self) { return add_ref<Controller>(self); };
    // The view is read first because the release may delete the controller. Only the last release
    // gives up the controller's reference to the view. Without a Close, the one in g_views remains
    // and the view still shows in the census.
    t.Release = [](ICoreWebView2Controller* self) {
      auto* controller = reinterpret_cast<Controller*>(self);
      View* view = controller->view;
      const ULONG left = release<Controller>(self);
      if (left == 0 && view != nullptr)
        release<View>(view);
      return left;
    };
    t.get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** out) -> HRESULT {
      STAND_IN_CALL("Controller.get_CoreWebView2");
      View* view = reinterpret_cast<Controller*>(self)->view;
      add_ref<View>(view);
      *out = &view->iface;
      return S_OK;
    };
    // Stored for get_IsVisible only; no window is shown or hidden.
    t.put_IsVisible = [](ICoreWebView2Controller* self, BOOL visible) -> HRESULT {
      STAND_IN_CALL("Controller.put_IsVisible");
      reinterpret_cast<Controller*>(self)->visible = visible;
      return S_OK;
    };
    t.get_IsVisible = [](ICoreWebView2Controller* self, BOOL* visible) -> HRESULT {
      STAND_IN_CALL("Controller.get_IsVisible");
      *visible = reinterpret_cast<Controller*>(self)->visible;
      return S_OK;
    };
    t.put_Bounds = [](ICoreWebView2Controller* self, RECT bounds) -> HRESULT {
      STAND_IN_CALL("Controller.put_Bounds");
      auto* controller = reinterpret_cast<Controller*>(self);
      controller->bounds = bounds;
      // The four numbers are edges, not a size: 10, 20, 810, 620 is an area 800 wide and 600 high.
      emit({{"event", "bounds"},
            {"view", controller->view->id},
            {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
      return S_OK;
    };
    t.get_Bounds = [](ICoreWebView2Controller* self, RECT* bounds) -> HRESULT {
      STAND_IN_CALL("Controller.get_Bounds");
      *bounds = reinterpret_cast<Controller*>(self)->bounds;
      return S_OK;
    };
    t.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
      STAND_IN_CALL("Controller.MoveFocus");
      return S_OK;
    };
    t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) -> HRESULT {
      STAND_IN_CALL("Controller.NotifyParentWindowPositionChanged");
      return S_OK;
    };
    t.Close = [](ICoreWebView2Controller* self) -> HRESULT {
      STAND_IN_CALL("Controller.Close");
      View* view = reinterpret_cast<Controller*>(self)->view;
      // A second Close does nothing, so the "closed" event is sent once and the reference of the
      // open view is released once.
      if (!view->closed) {
        view->closed = true;
        emit({{"event", "closed"}, {"view", view->id}});
        // Dropping the handlers here also breaks the cycle that arises when a handler itself holds
        // the view or its controller.
        for (auto& handlers : view->handlers) {
          for (auto& [token, handler] : handlers)
            drop(handler);
          handlers.clear();
        }
        // Erased while the view is certain to exist, since its id is the key. The controller's own
        // reference keeps the view alive past the release that follows.
        g_views.erase(view->id);
        release<View>(view);  // the reference the open view held
      }
      return S_OK;
    };
  });
  return named(&table, "Controller");
}

// --- the environment --------------------------------------------------------------------------

struct Environment : Object<ICoreWebView2Environment> {};
// The number of controller requests still to be refused, set from the environment at the start.
// With 2, the first two requests get E_ABORT and the third gets a web view.
int g_refuse_controllers = 0;

const ICoreWebView2EnvironmentVtbl* environment_vtable() {
  static const auto table = make_vtable<ICoreWebView2EnvironmentVtbl>("Environment", [](auto& t) {
    t.QueryInterface = [](ICoreWebView2Environment* self, REFIID iid, void** out) {
      return query<Environment>(self, iid, out, {&IID_IUnknown, &IID_ICoreWebView2Environment});
    };
    t.AddRef = [](ICoreWebView2Environment* self) { return add_ref<Environment>(self); };
    t.Release = [](ICoreWebView2Environment* self) { return release<Environment>(self); };
    t.CreateCoreWebView2Controller =
        [](ICoreWebView2Environment*, HWND parent,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
      STAND_IN_CALL("Environment.CreateCoreWebView2Controller");
      // Refused on the spot: no event is sent and the handler is not called.
      if (done == nullptr || !IsWindow(parent))
        return E_INVALIDARG;
      // How the window stands when its web view is asked for: the test sees whether it was
      // shown before it had its place.
      RECT place{};
      GetWindowRect(parent, &place);
      emit({{"event", "controller_requested"},
            {"title", title_of(parent)},
            {"visible", IsWindowVisible(parent) != FALSE},
            {"rect", {place.left, place.top, place.right, place.bottom}}});
      keep(done);
      later([parent, done] {
        if (g_refuse_controllers > 0) {
          --g_refuse_controllers;
          emit({{"event", "controller_refused"}, {"title", title_of(parent)}});
          invoke_completion(done, E_ABORT, nullptr);
          drop(done);
          return;
        }
        // The view's first reference becomes the one held by g_views, which Close gives back.
        auto* view = born(new View, "web view");
        view->iface.lpVtbl = const_cast<ICoreWebView2Vtbl*>(view_vtable());
        view->id = g_next_view++;
        view->parent = parent;
        g_views[view->id] = view;
        auto* controller = born(new Controller, "controller");
        controller->iface.lpVtbl = const_cast<ICoreWebView2ControllerVtbl*>(controller_vtable());
        controller->view = view;
        add_ref<View>(view);  // the controller's own reference
        // Sent before the handler runs, so the test knows the view's number before any event the
        // handler causes with it.
        emit({{"event", "controller"}, {"view", view->id}, {"title", title_of(parent)}});
        invoke_completion(done, S_OK, &controller->iface);
        drop(done);
        // Gives up the creation reference, so the controller lives on only if the handler added
        // its own. It goes through the vtable because the plain release template would delete an
        // unwanted controller without releasing its view.
        reinterpret_cast<const ICoreWebView2ControllerVtbl*>(controller->iface.lpVtbl)
            ->Release(&controller->iface);
      });
      return S_OK;
    };
    t.get_BrowserVersionString = [](ICoreWebView2Environment*, LPWSTR* version) -> HRESULT {
      STAND_IN_CALL("Environment.get_BrowserVersionString");
      *version = co_string(L"0.0.0.0 stand-in");
      return S_OK;
    };
  });
  return named(&table, "Environment");
}

// --- the test's commands ----------------------------------------------------------------------

void run_command(const json& command) {
  const std::string action = command.value("do", "");
  // Handled before the lookup below, as it concerns no view and must also work once all of them
  // are closed. The answer is the census event itself, with no "done" after it.
  if (action == "census") {
    json live = json::object();
    for (const auto& [kind, count] : live_objects())
      live[kind] = count;
    emit({{"event", "census"}, {"live", live}});
    return;
  }
  const auto found = g_views.find(command.value("view", 0));
  if (found == g_views.end()) {
    // The command is sent back whole, so the test can see which one came too early or after the
    // view was closed.
    emit({{"event", "no_view"}, {"command", command}});
    return;
  }
  View* view = found->second;
  if (action == "message") {
    // The page's chrome.webview.postMessage(text), from its top document.
    SimpleArgs* args = nullptr;
    IUnknown* made = make_args<IUnknown>(web_message_vtable(), &args);
    // The address of the last navigation that went through, so a message sent before any has an
    // empty source.
    args->source = view->url;
    args->text = wide(command.value("text", ""));
    // Raised directly, since a command already arrives through the message loop outside any call
    // of the program.
    raise(view, kWebMessageReceived, made);
    release<SimpleArgs>(made);
  } else if (action == "process_failed") {
    SimpleArgs* args = nullptr;
    IUnknown* made = make_args<IUnknown>(process_failed_vtable(), &args);
    // A command without "kind" means 1. The number is passed on to the handler unchecked.
    args->failed_kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 1));
    raise(view, kProcessFailed, made);
    release<SimpleArgs>(made);
  }
  // Sent after the handlers have returned, so whatever they caused within their own calls reaches
  // the test before this line. An action without a branch above is answered the same way.
  emit({{"event", "done"}, {"do", action}});
}

// Runs on its own thread and touches no view: it cuts the stream into lines and posts each to the
// UI thread. It ends when the connection closes or fails, and the program carries on.
void read_commands(SOCKET socket) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const int got = recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0)
      return;
    buffer.append(chunk, static_cast<std::size_t>(got));
    // A received chunk need not match a line. Half a command waits in the buffer for its newline,
    // and two commands in one chunk are posted one after the other.
    for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
      PostMessageW(g_window, kCommand, 0,
                   reinterpret_cast<LPARAM>(new std::string(buffer.substr(0, end))));
      // Removes the newline too, or the next search would find it again at once.
      buffer.erase(0, end + 1);
    }
  }
}

// Every early return leaves g_socket invalid, which makes emit silent. A missing variable or an
// unreachable test therefore does not stop the program.
void connect_to_test() {
  char address[128] = {};
  if (GetEnvironmentVariableA("TANDEMO_STAND_IN", address, sizeof address) == 0)
    return;
  const std::string text = address;
  // Split at the last colon: everything after it is the port, and the part before must be a
  // numeric IPv4 address, because inet_pton does not resolve names.
  const std::size_t colon = text.rfind(':');
  WSADATA data;
  if (colon == std::string::npos || WSAStartup(MAKEWORD(2, 2), &data) != 0)
    return;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(std::atoi(text.c_str() + colon + 1)));
  inet_pton(AF_INET, text.substr(0, colon).c_str(), &to.sin_addr);
  if (connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    closesocket(socket);
    return;
  }
  // Published only once connected, and before the reader starts, so events and answers to commands
  // have a working socket.
  g_socket = socket;
  std::thread(read_commands, socket).detach();
}

// Sets up once for the process and is repeated only if the window could not be made. Later calls
// leave the UI thread as it was, so an environment requested from another thread does not move it.
bool start_stand_in() {
  static bool started = false;
  if (started)
    return true;
  // The calling thread becomes the one every Call is checked against. It also owns the window
  // created below, so it has to run a message loop for anything delayed to happen.
  g_ui_thread = GetCurrentThreadId();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = stand_in_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TandemoWebView2StandIn";
  RegisterClassExW(&window_class);
  g_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  char refuse[16] = {};
  if (GetEnvironmentVariableA("TANDEMO_STAND_IN_REFUSE_CONTROLLERS", refuse, sizeof refuse) > 0)
    g_refuse_controllers = std::atoi(refuse);
  // Comes after the window exists, because the reader thread may post a command to it at once.
  connect_to_test();
  started = g_window != nullptr;
  return started;
}

// The query fails on a thread that has not entered COM, which gives "none". The first
// single-threaded apartment of a process has a type of its own and counts like the others;
// whatever remains is reported as multi-threaded.
std::string apartment_of_caller() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier)))
    return "none";
  if (type == APTTYPE_STA || type == APTTYPE_MAINSTA)
    return "single-threaded";
  return "multi-threaded";
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  // Needs neither the window nor the connection, so a program can ask for the version before it
  // makes an environment. The caller frees the string.
  if (version == nullptr)
    return E_POINTER;
  *version = co_string(L"0.0.0.0 stand-in");
  return S_OK;
}

// For a test program that has the stand-in in its own process: the scripts executed in the
// loaded document of the web view in window `parent`, one a line, as far as `size` allows (the
// whole length is returned; -1 when that window has no web view). Called on the UI thread.
__declspec(dllexport) int StandInScriptsInPage(HWND parent, char* out, int size) {
  for (const auto& [id, view] : g_views) {
    if (view->parent != parent)
      continue;
    std::string text;
    for (const std::string& script : view->ran_in_page)
      text += script + "\n";
    if (out != nullptr && size > 0) {
      // One place is kept for the terminator: with a size of 8 and 12 bytes of text, 7 are copied
      // and 12 is returned. A caller can thus pass a null buffer first to learn the length, then
      // allocate one byte more.
      const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
      text.copy(out, copied);
      out[copied] = '\0';
    }
    return static_cast<int>(text.size());
  }
  return -1;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (done == nullptr)
    return E_POINTER;
  // Comes before the apartment is checked, since it opens the connection that the event below
  // needs.
  if (!start_stand_in())
    return E_FAIL;
  const std::string apartment = apartment_of_caller();
  // Sent whether or not the request is then refused, so the test sees which apartment the program
  // called from.
  emit({{"event", "environment"},
        {"apartment", apartment},
        {"user_data_folder", utf8(user_data_folder)}});
  // WebView2 needs a single-threaded apartment on the calling thread.
  if (apartment != "single-threaded")
    return CO_E_NOTINITIALIZED;
  keep(done);
  // The environment is created inside the task and its first reference dropped after the handler
  // returns. A handler that adds no reference of its own loses the environment at that point.
  later([done] {
    auto* environment = born(new Environment, "environment");
    environment->iface.lpVtbl = const_cast<ICoreWebView2EnvironmentVtbl*>(environment_vtable());
    invoke_completion(done, S_OK, &environment->iface);
    drop(done);
    release<Environment>(environment);
  });
  return S_OK;
}

}  // extern "C"
