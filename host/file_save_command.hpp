#pragma once
// `file_save_download` {url, fileName} → {saved, fileName?}: the teacher picks
// where a file of the Pronote session goes in the desktop's own save dialog,
// then the data service downloads it there through the session. Cancelling
// the dialog answers {saved: false}. Under automation, where no dialog can be
// answered, the file goes to the folder named by ARDELLE_TEST_SAVE_DIR.
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "core/bridge/command_table.hpp"
#include "host/main_loop_queue.hpp"

namespace ardelle::host {

class FileSaveCommand {
 public:
  // Registers the command in `table`. `parent` gives the window the dialog
  // belongs to; it and `queue` are used on the main loop only.
  FileSaveCommand(bridge::CommandTable& table, MainLoopQueue& queue, bool automation,
                  std::function<GtkWindow*()> parent);
  // Closes the dialogs still open, answering their calls as cancelled, so
  // that no worker is left waiting on a teacher who will never answer.
  ~FileSaveCommand();

  FileSaveCommand(const FileSaveCommand&) = delete;
  FileSaveCommand& operator=(const FileSaveCommand&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ardelle::host
