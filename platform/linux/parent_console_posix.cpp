#include "platform/parent_console.h"

namespace platform {

// A Linux process always inherits its standard streams from whoever started it.
void AttachParentConsole() {}

}  // namespace platform
