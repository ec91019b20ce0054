// Operations of the conduit whose work is not built yet. Each one reports itself (code
// 0x1022, message 3375, its name as the detail) and fails: those with a status result
// return 0x1022 after adding the entry, the others throw the entry, which the run turns
// into its result.
#include "engine/BaseConduit.h"
#include "state/PendingOperation.h"

#define KD_PENDING(name) return Pending(name, __LINE__)
#define KD_THROW_PENDING(name) kdThrowPending(name, kdModuleBaseConduit, __LINE__)


