// Keeping a thread's window messages flowing while it waits for something else.
#pragma once

// Takes and dispatches (translated first) every message waiting in the calling thread's queue,
// then returns. A quit request is put back for the thread's own loop and ends the pump.
void PumpWaitingMessages();
