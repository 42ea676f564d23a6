#pragma once

#include "ovrcorp/kernel/AvStatSender.h"

inline constexpr char kAuxPipeName[] = "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F";

// Connections to the auxiliary service's pipe for the statistics sender. The client refuses a
// server that does not run as root or as this service's own user.
CAvStatSender::Connector AuxServiceConnector();
