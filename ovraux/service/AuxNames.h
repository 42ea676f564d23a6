#pragma once

// Names of the auxiliary service that its peers need: the service registration and the pipes
// on either side of it.

inline constexpr char kAuxServiceName[] = "UlmaraDORidSvc";
inline constexpr char kAuxServiceDisplayName[] = "UlmaraAV Auxilary Service";
// Served by the auxiliary service (AuxServiceRpc).
inline constexpr char kAuxServicePipeName[] = "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F";
// Served by the interface program of each user (GUIRpc), in that user's runtime folder.
inline constexpr char kGuiPipeName[] = "KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5";
