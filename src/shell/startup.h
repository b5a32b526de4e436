#pragma once
namespace mavo {
// Assembles the application and runs its event loop; returns only through an
// explicit exit.
int run(int argc, char** argv);
}  // namespace mavo
