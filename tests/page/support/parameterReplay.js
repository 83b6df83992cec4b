// The real parameters, relay and attachment, in the ParameterReplay program
// that CTest builds and names in KRYOFAL_PARAMETER_REPLAY (ParameterReplay.cpp
// says what it answers).

import { execFileSync } from "node:child_process";

export const parameterReplayProgram = process.env.KRYOFAL_PARAMETER_REPLAY;

// Cases of { parameter, value, pageEvents }; answers of { given, page, hostSaw }.
export function replayOnRealParameters (cases)
{
    return JSON.parse (execFileSync (parameterReplayProgram, { input: JSON.stringify (cases) }));
}
