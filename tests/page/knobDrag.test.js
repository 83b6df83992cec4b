// A knob drag is one host gesture: "sliderDragStarted", one "valueChanged" per
// pointer move (200 px of vertical travel span the whole range, clamped at both
// ends), "sliderDragEnded". The knob itself moves only with the plug-in's echoes.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, near, selectThresholdMode } from "./support/pageSession.js";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser.close(); });

describe ("dragging a knob", () =>
{
    it ("sends one gesture with a value for every move, and the host records it as one", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const mark = await editor.mark();

        await editor.dragKnob ("drift-knob", -100, 10);
        await editor.settle();

        const sent = await editor.sent ("DRIFT", mark);
        assert.deepEqual (sent.map ((e) => e.eventType),
                          [ "sliderDragStarted", ...Array (10).fill ("valueChanged"), "sliderDragEnded" ]);

        // Every move is measured from the press point: 10 px is 5 %.
        sent.slice (1, -1).forEach ((e, i) => near (e.value, 5 * (i + 1), 1e-4, `move ${i + 1}`));

        const host = await editor.hostLog ("DRIFT", mark);
        assert.deepEqual (host.map ((e) => e.type), [ "beginGesture", ...Array (10).fill ("setValue"), "endGesture" ]);

        assert.equal (await editor.valueText ("drift-knob"), "50%");
        near (await editor.vineFraction ("drift-knob"), 0.5, 0.001, "vine");
    });

    // dy is the pointer's travel, negative upwards.
    const cases = [
        { knobId: "drift-knob",       parameterId: "DRIFT",       dy: -200, value: 100,  text: "100%",     why: "200 px span the whole range" },
        { knobId: "drift-knob",       parameterId: "DRIFT",       dy: -260, value: 100,  text: "100%",     why: "beyond the top it stays at the maximum" },
        { knobId: "drift-knob",       parameterId: "DRIFT",       dy: 60,   value: 0,    text: "0%",       why: "downward from the minimum it stays there" },
        { knobId: "mix-knob",         parameterId: "MIX",         dy: -40,  value: 100,  text: "100%",     why: "upward from the maximum it stays there" },
        { knobId: "mix-knob",         parameterId: "MIX",         dy: 100,  value: 50,   text: "50%",      why: "downward lowers the value" },
        { knobId: "grain-size-knob",  parameterId: "GRAIN_SIZE",  dy: -20,  value: 495,  text: "495 ms",   why: "a tenth of the range, snapped to whole ms" },
        { knobId: "grain-count-knob", parameterId: "GRAIN_COUNT", dy: -100, value: 23,   text: "23",       why: "an integer parameter" },
        { knobId: "lfo-rate-knob",    parameterId: "LFO_RATE",    dy: -100, value: 5.72, text: "5.72 Hz",  why: "the drag runs along the skewed scale" },
        { knobId: "lfo-rate-knob",    parameterId: "LFO_RATE",    dy: 100,  value: 0.01, text: "0.01 Hz",  why: "below the skewed scale's start it stays at the minimum" },
        { knobId: "lfo-depth-knob",   parameterId: "LFO_DEPTH",   dy: 40,   value: 30,   text: "30%",      why: "a small knob" },
        { knobId: "threshold-knob",   parameterId: "THRESHOLD",   dy: -100, value: -10,  text: "-10.0 dB", why: "enabled in Threshold mode", thresholdMode: true }
    ];

    for (const c of cases)
    {
        it (`${c.knobId} moved ${c.dy} px ends at ${c.text}: ${c.why}`, async (t) =>
        {
            const editor = await browser.openEditor (t);

            if (c.thresholdMode)
                await selectThresholdMode (editor);

            const mark = await editor.mark();
            await editor.dragKnob (c.knobId, c.dy, 13);
            await editor.quiet();

            const sent = await editor.sent (c.parameterId, mark);
            assert.equal (sent.filter ((e) => e.eventType === "valueChanged").length, 13, "one value per move");
            near (sent.at (-2).value, c.value, 1e-4, "last value sent");
            near (await editor.value (c.parameterId), c.value, 1e-4, "parameter");
            assert.equal (await editor.valueText (c.knobId), c.text);
        });
    }

    it ("never sends a value outside the range while the pointer runs past either end", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const mark = await editor.mark();

        await editor.dragKnob ("detune-knob", -260, 13);
        const values = (await editor.sent ("DETUNE", mark)).filter ((e) => e.eventType === "valueChanged").map ((e) => e.value);

        // From 5 ct (normalised 0.1) the top is 180 px away; the last four moves are past it.
        assert.deepEqual (values.slice (-4), [ 50, 50, 50, 50 ]);
        assert.ok (values.every ((v) => v >= 0 && v <= 50));
    });

    it ("follows the plug-in's echoes, not its own drag values", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.settle();
        await editor.holdAnswers();

        await editor.dragKnob ("mix-knob", 100, 5);
        await editor.settle();

        assert.equal (await editor.valueText ("mix-knob"), "100%");
        near (await editor.vineFraction ("mix-knob"), 1, 0.001, "vine");

        await editor.resume();
        await editor.quiet();
        assert.equal (await editor.valueText ("mix-knob"), "50%");
    });
});

describe ("a disabled knob", () =>
{
    it ("ignores a press, the moves after it and a double click on its value (threshold in Manual mode)", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const mark = await editor.mark();

        await editor.dragKnob ("threshold-knob", -100, 5);
        await editor.page.dblclick ("#threshold-knob .knob-value");
        await editor.quiet();

        assert.deepEqual (await editor.allSent (mark), []);
        assert.equal (await editor.page.locator (".knob-input").count(), 0);
        assert.equal (await editor.valueText ("threshold-knob"), "-40.0 dB");
    });

    it ("works once Threshold mode enables it", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await selectThresholdMode (editor);
        const mark = await editor.mark();

        await editor.page.dblclick ("#threshold-knob .knob-value");
        assert.equal (await editor.page.locator ("#threshold-knob .knob-input").count(), 1);
        await editor.page.keyboard.press ("Escape");

        await editor.dragKnob ("threshold-knob", -10, 1);
        assert.deepEqual ((await editor.sent ("THRESHOLD", mark)).map ((e) => e.eventType),
                          [ "sliderDragStarted", "valueChanged", "sliderDragEnded" ]);
    });
});

describe ("pointer moves and releases without a drag", () =>
{
    it ("send nothing", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const mark = await editor.mark();

        await editor.page.mouse.move (100, 100);
        await editor.page.mouse.down();
        await editor.page.mouse.move (100, 300, { steps: 5 });
        await editor.page.mouse.up();
        await editor.quiet();

        assert.deepEqual (await editor.allSent (mark), []);
    });
});
