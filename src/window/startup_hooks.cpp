#include "window/startup_hooks.h"

namespace qc {

// Empty until the skin and the update service fill their hooks here.
StartupHooks DefaultStartupHooks() { return {}; }

}  // namespace qc
