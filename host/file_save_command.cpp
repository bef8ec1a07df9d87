/*
 * Serves `file_save_download` by joining a worker, which runs the command, to a native save dialog
 * on the main loop. The worker checks the address, then ask() posts show() and blocks on a future;
 * onResponse() fulfils the matching promise with the chosen path, or with none. The worker then
 * downloads to that path and replies. State is shared by the command handler and the posted tasks,
 * so it can outlive the FileSaveCommand object, whose destructor closes the dialogs still open.
 */
#include "host/file_save_command.hpp"

#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/common/errors.hpp"
#include "core/data/data_service.hpp"
#include "host/glib_ptr.hpp"
#include "host/save_target.hpp"

namespace ardelle::host {

using Choice = std::optional<std::string>;  // the chosen path; none when cancelled

struct FileSaveCommand::State {
  State(MainLoopQueue& q, bool underAutomation, std::function<GtkWindow*()> parentWindow)
      : queue(q), automation(underAutomation), parent(std::move(parentWindow)) {}

  MainLoopQueue& queue;
  bool automation;
  std::function<GtkWindow*()> parent;
  // Once set, a show() task that still runs answers "cancelled" instead of opening a dialog that
  // nobody would close.
  std::atomic<bool> closed{false};
  // The open dialogs and the calls waiting on them (main loop only).
  std::map<GtkFileChooserNative*, std::promise<Choice>> open;

  // Runs on the main loop.
  void show(const std::string& name, std::promise<Choice> answer);
  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer state);
  // Waits (on a worker) for the teacher's choice.
  Choice ask(const std::string& name, const std::shared_ptr<State>& self);
};

namespace {

// The teacher's download folder when the desktop has one.
void startInDownloads(GtkFileChooser* chooser) {
  // GLib owns this string, so it is not freed here. It is null when the desktop names no such
  // folder, and the chooser then keeps its own starting place.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, downloads);
  }
}

}  // namespace

void FileSaveCommand::State::show(const std::string& name, std::promise<Choice> answer) {
  if (closed.load()) {
    answer.set_value(std::nullopt);
    return;
  }
  // The reference returned here belongs to this code; onResponse() or the destructor gives it
  // back.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Enregistrer le fichier", parent ? parent() : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // The chosen path goes to downloadFile() with no further question, so the dialog itself has to
  // ask before a file is replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  startInDownloads(chooser);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Stored before the dialog is shown, so that its response finds the promise waiting.
  open.emplace(dialog, std::move(answer));
  g_signal_connect(dialog, "response", G_CALLBACK(&State::onResponse), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void FileSaveCommand::State::onResponse(GtkNativeDialog* dialog, gint response, gpointer state) {
  auto* self = static_cast<State*>(state);
  auto* native = GTK_FILE_CHOOSER_NATIVE(dialog);
  auto it = self->open.find(native);
  if (it == self->open.end()) {
    return;
  }
  Choice choice;
  // Any other response, or an accepted one without a local path, leaves `choice` empty and counts
  // as a cancellation.
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (file) {
      choice = std::string(file.get());
    }
  }
  // Must come before the erase, which destroys the promise: an unanswered one would reach ask() as
  // a broken promise and the choice would be lost.
  it->second.set_value(std::move(choice));
  self->open.erase(it);
  g_signal_handlers_disconnect_by_data(dialog, state);
  g_object_unref(dialog);
}

// Call it on a worker only. The wait has no time limit, and on the main loop's thread it would
// block the very task that opens the dialog.
Choice FileSaveCommand::State::ask(const std::string& name, const std::shared_ptr<State>& self) {
  std::promise<Choice> answer;
  std::future<Choice> chosen = answer.get_future();
  // The task owns the promise until the dialog takes it; a task the ending
  // program drops breaks it, which ends the wait below.
  auto pending = std::make_shared<std::promise<Choice>>(std::move(answer));
  // std::function needs a callable that can be copied and a promise can only be moved, hence the
  // shared pointer around it. `self` keeps the State alive until the task has run.
  queue.post([self, name, pending] { self->show(name, std::move(*pending)); });
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the program is closing
  }
}

FileSaveCommand::FileSaveCommand(bridge::CommandTable& table, MainLoopQueue& queue, bool automation,
                                 std::function<GtkWindow*()> parent)
    : state_(std::make_shared<State>(queue, automation, std::move(parent))) {
  // The handler captures this copy rather than `this`, so it stays usable after the
  // FileSaveCommand is gone.
  std::shared_ptr<State> state = state_;
  table.add({"file_save_download",
             {{"url", bridge::ArgType::String}, {"fileName", bridge::ArgType::String}},
             [state](const Json& args, const bridge::CallContext&) -> Json {
               const std::string url = args.at("url").get<std::string>();
               const std::string name = plainFileName(args.at("fileName").get<std::string>());
               auto& data = data::DataService::instance();
               // Refused before the teacher is asked anything.
               data.checkFileAddress(url);
               std::filesystem::path target;
               if (state->automation) {
                 try {
                   target = automationSavePath(g_getenv("ARDELLE_TEST_SAVE_DIR"), name);
                 } catch (const std::invalid_argument& e) {
                   throw PlainTextError(e.what());
                 }
               } else {
                 const Choice chosen = state->ask(name, state);
                 if (!chosen) {
                   return Json{{"saved", false}};
                 }
                 target = *chosen;
               }
               data.downloadFile(url, target);
               // The name comes from the final path, since the teacher may have changed it:
               // "devoir.pdf" saved as "copie.pdf" answers "copie.pdf".
               return Json{{"saved", true}, {"fileName", target.filename().string()}};
             },
             bridge::access::kMain});
}

FileSaveCommand::~FileSaveCommand() {
  state_->closed.store(true);
  for (auto& [dialog, answer] : state_->open) {
    // Disconnected first, so that closing the dialog cannot call onResponse() and erase an entry
    // of the map this loop is walking.
    g_signal_handlers_disconnect_by_data(dialog, state_.get());
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    // gtk_native_dialog_destroy() does not release the caller's reference, so it is dropped
    // separately.
    g_object_unref(dialog);
    answer.set_value(std::nullopt);
  }
  state_->open.clear();
}

}  // namespace ardelle::host
