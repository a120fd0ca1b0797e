#pragma once

// The process entry: creates the Qt application, wires the kit's main-thread hop,
// and shows the "studio" window.
namespace VeskStudioApplication {
int run(int argc, char** argv);
}
