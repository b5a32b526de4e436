#pragma once
// The process-wide application handle for threads that have none of their own
// (the foreground hook). Set once by the setup step; later stores are ignored.
namespace mavo {
class App;
// Any thread. Null until the setup step ran.
App* app_handle();
void store_app_handle(App& app);
}  // namespace mavo
