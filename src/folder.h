// The folder commands: the tool's steps over every image of the folders and
// images given, with the rules a whole stick needs. imgwiden-folder widens,
// never without a whole backup first, and asks before it replaces an older
// backup that holds other bytes; imgwiden-put-back puts an original back
// only where that loses nothing.
#ifndef IMGWIDEN_FOLDER_H
#define IMGWIDEN_FOLDER_H

#include <vector>

#include "platform.h"

enum class Action { kWiden, kPutBack };

// The run of either command, from its arguments, the program's name first.
// Returns the exit status: 0 when every image was widened (or put back) or
// already was, 1 when one was not, 2 when nothing was tried.
int run_folder(Action action, const std::vector<Path>& args);

#endif
