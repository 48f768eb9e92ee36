/*
 * Lets the user decide where a WebKit download goes. The dialog runs asynchronously: the request
 * returns as soon as it is shown, and a heap-allocated record keeps the download and the dialog
 * alive until the response handler sets a destination or cancels, then frees the record.
 */
#include "backends/linux/save_dialog.h"

#include "backends/linux/gobject_ptr.h"

namespace tandemo_helper {
namespace {

struct PendingSave {
  GObjectPtr<WebKitDownload> download;
  GObjectPtr<GtkFileChooserNative> dialog;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  GCharPtr uri;
  // Closing the dialog gives another response code than accept, so it cancels as the button does;
  // an accepted dialog that yields no URI cancels too.
  if (response == GTK_RESPONSE_ACCEPT)
    uri.reset(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
  if (uri) {
    webkit_download_set_destination(pending->download.get(), uri.get());
  } else {
    webkit_download_cancel(pending->download.get());
  }
  delete pending;  // the dialog goes with its last reference
}

}  // namespace

void ask_where_to_save(WebKitDownload* download, GtkWindow* parent, const char* suggested_name) {
  auto* pending = new PendingSave{
      GObjectPtr<WebKitDownload>::retain(download),
      GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
          kSaveDialogTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"))};
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder != nullptr ? folder : g_get_home_dir());
  if (suggested_name != nullptr && *suggested_name != '\0')
    gtk_file_chooser_set_current_name(chooser, suggested_name);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->dialog.get()), TRUE);
  // Connected before the dialog is shown; from here on the handler owns `pending`.
  g_signal_connect(pending->dialog.get(), "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog.get()));
}

}  // namespace tandemo_helper
