#include "backends/linux/gtk_message_dialogs.h"

#include <memory>
#include <utility>

#include "backends/linux/window_activation.h"

namespace tandemo_helper {
namespace {

// Lives as long as the dialog widget: the answer is delivered at most once, and dropped with the
// widget when no button was chosen before it went away.
struct PendingAnswer {
  MessageDialogs::Answer answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  MessageDialogs::Answer answer = std::exchange(pending->answer, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answer)
    answer(response == GTK_RESPONSE_ACCEPT);
}

void free_pending_answer(gpointer data, GClosure* /*closure*/) {
  delete static_cast<PendingAnswer*>(data);
}

}  // namespace

void GtkMessageDialogs::show(const MessageDialogRequest& request, Answer answer) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), GTK_MESSAGE_INFO,
                             GTK_BUTTONS_NONE, "%s", request.text.c_str());
  if (dialog == nullptr)
    return;
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // A message box names itself after its kind ("Information"); screen readers should announce
  // what the user sees in its title bar.
  atk_object_set_name(gtk_widget_get_accessible(dialog), request.title.c_str());
  // Plain labels: an underscore in a button text is shown, never taken as a mnemonic.
  GtkWidget* affirmative = gtk_button_new_with_label(request.affirmative_button.c_str());
  GtkWidget* negative = gtk_button_new_with_label(request.negative_button.c_str());
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), affirmative, GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), negative, GTK_RESPONSE_REJECT);
  gtk_widget_set_can_default(affirmative, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                        new PendingAnswer{std::move(answer)}, free_pending_answer,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
  // Nobody clicked for it: the question comes up on the program's own account.
  present_window(GTK_WINDOW(dialog), Activation{});
  if (observer_)
    observer_(GTK_DIALOG(dialog));
}

}  // namespace tandemo_helper
