// imgwiden-put-back: puts back the originals of the folders' and images'
// widened images from their backups.
#include "folder.h"

int program(const std::vector<Path>& args) { return run_folder(Action::kPutBack, args); }
