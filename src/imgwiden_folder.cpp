// imgwiden-folder: widens every image of the folders and images given.
#include "folder.h"

int program(const std::vector<Path>& args) { return run_folder(Action::kWiden, args); }
