#pragma once

// X connections of this process whose errors must not end it. Xlib's error handlers are one for
// the whole process and run on whichever thread meets the error; Xlib's own I/O error handling,
// and GDK's for its X displays, end the process when a connection is lost. A registered
// connection's loss goes to its own exit handler instead, and errors on every other connection
// go on to the handlers installed before.
//
// The handlers are installed at the first registration, so that GDK's (installed when GDK opens
// its first X display) are in place by then and are passed to.

#include <X11/Xlib.h>

namespace tandemo_helper {

enum class XProtocolErrors {
  kDropped,   // an error now and then is expected and handled by the caller (XTest's requests)
  kPassedOn,  // go to the handler installed before: GDK's error traps need them
};

// `lost` is called (on the thread that met the error) once the connection is lost; it returns,
// and the connection stays unusable. Any thread.
void keep_process_on_x_errors(Display* connection, XProtocolErrors protocol_errors,
                              XIOErrorExitHandler lost, void* data);
// Before the connection is closed or left behind. Any thread.
void forget_x_connection(Display* connection);

}  // namespace tandemo_helper
