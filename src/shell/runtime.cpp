/*
 * Sizes the pools: tasks by processor count, blocking work four threads.
 */
#include "shell/runtime.h"

namespace mavo {

Runtime::Runtime() : m_tasks(task_threads()), m_blocking(4) {}

}  // namespace mavo
