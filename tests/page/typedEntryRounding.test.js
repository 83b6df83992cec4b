// A typed number lands on the step where the parameter itself puts it, on every
// knob: JUCE moves a value to its parameter's step in single precision, so a
// half step falls where float arithmetic puts it (Mix 3.85 is 3.9, as the
// host's own text entry makes it), the LFO rate goes through its skewed scale,
// and the grain count, an integer parameter, rounds halves to even. The
// expected values are the real parameters' own: ParameterReplay gives each
// typed number to the parameter, and replays what the page sent through the
// editor's relay and attachment.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, selectThresholdMode } from "./support/pageSession.js";
import { parameterReplayProgram, replayOnRealParameters } from "./support/parameterReplay.js";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser.close(); });

// Half steps of each knob's grid, steps next to the ends, and the ends; none is
// the parameter's default, so each commit changes the value.
const knobs = [
    { knobId: "threshold-knob",   parameterId: "THRESHOLD",   typed: [ "-12.35", "-30.25", "-0.15", "-0.05", "-59.95", "-60", "0" ], thresholdMode: true },
    { knobId: "drift-knob",       parameterId: "DRIFT",       typed: [ "12.35", "2.55", "0.05", "99.95", "100" ] },
    { knobId: "mix-knob",         parameterId: "MIX",         typed: [ "3.85", "50.05", "0.05", "99.95", "0" ] },
    { knobId: "grain-size-knob",  parameterId: "GRAIN_SIZE",  typed: [ "400.5", "50.5", "999.5", "50", "1000" ] },
    { knobId: "grain-count-knob", parameterId: "GRAIN_COUNT", typed: [ "2.5", "3.5", "30.5", "31.5", "2", "32" ] },
    { knobId: "detune-knob",      parameterId: "DETUNE",      typed: [ "7.25", "12.45", "0.05", "49.95", "0", "50" ] },
    { knobId: "lfo-rate-knob",    parameterId: "LFO_RATE",    typed: [ "0.145", "4.015", "0.505", "0.015", "9.995", "0.01", "10" ] },
    { knobId: "lfo-depth-knob",   parameterId: "LFO_DEPTH",   typed: [ "3.85", "33.35", "0.05", "99.95", "100" ] }
];

describe ("a typed value", { skip: ! parameterReplayProgram && "KRYOFAL_PARAMETER_REPLAY names no ParameterReplay (CTest sets it)" }, () =>
{
    for (const { knobId, parameterId, typed, thresholdMode } of knobs)
    {
        for (const text of typed)
        {
            it (`"${text}" into ${knobId} holds what ${parameterId} makes of ${text}`, async (t) =>
            {
                const editor = await browser.openEditor (t);

                if (thresholdMode)
                    await selectThresholdMode (editor);

                const input = await editor.openEditBox (knobId);
                const mark = await editor.mark();

                await input.fill (text);
                await input.press ("Enter");
                await editor.quiet();

                const pageEvents = await editor.sent (parameterId, mark);
                const [ real ] = replayOnRealParameters ([ { parameter: parameterId, value: parseFloat (text), pageEvents } ]);

                assert.equal (real.page, real.given, `the page sent ${JSON.stringify (pageEvents)}`);
                assert.deepEqual (real.hostSaw, [ "begin", "change", "end" ]);
                assert.equal (await editor.value (parameterId), real.given, "the stand-in plug-in stores it as the parameter does");
            });
        }
    }
});
