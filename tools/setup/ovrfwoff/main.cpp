// ovrfwoff: "/disable" saves the host firewall's state and switches it off, "/restore" switches
// it back to the saved state.
#include "tools/setup/ovrfwoff/FwOff.h"

int main(int argc, char** argv) { return Ovrfwoff::Main(argc, argv); }
