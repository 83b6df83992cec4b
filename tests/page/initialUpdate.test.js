// When the page loads it asks every relay for its first update; until the
// answers come it shows its controls at the states' starting values, then the
// texts jump to the parameters and the vines glide there.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "./support/pageSession.js";

const arcLength = 0.75 * 2 * Math.PI * 25;

// Each knob at the parameter's default, and the same knob before any answer
// (the text format applied to 0).
const knobs = [
    { knobId: "threshold-knob",   beforeText: "0.0 dB",  text: "-40.0 dB", fraction: 1 / 3 },
    { knobId: "drift-knob",       beforeText: "0%",      text: "0%",       fraction: 0 },
    { knobId: "grain-size-knob",  beforeText: "0 ms",    text: "400 ms",   fraction: 350 / 950 },
    { knobId: "grain-count-knob", beforeText: "0",       text: "8",        fraction: 0.2 },
    { knobId: "detune-knob",      beforeText: "0.0 ct",  text: "5.0 ct",   fraction: 0.1 },
    { knobId: "mix-knob",         beforeText: "0%",      text: "100%",     fraction: 1 },
    { knobId: "lfo-rate-knob",    beforeText: "0.00 Hz", text: "0.50 Hz",  fraction: 0.2994 },
    { knobId: "lfo-depth-knob",   beforeText: "0%",      text: "50%",      fraction: 0.5 }
];

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser.close(); });

describe ("before the plug-in answers", () =>
{
    it ("asks each of the twelve relays once, sliders, then switches, then selectors, and nothing else", async (t) =>
    {
        const editor = await browser.openEditor (t, { answering: false });

        assert.deepEqual (await editor.allSent(), [
            "THRESHOLD requestInitialUpdate", "DRIFT requestInitialUpdate", "GRAIN_SIZE requestInitialUpdate",
            "GRAIN_COUNT requestInitialUpdate", "MIX requestInitialUpdate", "DETUNE requestInitialUpdate",
            "LFO_RATE requestInitialUpdate", "LFO_DEPTH requestInitialUpdate",
            "FREEZE requestInitialUpdate", "REVERSE requestInitialUpdate",
            "MODE requestInitialUpdate", "LFO_SHAPE requestInitialUpdate"
        ]);
    });

    it ("shows every knob's format of 0 with an empty vine, Manual and Sin lit, the threshold knob disabled", async (t) =>
    {
        const editor = await browser.openEditor (t, { answering: false });

        for (const { knobId, beforeText } of knobs)
        {
            assert.equal (await editor.valueText (knobId), beforeText, knobId);
            assert.equal (await editor.vineFraction (knobId), 0, knobId);
        }

        assert.deepEqual (await editor.classes ("#threshold-knob"), [ "knob", "disabled" ]);
        assert.deepEqual (await editor.classes ("#freeze-button"), []);
        assert.deepEqual (await editor.classes ("#grain-particles"), []);
        assert.deepEqual (await editor.classes ("#reverse-toggle"), []);
        assert.deepEqual (await editor.classes (".mode-option[data-mode='0']"), [ "mode-option", "active" ]);
        assert.deepEqual (await editor.classes (".lfo-shape-option[data-shape='0']"), [ "lfo-shape-option", "active" ]);
    });
});

describe ("after the first answers", () =>
{
    it ("gives every vine one dash of the 270 degree sweep and a gap of the whole ring", async (t) =>
    {
        const editor = await browser.openEditor (t);

        for (const { knobId } of knobs)
        {
            const [ dash, gap ] = (await editor.vineStyle (knobId)).dasharray.split (/[ ,]+/).map (Number);
            assert.ok (Math.abs (dash - arcLength) < 0.01, `${knobId} dash ${dash}`);
            assert.ok (Math.abs (gap - 2 * Math.PI * 25) < 0.01, `${knobId} gap ${gap}`);
        }
    });

    it ("shows each knob's parameter as its text and its vine", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.settle();

        for (const { knobId, text, fraction } of knobs)
        {
            await t.test (`${knobId}: "${text}", ${(fraction * 100).toFixed (1)} % of the sweep`, async () =>
            {
                assert.equal (await editor.valueText (knobId), text);

                // The glide stops short of its target by at most 0.0001.
                const shown = await editor.vineFraction (knobId);
                assert.ok (Math.abs (shown - fraction) < 0.001, `vine at ${shown}`);
            });
        }
    });

    it ("draws the LFO rate vine at 0.5 Hz on the skewed scale: dash offset 117.81 x 0.7006", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.settle();
        const { dashoffset } = await editor.vineStyle ("lfo-rate-knob");

        assert.ok (Math.abs (dashoffset - 117.81 * 0.7006) < 0.05, `dash offset ${dashoffset}`);
    });

    it ("changes the texts at once while the vines glide from empty to their values", async (t) =>
    {
        const editor = await browser.openEditor (t, { answering: false });

        // Watch the threshold vine frame by frame from the moment the answers go
        // out, with the value text as it stands at each step.
        await editor.page.evaluate (() =>
        {
            const vine = document.querySelector ("#threshold-knob .knob-vine");
            const text = document.querySelector ("#threshold-knob .knob-value");
            window.thresholdSteps = [];
            new MutationObserver (() => window.thresholdSteps.push ([ parseFloat (vine.style.strokeDashoffset), text.textContent ]))
                .observe (vine, { attributes: true, attributeFilter: [ "style" ] });
        });

        await editor.resume();
        await editor.settle();

        const steps = await editor.page.evaluate (() => window.thresholdSteps);
        const offsets = steps.map (([ offset ]) => offset);

        assert.ok (steps.every (([ , text ]) => text === "-40.0 dB"), "the text was final before the vine began to move");
        assert.ok (offsets.length >= 20, `the glide took ${offsets.length} frames`);
        assert.ok (offsets[0] < arcLength && offsets[0] > arcLength * 0.8, `first step ${offsets[0]}`);

        for (let i = 1; i < offsets.length; ++i)
            assert.ok (offsets[i] <= offsets[i - 1], "the vine only grows");

        assert.ok (Math.abs (offsets.at (-1) - arcLength * 2 / 3) < 0.05, `ends at ${offsets.at (-1)}`);
    });

    it ("disables the threshold knob and enables the freeze button in Manual mode", async (t) =>
    {
        const editor = await browser.openEditor (t);

        assert.ok ((await editor.classes ("#threshold-knob")).includes ("disabled"));
        assert.ok (! (await editor.classes ("#freeze-button")).includes ("disabled"));
    });
});
