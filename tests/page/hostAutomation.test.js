// Changes from the host side (automation, a restored state) reach every control:
// texts and switch looks at once, vines by their glide, which a newer value
// redirects from wherever it is.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "./support/pageSession.js";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser.close(); });

describe ("host automation", () =>
{
    const knobs = [
        { parameterId: "THRESHOLD",   value: -12.5, knobId: "threshold-knob",   text: "-12.5 dB", fraction: 47.5 / 60 },
        { parameterId: "DRIFT",       value: 33.3,  knobId: "drift-knob",       text: "33%",      fraction: 0.333 },
        { parameterId: "GRAIN_SIZE",  value: 777,   knobId: "grain-size-knob",  text: "777 ms",   fraction: 727 / 950 },
        { parameterId: "GRAIN_COUNT", value: 32,    knobId: "grain-count-knob", text: "32",       fraction: 1 },
        { parameterId: "DETUNE",      value: 12.4,  knobId: "detune-knob",      text: "12.4 ct",  fraction: 0.248 },
        { parameterId: "MIX",         value: 0,     knobId: "mix-knob",         text: "0%",       fraction: 0 },
        { parameterId: "LFO_RATE",    value: 10,    knobId: "lfo-rate-knob",    text: "10.00 Hz", fraction: 1 },
        { parameterId: "LFO_DEPTH",   value: 75,    knobId: "lfo-depth-knob",   text: "75%",      fraction: 0.75 }
    ];

    const switches = [
        { parameterId: "FREEZE",    value: true, selector: "#freeze-button" },
        { parameterId: "REVERSE",   value: true, selector: "#reverse-toggle" },
        { parameterId: "MODE",      value: 1,    selector: ".mode-option[data-mode='1']" },
        { parameterId: "LFO_SHAPE", value: 2,    selector: ".lfo-shape-option[data-shape='2']" }
    ];

    it ("of each of the twelve parameters moves its control", async (t) =>
    {
        const editor = await browser.openEditor (t);

        for (const { parameterId, value } of [ ...knobs, ...switches ])
            await editor.automate (parameterId, value);

        await editor.settle();

        for (const { parameterId, knobId, text, fraction } of knobs)
        {
            await t.test (`${parameterId}: "${text}"`, async () =>
            {
                assert.equal (await editor.valueText (knobId), text);
                const shown = await editor.vineFraction (knobId);
                assert.ok (Math.abs (shown - fraction) < 0.001, `vine at ${shown}`);
            });
        }

        for (const { parameterId, selector } of switches)
        {
            await t.test (`${parameterId}: ${selector} lit`, async () =>
            {
                assert.ok ((await editor.classes (selector)).includes ("active"));
            });
        }
    });

    it ("turns a gliding vine toward the newer value without finishing the first glide", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.settle();

        const offsets = await editor.page.evaluate (async () =>
        {
            const vine = document.querySelector ("#drift-knob .knob-vine");
            const seen = [];
            new MutationObserver (() => seen.push (parseFloat (vine.style.strokeDashoffset)))
                .observe (vine, { attributes: true, attributeFilter: [ "style" ] });

            const frames = (n) => new Promise ((resolve) =>
            {
                const step = () => (--n > 0 ? requestAnimationFrame (step) : resolve());
                requestAnimationFrame (step);
            });

            window.kryofalPlugin.automate ("DRIFT", 100);
            await frames (6);
            window.kryofalPlugin.automate ("DRIFT", 0);
            await frames (90);
            return seen;
        });

        const arcLength = 0.75 * 2 * Math.PI * 25;
        const lowest = Math.min (...offsets);
        const turn = offsets.indexOf (lowest);

        assert.ok (lowest > arcLength * 0.1, `turned back at offset ${lowest}, before reaching the full sweep`);
        assert.ok (turn > 0 && turn < offsets.length - 1, "moved out, then back");
        assert.ok (Math.abs (offsets.at (-1) - arcLength) < 0.05, `came back to empty: ${offsets.at (-1)}`);
        assert.equal (await editor.valueText ("drift-knob"), "0%");
    });
});
